// The expression type checker: expressions parsed from text over a fake table,
// checked for their result type, subtype, size and decimals, for the shape of
// the rewritten tree, and for the exact error texts with line and column.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "expressions/exprparser.h"
#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/hooks.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/text/textlib.h"
#include "fieldlist.h"
#include "treebuilders.h"

namespace kelvor {
namespace expverify_test {
namespace {

// A table of fields standing in for the cursor.
class TFakeFields : public testtable::TFieldList {
 public:
  void Add(const char* Name, uint8_t Type, uint8_t SubType = 0, uint16_t Length = 0, uint8_t Decimals = 0) {
    AddField(Name, Type, SubType, Length, Decimals);
  }
};

// The table is built at the first call and is not destroyed afterwards, so its address is stable
// and tests may compare a node's DataSource with &Fields().
TFakeFields& Fields() {
  static TFakeFields* fields = [] {
    // Field numbers follow the order of these calls, starting at 1: Qty is the eleventh, and tests
    // expect FieldNumber 11 for it. A new column has to go at the end, or those numbers move.
    auto* f = new TFakeFields;
    f->Add("Name", fldString, 0, 20);
    f->Add("Code", fldString, fstFixedChar, 5);
    f->Add("Guid", fldString, fstGuid, 38);
    f->Add("Wide", fldString, fstWideChar, 10);
    f->Add("A", fldString, 0, 10);
    f->Add("B", fldString, 0, 20);
    f->Add("Notes", fldBlob, fstMemo);
    f->Add("Photo", fldBlob, fstGraphic);
    f->Add("Data", fldBlob, 0);
    f->Add("Active", fldBoolean);
    f->Add("Qty", fldInteger);
    f->Add("Small", fldSmallInt);
    f->Add("Cnt", fldWord);
    f->Add("Big", fldLargeInt);
    f->Add("Id", fldInteger, fstAutoInc);
    f->Add("Price", fldFloat, fstMoney);
    f->Add("Rate", fldFloat);
    f->Add("Amount", fldBcd, 0, 10, 2);
    f->Add("Amount4", fldBcd, 0, 10, 4);
    f->Add("OrderDate", fldDate);
    f->Add("StartTime", fldTime);
    f->Add("Stamp", fldTimestamp);
    f->Add("Raw", fldBytes, 0, 4);
    f->Add("VRaw", fldVarBytes, 0, 10);
    return f;
  }();
  return *fields;
}

// A compact text of a typed tree: binary nodes in parentheses with their
// literal, functions by literal with their arguments, constants by literal.
AnsiString Dump(const TExpToken* T) {
  // An empty slot prints as _, so a missing operand or argument shows up in the compared text
  // instead of vanishing.
  if (T == nullptr) return "_";
  switch (T->TokenType) {
    case etFIELD:
    case etCONST:
      return T->TokenLiteral;
    case etUNARY:
      // Only the operator goes into the text. A minus node can carry the whole signed number as
      // its literal, such as "-5", and the operand is printed anyway, so just the first character
      // is taken; NOT needs three.
      return "(" + T->TokenLiteral.substr(0, T->TokenOperator == eoNOT ? 3 : 1) + " " + Dump(T->LeftExpToken()) +
             ")";
    case etBINARY:
      return "(" + Dump(T->LeftExpToken()) + " " + T->TokenLiteral + " " + Dump(T->RightExpToken()) + ")";
    // The remaining kinds print their arguments in slot order behind the literal. A node with an
    // empty literal and no arguments therefore gives "()", which differs from the _ of an empty
    // slot.
    default: {
      AnsiString s = T->TokenLiteral + "(";
      for (int32_t i = 0; i < T->ArgumentCount(); ++i) s += (i ? ", " : "") + Dump(T->ArgumentAt(i));
      return s + ")";
    }
  }
}

class ExpressionVerifierTest : public ::testing::Test {
 protected:
  // Parses text with every modifier the grammar knows (aggregates,
  // predicates, parameters) and verifies it.
  TExpTokenPtr Verify(const char* Text, bool Transform = true, bool AllowUnknown = true) {
    TExpressionParser parser;
    parser.SetErrorCode(KELVOR_INVALIDFILTER);
    parser.SetErrorContext("filter expression");
    parser.SetExpression(Text);
    // ParseExpression1 starts from the current token, so the first one has to be read beforehand.
    parser.NextToken();
    TExpTokenPtr tree = parser.ParseExpression1(
        TParseOptions{pmAllowAggregates, pmAllowExtPredicates, pmAllowParameters});
    // A parse can stop at a token it has no use for, and the rest of the text would then go
    // unverified without notice. The check is a non-fatal one because gtest's fatal assertions
    // need a function that returns void, and this one returns a tree.
    EXPECT_EQ(parser.Token(), tkEnd) << Text;
    VerifyTree(*tree, Transform, AllowUnknown);
    return tree;
  }
  // The verifier works in place: it writes types, sizes and column bindings into the nodes and can
  // rewrite them, so callers look at the same tree afterwards. Tests that build trees by hand
  // enter here and skip the parser. The context text ends up at the tail of the error messages, as
  // in "... in filter expression".
  void VerifyTree(TExpToken& Tree, bool Transform = true, bool AllowUnknown = true) {
    TExpressionVerifier verifier(this);
    verifier.SetErrorCode(KELVOR_INVALIDFILTER);
    verifier.SetErrorContext("filter expression");
    verifier.SetErrorTableName("Orders");
    verifier.SetErrorDBName("Shop");
    verifier.SetFieldCallback(&Fields(), BindFieldFromSource);
    verifier.VerifyExpression(Tree, Transform, AllowUnknown);
  }
  // The engine error of verifying text: message, line, column.
  struct TFailure {
    AnsiString Message;
    int32_t Line = 0;
    int32_t Column = 0;
  };
  // The condition rewrite is on here. The error code, table and database set by VerifyTree are
  // checked for each error, which leaves callers with just the message and the position to
  // compare. An exception of another type is not caught and fails the test.
  TFailure Fail(const char* Text, bool AllowUnknown = true) {
    try {
      Verify(Text, true, AllowUnknown);
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KELVOR_INVALIDFILTER);
      EXPECT_EQ(e.ErrorTableName(), "Orders");
      EXPECT_EQ(e.ErrorDatabaseName(), "Shop");
      return {e.ErrorMessage(), e.ErrorLine(), e.ErrorColumn()};
    }
    // An accepted text is recorded as a failure here, and the empty result lets the caller go on
    // with its other rows instead of ending the test.
    ADD_FAILURE() << "no error for " << Text;
    return {};
  }

