// Expression evaluation: a table of conditions parsed from text and evaluated
// against one fake record (the NULL table, short-circuit AND and OR, NOT, IS
// NULL, LIKE with escapes, IN lists, BETWEEN, normalised booleans), then hand
// built trees for what text cannot show: sub-selects through a fake SQL
// engine, unary operators by type, missing operands and arguments, columns
// without a field source, and the function dispatch.
#include "expressions/evaluate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "expressions/exprparser.h"
#include "expressions/expverify.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/text/bcd.h"
#include "treebuilders.h"

namespace kelvor {
namespace evaluate_test {
namespace {

using namespace testtrees;

// One column of the fake record.
struct TFakeField {
  const char* Name;
  uint8_t Type;
  uint8_t SubType;
  std::vector<uint8_t> Bytes;  // as the record holds them (zeros for NULL)
  bool IsNull;
  bool Throws = false;  // reading it raises, to prove it was not read
};

template <typename T>
std::vector<uint8_t> BytesOf(T Value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &Value, sizeof(T));
  return bytes;
}

// A fixed-width string field of `Width` bytes holding `AText`.
std::vector<uint8_t> Text(std::string_view AText, size_t Width = 32) {
  std::vector<uint8_t> bytes(Width, 0);
  std::memcpy(bytes.data(), AText.data(), AText.size());
  return bytes;
}

// The record the table of cases reads. Fields are found by number, as a cursor finds them.
class TFakeRecord : public TExpFieldSource {
 public:
  TFakeRecord() {
    FFields = {
        {"i", fldInteger, 0, BytesOf<int32_t>(5), false},
        {"n", fldInteger, 0, BytesOf<int32_t>(0), true},
        {"s", fldString, 0, Text("abc"), false},
        {"ns", fldString, 0, Text(""), true},
        {"t", fldString, 0, Text("50% off"), false},
        {"u", fldString, 0, Text("50 percent off"), false},
        {"b", fldBoolean, 0, BytesOf<uint16_t>(1), false},
        {"nb", fldBoolean, 0, BytesOf<uint16_t>(0), true},
        {"w", fldBoolean, 0, BytesOf<uint16_t>(0xFFFF), false},
        {"m", fldBlob, fstMemo, {'m', 'e', 'm', 'o', ' ', 't', 'e', 'x', 't'}, false},
        {"f", fldFloat, 0, BytesOf<double>(2.5), false},
        {"s5", fldString, 0, Text("hello", 6), false},
        {"s3", fldString, 0, Text("abc", 4), false},
        {"boom", fldInteger, 0, BytesOf<int32_t>(1), false, true},
    };
  }

  TFieldValueRef FieldValue(const void* Data, TExpToken& Field) override {
    EXPECT_EQ(Data, this) << "the record pointer passes through untouched";
    if (Field.FieldNumber == 0 || Field.FieldNumber > FFields.size()) throw std::runtime_error("no such field");
    const TFakeField& f = FFields[Field.FieldNumber - 1];
    ++Reads[f.Name];
    if (f.Throws) throw std::runtime_error("boom was read");
    return {f.Bytes.data(), static_cast<int32_t>(f.Bytes.size()), f.IsNull};
  }

  // Types column nodes and numbers them, standing in for the type checker.
  const TFakeField* Find(std::string_view AName, uint16_t& Number) const {
    for (size_t k = 0; k < FFields.size(); ++k) {
      if (AName == FFields[k].Name) {
        Number = static_cast<uint16_t>(k + 1);
        return &FFields[k];
      }
    }
    return nullptr;
  }

  std::map<std::string, int> Reads;

