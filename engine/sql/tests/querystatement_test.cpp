// The statement object on its database: registration, reset by the database
// and freeing, parsing with its kind, the values of ? parameters (missing,
// surplus, memo and BLOB values), preparation of the transaction statements,
// the callbacks' client data, and the remote road.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cursor/facade/datacursor.h"
#include "expressions/exptoken.h"
#include "foundation/base/fieldtypes.h"
#include "sqltestsupport.h"

using namespace kelvor;

namespace {

class TQueryStatementTest : public TSqlStatementTest {};

// Parameter values as the component layer lays them out: one descriptor per
// value, the value buffer holding a null-flag byte and the value at each
// descriptor's offset.
class TParameterBlock {
 public:
  void AddInteger(int32_t Value, bool Null = false) {
    TFieldDefinition& d = Add(fldInteger, 0, 4);
    Buffer[d.Offset] = Null ? 0 : 1;
    std::memcpy(&Buffer[d.Offset + 1], &Value, 4);
  }
  void AddString(const std::string& Value) {
    TFieldDefinition& d = Add(fldString, 0, static_cast<uint16_t>(Value.size() + 1));
    Buffer[d.Offset] = 1;
    std::memcpy(&Buffer[d.Offset + 1], Value.c_str(), Value.size() + 1);
  }
  void AddBlob(uint8_t SubType, const std::string& Value) {
    Blobs.push_back(Value);
    TFieldDefinition& d = Add(fldBlob, SubType, 12);
    Buffer[d.Offset] = 1;
    const int32_t length = static_cast<int32_t>(Value.size());
    const char* bytes = Blobs.back().data();
    std::memcpy(&Buffer[d.Offset + 1], &length, 4);
    std::memcpy(&Buffer[d.Offset + 5], &bytes, 8);
  }
  uint16_t Count() const { return static_cast<uint16_t>(Definitions.size()); }
  std::vector<const TFieldDefinition*> Pointers() const {
    std::vector<const TFieldDefinition*> pointers;
    for (const auto& d : Definitions) pointers.push_back(d.get());
    return pointers;
  }

  std::vector<std::unique_ptr<TFieldDefinition>> Definitions;
  std::vector<uint8_t> Buffer;
  std::vector<std::string> Blobs;

 private:
  TFieldDefinition& Add(uint8_t Type, uint8_t SubType, uint16_t Size) {
    auto d = std::make_unique<TFieldDefinition>();
    std::memset(d.get(), 0, sizeof(TFieldDefinition));
    d->DataType = Type;
    d->SubType = SubType;
    d->DataSize = Size;
    d->Offset = static_cast<uint16_t>(Buffer.size());
    Buffer.resize(Buffer.size() + 1 + Size);
    Definitions.push_back(std::move(d));
    Blobs.reserve(16);
    return *Definitions.back();
  }
};

TEST_F(TQueryStatementTest, ParametersMissingOrSurplus) {
  Parse("SELECT a FROM t WHERE a = ? OR b = ? OR c = ?");
  ASSERT_EQ(Statement().ParametersCount(), 3);
  TParameterBlock two;
  two.AddInteger(7);
  two.AddInteger(8, true);
  const auto pointers = two.Pointers();
  EXPECT_EQ(Statement().SetStatementParameters(two.Count(), pointers, two.Buffer.data()), 0);
  const auto& parameters = Statement().ConstantParameters();
  EXPECT_FALSE(parameters[0]->IsNull);
  EXPECT_EQ(parameters[0]->DataType, fldInteger);
  EXPECT_EQ(parameters[0]->ValueAs<int32_t>(), 7);
  EXPECT_TRUE(parameters[1]->IsNull) << "a value flagged NULL";
  EXPECT_TRUE(parameters[2]->IsNull) << "a marker without a value keeps its NULL";
  EXPECT_EQ(parameters[2]->DataType, 0);

  // A fourth value is ignored.
  TParameterBlock four;
  for (int32_t i = 1; i <= 4; ++i) four.AddInteger(i);
  const auto fourPointers = four.Pointers();
  Statement().SetStatementParameters(four.Count(), fourPointers, four.Buffer.data());
  EXPECT_EQ(parameters[2]->ValueAs<int32_t>(), 3);
}

TEST_F(TQueryStatementTest, MemoAndBlobParameterValues) {
  Parse("INSERT INTO t VALUES (?, ?, ?, ?)");
  TParameterBlock block;
  block.AddBlob(fstMemo, "0123456789");
  block.AddBlob(0, std::string("\0\1\2", 3));
  block.AddString("text");
  block.AddBlob(fstMemo, "");
  const auto pointers = block.Pointers();
  Statement().SetStatementParameters(block.Count(), pointers, block.Buffer.data());
  const auto& parameters = Statement().ConstantParameters();
  // A memo of 10 characters: size 11, the characters and a closing zero.
  EXPECT_EQ(parameters[0]->DataType, fldBlob);
  EXPECT_EQ(parameters[0]->SubType, fstMemo);
  EXPECT_EQ(parameters[0]->DataSize(), 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parameters[0]->Value()), 11), std::string("0123456789\0", 11));
  EXPECT_EQ(parameters[1]->DataSize(), 3);
  EXPECT_EQ(std::memcmp(parameters[1]->Value(), "\0\1\2", 3), 0);
  EXPECT_EQ(parameters[2]->DataSize(), 5);
  EXPECT_EQ(parameters[2]->StringValue(), "text");
  EXPECT_EQ(parameters[3]->DataSize(), 1);

  // A BLOB value whose length is negative is refused.
  TParameterBlock bad;
  bad.AddBlob(0, "x");
  const int32_t negative = -5;
  std::memcpy(&bad.Buffer[1], &negative, 4);
  const auto badPointers = bad.Pointers();
  EXPECT_EQ(RaisedBy([&] { Statement().SetStatementParameters(1, badPointers, bad.Buffer.data()); }).Code,
            KELVOR_SQLEXEC);
}