  // gtest builds a new fixture object for each test, so this member is made before the test body
  // runs and destroyed after it.
  TEngineInstanceUser FEngine;
};

// Size is the node's data size in bytes. Texts include their terminator, so Name with length 20
// has size 21, while CAST to BYTES(8) stays at 8. A row whose fields are all 0 stands for an
// undetermined result.
struct TTypeCase {
  const char* Text;
  uint8_t Type;
  uint8_t SubType;
  int32_t Size;
  uint8_t Decimals;
};

// Result types and sizes of value expressions (no condition rewrite).
TEST_F(ExpressionVerifierTest, ResultTypesAndSizes) {
  // The sizes follow from a few sums. Name + Code is 21 + 6 - 1 = 26, as the joined text needs one
  // terminator. REPEAT('ab' FOR 3) is 2 * 3 + 1 = 7, and a count of 0 leaves the terminator alone.
  // When the count is a column, as in REPEAT(Name FOR Qty), the size of the source stands. Two BCD
  // operands give the larger number of decimals, so Amount * Amount4 has 4.
  const TTypeCase cases[] = {
      // Columns take their definitions.
      {"Name", fldString, 0, 21, 0},
      {"Amount", fldBcd, 0, 34, 2},
      {"Id", fldInteger, fstAutoInc, 4, 0},
      // + of texts: sizes add less one terminator; a BLOB makes a Memo.
      {"'ab' + 'cde'", fldString, 0, 6, 0},
      {"Name + Code", fldString, 0, 26, 0},
      {"Name || 'x'", fldString, 0, 22, 0},
      {"Name + Notes", fldBlob, fstMemo, 21 + 8 - 1, 0},
      {"Notes + Name", fldBlob, fstMemo, 28, 0},
      // Integers.
      {"Small + Cnt", fldInteger, 0, 4, 0},
      {"Qty * Small", fldInteger, 0, 4, 0},
      {"Qty - Big", fldLargeInt, 0, 8, 0},
      {"Big + Qty", fldLargeInt, 0, 8, 0},
      {"Qty + Rate", fldFloat, 0, 8, 0},
      {"Qty + Amount", fldBcd, 0, 34, 2},
      {"Rate * Amount", fldFloat, 0, 8, 0},
      {"Amount * Amount4", fldBcd, 0, 34, 4},
      {"Amount - Qty", fldBcd, 0, 34, 2},
      {"Amount + Rate", fldFloat, 0, 8, 0},
      {"Qty / Qty", fldFloat, 0, 8, 0},
      {"Qty / Amount", fldBcd, 0, 34, 2},
      {"Rate / Big", fldFloat, 0, 8, 0},
      {"Amount / Qty", fldBcd, 0, 34, 2},
      {"Amount / Rate", fldFloat, 0, 8, 0},
      {"Small MOD Cnt", fldInteger, 0, 4, 0},
      {"Qty MOD Big", fldLargeInt, 0, 8, 0},
      // Currency survives arithmetic when the right side is numeric.
      {"Price * 2", fldFloat, fstMoney, 8, 0},
      {"Rate + Price", fldFloat, fstMoney, 8, 0},
      // Dates and times.
      {"OrderDate + 1", fldDate, 0, 4, 0},
      {"1 + OrderDate", fldDate, 0, 4, 0},
      {"StartTime + Qty", fldTime, 0, 4, 0},
      {"OrderDate - OrderDate", fldInteger, 0, 4, 0},
      {"OrderDate - 7", fldDate, 0, 4, 0},
      {"StartTime - StartTime", fldInteger, 0, 4, 0},
      {"StartTime - 1000", fldTime, 0, 4, 0},
      {"Stamp - OrderDate", fldFloat, 0, 8, 0},
      {"Stamp - StartTime", fldFloat, 0, 8, 0},
      {"Stamp - Qty", fldTimestamp, 0, 8, 0},
      // Signs keep the operand's type.
      {"-Amount", fldBcd, 0, 34, 2},
      {"-Id", fldInteger, fstAutoInc, 4, 0},
      // Undetermined operands pass and give no type.
      {"NULL + 1", 0, 0, 0, 0},
      {"1 + NULL", 0, 0, 0, 0},
      // Aggregates.
      {"SUM(Small)", fldInteger, 0, 4, 0},
      {"SUM(Cnt)", fldInteger, 0, 4, 0},
      {"SUM(Qty)", fldLargeInt, 0, 8, 0},
      {"SUM(Amount)", fldBcd, 0, 34, 2},
      {"SUM(Price)", fldFloat, fstMoney, 8, 0},
      {"SUM(NULL)", fldFloat, 0, 8, 0},
      {"AVG(OrderDate)", fldDate, 0, 4, 0},
      {"AVG(Id)", fldLargeInt, 0, 8, 0},
      {"COUNT(*)", fldInteger, 0, 4, 0},
      {"MIN(Id)", fldInteger, 0, 4, 0},
      {"MAX(Name)", fldString, 0, 21, 0},
      {"MAX(NULL)", fldFloat, 0, 8, 0},
      {"STDDEV(Qty)", fldFloat, 0, 8, 0},
      {"LIST(Name, ';')", fldBlob, fstMemo, 8, 0},
      // Text functions.
      {"UPPER(Code)", fldString, fstFixedChar, 6, 0},
      {"LOWER(Notes)", fldBlob, fstMemo, 8, 0},
      {"SUBSTRING(Name FROM 2 FOR 3)", fldString, 0, 21, 0},
      {"REPLACE('a' WITH 'bb' IN Name)", fldString, 0, 21, 0},
      {"POS('a' IN Name)", fldInteger, 0, 4, 0},
      {"OCCURS('a' IN Notes)", fldInteger, 0, 4, 0},
      {"LENGTH(Name)", fldInteger, 0, 4, 0},
      {"TRIM(BOTH ' ' FROM Code)", fldString, fstFixedChar, 6, 0},
      {"LTRIM(Name)", fldString, 0, 21, 0},
      {"LEFT(Name FOR 3)", fldString, 0, 21, 0},
      {"REPEAT('ab' FOR 3)", fldString, 0, 7, 0},
      {"REPEAT(Name FOR Qty)", fldString, 0, 21, 0},
      {"REPEAT('ab' FOR 0)", fldString, 0, 1, 0},
      {"CONCAT(Name WITH 'xyz')", fldString, 0, 24, 0},
      {"CONCAT(Name WITH Notes)", fldBlob, fstMemo, 28, 0},
      // Numeric functions.
      {"ABS(Amount)", fldBcd, 0, 34, 2},
      {"ROUND(Rate TO 2)", fldFloat, 0, 8, 0},
      {"TRUNCATE(Price)", fldFloat, fstMoney, 8, 0},
      {"MOD(Small, Cnt)", fldInteger, 0, 4, 0},
      {"MOD(Big, Qty)", fldLargeInt, 0, 8, 0},
      {"SQRT(Qty)", fldFloat, 0, 8, 0},
      {"POWER(Qty TO 2)", fldFloat, 0, 8, 0},
      {"CEILING(Rate)", fldLargeInt, 0, 8, 0},
      {"PI", fldFloat, 0, 8, 0},
      {"RAND(10)", fldFloat, 0, 8, 0},
      {"SIGN(Amount)", fldInteger, 0, 4, 0},
      {"YEARSFROMMSECS(Big)", fldInteger, 0, 4, 0},
      {"TEXTOCCURS('a' IN Notes)", fldInteger, 0, 4, 0},
      {"CURRENT_GUID", fldString, 0, 39, 0},
      // Dates.
      {"EXTRACT(YEAR FROM OrderDate)", fldInteger, 0, 4, 0},
      {"EXTRACT(HOUR FROM '10:30')", fldInteger, 0, 4, 0},
      // CAST targets.
      {"CAST(Qty AS VARCHAR(12))", fldString, 0, 13, 0},
      {"CAST(Qty AS CHAR(512))", fldString, fstFixedChar, 513, 0},
      {"CAST(Name AS DECIMAL(10,4))", fldBcd, 0, 34, 4},
      {"CAST(Name AS DECIMAL)", fldBcd, 0, 34, 0},
      {"CAST(Name AS DATE)", fldDate, 0, 4, 0},
      {"CAST(Stamp AS TIME)", fldTime, 0, 4, 0},
      {"CAST(OrderDate AS TIMESTAMP)", fldTimestamp, 0, 8, 0},
      {"CAST(Raw AS INTEGER)", fldInteger, 0, 4, 0},
      {"CAST(Notes AS BLOB)", fldBlob, 0, 8, 0},
      {"CAST(Qty AS GUID)", fldString, fstGuid, 39, 0},
      {"CAST(Name AS BYTES(8))", fldBytes, 0, 8, 0},
      {"CAST(NULL AS DATE)", fldDate, 0, 4, 0},
      // Common result types.
      {"COALESCE(A, B)", fldString, 0, 21, 0},
      {"COALESCE(B, A)", fldString, 0, 21, 0},
      {"COALESCE(NULL, Qty, Rate)", fldFloat, 0, 8, 0},
      {"IF(Qty > 1 THEN NULL ELSE Amount)", fldBcd, 0, 34, 2},
      {"IF(Active THEN Amount ELSE Amount4)", fldBcd, 0, 34, 4},
      {"IFNULL(Qty THEN 0 ELSE Qty)", fldInteger, 0, 4, 0},
      {"NULLIF(Name, 'x')", fldString, 0, 21, 0},
      {"CASE WHEN Qty > 1 THEN 'a' WHEN Qty > 2 THEN Name END", fldString, 0, 21, 0},
      {"CASE Qty WHEN 1 THEN Small ELSE Big END", fldLargeInt, 0, 8, 0},
  };
  for (const TTypeCase& c : cases) {
    // The rewrite is off because it would put "= TRUE" around some of these expressions, and their
    // root would then report boolean instead of the type under test.
    TExpTokenPtr tree = Verify(c.Text, false);
    EXPECT_EQ(tree->DataType, c.Type) << c.Text;
    EXPECT_EQ(tree->SubType, c.SubType) << c.Text;
    EXPECT_EQ(tree->DataSize(), c.Size) << c.Text;
    EXPECT_EQ(tree->DataDecimals, c.Decimals) << c.Text;
  }
}

// Undetermined operands never leave a typed node without its value buffer.
TEST_F(ExpressionVerifierTest, UndeterminedOperandsKeepValueBuffers) {
  // SetDataSize(0) frees a node's buffer, and Value() then returns nullptr. NULL operands have no
  // size to hand on, so an operator or function that took its size from them could end up in that
  // state and leave later readers without bytes.
  for (const char* text : {"NOT NULL", "-NULL", "CONCAT(NULL WITH NULL)", "ABS(NULL)", "COALESCE(NULL, Qty)",
                           "CAST(NULL AS VARCHAR(3)) = 'a'", "UPPER(NULL)"}) {
    TExpTokenPtr tree = Verify(text, false);
    EXPECT_NE(tree->Value(), nullptr) << text;
    EXPECT_GE(tree->DataSize(), 0) << text;
  }
}

// Every condition, however built, is a boolean of size 2.
TEST_F(ExpressionVerifierTest, ConditionsAreBoolean) {
  // The left operand decides which types are allowed on the right, so some pairs appear in both
  // orders: Active = Qty and Qty = Active are checked against different lists. The size of 2
  // expected for each row is that of the 16-bit word holding a boolean value.
  const char* const cases[] = {
      "Qty = 1",         "Qty <> Rate",       "Active = Qty",         "Qty = Active",
      "Name = Code",     "Notes = Name",      "Name = Notes",         "Raw = VRaw",
      "StartTime = StartTime", "OrderDate = Stamp", "Name < 'x'",      "Amount >= Qty",
      "Raw < 'x'",       "Name LIKE 'a%'",    "Notes NOT LIKE 'a%' ESCAPE '!'", "Qty IN (1, 2, Rate)",
      "Qty BETWEEN 1 AND Amount", "Name NOT IN ('a', 'b')", "Qty IS NULL",  "NOT Active",
      "Active AND NOT Active",     "Guid = 'x'",  "Photo IS NULL",
  };
  for (const char* text : cases) {
    TExpTokenPtr tree = Verify(text, false);
    EXPECT_EQ(tree->DataType, fldBoolean) << text;
    EXPECT_EQ(tree->DataSize(), 2) << text;
  }
}

struct TRewriteCase {
  const char* Text;
  const char* Tree;
};

TEST_F(ExpressionVerifierTest, ConditionRewrites) {
  // At the root and as operands of AND, OR and NOT, values become "value = TRUE", while a
  // comparison such as Qty > 1 stays as it is. The integer type alone does not decide at the root:
  // Qty + 1 and LENGTH(Name) stay bare, but a CAST to INTEGER is wrapped. The third argument of
  // NULLIF prints as "()", so a node without a literal stands there and not an empty slot.
  const TRewriteCase cases[] = {
      {"Active", "(Active = TRUE)"},
      {"NOT Active", "(NOT (Active = TRUE))"},
      {"Active AND Qty", "((Active = TRUE) AND (Qty = TRUE))"},
      {"Active OR Qty > 1", "((Active = TRUE) OR (Qty > 1))"},
      {"LENGTH(Name)", "LENGTH(Name)"},
      {"Qty + 1", "(Qty + 1)"},
      {"TEXTSEARCH('word' IN Notes)", "(TEXTSEARCH('word', Notes) = TRUE)"},
      {"CAST(Name AS INTEGER)", "(CAST(Name) = TRUE)"},
      {"IF(Qty > 1 THEN Active ELSE FALSE)", "(IF((Qty > 1), Active, FALSE) = TRUE)"},
      {"TRUE", "(TRUE = TRUE)"},
      {"NULLIF(Qty, 1)", "(NULLIF(Qty, 1, ()) = TRUE)"},
  };
  for (const TRewriteCase& c : cases) {
    TExpTokenPtr tree = Verify(c.Text, true);
    EXPECT_EQ(Dump(tree.get()), c.Tree) << c.Text;
  }
  // Without the rewrite the tree stays as parsed, and an integer is no condition.
  EXPECT_EQ(Dump(Verify("NOT Active", false).get()), "(NOT Active)");
  try {
    Verify("Active AND Qty", false);
    // Without this line the test would pass when nothing is thrown, since the expectations sit in
    // the handler.
    ADD_FAILURE();
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Expected NULL, Boolean expression but instead found Qty in filter expression");
    EXPECT_EQ(e.ErrorColumn(), 12);
  }
}

TEST_F(ExpressionVerifierTest, ConditionRewriteKeepsTheOperandAndLinks) {
  // VerifyExpression gets a reference and cannot replace the pointer that owns a root. A root
  // under rewrite therefore becomes the "=" itself, and its former content moves into a new left
  // operand. This is why the equality must have an empty FieldName, while name, number, type and
  // source are expected on the operand.
  TExpTokenPtr tree = Verify("Qty AND Active");
  TExpToken* equal = tree->LeftExpToken();
  ASSERT_EQ(equal->TokenOperator, eoEQ);
  EXPECT_EQ(equal->UpperExpToken, tree.get());
  EXPECT_EQ(equal->DataType, fldBoolean);
  EXPECT_TRUE(equal->FieldName.empty());
  TExpToken* column = equal->LeftExpToken();
  EXPECT_EQ(column->TokenType, etFIELD);
  EXPECT_EQ(column->FieldName, "Qty");
  EXPECT_EQ(column->FieldNumber, 11);
  EXPECT_EQ(column->DataType, fldInteger);
  EXPECT_EQ(column->DataSource, &Fields());
  EXPECT_EQ(column->UpperExpToken, equal);
  // TExpToken::Copy leaves Line and Column behind, so the position has to reach the moved column
  // separately. Without it, an error about this operand would point nowhere in the text.
  EXPECT_EQ(column->Line, 1);
  EXPECT_EQ(column->Column, 1);
  TExpToken* truth = equal->RightExpToken();
  EXPECT_EQ(truth->TokenType, etCONST);
  EXPECT_EQ(truth->DataType, fldBoolean);
  EXPECT_EQ(truth->ValueAs<uint16_t>(), 1);

  // A function's arguments move with the copy and point to it.
  TExpTokenPtr search = Verify("TEXTSEARCH('w' IN Notes)");
  TExpToken* function = search->LeftExpToken();
  // Arguments belong to one node at a time. If they stayed with the "=", the function would have
  // no input, and if their parent links kept the old owner, climbing up from an argument would
  // skip the function.
  EXPECT_EQ(search->ArgumentCount(), 0);
  ASSERT_EQ(function->ArgumentCount(), 2);
  EXPECT_EQ(function->ArgumentAt(1)->UpperExpToken, function);
}

TEST_F(ExpressionVerifierTest, DateTimeLiteralsBecomeTypedConstants) {
  // A text constant set against a date, time or timestamp is parsed while typing, and its node
  // then holds the binary value. This works from either side of a comparison and also in BETWEEN,
  // IN and COALESCE. In those trees argument 0 is the column, so the constants start at argument
  // 1.
  TExpTokenPtr tree = Verify("OrderDate = '2024-02-29'");
  const TExpToken* constant = tree->RightExpToken();
  EXPECT_EQ(constant->DataType, fldDate);
  EXPECT_EQ(constant->DataSize(), 4);
  // Dates are day numbers with 1 January of year 1 as day 1. 1 January 2024 is 738886; 31 days
  // lead to 1 February and 28 more to 738945.
  EXPECT_EQ(constant->ValueAs<int32_t>(), 738945);  // 29 February 2024

  tree = Verify("'10:30 PM' < StartTime");
  EXPECT_EQ(tree->LeftExpToken()->DataType, fldTime);
  // Times are milliseconds since midnight: 10:30 PM is minute 1350 of the day, and 1350 * 60000 =
  // 81000000.
  EXPECT_EQ(tree->LeftExpToken()->ValueAs<int32_t>(), (22 * 60 + 30) * 60000);

  tree = Verify("Stamp BETWEEN '2024-01-01 00:00' AND '2024-12-31 23:59:59.500'");
  EXPECT_EQ(tree->ArgumentAt(1)->DataType, fldTimestamp);
  EXPECT_EQ(tree->ArgumentAt(2)->DataType, fldTimestamp);
  EXPECT_EQ(tree->ArgumentAt(2)->DataSize(), 8);

  tree = Verify("OrderDate IN ('2024-01-01', '2024-01-02')");
  EXPECT_EQ(tree->ArgumentAt(2)->DataType, fldDate);

  tree = Verify("COALESCE(OrderDate, '2024-01-01')", false);
  EXPECT_EQ(tree->ArgumentAt(1)->DataType, fldDate);
  EXPECT_EQ(tree->DataType, fldDate);

  // The empty string is NULL: it takes the type without being parsed.
  tree = Verify("OrderDate <> ''");
  EXPECT_EQ(tree->RightExpToken()->DataType, fldDate);
  EXPECT_TRUE(tree->RightExpToken()->IsNull);

  // EXTRACT picks date, then time, then timestamp.
  tree = Verify("EXTRACT(DAY FROM '2024-03-01 10:00')", false);
  // This text has both parts, so neither the date nor the time format takes it and the timestamp
  // format does. The shorter text below already passes as a date.
  EXPECT_EQ(tree->ArgumentAt(0)->DataType, fldTimestamp);
  tree = Verify("EXTRACT(DAY FROM '2024-03-01')", false);
  EXPECT_EQ(tree->ArgumentAt(0)->DataType, fldDate);
}

// An empty Message marks a text that has to verify without an error, and Line and Column are then
// 0. Otherwise they give the place where the refused operand starts, both counted from 1.
struct TErrorCase {
  const char* Text;
  const char* Message;
  int32_t Line;
  int32_t Column;
};

TEST_F(ExpressionVerifierTest, TypeErrors) {
  // Operands are checked from left to right. A left operand the operator cannot take is reported
  // with the operator's full list, as in Active > 1 at column 1. If the left one is fine, its type
  // picks the list for the right one: Qty < Name asks for numeric types and points to column 7.
  // Inner expressions are typed before outer ones, so Name < Notes + Qty fails in the sum, at Qty
  // in column 16, and not at the comparison.
  const TErrorCase cases[] = {
      {"OrderDate = '29.02.2024'",
       "Expected NULL, Date, Time, or Timestamp expression but instead found '29.02.2024' in filter expression", 1,
       13},
      {"Name + 5", "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5 in filter "
                   "expression", 1, 8},
      {"Name = Code + Guid", "", 0, 0},  // plain, fixed and GUID strings mix
      {"Qty = 'a'", "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                    "expression but instead found 'a' in filter expression", 1, 7},
      {"Active = Rate", "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
                        "instead found Rate in filter expression", 1, 10},
      {"Rate = Active", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                        "expression but instead found Active in filter expression", 1, 8},
      {"OrderDate = StartTime", "Expected NULL, Date, or Timestamp expression but instead found StartTime in "
                                "filter expression", 1, 13},
      {"StartTime = Stamp", "Expected NULL, Time expression but instead found Stamp in filter expression", 1, 13},
      {"Raw = Name", "Expected NULL, Bytes, or VarBytes expression but instead found Name in filter expression", 1,
       7},
      {"Photo = Name", "Expected NULL expression but instead found Name in filter expression", 1, 9},
      {"Wide = 'a'", "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, "
                     "Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB "
                     "expression but instead found Wide in filter expression", 1, 1},
      {"Active > 1", "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, "
                     "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead "
                     "found Active in filter expression", 1, 1},
      {"Name < Notes + Qty", "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found Qty "
                             "in filter expression", 1, 16},
      {"Qty < Name", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression "
                     "but instead found Name in filter expression", 1, 7},
      {"Qty AND Active", "", 0, 0},  // rewritten first: passes
      {"Qty > 1 AND Rate", "Expected NULL, Boolean expression but instead found Rate in filter expression", 1, 13},
      {"Active + 1", "Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
                     "Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found Active in filter "
                     "expression", 1, 1},
      {"OrderDate + Rate", "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead "
                           "found Rate in filter expression", 1, 13},
      {"Qty + Name", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, "
                     "or Timestamp expression but instead found Name in filter expression", 1, 7},
      {"Rate + OrderDate", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                           "expression but instead found OrderDate in filter expression", 1, 8},
      {"Data + Name", "Expected NULL expression but instead found Name in filter expression", 1, 8},
      {"Name - 'a'", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, "
                     "or Timestamp expression but instead found Name in filter expression", 1, 1},
      {"OrderDate - StartTime", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, or Date expression but "
                                "instead found StartTime in filter expression", 1, 13},
      {"StartTime - OrderDate", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, or Time expression but "
                                "instead found OrderDate in filter expression", 1, 13},
      {"Stamp - Rate", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Date, Time, or Timestamp "
                       "expression but instead found Rate in filter expression", 1, 9},
      {"Qty - OrderDate", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                          "expression but instead found OrderDate in filter expression", 1, 7},
      {"OrderDate * 2", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                        "expression but instead found OrderDate in filter expression", 1, 1},
      {"Qty / Name", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression "
                     "but instead found Name in filter expression", 1, 7},
      {"Qty MOD Rate", "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
                       "Rate in filter expression", 1, 9},
      {"NOT Qty > 1 + 'x'", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, "
                            "Time, or Timestamp expression but instead found 'x' in filter expression", 1, 15},
      {"-Name", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
                "instead found Name in filter expression", 1, 2},
      {"NOT Rate", "Expected NULL, Boolean expression but instead found Rate in filter expression", 1, 5},
      {"Qty LIKE 'a%'", "Expected NULL, Memo expression but instead found Qty in filter expression", 1, 1},
      {"Name LIKE Photo", "Expected NULL, Memo expression but instead found Photo in filter expression", 1, 11},
      {"Qty IN (1, 'a')", "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
                          "BCD expression but instead found 'a' in filter expression", 1, 12},
      {"OrderDate BETWEEN '2024-01-01' AND 'soon'",
       "Expected NULL, Date, Time, or Timestamp expression but instead found 'soon' in filter expression", 1, 36},
      {"Nothing = 1", "Expected column name but instead found Nothing in filter expression", 1, 1},
      {"SUM(Name)", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression "
                    "but instead found Name in filter expression", 1, 5},
      {"AVG(Name)", "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or "
                    "Timestamp expression but instead found Name in filter expression", 1, 5},
      {"MAX(Notes)", "Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
                     "Float, BCD, Date, Time, or Timestamp expression but instead found Notes in filter expression",
       1, 5},
      {"UPPER(Data)", "Expected NULL, Memo expression but instead found Data in filter expression", 1, 7},
      {"UPPER(Qty)", "Expected NULL, Memo expression but instead found Qty in filter expression", 1, 7},
      {"UPPER(Guid) = UPPER(Wide)", "Expected NULL, FixedChar, GUID, or String expression but instead found Wide in "
                                    "filter expression", 1, 21},
      {"SUBSTRING(Name FROM Rate)", "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
                                    "instead found Rate in filter expression", 1, 21},
      {"EXTRACT(YEAR FROM Qty)", "Expected NULL, Date, Time, or Timestamp expression but instead found Qty in filter "
                                 "expression", 1, 19},
      {"EXTRACT(YEAR FROM 'soon')", "Expected NULL, Date, Time, or Timestamp expression but instead found 'soon' in "
                                    "filter expression", 1, 19},
      {"ROUND(Rate TO 1.5)", "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead "
                             "found 1.5 in filter expression", 1, 15},
      {"TEXTSEARCH('word' IN 'text')", "Expected column name but instead found 'text' in filter expression", 1, 22},
      {"LASTAUTOINC(Name)", "Expected constant value but instead found Name in filter expression", 1, 13},
      {"IF(Rate THEN 1 ELSE 2)", "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression "
                                 "but instead found Rate in filter expression", 1, 4},
      {"IF(Qty > 1 THEN NULL ELSE NULL)",
       "At least one of the IF expression arguments must be a non-NULL value in filter expression", 1, 17},
      {"COALESCE(NULL, NULL)",
       "At least one of the COALESCE expression arguments must be a non-NULL value in filter expression", 1, 10},
      {"CASE WHEN Qty > 1 THEN NULL END",
       "At least one of the CASE..THEN expression arguments must be a non-NULL value in filter expression", 1, 24},
      {"IF(Active THEN Name ELSE Qty)", "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but "
                                        "instead found Qty in filter expression", 1, 26},
      {"COALESCE(Notes, Qty)", "Expected NULL, Memo expression but instead found Qty in filter expression", 1, 17},
      {"COALESCE(Photo, Name)", "Expected NULL, Memo, Graphic, or BLOB expression but instead found Name in filter "
                                "expression", 1, 17},
      {"COALESCE(Active, Rate)", "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression "
                                 "but instead found Rate in filter expression", 1, 18},
      {"COALESCE(Qty, Name)", "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, "
                              "or BCD expression but instead found Name in filter expression", 1, 15},
      {"CASE WHEN Rate THEN 1 END", "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt "
                                    "expression but instead found Rate in filter expression", 1, 11},
      // The selector is checked in each WHEN's copy of it, at its own place.
      {"CASE UPPER(Qty) WHEN 'a' THEN 1 END", "Expected NULL, Memo expression but instead found Qty in filter "
                                              "expression", 1, 12},
      {"CAST(OrderDate AS INTEGER)", "Expected NULL, FixedChar, String, Bytes, VarBytes, Boolean, SmallInt, Word, "
                                     "AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
                                     "found OrderDate in filter expression", 1, 6},
      {"CAST(Qty AS DATE)", "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but "
                            "instead found Qty in filter expression", 1, 6},
      {"CAST(OrderDate AS TIME)", "Expected NULL, FixedChar, String, Bytes, VarBytes, Time, or Timestamp expression "
                                  "but instead found OrderDate in filter expression", 1, 6},
      {"CAST(Qty AS TIMESTAMP)", "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, Time, or Timestamp "
                                 "expression but instead found Qty in filter expression", 1, 6},
      {"CAST(Guid AS DATE)", "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but "
                             "instead found Guid in filter expression", 1, 6},
      {"CAST(Qty AS WIDECHAR(10))", "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, "
                                    "Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, "
                                    "Memo, Graphic, or BLOB expression but instead found CAST in filter expression",
       1, 1},
      {"CAST(Qty AS VARCHAR(0))",
       "Length argument must be greater than 0 and less than or equal to 512 in filter expression", 1, 21},
      {"CAST(Qty AS VARCHAR(513))",
       "Length argument must be greater than 0 and less than or equal to 512 in filter expression", 1, 21},
      {"CAST(Qty AS BYTES(600))",
       "Length argument must be greater than 0 and less than or equal to 512 in filter expression", 1, 19},
      {"CAST(Qty AS VARCHAR(Qty))", "Expected constant value but instead found Qty in filter expression", 1, 21},
      {"CAST(Qty AS DECIMAL(10,5))",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in filter "
       "expression", 1, 24},
      {"Photo < Photo", "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, "
                        "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead "
                        "found Photo in filter expression", 1, 1},
      {"StartTime < Qty", "Expected NULL, Time expression but instead found Qty in filter expression", 1, 13},
      {"OrderDate >= Qty", "Expected NULL, Date, or Timestamp expression but instead found Qty in filter expression",
       1, 14},
      {"Notes = Qty", "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found Qty in "
                      "filter expression", 1, 9},
      {"COALESCE(Raw, Name)", "Expected NULL, Bytes, or VarBytes expression but instead found Name in filter "
                              "expression", 1, 15},
      {"COALESCE(StartTime, Stamp)", "Expected NULL, Time expression but instead found Stamp in filter expression",
       1, 21},
      {"COALESCE(OrderDate, StartTime)", "Expected NULL, Date, or Timestamp expression but instead found StartTime "
                                         "in filter expression", 1, 21},
      {"REPEAT(Name FOR 200000000)", "REPEAT result is too large in filter expression", 1, 17},
      {"1 + NULL", "", 0, 0},
  };
  // Limits are tried just outside their range in this table: CAST lengths 0 and 513 and a scale of
  // 5 are refused. ResultTypesAndSizes has the accepted edge, length 512 and scale 4.
  for (const TErrorCase& c : cases) {
    // Verify is called directly for these rows, since Fail would count an accepted text as a
    // failure.
    if (c.Message[0] == 0) {
      EXPECT_NO_THROW(Verify(c.Text)) << c.Text;
      continue;
    }
    const TFailure f = Fail(c.Text);
    EXPECT_EQ(f.Message, c.Message) << c.Text;
    EXPECT_EQ(f.Line, c.Line) << c.Text;
    EXPECT_EQ(f.Column, c.Column) << c.Text;
  }
}

// One limit for every text result, computed in 64 bits: sizes beyond it are
// refused while typing, and sizes within it are only recorded (typing a huge
// constant REPEAT allocates nothing).
TEST_F(ExpressionVerifierTest, TextResultsShareOneSizeLimit) {
  // The rows pass the limit in different ways. 2147483646 + 1 still fits 32 bits but is too large,
  // so the inner REPEAT is refused before the join around it is looked at. Two texts of 600000001
  // bytes pass singly, and their join of 1200000001 fails at the second operand. 2 * 1073741824 +
  // 1 is more than a signed 32-bit number holds, so a sum in 32 bits could come out negative and
  // slip under the limit.
  const struct {
    const char* Text;
    const char* Message;
    int32_t Column;
  } refused[] = {
      {"REPEAT('x' FOR 2147483646) || 'ab'", "REPEAT result is too large in filter expression", 16},
      {"CONCAT(REPEAT('x' FOR 2147483646), 'ab')", "REPEAT result is too large in filter expression", 23},
      {"REPEAT('x' FOR 600000000) || REPEAT('y' FOR 600000000)", "Concatenation result is too large in filter "
                                                                   "expression", 30},
      {"CONCAT(REPEAT('x' FOR 600000000) WITH REPEAT('y' FOR 600000000))", "CONCAT result is too large in filter "
                                                                            "expression", 39},
      {"REPEAT('xy' FOR 1073741824)", "REPEAT result is too large in filter expression", 17},
  };
  for (const auto& c : refused) {
    const TFailure f = Fail(c.Text);
    EXPECT_EQ(f.Message, c.Message) << c.Text;
    EXPECT_EQ(f.Column, c.Column) << c.Text;
  }

  // 1073741823 characters and a terminator make 1073741824, exactly the limit, and joining '' adds
  // 1 - 1 = 0. The buffers stay at their inline size because a size above 1024 is merely recorded
  // until the first write.
  TExpTokenPtr t = Verify("REPEAT('x' FOR 1073741823) || ''", false);
  EXPECT_EQ(t->DataSize(), kMaxTextResultSize);
  EXPECT_EQ(t->ValueBufferSize(), TExpValueBuffer::InlineSize);
  EXPECT_EQ(t->LeftExpToken()->ValueBufferSize(), TExpValueBuffer::InlineSize);
  // The count as the evaluator reads it: a largeint by its low 32 bits.
  t = Verify("REPEAT('ab' FOR 4294967299)", false);
  EXPECT_EQ(t->DataSize(), 7);
}

TEST_F(ExpressionVerifierTest, UnknownTypesPassOnlyWhenAllowed) {
  EXPECT_NO_THROW(Verify("NULL + 1", false, true));
  // With AllowUnknown off, the untyped left operand is refused. The list of types opens with NULL
  // whatever the setting, so this message names NULL both as expected and as found.
  TFailure f = Fail("NULL + 1", false);
  EXPECT_EQ(f.Message, "Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
                       "Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found NULL in filter "
                       "expression");
  EXPECT_EQ(f.Column, 1);
  // A parameter without a type counts as unknown in the same way as NULL. Here the left operand is
  // known, so the list is the one for comparisons with Qty, and the position is that of the
  // question mark.
  f = Fail("Qty = ?", false);
  EXPECT_EQ(f.Message, "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
                       "expression but instead found ? in filter expression");
  EXPECT_EQ(f.Column, 7);
  EXPECT_NO_THROW(Verify("Qty = ? AND Name LIKE ?", true, true));
}

TEST_F(ExpressionVerifierTest, PositionsOnLaterLines) {
  // Columns start again after the newline. On the second line two blanks, Name, a blank, the = and
  // another blank take columns 1 to 9, so the 5 stands at 10.
  const TFailure f = Fail("Qty > 1 AND\n  Name = 5");
  EXPECT_EQ(f.Line, 2);
  EXPECT_EQ(f.Column, 10);
  // The general error stands at the operand that comes latest in the text.
  const TFailure g = Fail("IF(Qty > 1 THEN\n NULL ELSE NULL)");
  EXPECT_EQ(g.Line, 2);
  // The blank that opens the line is column 1, so the NULL after THEN begins at 2.
  EXPECT_EQ(g.Column, 2);
}

TEST_F(ExpressionVerifierTest, MessageTexts) {
  // NULL comes first, a single type follows it without "or", and with two types the last one gets
  // ", or". The second set chooses between names that share a field type: fldFloat with fstMoney
  // reads Currency.
  EXPECT_EQ(TExpressionVerifier::DataTypesText({}, {}), "NULL expression");
  EXPECT_EQ(TExpressionVerifier::DataTypesText({fldDate}, {0}), "NULL, Date expression");
  EXPECT_EQ(TExpressionVerifier::DataTypesText({fldDate, fldTime}, {0}), "NULL, Date, or Time expression");
  EXPECT_EQ(TExpressionVerifier::DataTypesText({fldFloat}, {fstMoney}), "NULL, Currency expression");
  EXPECT_EQ(TExpressionVerifier::TokenTypesText({etFIELD}), "column name");
  // The token kinds are printed in an order of their own and not as given: etCONST is passed
  // first, but "constant value" comes last.
  EXPECT_EQ(TExpressionVerifier::TokenTypesText({etCONST, etFIELD}), "column name, or constant value");
  EXPECT_EQ(TExpressionVerifier::TokenTypesText({etUNARY, etBINARY, etFUNC}),
            "unary operator, binary operator, or function name");

  TExpressionVerifier verifier;
  verifier.SetErrorCode(KELVOR_SQLPARSE);
  verifier.SetErrorContext("SQL statement");
  auto node = testtrees::Int(1, "1");
  node->Line = 3;
  node->Column = 4;
  try {
    // A constant is accepted, so this call has to return. If it threw, the message would name 1
    // instead of PI and the comparison in the handler would fail.
    verifier.CheckFieldConstantTokenType(*node);
    auto func = testtrees::Func(eoPI, "PI");
    verifier.CheckFieldConstantTokenType(*func);
    FAIL();
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KELVOR_SQLPARSE);
    EXPECT_EQ(e.ErrorMessage(), "Expected column name, or constant value but instead found PI in SQL statement");
  }
  try {
    verifier.ExpectedExpressionError(*node, "table name");
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Expected table name but instead found 1 in SQL statement");
    EXPECT_EQ(e.ErrorLine(), 3);
    EXPECT_EQ(e.ErrorColumn(), 4);
  }
}

TEST_F(ExpressionVerifierTest, TreePredicates) {
  // The rewrite is off in this test, because it would make "=" the root of the TEXTSEARCH tree and
  // the function would no longer be the node that is asked about. IsUpperLowerOfField is the
  // stricter question: the argument has to be the column itself, so LOWER(Name + 'x') does not
  // count although a column lies further down.
  TExpTokenPtr upper = Verify("UPPER(Name)", false);
  EXPECT_TRUE(TExpressionVerifier::IsUpperLowerFunction(*upper));
  EXPECT_TRUE(TExpressionVerifier::IsUpperLowerOfField(*upper));
  TExpTokenPtr lower = Verify("LOWER(Name + 'x')", false);
  EXPECT_TRUE(TExpressionVerifier::IsUpperLowerFunction(*lower));
  EXPECT_FALSE(TExpressionVerifier::IsUpperLowerOfField(*lower));
  TExpTokenPtr search = Verify("TEXTSEARCH('a' IN Notes)", false);
  EXPECT_TRUE(TExpressionVerifier::IsTextSearchFunction(*search));
  EXPECT_FALSE(TExpressionVerifier::IsTextSearchFunction(*upper));
}

// Without a callback columns keep the types they were given; * is never bound.
TEST_F(ExpressionVerifierTest, UnboundColumns) {
  using namespace testtrees;
  auto tree = Binary(eoADD, "+", Field("x"), Int(1, "1"));
  // No callback is set, so nothing looks up x, and its type has to be in place before verifying.
  // SmallInt + Integer gives Integer. The rewrite is on but leaves a sum at the root alone, as
  // with Qty + 1, so the root still reports the sum's own type.
  tree->LeftExpToken()->DataType = fldSmallInt;
  TExpressionVerifier verifier;
  verifier.VerifyExpression(*tree, true, true);
  EXPECT_EQ(tree->DataType, fldInteger);

  // Verify does set the callback, and a name unknown to the table would raise the "Expected column
  // name" error. The * passes and keeps field number 0.
  TExpTokenPtr count = Verify("COUNT(*)", false);
  EXPECT_EQ(count->ArgumentAt(0)->FieldNumber, 0);
}

// Trees as deep as the parser and the packed format allow verify without
// exhausting the stack.
TEST_F(ExpressionVerifierTest, DeepTrees) {
  using namespace testtrees;
  TExpTokenPtr tree = Field("Amount");
  for (int i = 0; i < 4000; ++i) {
    // Additions and ABS calls take turns, 2000 of each, so the tree is not a plain chain of left
    // operands, which would be walked without recursion. The levels nest through function
    // arguments, and the BCD type and the 2 decimals of Amount have to come through all of them.
    tree = i % 2 ? Func(eoABS, "ABS", std::move(tree)) : Binary(eoADD, "+", std::move(tree), Int(1, "1"));
  }
  VerifyTree(*tree, false);
  EXPECT_EQ(tree->DataType, fldBcd);
  EXPECT_EQ(tree->DataDecimals, 2);
}

// Trees built outside the parser (conditions joined by AndExpression) may be
// far deeper: a chain down left operands is walked without recursion, and
// other nesting beyond the evaluator's limit is refused, not a stack overflow.
TEST_F(ExpressionVerifierTest, LongChainsVerifyAndOtherNestingIsCapped) {
  using namespace testtrees;
  TExpTokenPtr chain;
  // Each call after the first puts an AND above the old chain, so 100000 conditions make 99999
  // ANDs down the left side, while the right operands stay shallow.
  for (int i = 0; i < 100000; ++i) AndExpression(chain, Binary(eoGT, ">", Field("Qty"), Int(i, "1")));
  VerifyTree(*chain);
  EXPECT_EQ(chain->DataType, fldBoolean);
  const TExpToken* bottom = chain.get();
  // The loop ends at the lowest AND, whose left operand is the first condition added. On the way
  // down, each AND has to point back to the one above it.
  while (bottom->LeftExpToken()->TokenType == etBINARY && bottom->LeftExpToken()->TokenOperator == eoAND) {
    ASSERT_EQ(bottom->LeftExpToken()->UpperExpToken, bottom);
    bottom = bottom->LeftExpToken();
  }
  EXPECT_EQ(bottom->LeftExpToken()->LeftExpToken()->FieldNumber, 11);  // Qty bound at the far end

  TExpTokenPtr deep = Field("Qty");
  // 5000 signs lie beyond the limit, while the 4000 levels of DeepTrees are within it. A minus
  // also keeps its operand on the left, but the walk that copes with 100000 ANDs does not cover
  // it, so nested signs count as depth.
  for (int i = 0; i < 5000; ++i) deep = Unary(eoMINUS, "-", std::move(deep));
  deep->Line = 1;
  deep->Column = 1;
  try {
    VerifyTree(*deep, false);
    FAIL();
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Expression nested too deeply in filter expression");
  }
}

// IN with a sub-select: the sub-select node is bound by the callback like a
// column, then compared with the tested value.
TEST_F(ExpressionVerifierTest, SubSelectIsBoundLikeAColumn) {
  using namespace testtrees;
  // Being static, it can be read by the lambda below without a capture, which keeps that lambda
  // convertible to a plain function pointer.
  static uint8_t subSelectType = 0;
  auto bind = [](void*, TExpToken& Token) {
    // The sub-select node made below has its SELECT text as the literal and no field name, which
    // is how this callback tells it from a column. The size 11 is a text of 10 characters and its
    // terminator.
    if (Token.FieldName.empty()) {
      Token.DataType = subSelectType;
      Token.SetDataSize(subSelectType == fldInteger ? 4 : 11);
      return true;
    }
    Token.DataType = fldInteger;
    Token.SetDataSize(4);
    return Token.FieldName == "Qty";
  };
  // Each run needs a new tree, because verifying writes types and sizes into the nodes.
  auto makeTree = [] {
    auto select = TExpToken::Make(etFIELD, eoNOTDEFINED, "SELECT Code FROM Items");
    select->Line = 1;
    select->Column = 12;
    return Ext(eoSUBIN, "IN", Field("Qty"), std::move(select));
  };
  TExpressionVerifier verifier;
  verifier.SetErrorContext("SQL statement");
  verifier.SetFieldCallback(nullptr, bind);

  subSelectType = fldInteger;
  auto good = makeTree();
  // Unknown types are not allowed here, so the sub-select passes only because the callback has
  // given it a type.
  verifier.VerifyExpression(*good, true, false);
  EXPECT_EQ(good->DataType, fldBoolean);
  EXPECT_EQ(good->ArgumentAt(1)->DataType, fldInteger);

  subSelectType = fldString;
  auto bad = makeTree();
  try {
    verifier.VerifyExpression(*bad, true, false);
    FAIL();
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
                                "Float, or BCD expression but instead found SELECT Code FROM Items in SQL statement");
    EXPECT_EQ(e.ErrorColumn(), 12);
  }
}

// Custom function arguments are checked against the declared parameter types.
TEST_F(ExpressionVerifierTest, CustomFunctionArguments) {
  using namespace testtrees;
  TEngineHooks& hooks = GetDataEngine().Hooks();
  // The function is defined as DaysLeft while the nodes below say DAYSLEFT, so names match without
  // regard to case. Count is set to the number of entries filled in.
  hooks.SetGetCustomFunctionsCallback(nullptr, [](void*, uint16_t& Count, TFunctionDefinition* Defs, int32_t) {
    Defs[0].SetName("DaysLeft");
    Defs[0].ResultType = fldInteger;
    Defs[0].ParamCount = 2;
    Defs[0].ParamDefinitions[0] = {fldDate, 0};
    Defs[0].ParamDefinitions[1] = {fldString, 0};
    Count = 1;
  });
  // Loading comes after the callback is set, because the definitions are fetched through it.
  hooks.LoadFunctionDefinitions();
  // The destructor also runs when FAIL() returns early or an exception leaves the test, so the
  // definition of DaysLeft does not stay behind in the engine's hooks for the tests that follow.
  struct TCleanup {
    TEngineHooks& Hooks;
    ~TCleanup() {
      Hooks.FreeFunctionDefinitions();
      Hooks.SetGetCustomFunctionsCallback(nullptr, nullptr);
    }
  } cleanup{hooks};

  auto call = [](TExpTokenPtr A, TExpTokenPtr B) {
    // This node does not come from the parser, so its result type and size are set by hand to
    // agree with the ResultType in the definition.
    auto node = Func(eoCUSTOMFUNC, "DAYSLEFT", std::move(A), std::move(B));
    node->DataType = fldInteger;
    node->SetDataSize(4);
    return node;
  };
  // Arguments need not have exactly the declared type: a timestamp passes for the date parameter
  // and a fixed-length text for the string one. The integer result is then wrapped in "= TRUE",
  // because the call stands at the root.
  auto good = call(Field("Stamp"), Field("Code"));
  VerifyTree(*good);
  EXPECT_EQ(Dump(good.get()), "(DAYSLEFT(Stamp, Code) = TRUE)");

  auto bad = call(Field("OrderDate"), Field("Qty"));
  // The argument was built by hand and got no position from a parser, so one is set here for the
  // error to report.
  bad->ArgumentAt(1)->Line = 1;
  bad->ArgumentAt(1)->Column = 20;
  try {
    VerifyTree(*bad, false);
    FAIL();
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found "
                                "Qty in filter expression");
    EXPECT_EQ(e.ErrorColumn(), 20);
  }
}

}  // namespace
}  // namespace expverify_test
}  // namespace kelvor
