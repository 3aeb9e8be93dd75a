// Two processes changing one table through SQL at once (sqlchange_helper):
// each inserts its rows, then both update overlapping rows, delete and copy
// with interim commits while the other works, retrying what the other's
// locks refuse. Afterwards the table holds exactly the expected rows and
// verifies clean. And a process killed while its UPDATE or INSERT ...
// SELECT runs with interim commits (sqlkill_helper): the tables open for
// this process, verify clean and hold exactly the interim commits made. And
// a join prepared for each run reads what another process committed between
// two runs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cursor/tests/cursortables.h"
#include "cursor/facade/localcursor.h"
#include "foundation/engine/engineerror.h"
#include "foundation/tests/process_helper.h"
#include "selectrows.h"
#include "sqltestsupport.h"

using kelvor::testing::TRow;

namespace datachangeprocess_test {
namespace {

using namespace kelvor;

class TDataChangeProcessTest : public kelvor::testing::TCursorTest {
 protected:
  void Run(const std::string& Text) {
    try {
      FRows = kelvor::testing::SelectRows(*FDatabase, Text);
    } catch (const EKELVOREngineError& E) {
      ADD_FAILURE() << Text.substr(0, 30) << ": " << E.what();
      throw;
    }
  }
  // The table verifies clean, opened alone.
  void ExpectVerifies(const std::string& Name) { EXPECT_TRUE(Verifies(Name)) << Name; }
  bool Verifies(const std::string& Name) {
    FDatabase->CloseUnusedTables();
    auto cursor = std::make_unique<TLocalCursor>(*FDatabase);
    cursor->SetTableName(Name);
    cursor->SetExclusive(true);
    try {
      return cursor->RepairTable();
    } catch (const EKELVOREngineError& E) {
      ADD_FAILURE() << Name << ": " << E.what();
      return false;
    }
  }
  // A data change killed while it runs; MemoUpdate: the UPDATE also
  // changes a memo value.
  void KillMidway(bool MemoUpdate);
  std::vector<TRow> FRows;
};

TEST_F(TDataChangeProcessTest, TwoProcessesLoseAndDoubleNothing) {
  constexpr int kRows = 30;
  Run("CREATE TABLE t (owner INTEGER, seq INTEGER, v INTEGER, flag BOOLEAN, PRIMARY KEY (owner, seq))");
  Run("CREATE INDEX BySeq ON t (seq)");
  Run("CREATE INDEX ByV ON t (v, flag)");
  FDatabase->CloseUnusedTables();

  kelvor::testing::THelper first("sqlchange_helper", {FFolder, "1", std::to_string(kRows)});
  kelvor::testing::THelper second("sqlchange_helper", {FFolder, "2", std::to_string(kRows)});
  ASSERT_TRUE(first.Started() && second.Started());
  EXPECT_EQ(first.ReadLine(std::chrono::seconds(120)).value_or("none"), "inserted");
  EXPECT_EQ(second.ReadLine(std::chrono::seconds(120)).value_or("none"), "inserted");
  first.Go();
  second.Go();
  EXPECT_EQ(first.ReadLine(std::chrono::seconds(120)).value_or("none"), "end");
  EXPECT_EQ(second.ReadLine(std::chrono::seconds(120)).value_or("none"), "end");
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);

