// Two processes changing one table through SQL at once (sqlchange_helper):
// each inserts its rows, then both update overlapping rows, delete and copy
// with interim commits while the other works, retrying what the other's
// locks refuse. Afterwards the table holds exactly the expected rows and
// verifies clean.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor/tests/cursortables.h"
#include "foundation/tests/process_helper.h"
#include "selectrows.h"
#include "sqltestsupport.h"

using namespace kelvor;
using kelvor::testing::TRow;

namespace {

class TDataChangeProcessTest : public kelvor::testing::TCursorTest {
 protected:
  void Run(const std::string& Text) { FRows = kelvor::testing::SelectRows(*FDatabase, Text); }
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
  auto cursor = std::make_unique<TDataCursor>(*FDatabase);
  cursor->SetTableName("t");
  cursor->SetExclusive(true);
  EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
}

}  // namespace
