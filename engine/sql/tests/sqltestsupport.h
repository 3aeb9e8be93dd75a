// A statement on the in-memory database of a running engine, for tests that
// drive the SQL engine from statement text, and the engine error a statement
// raises.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/database/datadirectory.h"
#include "foundation/engine/dataengine.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "sql/model/dataquery.h"
#include "sql/statement/querystatement.h"

namespace kelvor {

// What an engine error said: code, message (the part the template inserts),
// line and column.
struct TRaised {
  uint16_t Code = 0;
  std::string Message;
  int32_t Line = 0;
  int32_t Column = 0;
  std::string Database;
};

inline TRaised RaisedBy(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EKELVOREngineError& E) {
    return {E.ErrorCode(), E.ErrorMessage(), E.ErrorLine(), E.ErrorColumn(), E.ErrorDatabaseName()};
  }
  return {};
}

class TSqlStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine().Initialize("kelvor.lck");
    FSession = &StartDataSession(Engine());
    FDatabase = &FSession->OpenDataDirectory("Memory", "");
    FStatement = std::make_unique<TQueryStatement>(*FDatabase);
  }
  void TearDown() override {
    FStatement.reset();
    Engine().Reset();
  }

  TDataEngine& Engine() { return FUser.Engine(); }
  TQueryStatement& Statement() { return *FStatement; }
  // The query model of a statement text (parsed only).
  TDataQuery& Parse(const std::string& Text) {
    FStatement->ParseStatement(Text);
    return *FStatement->DataQuery();
  }
  // The error parsing Text raises (code 0 when it parses).
  TRaised ParseError(const std::string& Text) {
    return RaisedBy([&] { FStatement->ParseStatement(Text); });
  }

  TEngineInstanceUser FUser;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDatabase = nullptr;
  std::unique_ptr<TQueryStatement> FStatement;
};

}  // namespace kelvor