TEST_F(TQueryStatementTest, AFailedParseLeavesNoParameters) {
  EXPECT_EQ(ParseError("SELECT a FROM t WHERE a = ? AND").Code, KELVOR_SQLPARSE);
  EXPECT_TRUE(Statement().ConstantParameters().empty());
  EXPECT_EQ(Statement().ParametersCount(), 0);
  EXPECT_EQ(Statement().StatementType(), 0);
  // Parameters in a searched CASE count; a CASE selector may not hold one.
  Parse("SELECT a FROM t WHERE CASE WHEN a = ? THEN TRUE ELSE b = ? END");
  EXPECT_EQ(Statement().ParametersCount(), 2);
  EXPECT_EQ(ParseError("SELECT a FROM t WHERE CASE ? WHEN 1 THEN TRUE END").Code, KELVOR_SQLPARSE);
}

TEST_F(TQueryStatementTest, KindAfterParsingAndTransactionStatementsPrepare) {
  Parse("update Orders SET a = 1");
  EXPECT_EQ(Statement().StatementType(), qtUpdate);
  const std::pair<const char*, uint8_t> transactions[] = {
      {"START TRANSACTION", qtStartTransaction}, {"ROLLBACK", qtRollback}, {"COMMIT WORK", qtCommit}};
  for (const auto& [text, kind] : transactions) {
    Statement().PrepareStatement(text);
    EXPECT_EQ(Statement().StatementType(), kind);
    EXPECT_TRUE(Statement().TableName().empty());
    EXPECT_EQ(Statement().ParametersCount(), 0);
  }
  // The kinds that work on a table as a whole name it after preparing.
  Statement().PrepareStatement("EMPTY TABLE \"Orders.dat\"");
  EXPECT_EQ(Statement().StatementType(), qtEmptyTable);
  EXPECT_EQ(Statement().TableName(), "Orders");
  ASSERT_NE(Statement().ResultTable(), nullptr);
  EXPECT_FALSE(Statement().ResultTable()->IsOpen());
  // A failed preparation leaves the statement unprepared.
  EXPECT_EQ(RaisedBy([&] { Statement().PrepareStatement("COMMIT x"); }).Code, KELVOR_SQLPARSE);
  EXPECT_EQ(Statement().StatementType(), 0);
}

TEST_F(TQueryStatementTest, TransactionStatementsRunOnTheStatementsDatabase) {
  AnsiString plan = "left over";
  TDataCursor* result = reinterpret_cast<TDataCursor*>(&plan);
  auto execute = [&](const char* Text, bool WithPlan = false) {
    Statement().PrepareStatement(Text);
    Statement().ExecuteStatement(result, 0, {}, nullptr, WithPlan, plan);
  };
  const std::string name = FDatabase->ProperDataDirectoryName();
  execute("START TRANSACTION");
  EXPECT_TRUE(FDatabase->InTransaction());
  EXPECT_EQ(result, nullptr) << "only a SELECT returns a cursor";
  EXPECT_TRUE(plan.empty()) << "no plan unless asked";
  EXPECT_EQ(Statement().LocaleID(), 0);
  EXPECT_EQ(Statement().RowsAffected(), 0);
  EXPECT_GE(Statement().ExecutionTime(), 0.0);
  TRaised again = RaisedBy([&] { execute("START TRANSACTION"); });
  EXPECT_EQ(again.Code, KELVOR_SQLEXEC);
  EXPECT_EQ(again.Message, "Transaction already in progress for " + name + " database");
  execute("COMMIT FLUSH", true);
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_EQ(result, nullptr);
  for (const char* text : {"COMMIT", "ROLLBACK WORK"}) {
    TRaised none = RaisedBy([&] { execute(text); });
    EXPECT_EQ(none.Code, KELVOR_SQLEXEC);
    EXPECT_EQ(none.Message, "No transaction in progress for " + name + " database");
  }
  execute("START TRANSACTION");
  execute("ROLLBACK");
  EXPECT_FALSE(FDatabase->InTransaction());
}

