// INSERT, UPDATE and DELETE driven from SQL text on a database folder: the
// rows each writes and counts, its own transaction with interim commits
// (what a failure or a stop leaves behind), a caller's transaction left to
// the caller, rows changed once although their keys move forward, BLOB
// values, auto-increment values and the type-mismatch message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/engine/errors.h"
#include "changestatementtest.h"

using kelvor::testing::TRow;

namespace datachange_test {
namespace {

using namespace kelvor;

class TDataChangeTest : public kelvor::testing::TChangeStatementTest {
 protected:
  TRaised Fails(const std::string& Text) {
    return RaisedBy([&] { Run(Text); });
  }
  // Table t: id 1 to Count (primary key), v = id, a unique index on v.
  void MakeNumbers(int Count) {
    Run("CREATE TABLE t (id INTEGER, v INTEGER, PRIMARY KEY (id))");
    Run("CREATE UNIQUE INDEX ByV ON t (v)");
    for (int id = 1; id <= Count; ++id) {
      Run("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ")");
    }
  }
  // The ids whose v was changed from id (by adding Offset).
  std::vector<int> ChangedIds(int Offset) {
    std::vector<int> ids;
    for (const TRow& row : Select("SELECT id, v FROM t ORDER BY id")) {
      if (std::stoi(row[1]) == std::stoi(row[0]) + Offset) ids.push_back(std::stoi(row[0]));
    }
    return ids;
  }
  static std::vector<int> Range(int First, int Last) {
    std::vector<int> ids;
    for (int id = First; id <= Last; ++id) ids.push_back(id);
    return ids;
  }

};

TEST_F(TDataChangeTest, InsertValuesWritesOneRowAndCountsIt) {
  Run("CREATE TABLE p (n AUTOINC, name VARCHAR(10), amount NUMERIC(10, 2), day DATE, note MEMO)");
  EXPECT_EQ(Run("INSERT INTO p (name, amount, day, note) VALUES ('Anna', 12.5, '2024-03-01', 'first note')"), 1);
  EXPECT_EQ(Run("INSERT INTO p (name, note) VALUES ('Bernd', NULL)"), 1);
  // A longer text than the column holds is cut to the column.
  EXPECT_EQ(Run("INSERT INTO p (name, amount) VALUES ('Christopherus', 7)"), 1);
  EXPECT_EQ(Select("SELECT n, name, amount, note FROM p"),
            (std::vector<TRow>{{"1", "Anna", "12.5000", "first note"},
                               {"2", "Bernd", "NULL", "NULL"},
                               {"3", "Christophe", "7.0000", "NULL"}}));
  EXPECT_EQ(Select("SELECT @@IDENTITY"), (std::vector<TRow>{{"3"}}));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM p WHERE day = '2024-03-01'"), (std::vector<TRow>{{"1"}}));
}

TEST_F(TDataChangeTest, AValueThatDoesNotConvertNamesColumnAndValue) {
  Run("CREATE TABLE p (id INTEGER, amount NUMERIC(12, 2))");
  Run("INSERT INTO p VALUES (1, 5)");
  struct TCase {
    const char* Text;
    const char* Expected;
  };
  const TCase cases[] = {
      {"INSERT INTO p (id, amount) VALUES (2, 9223372036854775807)",
       "Internal error: type mismatch between column amount and constant value 9223372036854775807 in INSERT "
       "statement"},
      {"UPDATE p SET amount = id * 1.0E300",
       "Internal error: type mismatch between column amount and constant value id * 1.0E300 in UPDATE statement"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Text);
    const TRaised raised = Fails(test.Text);
    EXPECT_EQ(raised.Code, KELVOR_SQLEXEC);
    EXPECT_NE(raised.Message.find(test.Expected), std::string::npos) << raised.Message;
  }
  EXPECT_EQ(Select("SELECT * FROM p"), (std::vector<TRow>{{"1", "5.0000"}}));
}

TEST_F(TDataChangeTest, DeleteRemovesEveryRowItSelects) {
  MakeNumbers(30);
  EXPECT_EQ(Run("DELETE FROM t WHERE v > 20"), 10);
  EXPECT_EQ(Run("DELETE FROM t WHERE id IN (SELECT id FROM t WHERE v <= 5)"), 5);
  EXPECT_EQ(ChangedIds(0), Range(6, 20));
  // Each delete moves the next row into the current place: none is skipped.
  EXPECT_EQ(Run("DELETE FROM t COMMIT INTERVAL 4"), 15);
  EXPECT_TRUE(Select("SELECT * FROM t").empty());
  EXPECT_EQ(Run("DELETE FROM t"), 0);
}

TEST_F(TDataChangeTest, AnUpdateChangesEachRowOnceWhenItsKeyMovesForward) {
  MakeNumbers(25);
  Run("CREATE INDEX ByVToo ON t (v, id)");
  // Through the primary index (id moves past every other row), the unique
  // index on v and a non-unique one: every row once.
  EXPECT_EQ(Run("UPDATE t SET id = id + 100"), 25);
  EXPECT_EQ(ChangedIds(-100), Range(101, 125));
  EXPECT_EQ(Run("UPDATE t SET v = v + 1000 WHERE v >= 1"), 25);
  EXPECT_EQ(ChangedIds(900), Range(101, 125));
  EXPECT_EQ(Run("UPDATE t SET v = v + 100 WHERE v > 1000 AND id > 0"), 25);
  EXPECT_EQ(ChangedIds(1000), Range(101, 125));
}

// The cases share table t of 100 rows and a row (id 1000) whose v the
// update of row 45 collides with.
TEST_F(TDataChangeTest, AFailingUpdateLeavesExactlyTheCommittedRows) {
  MakeNumbers(100);
  Run("INSERT INTO t VALUES (1000, 1045)");
  const int32_t recordSize = Open("t")->PhysicalRecordSize();
  const int32_t bufferSize = Engine().MaxDataBufferSize();
  const int32_t bufferCount = Engine().MaxDataBufferCount();
  struct TCase {
    const char* Clause;
    std::vector<int> Committed;
    int32_t Interval = 1;      // below 1: put into the prepared statement
    int32_t BufferSize = 0;    // 0: the engine's
    int32_t BufferCount = 0;
  };
  const TCase cases[] = {
      {"COMMIT INTERVAL 10", Range(1, 40)},
      {"COMMIT INTERVAL 1 FLUSH", Range(1, 44)},
      {"COMMIT INTERVAL 0", {}},
      {"COMMIT INTERVAL 0", {}, -5},
      // The default: twice the buffer size in records, at most the buffer count.
      {"", {}},
      {"", Range(1, 40), 1, 5 * recordSize},
      {"", Range(1, 42), 1, 0, 7},
      {"", {}, 1, recordSize / 2 - 1},  // no record fits twice the buffer: no interim commits
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(std::string(test.Clause) + " " + std::to_string(test.Interval) + " " +
                 std::to_string(test.BufferSize) + " " + std::to_string(test.BufferCount));
    Engine().SetMaxDataBufferSize(test.BufferSize != 0 ? test.BufferSize : bufferSize);
    Engine().SetMaxDataBufferCount(test.BufferCount != 0 ? test.BufferCount : bufferCount);
    FStatement->PrepareStatement(std::string("UPDATE t SET v = v + 1000 WHERE id <= 100 ") + test.Clause);
    if (test.Interval < 1) FStatement->DataQuery()->Parsed.CommitInterval = test.Interval;
    const TRaised raised = RaisedBy([&] {
      TDataCursor* result = nullptr;
      AnsiString plan;
      FStatement->ExecuteStatement(result, 0, {}, nullptr, plan);
    });
    EXPECT_EQ(raised.Code, KELVOR_KEYVIOL);
    EXPECT_EQ(ChangedIds(1000), test.Committed);
    EXPECT_FALSE(FDatabase->InTransaction());
    EXPECT_FALSE(FStatement->DataQuery()->MasterSourceTable()->DataCursor()->NoCursorChangeDetection());
    // Back to v = id for the next case.
    Run("UPDATE t SET v = v - 1000 WHERE v > 1000 AND id <= 100");
  }
}

TEST_F(TDataChangeTest, InACallersTransactionOnlyCommitIntervalsCommit) {
  MakeNumbers(10);
  Run("START TRANSACTION");
  EXPECT_EQ(Run("UPDATE t SET v = v + 100"), 10);
  EXPECT_TRUE(FDatabase->InTransaction());
  EXPECT_EQ(ChangedIds(100), Range(1, 10));
  Run("ROLLBACK");
  EXPECT_EQ(ChangedIds(100), std::vector<int>{});

  // With COMMIT INTERVAL the caller's transaction commits every 4 rows and goes on.
  Run("START TRANSACTION");
  EXPECT_EQ(Run("UPDATE t SET v = v + 100 COMMIT INTERVAL 4"), 10);
  EXPECT_EQ(Run("DELETE FROM t WHERE id > 8"), 2);
  EXPECT_TRUE(FDatabase->InTransaction());
  Run("ROLLBACK");
  EXPECT_EQ(ChangedIds(100), Range(1, 8));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), (std::vector<TRow>{{"10"}}));
}

