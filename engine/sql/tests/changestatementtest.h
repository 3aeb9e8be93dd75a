// The fixture of the data-change tests: a database folder of test tables
// and one statement kept for the statements a test runs from their text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cursor/tests/cursortables.h"
#include "selectrows.h"
#include "sqltestsupport.h"

namespace kelvor::testing {

class TChangeStatementTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    FStatement = std::make_unique<TQueryStatement>(*FDatabase);
    FStatement->SetMaxNumOfRows(-1);
  }
  void TearDown() override {
    FStatement.reset();
    TCursorTest::TearDown();
  }
  // Prepares and runs Text on the kept statement; answers the rows it
  // affected. The plan is asked for when FWantPlan is set and kept in FPlan.
  int32_t Run(const std::string& Text) {
    FStatement->PrepareStatement(Text);
    TDataCursor* result = nullptr;
    AnsiString plan;
    FStatement->ExecuteStatement(result, 0, {}, nullptr, plan, {.GeneratePlan = FWantPlan});
    FPlan = plan;
    return FStatement->RowsAffected();
  }
  std::vector<TRow> Select(const std::string& Text) { return SelectRows(*FDatabase, Text); }

  std::unique_ptr<TQueryStatement> FStatement;
  bool FWantPlan = false;
  AnsiString FPlan;
};

}  // namespace kelvor::testing