 private:
  std::vector<TFakeField> FFields;
};

int32_t TypeSize(uint8_t Type) {
  switch (Type) {
    case fldBoolean: case fldSmallInt: case fldWord: return 2;
    case fldInteger: case fldDate: case fldTime: return 4;
    case fldFloat: case fldTimestamp: case fldLargeInt: return 8;
    case fldBcd: return 34;
    default: return 0;
  }
}

bool IsCondition(TExpOperator Op) {
  return (Op >= eoEQ && Op <= eoLE) || Op == eoNOT || Op == eoAND || Op == eoOR;
}

// What the type checker would set on one node whose operands are typed.
void TypeNode(TExpToken& Node, const TFakeRecord& Record) {
  if (Node.TokenType == etFIELD && Node.SourceObject == nullptr) {
    const TFakeField* f = Record.Find(Node.FieldName, Node.FieldNumber);
    ASSERT_NE(f, nullptr) << Node.FieldName;
    Node.DataType = f->Type;
    Node.SubType = f->SubType;
    if (TypeSize(f->Type) > 0) Node.SetDataSize(TypeSize(f->Type));
  } else if (Node.TokenType == etEXTBINARY || IsCondition(Node.TokenOperator)) {
    Node.DataType = fldBoolean;
    Node.SetDataSize(2);
  } else if (Node.TokenType != etCONST && Node.LeftExpToken() != nullptr) {
    Node.DataType = Node.LeftExpToken()->DataType;
    if (TypeSize(Node.DataType) > 0) Node.SetDataSize(TypeSize(Node.DataType));
  }
}

// The type checker's column binding against the fake record.
bool BindFakeField(void* ClientData, TExpToken& Field) {
  const TFakeField* f = static_cast<const TFakeRecord*>(ClientData)->Find(Field.FieldName, Field.FieldNumber);
  if (f == nullptr) return false;
  Field.DataType = f->Type;
  Field.SubType = f->SubType;
  Field.SetDataSize(TypeSize(f->Type) > 0 ? TypeSize(f->Type) : static_cast<int32_t>(f->Bytes.size()));
  return true;
}

// Types the whole tree by hand (trees the parser cannot make), operands before their parents (without recursion:
// some trees here are very deep).
void TypeByHand(TExpToken& Tree, const TFakeRecord& Record) {
  std::vector<TExpToken*> order;
  std::vector<TExpToken*> pending{&Tree};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    order.push_back(node);
    if (node->LeftExpToken() != nullptr) pending.push_back(node->LeftExpToken());
    if (node->RightExpToken() != nullptr) pending.push_back(node->RightExpToken());
    for (int32_t k = 0; k < node->ArgumentCount(); ++k) {
      if (node->ArgumentAt(k) != nullptr) pending.push_back(node->ArgumentAt(k));
    }
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) TypeNode(**it, Record);
}

// The result as text: NULL, a number, or a quoted string (whose size must be
// its length + 1).
std::string Render(const TExpToken& T) {
  if (T.IsNull) return "NULL";
  char buffer[64];
  switch (T.DataType) {
    case fldBoolean: return std::to_string(T.ValueAs<uint16_t>());
    case fldInteger: return std::to_string(T.ValueAs<int32_t>());
    case fldSmallInt: return std::to_string(T.ValueAs<int16_t>());
    case fldLargeInt: return std::to_string(T.ValueAs<int64_t>());
    case fldFloat:
      std::snprintf(buffer, sizeof buffer, "%g", T.ValueAs<double>());
      return buffer;
    case fldString: {
      const std::string text(T.StringValue());
      EXPECT_EQ(T.DataSize(), static_cast<int32_t>(text.size()) + 1) << text;
      return "'" + text + "'";
    }
    default: return "type " + std::to_string(T.DataType);
  }
}

class Evaluate : public ::testing::Test {
 protected:
  // A filter parsed and type-checked as a cursor does it (conditions not rewritten).
  TExpTokenPtr Parse(std::string_view Text) {
    TExpressionParser parser;
    parser.SetErrorCode(KELVOR_SQLPARSE);
    parser.SetErrorContext("filter expression");
    TExpTokenPtr tree = parser.ParseFilterExpression(Text);
    TExpressionVerifier verifier;
    verifier.SetErrorCode(KELVOR_SQLPARSE);
    verifier.SetErrorContext("filter expression");
    verifier.SetFieldCallback(&FRecord, BindFakeField);
    verifier.VerifyExpression(*tree, false, true);
    return tree;
  }