// Stops the statement once the percent done reaches StopAt, after Skip
// loops have run to 100 (a canned sub-select reports its own loop first).
struct TStopAt {
  uint16_t StopAt = 0;
  int Skip = 0;
  static void Progress(void* Data, uint16_t Percent, bool& Abort) {
    auto& self = *static_cast<TStopAt*>(Data);
    if (Percent >= self.StopAt && self.Skip == 0) Abort = true;
    if (Percent == 100 && self.Skip > 0) --self.Skip;
  }
};

TEST_F(TDataChangeTest, AStoppedChangeIsNotDoneAndKeepsOnlyItsInterimCommits) {
  MakeNumbers(20);
  Run("CREATE TABLE copy (id INTEGER, v INTEGER, PRIMARY KEY (id))");
  TStopAt stop;
  FStatement->SetAbortProgressCallback(&stop, &TStopAt::Progress);
  struct TCase {
    const char* Select;
    int Skip;  // loops of the sub-select
  };
  // Canned (ordered) and live sub-select results; stopped at the tenth row.
  for (const TCase& test : {TCase{"SELECT id, v FROM t ORDER BY v DESC", 1}, TCase{"SELECT id, v FROM t", 0}}) {
    SCOPED_TRACE(test.Select);
    stop = {50, test.Skip};
    EXPECT_EQ(Run(std::string("INSERT INTO copy ") + test.Select), 0);
    EXPECT_TRUE(FStatement->Aborted());
    EXPECT_TRUE(Select("SELECT * FROM copy").empty());
    stop = {50, test.Skip};
    EXPECT_EQ(Run(std::string("INSERT INTO copy ") + test.Select + " COMMIT INTERVAL 3"), 9);
    EXPECT_TRUE(FStatement->Aborted());
    EXPECT_EQ(Select("SELECT COUNT(*) FROM copy"), (std::vector<TRow>{{"9"}}));
    stop = {101, 0};
    Run("DELETE FROM copy");
  }
  stop = {50, 0};
  EXPECT_EQ(Run("UPDATE t SET v = v + 100"), 0);
  EXPECT_TRUE(FStatement->Aborted());
  EXPECT_EQ(Run("DELETE FROM t COMMIT INTERVAL 4"), 8);
  EXPECT_TRUE(FStatement->Aborted());
  EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), (std::vector<TRow>{{"12"}}));
  EXPECT_EQ(ChangedIds(0).size(), 12u);

  // A stopped SELECT says so too.
  Run("SELECT id, v FROM t ORDER BY v DESC");
  EXPECT_TRUE(FStatement->Aborted());

  // Not stopped: done.
  stop = {101, 0};
  EXPECT_EQ(Run("INSERT INTO copy SELECT id + 100, v FROM t"), 12);
  EXPECT_FALSE(FStatement->Aborted());
}

