// Data changes at their edges: keys that move while an index drives the
// scan, sub-selects and INSERT ... SELECT reading the target table itself,
// and writes that fail part-way through a change with interim commits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "changestatementtest.h"
#include "cursor/facade/localcursor.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/hooks.h"
#include "foundation/os/os.h"

using kelvor::testing::TRow;

namespace datachangeedges_test {
namespace {

using namespace kelvor;

class TDataChangeEdgesTest : public kelvor::testing::TChangeStatementTest {
 protected:
  // Table t: id 1 to Count (primary key), k = id under a non-unique index.
  void MakeNumbers(int Count) {
    Run("CREATE TABLE t (id INTEGER, k INTEGER, PRIMARY KEY (id))");
    Run("CREATE INDEX ByK ON t (k)");
    for (int id = 1; id <= Count; ++id) {
      Run("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ")");
    }
  }
  std::string Count(const std::string& Where = "") {
    return Select("SELECT COUNT(*) FROM t " + Where).at(0).at(0);
  }
};

// Keys moved forward and backward under the index the WHERE condition
// uses, and statements whose sub-select or SELECT reads the target table:
// each row changed once, the sub-select's answer taken before the change,
// INSERT ... SELECT reading only the rows that were there.
TEST_F(TDataChangeEdgesTest, ChangesReadingTheirOwnTable) {
  MakeNumbers(20);
  EXPECT_EQ(Run("UPDATE t SET k = k + 5 WHERE k >= 1"), 20);
  EXPECT_EQ(Run("UPDATE t SET k = k + 5"), 20);
  EXPECT_EQ(Count("WHERE k = id + 10"), "20");
  EXPECT_EQ(Run("UPDATE t SET k = k - 10 WHERE k > 12"), 18);
  EXPECT_EQ(Count("WHERE k = id"), "18");
  EXPECT_EQ(Run("DELETE FROM t WHERE k IN (SELECT MIN(k) FROM t)"), 1);
  EXPECT_EQ(Count(), "19");
  EXPECT_EQ(Run("INSERT INTO t SELECT id + 100, k FROM t"), 19);
  EXPECT_EQ(Run("INSERT INTO t SELECT id + 1000, k FROM t WHERE k > 0 COMMIT INTERVAL 3"), 38);
  EXPECT_EQ(Count(), "76");
  EXPECT_EQ(Run("UPDATE t SET k = NULL WHERE id > 1000"), 38);
  EXPECT_EQ(Run("DELETE FROM t WHERE id IN (SELECT id FROM t WHERE k IS NULL)"), 38);
  EXPECT_EQ(Count(), "38");
  // A joined change filtered on the other table, the target's key moving
  // forward: each matching row once.
  Run("CREATE TABLE r (k INTEGER, w INTEGER)");
  for (int k = 2; k <= 20; k += 2) Run("INSERT INTO r VALUES (" + std::to_string(k) + ", " + std::to_string(k * 10) + ")");
  EXPECT_EQ(Run("UPDATE t SET id = t.id + 500 FROM t, r WHERE t.id = r.k AND r.w >= 100"), 6);
  EXPECT_EQ(Select("SELECT id FROM t WHERE id > 500 ORDER BY id"),
            (std::vector<TRow>{{"510"}, {"512"}, {"514"}, {"516"}, {"518"}, {"520"}}));
}

// The disk is full from the Arm-th row on: the commit that follows fails.
class TDiskFullFrom {
 public:
  explicit TDiskFullFrom(int Row)
      : FRow(Row), FScope(TOSHooks{.FileFault = [this](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
          if (!FArmed || (Transfer != TFileTransfer::Write && Transfer != TFileTransfer::Flush)) return TFileFault{};
          return TFileFault{112, -1};
        }}) {}
  // The statement's progress: 5 percent a row of 20.
  static void Progress(void* Data, uint16_t Percent, bool&) {
    auto& self = *static_cast<TDiskFullFrom*>(Data);
    if (Percent >= self.FRow * 5) self.FArmed = true;
  }