  // The rendered result, or "error: <message>" for an error.
  std::string Run(TExpToken& Tree) {
    try {
      EvaluateExpression(Tree, &FRecord, &FRecord, 0);
    } catch (const EKELVOREngineError& e) {
      return "error: " + e.ErrorMessage();
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
    return Render(Tree);
  }

  TEngineInstanceUser FEngine;
  TFakeRecord FRecord;
};

struct TCase {
  const char* Text;
  const char* Expected;
};

const TCase kCases[] = {
    // The NULL table of comparisons.
    {"n = n", "1"}, {"n <> n", "0"}, {"i = n", "0"}, {"i <> n", "1"}, {"n = i", "0"},
    {"n > 1", "0"}, {"n < 1", "0"}, {"n >= n", "1"}, {"n <= i", "0"},
    {"s > ns", "1"}, {"ns < s", "1"}, {"ns = ns", "1"}, {"s = ns", "0"},  // a NULL string reads as ""
    {"i > 4", "1"}, {"i < 4", "0"}, {"s = 'abc'", "1"}, {"f >= 2.5", "1"},
    // IS [NOT] NULL.
    {"n IS NULL", "1"}, {"i IS NULL", "0"}, {"n IS NOT NULL", "0"}, {"i IS NOT NULL", "1"},
    {"ns IS NULL", "1"}, {"s IS NOT NULL", "1"}, {"nb IS NULL", "1"},
    // AND and OR: the left word decides and skips the right operand.
    {"i = 4 AND boom = 1", "0"}, {"i = 5 OR boom = 1", "1"}, {"i = 5 AND boom = 1", "error: boom was read"},
    {"i = 4 OR boom = 1", "error: boom was read"},
    {"w OR boom = 1", "65535"},  // the left word is passed on as it is
    {"b AND w", "1"}, {"w AND w", "1"},
    {"nb AND boom = 1", "0"}, {"nb OR b", "1"}, {"nb OR nb", "0"},  // a NULL boolean holds 0
    {"n = 1 OR i = 5", "1"}, {"n = n AND i = 5", "1"}, {"n <> 1 AND i = 5", "1"},
    // NOT reads the word whatever the null flag.
    {"NOT (i = 4)", "1"}, {"NOT (i = 5)", "0"}, {"NOT nb", "1"}, {"NOT b", "0"}, {"NOT w", "0"},
    {"NOT (n = 1)", "1"}, {"NOT (NOT w)", "1"},
    // LIKE, escapes, NULLs.
    {"s LIKE 'a%'", "1"}, {"s LIKE 'a_c'", "1"}, {"s LIKE 'b%'", "0"}, {"s NOT LIKE 'b%'", "1"},
    {"s LIKE 'ab'", "0"}, {"s LIKE '%'", "1"},
    {"ns LIKE '%'", "0"}, {"ns NOT LIKE '%'", "1"}, {"s LIKE ns", "0"}, {"s NOT LIKE ns", "1"},
    {"t LIKE '50\\% off' ESCAPE '\\'", "1"}, {"u LIKE '50\\% off' ESCAPE '\\'", "0"},
    {"u LIKE '50%off'", "1"}, {"t LIKE '50!%%' ESCAPE '!'", "1"}, {"u LIKE '50!%%' ESCAPE '!'", "0"},
    {"t LIKE '50_ off'", "1"}, {"t NOT LIKE '50!_ off' ESCAPE '!'", "1"},
    {"'a' LIKE 'a%%'", "0"},  // kept as it always behaved
    {"m LIKE 'memo%'", "1"}, {"m LIKE '%text'", "1"},
    // IN lists: '=' item by item, so NULL is IN a list holding NULL.
    {"i IN (1, 5, 9)", "1"}, {"i IN (1, 2)", "0"}, {"i NOT IN (1, 2)", "1"}, {"i NOT IN (5)", "0"},
    {"n IN (1, NULL)", "1"}, {"n IN (1, 2)", "0"}, {"n NOT IN (1, NULL)", "0"}, {"n NOT IN (1, 2)", "1"},
    {"i IN (n, 5)", "1"}, {"i IN (n)", "0"},
    {"i IN (5, boom)", "1"}, {"i IN (4, boom)", "error: boom was read"},  // stops at the first match
    {"s IN ('x', 'abc')", "1"}, {"s NOT IN ('x', 'y')", "1"},
    // BETWEEN: '>=' then '<='.
    {"i BETWEEN 1 AND 5", "1"}, {"i BETWEEN 5 AND 5", "1"}, {"i BETWEEN 6 AND 9", "0"},
    {"i BETWEEN 1 AND 4", "0"}, {"i NOT BETWEEN 6 AND 9", "1"}, {"i NOT BETWEEN 1 AND 5", "0"},
    {"n BETWEEN 1 AND 5", "0"}, {"n NOT BETWEEN 1 AND 5", "1"}, {"i BETWEEN n AND 9", "0"},
    {"s BETWEEN 'a' AND 'b'", "1"}, {"f BETWEEN 2 AND 3", "1"},
    // Values.
    {"-i", "-5"}, {"+i", "5"}, {"-n", "NULL"}, {"i + 1", "6"}, {"n + 1", "NULL"},
    {"s + t", "'abc50% off'"}, {"s + ns", "'abc'"}, {"ns + s", "'abc'"},
    // Errors of the field source pass through.
    {"boom = 1", "error: boom was read"},
};

TEST_F(Evaluate, TableOfConditions) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Text);
    TExpTokenPtr tree;
    try {
      tree = Parse(c.Text);
    } catch (const EKELVOREngineError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(Run(*tree), c.Expected);
  }
}