TEST_F(TDataChangeTest, BlobValuesAreSetEmptiedAndCopied) {
  Run("CREATE TABLE b (id INTEGER, note MEMO, pic BLOB, PRIMARY KEY (id))");
  Run("INSERT INTO b VALUES (1, 'short', NULL)");
  Run("INSERT INTO b (id) VALUES (2)");
  const std::string longText(3000, 'x');
  EXPECT_EQ(Run("UPDATE b SET note = '" + longText + "' || note WHERE id = 1"), 1);
  EXPECT_EQ(Run("UPDATE b SET note = 'from ' || CAST(id AS VARCHAR(5)) WHERE id = 2"), 1);
  EXPECT_EQ(Select("SELECT id, note FROM b"),
            (std::vector<TRow>{{"1", longText + "short"}, {"2", "from 2"}}));
  Run("CREATE TABLE c (id INTEGER, note MEMO, PRIMARY KEY (id))");
  EXPECT_EQ(Run("INSERT INTO c SELECT id, note FROM b"), 2);
  EXPECT_EQ(Run("INSERT INTO c SELECT id + 10 AS id, note FROM b ORDER BY id DESC"), 2);
  EXPECT_EQ(Run("UPDATE b SET note = NULL WHERE id = 1"), 1);
  EXPECT_EQ(Select("SELECT id, note FROM b"), (std::vector<TRow>{{"1", "NULL"}, {"2", "from 2"}}));
  EXPECT_EQ(Select("SELECT id, note FROM c"), (std::vector<TRow>{{"1", longText + "short"},
                                                                  {"2", "from 2"},
                                                                  {"11", longText + "short"},
                                                                  {"12", "from 2"}}));
  // Memo values into a text column, cut to it.
  Run("CREATE TABLE s (id INTEGER, name VARCHAR(8))");
  EXPECT_EQ(Run("INSERT INTO s SELECT id, note FROM c"), 4);
  EXPECT_EQ(Select("SELECT name FROM s"), (std::vector<TRow>{{"xxxxxxxx"}, {"from 2"}, {"xxxxxxxx"}, {"from 2"}}));
  EXPECT_EQ(Run("DELETE FROM c WHERE id > 10"), 2);
  EXPECT_EQ(Select("SELECT COUNT(*) FROM c"), (std::vector<TRow>{{"2"}}));
}