  std::vector<TRow> expected;
  for (const char* owner : {"1", "2"}) {
    for (int offset : {0, 1000}) {
      for (int seq = 1; seq <= (offset == 0 ? kRows : 10); ++seq) {
        if (seq % 3 == 0) continue;
        expected.push_back({owner, std::to_string(seq + offset), "1", seq % 2 == 0 ? "TRUE" : "FALSE"});
      }
    }
  }
  Run("SELECT owner, seq, v, flag FROM t ORDER BY owner, seq");
  EXPECT_EQ(FRows, expected);
  FDatabase->CloseUnusedTables();
  auto cursor = std::make_unique<TLocalCursor>(*FDatabase);
  cursor->SetTableName("t");
  cursor->SetExclusive(true);
  EXPECT_TRUE(cursor->RepairTable());
}

// A join prepared for each run while its inner table stays open in this
// process (what one statement's reads of it found is kept with the table
// for the next) reads the inner rows another process changed and committed
// in between.
TEST_F(TDataChangeProcessTest, AJoinPreparedEachTimeReadsAnotherProcesssCommit) {
  Run("CREATE TABLE benutzer (id INTEGER, name VARCHAR(20), PRIMARY KEY (id))");
  Run("CREATE TABLE buchung (nr INTEGER, uid INTEGER, PRIMARY KEY (nr))");
  for (const char* text : {"INSERT INTO benutzer VALUES (1, 'Anna')",
                           "INSERT INTO benutzer VALUES (2, 'Bernd')", "INSERT INTO buchung VALUES (1, 2)",
                           "INSERT INTO buchung VALUES (2, 1)", "INSERT INTO buchung VALUES (3, 2)"})
    Run(text);
  auto held = std::make_unique<TLocalCursor>(*FDatabase);
  held->SetTableName("benutzer");
  held->OpenCursor();
  const std::string join =
      "SELECT b.nr, u.name FROM buchung b JOIN benutzer u ON b.uid = u.id NOJOINOPTIMIZE";
  for (int run = 0; run < 2; ++run) {
    Run(join);
    EXPECT_EQ(FRows, (std::vector<TRow>{{"1", "Bernd"}, {"2", "Anna"}, {"3", "Bernd"}}));
  }
  kelvor::testing::THelper other("sqlkill_helper",
                                 {FFolder, "UPDATE benutzer SET name = 'Berta' WHERE id = 2"});
  ASSERT_TRUE(other.Started());
  std::string line;
  do {
    line = other.ReadLine(std::chrono::seconds(120)).value_or("none");
  } while (line.rfind("row", 0) == 0);
  EXPECT_EQ(line, "end");
  EXPECT_EQ(other.Wait(), 0);
  Run(join);
  EXPECT_EQ(FRows, (std::vector<TRow>{{"1", "Berta"}, {"2", "Anna"}, {"3", "Berta"}}));
}

// Each round kills the helper once it has reported a seeded row (it runs on
// while the report travels, so the kill meets it anywhere in its work, also
// inside a commit). Afterwards the changed rows are whole (all columns, the
// memo too, old or new), they are the first rows of the scan, their number
// is a whole number of commit intervals (or every row) and at least what
// the reported row proves committed.
void TDataChangeProcessTest::KillMidway(bool MemoUpdate) {
  constexpr int kRows = 150;
  constexpr int kInterval = 7;
  const std::string newNote(300, 'y');
  Run("CREATE TABLE t (id INTEGER, a INTEGER, b INTEGER, note MEMO, PRIMARY KEY (id))");
  Run("CREATE TABLE c (id INTEGER, a INTEGER, b INTEGER, note MEMO, PRIMARY KEY (id))");
  for (int id = 1; id <= kRows; ++id) {
    Run("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ", " + std::to_string(id) +
        ", 'n')");
  }
  struct TCase {
    std::string Statement;
    std::string Rows;   // id, whether the row is changed (1) or not (0), 2 for a half-changed row
    std::string Reset;
  };
  const std::string interval = " COMMIT INTERVAL " + std::to_string(kInterval);
  const TCase cases[] = {
      {"UPDATE t SET a = a + 1000, b = b + 1000" + (MemoUpdate ? ", note = '" + newNote + "'" : std::string()) +
           " WHERE id >= 1" + interval,
       "SELECT id, CASE WHEN a = id AND b = id AND note = 'n' THEN 0 WHEN a = id + 1000 AND b = id + 1000 AND note = '" +
           (MemoUpdate ? newNote : std::string("n")) + "' THEN 1 ELSE 2 END FROM t ORDER BY id",
       "UPDATE t SET a = id, b = id, note = 'n'"},
      {"INSERT INTO c SELECT id, a, b, note FROM t" + interval,
       "SELECT id, CASE WHEN a = id AND b = id AND note = 'n' THEN 1 ELSE 2 END FROM c ORDER BY id", "DELETE FROM c"},
  };
  std::mt19937 random(20261213);
  int kills = 0;
  for (const TCase& test : cases) {
    for (int round = 0; round < 4; ++round) {
      const int killAt = 1 + static_cast<int>(random() % kRows);
      SCOPED_TRACE(test.Statement.substr(0, 20) + " killed after row " + std::to_string(killAt));
      FDatabase->CloseUnusedTables();
      int reported = 0;
      {
        kelvor::testing::THelper victim("sqlkill_helper", {FFolder, test.Statement});
        ASSERT_TRUE(victim.Started());
        for (;;) {
          const std::optional<std::string> line = victim.ReadLine(std::chrono::seconds(120));
          ASSERT_TRUE(line.has_value()) << "the helper went quiet";
          if (*line == "end") {
            reported = kRows + 1;
            EXPECT_EQ(victim.Wait(), 0);
            break;
          }
          ASSERT_EQ(line->rfind("row ", 0), 0u) << *line;
          reported = std::stoi(line->substr(4));
          if (reported == killAt) {
            victim.Kill();
            ++kills;
            break;
          }
        }
      }
      // The changed rows: whole (all columns, the memo too, old or new),
      // the first of the scan, a whole number of commit intervals.
      const auto changedRows = [&] {
        Run(test.Rows);
        if (test.Statement.rfind("UPDATE", 0) == 0) {
          EXPECT_EQ(FRows.size(), static_cast<size_t>(kRows));
        }
        int changed = 0;
        for (const TRow& row : FRows) {
          EXPECT_NE(row[1], "2") << "row " << row[0] << " is half changed";
          if (row[1] == "1") {
            ++changed;
            EXPECT_EQ(row[0], std::to_string(changed)) << "not a row of the first interval";
          }
        }
        EXPECT_TRUE(changed % kInterval == 0 || changed == kRows) << changed;
        return changed;
      };
      const int changed = changedRows();
      // The row reported was reached after the commits of the rows before it.
      EXPECT_GE(changed, std::min(kRows, (reported - 1) / kInterval * kInterval));
      // A writer killed inside a commit's writes leaves its journal: the next
      // opener puts the interval back, and both tables verify clean.
      for (const char* name : {"t", "c"}) ExpectVerifies(name);
      Run(test.Reset);
    }
  }
  EXPECT_GT(kills, 0);
}

TEST_F(TDataChangeProcessTest, AChangeKilledMidwayLeavesExactlyItsInterimCommits) { KillMidway(false); }

// A memo value rewritten in place reads back old or new, never torn.
TEST_F(TDataChangeProcessTest, AMemoUpdateKilledMidwayReadsBack) { KillMidway(true); }

}  // namespace
}  // namespace datachangeprocess_test