TEST_F(Evaluate, SkippedOperandsAreNotRead) {
  auto tree = Parse("i = 4 AND (s = 'x' OR m LIKE '%')");
  EXPECT_EQ(Run(*tree), "0");
  EXPECT_EQ(FRecord.Reads["i"], 1);
  EXPECT_EQ(FRecord.Reads.count("s"), 0u);
  EXPECT_EQ(FRecord.Reads.count("m"), 0u);
}

TEST_F(Evaluate, ConcatenationSizeFollowsTheRecord) {
  auto tree = Parse("s5 + s3");
  EXPECT_EQ(Run(*tree), "'helloabc'");
  EXPECT_EQ(tree->DataSize(), 9);
  EXPECT_EQ(tree->LeftExpToken()->DataSize(), 6);
  EXPECT_EQ(tree->RightExpToken()->DataSize(), 4);
}

TEST_F(Evaluate, ReevaluationOverwritesTheLastValues) {
  // A tree keeps its values until the next evaluation; nothing carries over.
  auto tree = Parse("-n");
  EXPECT_EQ(Run(*tree), "NULL");
  auto other = Parse("-i");
  EXPECT_EQ(Run(*other), "-5");
  auto cond = Parse("i IN (n, 5)");
  EXPECT_EQ(Run(*cond), "1");
  EXPECT_EQ(Run(*cond), "1");
}

TEST_F(Evaluate, ColumnWithoutFieldSourceIsRefused) {
  auto tree = Parse("i = 5");
  try {
    EvaluateExpression(*tree, nullptr, nullptr, 0);
    FAIL() << "expected an engine error";
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KELVOR_SQLPARSE);
    EXPECT_EQ(e.ErrorMessage(), "Internal error: Column \"i\" specified illegally");
  }
}

TEST_F(Evaluate, ConstantsNeedNoFieldSource) {
  TExpressionParser parser;
  auto tree = parser.ParseFilterExpression("3 IN (1, 3) AND NOT (2 BETWEEN 5 AND 9)");
  TypeByHand(*tree, FRecord);
  EvaluateExpression(*tree, nullptr, nullptr, 0);
  EXPECT_EQ(Render(*tree), "1");
}