TEST_F(TDataChangeTest, AResultsMemosStayAsTheyWereReadWhenTheSourceChanges) {
  Run("CREATE TABLE b (id INTEGER, note MEMO, PRIMARY KEY (id))");
  Run("CREATE TABLE o (id INTEGER, descr MEMO, PRIMARY KEY (id))");
  const std::string longText(2000, 'n');
  Run("INSERT INTO b VALUES (1, '" + longText + "')");
  Run("INSERT INTO b VALUES (2, 'kurz')");
  Run("INSERT INTO b (id) VALUES (3)");
  Run("INSERT INTO o VALUES (1, 'eins')");
  Run("INSERT INTO o VALUES (2, 'zwei')");
  Run("INSERT INTO o VALUES (3, 'drei')");
  // One table and a join, each result made before the sources change.
  TQueryStatement single(*FDatabase);
  TQueryStatement joined(*FDatabase);
  single.PrepareStatement("SELECT id, note FROM b ORDER BY id");
  joined.PrepareStatement("SELECT b.id, b.note, o.descr FROM b JOIN o ON b.id = o.id ORDER BY b.id DESC");
  TDataCursor* singleRows = nullptr;
  TDataCursor* joinedRows = nullptr;
  AnsiString plan;
  single.ExecuteStatement(singleRows, 0, {}, nullptr, plan);
  joined.ExecuteStatement(joinedRows, 0, {}, nullptr, plan);
  ASSERT_NE(singleRows, nullptr);
  ASSERT_NE(joinedRows, nullptr);
  Run("SELECT b.id, b.note, o.descr INTO Gesichert FROM b JOIN o ON b.id = o.id");

  // Other statements rewrite, empty and delete the source rows.
  Run("UPDATE b SET note = 'neu' WHERE id = 1");
  Run("UPDATE o SET descr = NULL WHERE id = 2");
  Run("UPDATE o SET descr = 'DREI' WHERE id = 3");
  Run("DELETE FROM b WHERE id = 2");
  EXPECT_EQ(kelvor::testing::CursorRows(*singleRows), (std::vector<TRow>{{"1", longText}, {"2", "kurz"}, {"3", "NULL"}}));
  const std::vector<TRow> joinedBefore = {{"3", "NULL", "drei"}, {"2", "kurz", "zwei"}, {"1", longText, "eins"}};
  EXPECT_EQ(kelvor::testing::CursorRows(*joinedRows), joinedBefore);

  // A result made as a table of its own holds the values as they were read.
  EXPECT_EQ(Select("SELECT id, note, descr FROM Gesichert ORDER BY id DESC"), joinedBefore);
  EXPECT_EQ(Select("SELECT id, note FROM b ORDER BY id"), (std::vector<TRow>{{"1", "neu"}, {"3", "NULL"}}));
}

TEST_F(TDataChangeTest, AJoinedUpdateAndItsPlan) {
  MakeNumbers(6);
  Run("CREATE TABLE r (k INTEGER, w INTEGER)");
  Run("INSERT INTO r VALUES (2, 20)");
  Run("INSERT INTO r VALUES (4, 40)");
  Run("INSERT INTO r VALUES (4, 41)");
  FWantPlan = true;
  EXPECT_EQ(Run("UPDATE t SET v = r.w + t.id * 0 FROM t, r WHERE t.id = r.k AND t.v + r.w > 0"), 2);
  EXPECT_NE(FPlan.find("Tables Involved"), std::string::npos) << FPlan;
  EXPECT_NE(FPlan.find(">>>>> 2 rows affected"), std::string::npos) << FPlan;
  // The condition over both tables is checked on each candidate row.
  EXPECT_NE(FPlan.find("Scan Expression Execution\r\n-------------------------\r\n\r\nThe expression:\r\n\r\n"
                       "t.v + r.w > 0\r\n\r\nis UN-OPTIMIZED and will be applied to each candidate row"),
            std::string::npos)
      << FPlan;
  FWantPlan = false;
  const std::vector<TRow> rows = Select("SELECT id, v FROM t WHERE id IN (2, 4)");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (TRow{"2", "20"}));
  // Row 4 is changed once, by its first match.
  EXPECT_TRUE(rows[1] == (TRow{"4", "40"}) || rows[1] == (TRow{"4", "41"}));
}

}  // namespace
}  // namespace datachange_test