 private:
  int FRow;
  bool FArmed = false;
  TOSHooksScope FScope;
};

// A commit that cannot write (disk full, also a BLOB's file): the write
// error reaches the caller, the rows of the earlier interim commits stay
// and are counted, no transaction stays open, the table verifies and other
// sessions can write it.
TEST_F(TDataChangeEdgesTest, AFailingCommitKeepsTheEarlierCommits) {
  MakeNumbers(20);
  Run("CREATE TABLE c (id INTEGER, k INTEGER, PRIMARY KEY (id))");
  Run("CREATE TABLE b (id INTEGER, note MEMO, PRIMARY KEY (id))");
  Run("INSERT INTO b SELECT id, 'note' FROM t");
  const std::string longText(500, 'x');
  struct TCase {
    std::string Text;
    std::string Changed;  // counts the changed rows
    std::string Reset;
  };
  const TCase cases[] = {
      {"UPDATE t SET k = k + 100 COMMIT INTERVAL 5", "SELECT COUNT(*) FROM t WHERE k = id + 100", "UPDATE t SET k = id"},
      {"UPDATE b SET note = '" + longText + "' COMMIT INTERVAL 5", "SELECT COUNT(*) FROM b WHERE note <> 'note'",
       "UPDATE b SET note = 'note'"},
      {"INSERT INTO c SELECT id, k FROM t COMMIT INTERVAL 5", "SELECT COUNT(*) FROM c", "DELETE FROM c"},
      {"INSERT INTO b SELECT id + 100, '" + longText + "' FROM t COMMIT INTERVAL 5",
       "SELECT COUNT(*) FROM b WHERE id > 100", "DELETE FROM b WHERE id > 100"},
      {"DELETE FROM t COMMIT INTERVAL 5", "SELECT 20 - COUNT(*) FROM t",
       "INSERT INTO t SELECT id, k FROM keep WHERE id NOT IN (SELECT id FROM t)"},
  };
  Run("CREATE TABLE keep (id INTEGER, k INTEGER)");
  Run("INSERT INTO keep SELECT id, k FROM t");
  TDataSession& other = StartDataSession(Engine());
  other.SetLockRetries(0);
  TDataDirectory& otherDatabase = other.OpenDataDirectory("Other", FFolder);
  for (const TCase& test : cases) {
    for (int row = 1; row <= 21; ++row) {
      SCOPED_TRACE(test.Text.substr(0, 40) + " disk full from row " + std::to_string(row));
      const int committed = row > 20 ? 20 : (row - 1) / 5 * 5;
      TRaised raised;
      {
        TDiskFullFrom full(row);
        FStatement->SetAbortProgressCallback(&full, &TDiskFullFrom::Progress);
        raised = RaisedBy([&] { Run(test.Text); });
        FStatement->SetAbortProgressCallback(nullptr, nullptr);
      }
      EXPECT_EQ(raised.Code, row > 20 ? 0 : KELVOR_WRITEERR) << raised.Message;
      EXPECT_EQ(FStatement->RowsAffected(), committed);
      EXPECT_FALSE(FDatabase->InTransaction());
      EXPECT_EQ(Select(test.Changed), (std::vector<TRow>{{std::to_string(committed)}}));
      // Nothing stays locked for another session.
      TRaised locked = RaisedBy([&] { kelvor::testing::SelectRows(otherDatabase, "UPDATE t SET k = k WHERE id = 20"); });
      EXPECT_EQ(locked.Code, 0) << locked.Message;
      Run(test.Reset);
      if (HasFailure()) break;
    }
  }
  FStatement.reset();
  FDatabase->CloseUnusedTables();
  otherDatabase.CloseUnusedTables();
  for (const char* name : {"t", "b", "c"}) {
    auto cursor = std::make_unique<TLocalCursor>(*FDatabase);
    cursor->SetTableName(name);
    cursor->SetExclusive(true);
    EXPECT_TRUE(cursor->RepairTable()) << name;
  }
}

// Fails the FailAt-th trigger of its kind from now on.
struct TFailingTrigger {
  uint8_t Type;
  int FailAt;
  int Seen = 0;
  static void Fire(void* Data, uint8_t TriggerType, TInsideEngineSession*, TDataDirectory*, TDataCursor*, int32_t,
                   uint8_t*, const uint8_t*) {
    auto& self = *static_cast<TFailingTrigger*>(Data);
    if (TriggerType == self.Type && ++self.Seen == self.FailAt) throw std::runtime_error("trigger refused the row");
  }
};

// A trigger that refuses the eighth row, before or after it is written: the
// error goes on, the rows of the first interim commit stay and are counted,
// and the refused row is free for another session.
TEST_F(TDataChangeEdgesTest, ARefusingTriggerEndsTheChangeAndFreesTheRow) {
  MakeNumbers(20);
  Run("CREATE TABLE c (id INTEGER, k INTEGER, PRIMARY KEY (id))");
  TDataSession& other = StartDataSession(Engine());
  other.SetLockRetries(0);
  TDataDirectory& otherDatabase = other.OpenDataDirectory("Other", FFolder);
  struct TCase {
    uint8_t Type;
    const char* Text;
    const char* Changed;
    const char* Reset;
  };
  const TCase cases[] = {
      {ttBeforeUpdate, "UPDATE t SET k = k + 100 COMMIT INTERVAL 5", "SELECT COUNT(*) FROM t WHERE k = id + 100",
       "UPDATE t SET k = id"},
      {ttAfterUpdate, "UPDATE t SET k = k + 100 COMMIT INTERVAL 5", "SELECT COUNT(*) FROM t WHERE k = id + 100",
       "UPDATE t SET k = id"},
      {ttBeforeInsert, "INSERT INTO c SELECT id, k FROM t COMMIT INTERVAL 5", "SELECT COUNT(*) FROM c",
       "DELETE FROM c"},
      {ttAfterInsert, "INSERT INTO c SELECT id, k FROM t COMMIT INTERVAL 5", "SELECT COUNT(*) FROM c",
       "DELETE FROM c"},
      {ttBeforeDelete, "DELETE FROM t COMMIT INTERVAL 5", "SELECT 20 - COUNT(*) FROM t",
       "INSERT INTO t SELECT id, id FROM c WHERE id NOT IN (SELECT id FROM t)"},
      {ttAfterDelete, "DELETE FROM t COMMIT INTERVAL 5", "SELECT 20 - COUNT(*) FROM t",
       "INSERT INTO t SELECT id, id FROM c WHERE id NOT IN (SELECT id FROM t)"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(std::string(test.Text) + " trigger " + std::to_string(test.Type));
    if (test.Type == ttBeforeDelete) Run("INSERT INTO c SELECT id, k FROM t");
    TFailingTrigger trigger{test.Type, 8};
    Engine().Hooks().SetTriggerCallback(&trigger, &TFailingTrigger::Fire);
    std::string error;
    try {
      Run(test.Text);
    } catch (const std::exception& E) {
      error = E.what();
    }
    Engine().Hooks().SetTriggerCallback(nullptr, nullptr);
    EXPECT_NE(error.find("trigger refused the row"), std::string::npos) << error;
    EXPECT_EQ(FStatement->RowsAffected(), 5);
    EXPECT_FALSE(FDatabase->InTransaction());
    EXPECT_EQ(Select(test.Changed), (std::vector<TRow>{{"5"}}));
    const TRaised locked =
        RaisedBy([&] { kelvor::testing::SelectRows(otherDatabase, "UPDATE t SET k = k WHERE id = 8"); });
    EXPECT_EQ(locked.Code, 0) << locked.Message;
    Run(test.Reset);
  }
}

}  // namespace

// A statement that names a table in another folder opens that folder's
// database only where the table is: looking for one that is not there
// leaves nothing behind, and fails as a missing table of the statement's
// own folder does.
TEST_F(TDataChangeEdgesTest, LookingForAMissingTableInAnotherFolderCreatesNothing) {
  const std::string other = FFolder + "andere";
  ASSERT_TRUE(std::filesystem::create_directory(other));
  const TRaised own = RaisedBy([&] { Select("SELECT * FROM fehlt"); });
  ASSERT_NE(own.Code, 0);
  for (const std::string& text : {"SELECT * FROM \"" + other + "/O\"", "DELETE FROM \"" + other + "/O\"",
                                  "SELECT * FROM t WHERE id IN (SELECT id FROM \"" + other + "/O\")"}) {
    SCOPED_TRACE(text);
    if (text.find("FROM t ") != std::string::npos) MakeNumbers(1);
    EXPECT_EQ(RaisedBy([&] { Run(text); }).Code, own.Code);
    EXPECT_TRUE(std::filesystem::is_empty(other));
  }
}

}  // namespace datachangeedges_test