// ---- Sub-selects through the SQL engine ------------------------------------------

class TFakeSubSelects : public TSubSelectService {
 public:
  void BuildSubSelectFilter(void* SubQuery, TExpToken& Node) override {
    EXPECT_EQ(SubQuery, &Query);
    ++Builds;
    if (Fail) throw std::runtime_error("filter build failed");
    // The SQL engine evaluates argument 0 itself; here: the matching rows.
    Count = Node.ArgumentAt(0)->ValueAs<int32_t>() == 7 ? 2 : 0;
  }
  int64_t SubSelectRecordCount(void* SubQuery) override {
    EXPECT_EQ(SubQuery, &Query);
    return Count;
  }
  int Query = 0;  // stands for the sub-query object
  int Builds = 0;
  int64_t Count = 0;
  bool Fail = false;
};

TExpTokenPtr SubIn(TExpOperator Op, TExpTokenPtr Value, void* Query) {
  auto select = TExpToken::Make(etFIELD, eoNOTDEFINED, "SELECT x FROM y");
  select->SourceObject = Query;
  return Ext(Op, Op == eoSUBIN ? "IN" : "NOT IN", std::move(Value), std::move(select));
}

TEST_F(Evaluate, SubSelectAsksTheSqlEngine) {
  TFakeSubSelects sql;
  TEvaluationContext context;
  context.SubSelects = &sql;
  struct {
    TExpOperator Op;
    int32_t Value;
    uint16_t Expected;
  } const cases[] = {{eoSUBIN, 7, 1}, {eoSUBIN, 8, 0}, {eoNOTSUBIN, 7, 0}, {eoNOTSUBIN, 8, 1}};
  for (const auto& c : cases) {
    auto tree = SubIn(c.Op, Int(c.Value, "v"), &sql.Query);
    tree->SetBooleanValue(false);
    tree->SetDataSize(2);
    tree->DataType = fldBoolean;
    EvaluateExpression(*tree, context);
    EXPECT_EQ(tree->ValueAs<uint16_t>(), c.Expected) << c.Value;
  }
  EXPECT_EQ(sql.Builds, 4);
}

TEST_F(Evaluate, SubSelectLeavesItsValueToTheSqlEngine) {
  // Argument 0 is a column the evaluator would read; the SQL engine does it.
  TFakeSubSelects sql;
  TEvaluationContext context;
  context.Data = &FRecord;
  context.FieldSource = &FRecord;
  context.SubSelects = &sql;
  auto tree = SubIn(eoSUBIN, Field("boom"), &sql.Query);
  TypeByHand(*tree, FRecord);
  EvaluateExpression(*tree, context);
  EXPECT_EQ(FRecord.Reads.count("boom"), 0u);
  EXPECT_EQ(tree->ValueAs<uint16_t>(), 0);
}

TEST_F(Evaluate, SubSelectErrors) {
  TFakeSubSelects sql;
  sql.Fail = true;
  TEvaluationContext context;
  context.SubSelects = &sql;
  auto tree = SubIn(eoSUBIN, Int(7, "7"), &sql.Query);
  EXPECT_THROW(EvaluateExpression(*tree, context), std::runtime_error);

  // Without the SQL engine, or without its query, the node is refused.
  for (void* query : {static_cast<void*>(&sql.Query), static_cast<void*>(nullptr)}) {
    auto lonely = SubIn(eoSUBIN, Int(7, "7"), query);
    TEvaluationContext noSql;
    noSql.SubSelects = query == nullptr ? &sql : nullptr;
    try {
      EvaluateExpression(*lonely, noSql);
      ADD_FAILURE() << "expected an engine error";
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KELVOR_SQLPARSE);
      EXPECT_NE(e.ErrorMessage().find("sub-select"), std::string::npos) << e.ErrorMessage();
    }
  }
}

// ---- Unary operators by type -------------------------------------------------------