TEST_F(TQueryStatementTest, OnlyAPreparedStatementRuns) {
  TDataCursor* result = nullptr;
  AnsiString plan;
  Statement().ParseStatement("COMMIT");
  EXPECT_EQ(RaisedBy([&] { Statement().ExecuteStatement(result, 0, {}, nullptr, false, plan); }).Code,
            KELVOR_SQLEXEC);
  // A preparation that fails (here: no table t) leaves the statement unprepared.
  const TRaised update = RaisedBy([&] { Statement().PrepareStatement("UPDATE t SET a = 1"); });
  EXPECT_NE(update.Code, 0);
  EXPECT_EQ(Statement().StatementType(), 0);
  EXPECT_EQ(RaisedBy([&] { Statement().ExecuteStatement(result, 0, {}, nullptr, false, plan); }).Code,
            KELVOR_SQLEXEC);
}

TEST_F(TQueryStatementTest, MaxNumOfRowsReachesTheQuery) {
  Statement().SetMaxNumOfRows(25);
  Statement().SetWantLiveResult(true);
  TDataQuery& select = Parse("SELECT a INTO x FROM t");
  EXPECT_EQ(select.MaxNumOfRows, 25);
  Statement().SetMaxNumOfRows(30);
  EXPECT_EQ(select.MaxNumOfRows, 30);
  // Every other kind works without a row limit on a live target.
  TDataQuery& update = Parse("UPDATE t SET a = 1");
  EXPECT_EQ(update.MaxNumOfRows, -1);
  EXPECT_TRUE(update.WantLiveResult);
}

TEST_F(TQueryStatementTest, CallbacksFollowTheirDatabasesClientData) {
  int first = 0;
  int second = 0;
  Statement().SetProgressCallback(&first, [](void*, uint16_t) {});
  Statement().SetLogCallback(&first, [](void*, const AnsiString&) {});
  FDatabase->CheckCallbacks(&second);
  EXPECT_EQ(Statement().Callbacks().ProgressClientData, &second);
  EXPECT_EQ(Statement().Callbacks().LogClientData, &second);
  EXPECT_EQ(Statement().Callbacks().AbortProgressClientData, nullptr) << "a callback not set keeps no client data";
  Statement().SetProgressCallback(nullptr, nullptr);
  FDatabase->CheckCallbacks(&first);
  EXPECT_EQ(Statement().Callbacks().ProgressClientData, nullptr) << "switched off: left alone";
}

TEST_F(TQueryStatementTest, RegistrationResetAndFree) {
  const size_t registered = FDatabase->QueryStatementList().size();
  auto statement = std::make_unique<TQueryStatement>(*FDatabase);
  EXPECT_EQ(FDatabase->QueryStatementList().size(), registered + 1);
  statement->ParseStatement("SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b = ?)");
  // The database's reset frees the statement's model; freeing the statement
  // afterwards frees nothing twice.
  FDatabase->Reset();
  EXPECT_EQ(statement->DataQuery(), nullptr);
  EXPECT_EQ(statement->ExpressionParser(), nullptr);
  EXPECT_TRUE(statement->ConstantParameters().empty());
  EXPECT_EQ(RaisedBy([&] { statement->ParseStatement("COMMIT"); }).Code, KELVOR_SQLEXEC);
  statement.reset();
  EXPECT_EQ(FDatabase->QueryStatementList().size(), registered);

  // A statement still registered when its database goes is freed with it.
  const std::string folder = testing::TempDir() + "kelvor-sql-statement/";
  std::filesystem::create_directories(folder);
  TDataDirectory& other = FSession->OpenDataDirectory("Sales", folder, false, false, false);
  auto* orphan = new TQueryStatement(other);
  orphan->ParseStatement("SELECT a FROM t UNION SELECT b FROM u");
  FSession->CloseDataDirectory(&other, false);
  std::filesystem::remove_all(folder);
}

TEST_F(TQueryStatementTest, RemoteSessionsRaiseTheConnectionError) {
  // Creating a statement on a database of a remote session asks the server
  // (unavailable until remote sessions can connect).
  FSession->SetIsRemote(true);
  const TRaised create = RaisedBy([&] { TQueryStatement statement(*FDatabase); });
  const TRaised prepare = RaisedBy([&] { Statement().PrepareStatement("COMMIT"); });
  FSession->SetIsRemote(false);
  EXPECT_EQ(create.Code, KELVOR_REMOTECONNECT);
  EXPECT_EQ(prepare.Code, KELVOR_REMOTECONNECT);
}

}  // namespace