TEST_F(Evaluate, UnaryMinusAndPlusByType) {
  auto operand = TExpToken::Make(etCONST, eoNOTDEFINED, "x");
  auto result = TExpToken::Make(etUNARY, eoMINUS, "-x");

  operand->SetSmallIntValue(-32768);
  result->DataType = fldSmallInt;
  EvaluateUnaryOperator(eoMINUS, *operand, *result);
  EXPECT_EQ(result->ValueAs<int16_t>(), -32768);  // 16-bit negation wraps

  operand->SetIntegerValue(INT32_MIN);
  result->DataType = fldInteger;
  EvaluateUnaryOperator(eoMINUS, *operand, *result);
  EXPECT_EQ(result->ValueAs<int32_t>(), INT32_MIN);
  operand->SetIntegerValue(12);
  EvaluateUnaryOperator(eoPLUS, *operand, *result);
  EXPECT_EQ(result->ValueAs<int32_t>(), 12);

  operand->SetLargeIntValue(INT64_C(5000000000));
  result->DataType = fldLargeInt;
  EvaluateUnaryOperator(eoMINUS, *operand, *result);
  EXPECT_EQ(result->ValueAs<int64_t>(), INT64_C(-5000000000));

  operand->SetDateValue(738000);
  result->DataType = fldDate;
  EvaluateUnaryOperator(eoMINUS, *operand, *result);
  EXPECT_EQ(result->ValueAs<int32_t>(), -738000);

  operand->SetTimestampValue(-1.5);
  result->DataType = fldTimestamp;
  EvaluateUnaryOperator(eoMINUS, *operand, *result);
  EXPECT_EQ(result->ValueAs<double>(), 1.5);

  // BCD: negated and re-made with the operand's decimals.
  operand->DataType = fldBcd;
  operand->DataDecimals = 2;
  operand->SetDataSize(34);
  const TBcd bcd = CurrencyToBcdValue(2, 123400);  // 12.34
  std::memcpy(operand->Value(), &bcd, sizeof bcd);
  result->DataType = fldBcd;
  result->SetDataSize(34);
  EvaluateUnaryOperator(eoMINUS, *operand, *result);
  TBcd negated;
  std::memcpy(&negated, result->Value(), sizeof negated);
  EXPECT_EQ(BcdValueToCurrency(negated), -123400);
  EXPECT_EQ(negated.SignSpecialPlaces & 0x3F, 2);
  EvaluateUnaryOperator(eoPLUS, *operand, *result);
  std::memcpy(&negated, result->Value(), sizeof negated);
  EXPECT_EQ(BcdValueToCurrency(negated), 123400);

  // NULL: the node becomes NULL and keeps its bytes.
  operand->SetIntegerValue(3);
  operand->IsNull = true;
  result->DataType = fldInteger;
  result->SetIntegerValue(99);
  result->IsNull = false;
  EvaluateUnaryOperator(eoMINUS, *operand, *result);
  EXPECT_TRUE(result->IsNull);
  EXPECT_EQ(result->ValueAs<int32_t>(), 99);

  // Any other type: nothing written.
  operand->SetStringValue("ab");
  result->SetIntegerValue(42);
  EvaluateUnaryOperator(eoMINUS, *operand, *result);
  EXPECT_EQ(result->ValueAs<int32_t>(), 42);
}

TEST_F(Evaluate, BooleanUnaryResultsAreNormalised) {
  auto operand = TExpToken::Make(etCONST, eoNOTDEFINED, "x");
  operand->DataType = fldBoolean;
  operand->SetDataSize(2);
  auto result = TExpToken::Make(etUNARY, eoMINUS, "-x");
  result->DataType = fldBoolean;
  result->SetDataSize(2);
  const uint16_t raw = 0x0200;
  std::memcpy(result->Value(), &raw, 2);
  EvaluateUnaryOperator(eoMINUS, *operand, *result);  // writes nothing for a boolean
  EXPECT_EQ(result->ValueAs<uint16_t>(), 1);
}

// ---- Malformed trees and the function dispatch ---------------------------------------

TEST_F(Evaluate, MissingOperandsAndArgumentsAreRefusedBeforeEvaluation) {
  std::vector<TExpTokenPtr> trees;
  trees.push_back(Unary(eoNOT, "NOT", nullptr));
  trees.push_back(Binary(eoEQ, "=", Field("boom"), nullptr));
  trees.push_back(Binary(eoAND, "AND", nullptr, Field("boom")));
  trees.push_back(Binary(eoEQ, "=", Field("boom"), nullptr, etCOMPARE));
  trees.push_back(Ext(eoBETWEEN, "BETWEEN", Field("boom"), Int(1, "1")));
  trees.push_back(Ext(eoBETWEEN, "BETWEEN", Field("boom"), Int(1, "1"), nullptr));
  trees.push_back(Ext(eoLIKE, "LIKE", Field("boom"), Str("a%", "'a%'"), nullptr));
  trees.push_back(Ext(eoLIKE, "LIKE", Field("boom")));
  trees.push_back(Ext(eoIN, "IN", Field("boom"), Int(1, "1"), nullptr));
  trees.push_back(Ext(eoIN, "IN", Field("boom")));
  trees.push_back(Ext(eoSUBIN, "IN", Field("boom")));
  trees.push_back(Func(eoSUM, "SUM", nullptr));
  for (TExpTokenPtr& tree : trees) {
    SCOPED_TRACE(tree->TokenLiteral);
    TypeByHand(*tree, FRecord);
    try {
      EvaluateExpression(*tree, &FRecord, &FRecord, 0);
      ADD_FAILURE() << "expected an engine error";
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KELVOR_SQLPARSE);
      EXPECT_NE(e.ErrorMessage().find("\"" + tree->TokenLiteral + "\""), std::string::npos) << e.ErrorMessage();
    }
    EXPECT_EQ(FRecord.Reads.count("boom"), 0u);
  }
}

TEST_F(Evaluate, AggregatesPassTheirArgumentOn) {
  auto sum = Func(eoSUM, "SUM", Field("i"));
  TypeByHand(*sum, FRecord);
  EvaluateExpression(*sum, &FRecord, &FRecord, 0);
  EXPECT_EQ(sum->DataType, fldInteger);
  EXPECT_EQ(sum->ValueAs<int32_t>(), 5);
  EXPECT_FALSE(sum->IsNull);

  auto list = Func(eoLIST, "LIST", Field("ns"), Str(",", "','"));
  TypeByHand(*list, FRecord);
  EvaluateExpression(*list, &FRecord, &FRecord, 0);
  EXPECT_TRUE(list->IsNull);
  EXPECT_EQ(list->DataType, fldString);
  EXPECT_EQ(FRecord.Reads["ns"], 1);

  auto exists = Func(eoSUBEXISTS, "EXISTS");
  EXPECT_NO_THROW(EvaluateExpression(*exists, nullptr, nullptr, 0));
}

TEST_F(Evaluate, FunctionsNotYetAvailableAreRefused) {
  // A function node whose operator names no function.
  auto upper = Func(eoADD, "UPPER", Field("boom"));
  TypeByHand(*upper, FRecord);
  try {
    EvaluateExpression(*upper, &FRecord, &FRecord, 0);
    FAIL() << "expected an engine error";
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KELVOR_SQLPARSE);
    EXPECT_NE(e.ErrorMessage().find("\"UPPER\""), std::string::npos) << e.ErrorMessage();
  }
  EXPECT_EQ(FRecord.Reads.count("boom"), 0u);
}

TEST_F(Evaluate, LongChainsDoNotDeepenTheStack) {
  // "i = 0 OR i = 1 OR ... OR i = 5 OR ...": one node per term down the left side.
  TExpTokenPtr tree = Binary(eoEQ, "=", Field("i"), Int(0, "0"));
  for (int k = 1; k < 40000; ++k) {
    tree = Binary(eoOR, "OR", std::move(tree), Binary(eoEQ, "=", Field("i"), Int(k == 30000 ? 5 : 1, "k")));
  }
  TypeByHand(*tree, FRecord);
  EXPECT_EQ(Run(*tree), "1");
  EXPECT_EQ(FRecord.Reads["i"], 30001);  // up to the first true term

  // The same chain from text, with a skipped right operand at the top.
  std::string text = "i = 0";
  for (int k = 1; k < 2000; ++k) text += " OR i = " + std::to_string(k);
  auto parsed = Parse(text + " AND boom = 1");
  EXPECT_EQ(Run(*parsed), "1");
}

TEST_F(Evaluate, TooDeepNestingIsRefused) {
  TExpTokenPtr tree = Field("b");
  for (int k = 0; k < MaxEvaluationDepth - 1; ++k) tree = Unary(eoNOT, "NOT", std::move(tree));
  TypeByHand(*tree, FRecord);
  EXPECT_EQ(Run(*tree), "0");  // 4095 NOTs of true
  tree = Unary(eoNOT, "NOT", std::move(tree));
  TypeByHand(*tree, FRecord);
  EXPECT_NE(Run(*tree).find("nested too deeply"), std::string::npos);

  // Function arguments, evaluated through calls back into the evaluator, count too.
  TExpTokenPtr sums = Field("i");
  for (int k = 0; k < MaxEvaluationDepth; ++k) sums = Func(eoSUM, "SUM", std::move(sums));
  TypeByHand(*sums, FRecord);
  EXPECT_NE(Run(*sums).find("nested too deeply"), std::string::npos);
  sums = Func(eoSUM, "SUM", Field("i"));
  TypeByHand(*sums, FRecord);
  EXPECT_EQ(Run(*sums), "5");  // an error leaves nothing behind for the next evaluation
}

// ---- Column values -----------------------------------------------------------------

TEST(LoadFieldValue, ByType) {
  TExpToken node;
  const uint8_t text[8] = {'a', 'b', 0, 'z', 'z', 'z', 'z', 'z'};
  node.DataType = fldString;
  LoadFieldValue(node, {text, 8, false});
  EXPECT_EQ(node.StringValue(), "ab");
  EXPECT_EQ(node.DataSize(), 3);

  // A string filling its whole field without a terminator still gets one.
  LoadFieldValue(node, {text + 3, 5, false});
  EXPECT_EQ(node.StringValue(), "zzzzz");
  EXPECT_EQ(node.DataSize(), 6);

  // A NULL column with no bytes reads as the empty text.
  LoadFieldValue(node, {nullptr, 0, true});
  EXPECT_TRUE(node.IsNull);
  EXPECT_EQ(node.DataSize(), 1);
  EXPECT_EQ(node.Value()[0], 0);

  TExpToken memo;
  memo.DataType = fldBlob;
  memo.SubType = fstMemo;
  LoadFieldValue(memo, {text + 3, 5, false});
  EXPECT_EQ(memo.DataSize(), 6);
  EXPECT_EQ(memo.Value()[5], 0);

  TExpToken blob;
  blob.DataType = fldBlob;
  std::vector<uint8_t> big(3000, 0x41);
  LoadFieldValue(blob, {big.data(), 3000, false});
  EXPECT_EQ(blob.DataSize(), 3000);
  EXPECT_EQ(blob.Value()[2999], 0x41);

  // Fixed widths: short sources are zero-filled.
  TExpToken number;
  number.DataType = fldInteger;
  number.SetDataSize(4);
  number.SetIntegerValue(-1);
  const uint8_t two[2] = {7, 0};
  LoadFieldValue(number, {two, 2, false});
  EXPECT_EQ(number.ValueAs<int32_t>(), 7);
  LoadFieldValue(number, {nullptr, 0, true});
  EXPECT_TRUE(number.IsNull);
  EXPECT_EQ(number.ValueAs<int32_t>(), 0);
}

}  // namespace
}  // namespace evaluate_test
}  // namespace kelvor
