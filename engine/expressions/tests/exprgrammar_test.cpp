// The expression grammar: tree shapes for every operator, function, literal
// kind, CASE, CAST and EXTRACT form and context; the parse errors with their
// positions; sub-selects and parameters through the statement interface; and a
// bounded random token soup that may only ever end in an engine error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "expressions/exppack.h"
#include "expressions/exprparser.h"
#include "expressions/exptree.h"
#include "expressions/parserservices.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/text/textlib.h"

namespace kelvor {
namespace exprgrammar_test {
namespace {

// Dump indexes this table with the TExpOperator value itself, so the names have to stand in the
// order of the enum. Entry 0 is NOTDEFINED and entry 3 is EQ. A new operator goes in at the same
// position here as in the enum, or the names after it shift and the expected trees below stop
// matching.
const char* const kOperatorNames[] = {
    "NOTDEFINED", "ISBLANK", "NOTBLANK", "EQ", "NE", "GT", "LT", "GE", "LE", "NOT", "AND", "OR", "TUPLE", "FIELD",
    "CONST", "MINUS", "PLUS", "ADD", "SUB", "MUL", "DIV", "SUM", "RUNSUM", "COUNT", "MIN", "MAX", "AVG", "STDDEV",
    "LIKE", "IN", "SUBIN", "UPPER", "LOWER", "BETWEEN", "NOTBETWEEN", "NOTLIKE", "NOTIN", "NOTSUBIN", "SUBSTRING",
    "REPLACE", "POS", "OCCURS", "TRIMLEADING", "TRIMTRAILING", "TRIMBOTH", "LENGTH", "LEFT", "RIGHT", "REPEAT",
    "CONCAT", "CAST", "EXTRACTYEAR", "EXTRACTMONTH", "EXTRACTWEEK", "EXTRACTDAY", "EXTRACTDAYOFWEEK",
    "EXTRACTDAYOFYEAR", "EXTRACTHOUR", "EXTRACTMINUTE", "EXTRACTSECOND", "EXTRACTMSECOND", "MSECSYEARS",
    "MSECSDAYS", "MSECSHOURS", "MSECSMINS", "MSECSSECS", "MSECSMSECS", "IF", "COALESCE", "IFNULL", "ABS", "ROUND",
    "MOD", "ACOS", "ASIN", "ATAN", "ATAN2", "CEILING", "COS", "COT", "DEGREES", "EXP", "FLOOR", "LOG", "LOG10", "PI",
    "POWER", "RADIANS", "RAND", "SIGN", "SIN", "SQRT", "TAN", "TRUNCATE", "TEXTSEARCH", "TEXTOCCURS", "LASTAUTOINC",
    "IDENTCURRENT", "CUSTOMFUNC", "CURDATE", "CURTIME", "CURTIMESTAMP", "CURGUID", "SUBEXISTS", "NOTSUBEXISTS",
    "NULLIF", "CASE", "CASEOPTION", "CASERESULT", "LIST"};
// Stops the build when an operator is added without a name, which would let Dump read past the end
// of the table. It compares counts, so two names in swapped order still compile and show up as
// wrong trees in the tests.
static_assert(std::size(kOperatorNames) == ExpOperatorCount);

// A compact structural form of a tree: (OP operands/arguments), columns as
// [alias.]name, constants by type, a sub-select as {statement}.
AnsiString Dump(const TExpToken* T) {
  // A missing operand prints as "_", so a tree with a hole fails as a readable string mismatch
  // rather than by dereferencing null.
  if (T == nullptr) return "_";
  switch (T->TokenType) {
    case etFIELD:
      // Both conditions are needed. Under the SQL setup other nodes carry a source object too, so
      // a source object alone does not mark a sub-select; the empty field name does. The
      // statement's text is then taken from the literal.
      if (T->FieldName.empty() && T->SourceObject != nullptr) return "{" + T->TokenLiteral + "}";
      return T->SourceAlias.empty() ? T->FieldName : T->SourceAlias + "." + T->FieldName;
    case etCONST: {
      // Tested before the value is read, because a null constant has nothing to print. An untyped
      // NULL gives "null", while the empty string literal is a null that kept its type and gives
      // "null:1".
      if (T->IsNull) return T->DataType == 0 ? "null" : "null:" + std::to_string(T->DataType);
      char buffer[64];
      // The prefixes keep types apart that would print the same digits: 2147483647 gives
      // "i2147483647" and 2147483648 gives "L2147483648". A wrongly typed literal therefore fails
      // the comparison even when its number is right.
      switch (T->DataType) {
        case 1: return "'" + AnsiString(T->StringValue()) + "'";
        // Booleans are stored in two bytes, so the value is read as a 16-bit integer. The tests
        // pin the matching data size of 2 for TRUE and for comparisons.
        case 4: return T->ValueAs<uint16_t>() ? "true" : "false";
        case 6: return "i" + std::to_string(T->ValueAs<int32_t>());
        case 18: return "L" + std::to_string(T->ValueAs<int64_t>());
        case 7:
          // %g keeps six significant digits, so 9223372036854775808 prints as "f9.22337e+18".
          // Doubles that differ only after the sixth digit look the same in a dump.
          std::snprintf(buffer, sizeof buffer, "f%g", T->ValueAs<double>());
          return buffer;
        // A constant type without a case of its own prints its type number, so it shows up in the
        // mismatch instead of passing as another type.
        default: return "?" + std::to_string(T->DataType);
      }
    }
    case etUNARY:
    case etBINARY: {
      // Unary and binary nodes keep their children as left and right operands, not as arguments.
      // The right one is printed for binary nodes alone, giving "(NOT x)" but "(EQ a i1)".
      AnsiString s = AnsiString("(") + kOperatorNames[T->TokenOperator] + " " + Dump(T->LeftExpToken());
      if (T->TokenType == etBINARY) s += " " + Dump(T->RightExpToken());
      return s + ")";
    }
    // Functions and the predicates BETWEEN, LIKE and IN land here: their children are arguments,
    // and the tested value is argument 0. "x BETWEEN 1 AND 5" has three arguments and prints as
    // "(BETWEEN x i1 i5)".
    default: {
      AnsiString s = AnsiString("(") + kOperatorNames[T->TokenOperator];
      // The target of a CAST is kept in the node's type and subtype, not in a child, so it is
      // added to the operator name. A length or precision does follow as an argument: CAST(a AS
      // CHAR(2)) gives "(CAST:1/31 a i2)".
      if (T->TokenOperator == eoCAST) s += ":" + std::to_string(T->DataType) + "/" + std::to_string(T->SubType);
      for (int32_t i = 0; i < T->ArgumentCount(); ++i) s += " " + Dump(T->ArgumentAt(i));
      return s + ")";
    }
  }
}

// Stands in for the SQL engine: a "statement" that records its parameters and
// reads a sub-select up to its closing parenthesis.
class TFakeStatement : public TSqlParserServices {
 public:
  // The parser sees this only as a void pointer. It records the context that asked for the
  // sub-select and the context in force while its text was read, so that a test can check the
  // switch between the two.
  struct TQuery {
    void* Calling = nullptr;
    void* ContextWhileParsing = nullptr;
  };
  // Keeps the bare pointer without owning the node, which belongs to the tree being parsed. The
  // pointers may be followed only while that tree lives; they stay in the list after it is gone.
  void AddConstantParameter(TExpToken* Parameter) override { Parameters.push_back(Parameter); }
  void* CreateSubQuery(void* CallingQuery) override {
    // Each query has its own heap allocation because the parser and the tree hold its address.
    // Storing the objects directly in the vector would move them when a second sub-select makes it
    // grow.
    Queries.push_back(std::make_unique<TQuery>());
    Queries.back()->Calling = CallingQuery;
    return Queries.back().get();
  }
  // Skips the sub-select token by token, counting parentheses, and stops on the one that closes it
  // without consuming it, so the grammar can check it. In "SELECT x FROM t WHERE (y = 1))" the
  // depth goes 0, 1, 0, and the last parenthesis, met at depth 0, ends the loop. End of text also
  // ends it, so an unclosed sub-select cannot loop forever.
  AnsiString ParseSubQuery(void* SubQuery, void*, TExpressionParser& Parser) override {
    static_cast<TQuery*>(SubQuery)->ContextWhileParsing = Parser.ObjectContext();
    // Has to come before the first NextToken: the returned text starts at the mark, and the tests
    // expect it to begin with the SELECT word.
    Parser.MarkStatement();
    int depth = 0;
    while (!Parser.CheckToken(tkEnd) && !(depth == 0 && Parser.CheckToken(')'))) {
      // The word FAIL makes the sub-select raise a parse error from inside, which lets a test
      // check that the parser puts the outer object context back when an exception passes through.
      if (Parser.CheckTokenSymbol("FAIL")) Parser.ExpectedExpressionError("FROM");
      depth += Parser.CheckToken('(') ? 1 : Parser.CheckToken(')') ? -1 : 0;
      Parser.NextToken();
    }
    return Parser.StatementAsString();
  }
  // Entries pile up over all parses of one test and are never cleared here. Googletest builds a
  // new fixture for each test, so the lists start empty there.
  std::vector<TExpToken*> Parameters;
  std::vector<std::unique_ptr<TQuery>> Queries;
};

// Knows three names. The first number of a signature becomes the node's data type and the last is
// the number of arguments the call must have: Distance takes two, Today none.
class TFakeCatalog : public TCustomFunctionCatalog {
 public:
  bool FindCustomFunction(std::string_view Name, TCustomFunctionSignature& Signature) override {
    if (CompareTextAnsi(Name, "Distance") == 0) {
      Signature = {7, 0, 2};
      return true;
    }
    // Upper clashes with a built-in function on purpose: the test on custom functions expects the
    // built-in to win, which it could not show with unique names.
    if (CompareTextAnsi(Name, "Upper") == 0 || CompareTextAnsi(Name, "Today") == 0) {
      Signature = {2, 0, 0};
      return true;
    }
    return false;
  }
};

// Only the address is used, as a recognizable pointer that the tests find again in tree nodes and
// sub-queries. The value 0 is never read.
int QueryContextTag = 0;  // the "current query" object context of SQL parses

// A single parser serves all parses of a test, and its error code, error context, statement and
// object context stay set from one parse to the next. UseFilter and UseSql switch these four
// together, and the constructor starts in filter mode, so a test that needs SQL has to call UseSql
// first.
class GrammarTest : public ::testing::Test {
 protected:
  GrammarTest() : P(&Statement) { UseFilter(); }
  // Sets the same four items as UseSql, so a loop can switch back and forth without SQL state
  // lingering in a filter parse. The context string is the tail of the error messages the tests
  // compare.
  void UseFilter() {
    P.SetErrorCode(KELVOR_INVALIDFILTER);
    P.SetErrorContext("filter expression");
    P.SetStatement(nullptr);
    P.SetObjectContext(nullptr);
  }
  void UseSql() {
    P.SetErrorCode(KELVOR_SQLPARSE);
    P.SetErrorContext("SQL statement");
    P.SetStatement(&Statement);
    // This pointer comes back in two places: as the source object of nodes such as the root, and
    // as the calling query handed to CreateSubQuery.
    P.SetObjectContext(&QueryContextTag);
  }
  TExpTokenPtr Parse(std::string_view Text, TParseOptions Options, int Level = 1) {
    P.SetExpression(Text, 1, 1);
    P.NextToken();
    return Level == 8 ? P.ParseExpression8(Options) : P.ParseExpression1(Options);
  }
  // "message @line:column" of the error the parse raises.
  AnsiString ParseError(std::string_view Text, TParseOptions Options) {
    // Turns a failed parse into one comparable string. The code must be the one the parser was set
    // up with, so an error raised under the wrong setup is caught as well. A parse that succeeds
    // gives "no error", which then fails the caller's comparison; an exception of another type is
    // not caught and fails the test.
    try {
      Parse(Text, Options);
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(e.ErrorCode(), P.ErrorCode()) << Text;
      return e.ErrorMessage() + " @" + std::to_string(e.ErrorLine()) + ":" + std::to_string(e.ErrorColumn());
    }
    return "no error";
  }
  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. The engine instance thus outlives the rest, and Statement exists before the parser is
  // constructed with its address.
  TEngineInstanceUser Engine;
  TFakeStatement Statement;
  TFakeCatalog Catalog;
  TExpressionParser P;
};

// One row of a table: the source text, the options to parse it with, and the Dump of the expected
// tree.
struct TreeCase {
  const char* text;
  TParseOptions options;
  const char* tree;
};

TEST_F(GrammarTest, OperatorsPrecedenceAndPredicates) {
  const TParseOptions f = poCursorFilter;
  const TParseOptions q = poWhere;
  // Some rows pin less obvious rules. In "NOT NOT = 1" the second NOT is followed by an operator
  // and becomes a column name. Comparisons do not chain, so "a = b = c" stops after "(EQ a b)".
  // Concatenation is stored as ADD, and IS NULL as a comparison with a null constant. A table
  // given as a path is known by its file name alone, without folder and extension:
  // [data/bookings.dat].x becomes bookings.x.
  const std::vector<TreeCase> cases = {
      {"1 + 2 * 3", f, "(ADD i1 (MUL i2 i3))"},
      {"a - b - c", f, "(SUB (SUB a b) c)"},
      {"a / b MOD c * d", f, "(MUL (MOD (DIV a b) c) d)"},
      {"(1 + 2) * 3", f, "(MUL (ADD i1 i2) i3)"},
      {"a || b | | 'c'", f, "(ADD (ADD a b) 'c')"},
      {"-a + +2", f, "(ADD (MINUS a) (PLUS i2))"},
      {"NOT a = 1 AND b = 2", f, "(AND (NOT (EQ a i1)) (EQ b i2))"},
      {"a = 1 OR b = 2 AND c = 3", f, "(OR (EQ a i1) (AND (EQ b i2) (EQ c i3)))"},
      {"NOT NOT = 1", f, "(NOT (EQ NOT i1))"},
      {"a=1", f, "(EQ a i1)"},
      {"a <> 1 OR a >< 2 OR a < 3 OR a <= 4 OR a > 5 OR a >= 6", f,
       "(OR (OR (OR (OR (OR (NE a i1) (NE a i2)) (LT a i3)) (LE a i4)) (GT a i5)) (GE a i6))"},
      {"a < /* gap */ = 1", f, "(LE a i1)"},
      {"a = b = c", f, "(EQ a b)"},
      {"x BETWEEN 1 AND 5 AND y = 2", f, "(AND (BETWEEN x i1 i5) (EQ y i2))"},
      {"x NOT BETWEEN 1 + 1 AND 5", f, "(NOTBETWEEN x (ADD i1 i1) i5)"},
      {"n LIKE 'A%' ESCAPE '\\'", f, "(LIKE n 'A%' '\\')"},
      {"n NOT LIKE 'A%'", f, "(NOTLIKE n 'A%')"},
      {"x IN (1, 2, 3)", f, "(IN x i1 i2 i3)"},
      {"x NOT IN ('a')", f, "(NOTIN x 'a')"},
      {"x IS NULL", f, "(EQ x null)"},
      {"x IS NOT NULL", f, "(NE x null)"},
      {"[My Field] = \"Other \"\"F\"\"\"", f, "(EQ My Field Other \"F\")"},
      {"[ padded ] = 1", f, "(EQ padded i1)"},
      {"t.a = b.c", q, "(EQ t.a b.c)"},
      {"[data/bookings.dat].x = 1", q, "(EQ bookings.x i1)"},
      {"\"B\".*", poSelectColumn, "B.*"},
      {"t.a = x", TParseOptions{pmAllowTableQualifier}, "(EQ t.a x)"},
      {"? = ?", q, "(EQ null null)"},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The setup follows from the options being exactly poWhere. Rows with other options, even
    // those that allow table qualifiers, run under the filter setup. Since the rows are mixed, the
    // setup is chosen anew for each one.
    if (c.options == q) UseSql(); else UseFilter();
    EXPECT_EQ(Dump(Parse(c.text, c.options).get()), c.tree);
  }
}

TEST_F(GrammarTest, LiteralsOfEveryKind) {
  const TParseOptions f = poCursorFilter;
  // Whole numbers take the smallest type that holds them: 32 bits up to 2147483647, 64 bits up to
  // 9223372036854775807, and a double from the next number on. A # constant gives the character
  // with that code, so #65 is 'A'.
  const std::vector<TreeCase> cases = {
      {"2147483647", f, "i2147483647"},
      {"2147483648", f, "L2147483648"},
      {"9223372036854775807", f, "L9223372036854775807"},
      {"9223372036854775808", f, "f9.22337e+18"},
      {"2.5", f, "f2.5"},
      {".5", f, "f0.5"},
      {"1E+3", f, "f1000"},
      {"'It''s'", f, "'It's'"},
      {"''", f, "null:1"},
      {"#65", f, "'A'"},
      {"TRUE", f, "true"},
      {"false", f, "false"},
      {"Null", f, "null"},
  };
  for (const TreeCase& c : cases) EXPECT_EQ(Dump(Parse(c.text, c.options).get()), c.tree) << c.text;

  // String sizes count the terminator: 'abc' takes 4 bytes and '' takes 1. A # constant is the
  // exception to that sum, with 3 bytes for its single character.
  auto t = Parse("#65", f);
  EXPECT_EQ(t->DataSize(), 3);
  t = Parse("''", f);
  EXPECT_EQ(t->DataSize(), 1);
  t = Parse("'abc'", f);
  EXPECT_EQ(t->DataSize(), 4);
  EXPECT_EQ(t->TokenLiteral, "'abc'");
  t = Parse("TRUE", f);
  EXPECT_EQ(t->DataSize(), 2);
  // A comparison gets its boolean type and its size of 2 from the parser itself, whatever the
  // types of its operands.
  t = Parse("a = 1", f);
  EXPECT_EQ(t->DataType, 4);
  EXPECT_EQ(t->DataSize(), 2);
}

// A long list of constants costs what its values need: a literal holds a
// buffer of its value's size (at least the node's own 40 bytes), in the
// parsed tree and in its copies, and so do the other nodes.
TEST_F(GrammarTest, ConstantsHoldBuffersOfTheirValuesSize) {
  UseSql();
  // Five constants of different types come first, then 200 integers, which makes the 205 counted
  // at the end. The string of 100 characters needs more than 40 bytes and so covers the case of a
  // larger buffer.
  std::string list = "a IN (1, 2.5, 123456789012, TRUE, '" + std::string(100, 'x') + "'";
  for (int i = 0; i < 200; ++i) list += ", " + std::to_string(i);
  const TExpTokenPtr parsed = Parse(list + ")", poWhere);
  const TExpTokenPtr copy = CopyExpression(parsed.get());
  // The copy is walked like the original, because copying could allocate buffers by another rule
  // than parsing does.
  for (const TExpToken* tree : {parsed.get(), copy.get()}) {
    int constants = 0;
    // An explicit stack visits operands and arguments of every node. Missing operands are pushed
    // as null and dropped when popped, which saves a check at each push.
    std::vector<const TExpToken*> pending{tree};
    while (!pending.empty()) {
      const TExpToken* node = pending.back();
      pending.pop_back();
      if (node == nullptr) continue;
      if (node->TokenType == etCONST) {
        ++constants;
        EXPECT_GE(node->ValueBufferSize(), node->DataSize()) << node->TokenLiteral;
        // With the check above, this gives a range for small values and an exact size for large
        // ones. The integer 1 needs 4 bytes and may have a buffer of 4 to 40; a value larger than
        // 40 bytes must have exactly its own size.
        EXPECT_LE(node->ValueBufferSize(), std::max(node->DataSize(), 40)) << node->TokenLiteral;
      } else {
        EXPECT_EQ(node->ValueBufferSize(), TExpValueBuffer::InlineSize) << node->TokenLiteral;
      }
      pending.push_back(node->LeftExpToken());
      pending.push_back(node->RightExpToken());
      for (int32_t i = 0; i < node->ArgumentCount(); ++i) pending.push_back(node->ArgumentAt(i));
    }
    // Proves that the walk reached all constants; without it the size checks would also pass on a
    // tree that was cut short. The counter restarts for each of the two trees.
    EXPECT_EQ(constants, 205);
  }
}

TEST_F(GrammarTest, LiteralsPositionsAndTypesOfNodes) {
  UseSql();
  auto t = Parse("x\n  Not  Between 1 and 2 OR y IS  NOT NULL OR t.z <  > -w", poWhere);
  const TExpToken* between = t->LeftExpToken()->LeftExpToken();
  EXPECT_EQ(between->TokenLiteral, "Not  Between");
  EXPECT_EQ(between->Line, 2);
  EXPECT_EQ(between->Column, 3);
  const TExpToken* isNot = t->LeftExpToken()->RightExpToken();
  EXPECT_EQ(isNot->TokenLiteral, "IS  NOT NULL");
  // The word NULL already belongs to the literal of the operator, so the null constant beside it
  // has an empty one. If it had its own, the word would appear twice when the tree is written as
  // text.
  EXPECT_EQ(isNot->RightExpToken()->TokenLiteral, "");
  const TExpToken* ne = t->RightExpToken();
  EXPECT_EQ(ne->TokenLiteral, "<  >");
  EXPECT_EQ(ne->LeftExpToken()->TokenLiteral, "t.z");
  EXPECT_EQ(ne->RightExpToken()->TokenLiteral, "-w");
  EXPECT_EQ(t->TokenLiteral, "OR");
  EXPECT_EQ(t->SourceObject, &QueryContextTag);

  t = Parse("a || b", poCursorFilter);
  EXPECT_EQ(t->TokenLiteral, "|");  // the concatenation's first token
  t = Parse("UPPER(a) + 1", poCursorFilter);
  EXPECT_EQ(t->DataType, 1);  // an arithmetic node starts with its left operand's type
  EXPECT_EQ(t->LeftExpToken()->TokenLiteral, "UPPER");
  // The sign's literal is joined from the minus and its operand, and the parentheses leave no
  // trace: "-(1)" gives "-1". The node takes the integer type of the operand.
  t = Parse("-(1)", poCursorFilter);
  EXPECT_EQ(t->DataType, 6);
  EXPECT_EQ(t->TokenLiteral, "-1");
}

TEST_F(GrammarTest, BuiltInFunctions) {
  const TParseOptions f = poCursorFilter;
  const TParseOptions s = poSelectColumn;
  // The keyword and comma forms of a call must give the same tree, so later code sees just one
  // shape: LEFT(name FOR 3) equals LEFT(name, 3). Synonyms share an operator, as LCASE with LOWER
  // and CEIL with CEILING. LTRIM, RTRIM and ALLTRIM get a space as an added first argument, which
  // makes them equal to the matching TRIM form. Brackets or double quotes turn a reserved word
  // into a column, as in [Count] and "Sum".
  const std::vector<TreeCase> cases = {
      {"SUM(a) + RUNSUM(a) + AVG(a) + STDDEV(a) + MIN(a) + MAX(a)", s,
       "(ADD (ADD (ADD (ADD (ADD (SUM a) (RUNSUM a)) (AVG a)) (STDDEV a)) (MIN a)) (MAX a))"},
      {"COUNT(*)", s, "(COUNT *)"},
      {"COUNT(t.*)", s, "(COUNT t.*)"},
      {"LIST(a, ';')", s, "(LIST a ';')"},
      {"LIST(a)", s, "(LIST a)"},
      {"LOWER(a) || LCASE(b) || UPPER(c) || UCASE(d)", f, "(ADD (ADD (ADD (LOWER a) (LOWER b)) (UPPER c)) (UPPER d))"},
      {"sum(a) + Count(*) + cUrReNt_DaTe", s, "(ADD (ADD (SUM a) (COUNT *)) (CURDATE))"},
      // Names that only start like an aggregate or a constant are columns.
      {"Sums + Counter + Truex + Nulls", s, "(ADD (ADD (ADD Sums Counter) Truex) Nulls)"},
      // As do names sharing a word's length and first and last letters.
      {"Sun + mix + Pos_ + Tran", s, "(ADD (ADD (ADD Sun mix) Pos_) Tran)"},
      {"LEFT(name, 3)", f, "(LEFT name i3)"},
      {"LEFT(name FOR 3)", f, "(LEFT name i3)"},
      {"RIGHT(n FOR 2) || REPEAT(n, 2) || CONCAT(a WITH b)", f,
       "(ADD (ADD (RIGHT n i2) (REPEAT n i2)) (CONCAT a b))"},
      {"LENGTH(a || b)", f, "(LENGTH (ADD a b))"},
      {"SUBSTRING(s FROM 2)", f, "(SUBSTRING s i2)"},
      {"SUBSTRING(s FROM 2 FOR 3)", f, "(SUBSTRING s i2 i3)"},
      {"SUBSTRING(s, 2, 3)", f, "(SUBSTRING s i2 i3)"},
      {"REPLACE('a' WITH 'b' IN s)", f, "(REPLACE 'a' 'b' s)"},
      {"POS('a' IN s) + POSITION('a', s) + OCCURS('a' IN s)", f, "(ADD (ADD (POS 'a' s) (POS 'a' s)) (OCCURS 'a' s))"},
      {"TRIM(LEADING '-' FROM s)", f, "(TRIMLEADING '-' s)"},
      {"TRIM(trailing 'x', s) || TRIM(BOTH ' ' FROM s)", f, "(ADD (TRIMTRAILING 'x' s) (TRIMBOTH ' ' s))"},
      {"LTRIM(s) || RTRIM(s) || ALLTRIM(s)", f, "(ADD (ADD (TRIMLEADING ' ' s) (TRIMTRAILING ' ' s)) (TRIMBOTH ' ' s))"},
      {"YEARSFROMMSECS(m) + DAYSFROMMSECS(m) + HOURSFROMMSECS(m) + MINSFROMMSECS(m) + SECSFROMMSECS(m) + "
       "MSECSFROMMSECS(m)",
       f, "(ADD (ADD (ADD (ADD (ADD (MSECSYEARS m) (MSECSDAYS m)) (MSECSHOURS m)) (MSECSMINS m)) (MSECSSECS m)) "
          "(MSECSMSECS m))"},
      {"ABS(x) + ROUND(x) + ROUND(x TO 2) + TRUNCATE(x, 1) + TRUNC(x)", f,
       "(ADD (ADD (ADD (ADD (ABS x) (ROUND x)) (ROUND x i2)) (TRUNCATE x i1)) (TRUNCATE x))"},
      {"MOD(a, 3) + ATAN2(y, x)", f, "(ADD (MOD a i3) (ATAN2 y x))"},
      {"ACOS(x)+ASIN(x)+ATAN(x)+COS(x)+COT(x)+DEGREES(x)+EXP(x)+LOG(x)+LOG10(x)+RADIANS(x)+SIN(x)+SQRT(x)+TAN(x)", f,
       "(ADD (ADD (ADD (ADD (ADD (ADD (ADD (ADD (ADD (ADD (ADD (ADD (ACOS x) (ASIN x)) (ATAN x)) (COS x)) (COT x)) "
       "(DEGREES x)) (EXP x)) (LOG x)) (LOG10 x)) (RADIANS x)) (SIN x)) (SQRT x)) (TAN x))"},
      {"CEILING(x) + CEIL(x) + FLOOR(x) + SIGN(x)", f, "(ADD (ADD (ADD (CEILING x) (CEILING x)) (FLOOR x)) (SIGN x))"},
      {"PI + PI()", f, "(ADD (PI) (PI))"},
      {"POWER(2 TO 3) + POWER(2, 3)", f, "(ADD (POWER i2 i3) (POWER i2 i3))"},
      {"RAND + RAND() + RAND(10) + RAND(RANGE 10)", f, "(ADD (ADD (ADD (RAND) (RAND)) (RAND i10)) (RAND i10))"},
      {"IF(a = 1 THEN 'x' ELSE 'y')", f, "(IF (EQ a i1) 'x' 'y')"},
      {"IF(a IN (1), 'x', 'y')", poInsertValue, "(IF (IN a i1) 'x' 'y')"},
      {"IFNULL(a THEN 0 ELSE a)", f, "(IFNULL a i0 a)"},
      {"NULLIF(a, 0)", f, "(NULLIF a i0)"},
      {"COALESCE(a, b, 0)", f, "(COALESCE a b i0)"},
      {"TEXTSEARCH('word' IN body) AND TEXTOCCURS('w', body) > 1", f,
       "(AND (TEXTSEARCH 'word' body) (GT (TEXTOCCURS 'w' body) i1))"},
      {"LASTAUTOINC(Bookings) + IDENT_CURRENT('Bookings')", f, "(ADD (LASTAUTOINC Bookings) (IDENTCURRENT 'Bookings'))"},
      {"CURRENT_DATE + CURRENT_DATE() + CURRENT_TIME + CURRENT_TIMESTAMP() + CURRENT_GUID", f,
       "(ADD (ADD (ADD (ADD (CURDATE) (CURDATE)) (CURTIME)) (CURTIMESTAMP)) (CURGUID))"},
      {"[Count] + \"Sum\" + [TRUE] + [NULL]", f, "(ADD (ADD (ADD Count Sum) TRUE) NULL)"},
      // Names match in any case, and only whole: a longer or shorter name,
      // however long, is a column.
      {"lower(a) || Upper(b) || cOnCaT(a, b) || ident_Current('T')", f,
       "(ADD (ADD (ADD (LOWER a) (UPPER b)) (CONCAT a b)) (IDENTCURRENT 'T'))"},
      {"LOWERX + PIE + LOG1 + POS_ + TRUNCATED + ABS_ + COS2", f,
       "(ADD (ADD (ADD (ADD (ADD (ADD LOWERX PIE) LOG1) POS_) TRUNCATED) ABS_) COS2)"},
      {"current_timestamp_of_the_booking_in_the_planner + 1", f,
       "(ADD current_timestamp_of_the_booking_in_the_planner i1)"},
  };
  for (const TreeCase& c : cases) EXPECT_EQ(Dump(Parse(c.text, c.options).get()), c.tree) << c.text;

  // The type and size the parser fills in by itself. Zeros mean that it leaves the item open:
  // LOWER(a) has the string type but no size yet, and ABS(a) has neither.
  struct Preset {
    const char* text;
    int type;
    int size;
  };
  for (const Preset& p : std::vector<Preset>{{"LOWER(a)", 1, 0},     {"LENGTH(a)", 6, 4},   {"SIN(a)", 7, 8},
                                             {"FLOOR(a)", 18, 8},    {"PI", 7, 8},          {"TEXTSEARCH('a' IN b)", 4, 2},
                                             {"TEXTOCCURS('a', b)", 6, 4}, {"CURRENT_DATE", 2, 4},
                                             {"CURRENT_TIMESTAMP", 11, 8},  {"CURRENT_GUID", 1, 39},
                                             {"EXTRACT(DAY FROM d)", 6, 4}, {"ABS(a)", 0, 0}}) {
    auto t = Parse(p.text, f);
    EXPECT_EQ(t->DataType, p.type) << p.text;
    EXPECT_EQ(t->DataSize(), p.size) << p.text;
    EXPECT_EQ(t->TokenType, etFUNC) << p.text;
  }
  // The space that LTRIM adds is a complete string constant: one character and its terminator make
  // 2 bytes.
  EXPECT_EQ(Parse("ltrim(s)", f)->ArgumentAt(0)->DataSize(), 2);
  // The literal keeps the case of the source, although the function name is matched in any case.
  EXPECT_EQ(Parse("Left(s, 1)", f)->TokenLiteral, "Left");
}

TEST_F(GrammarTest, CaseCastAndExtract) {
  const TParseOptions f = poCursorFilter;
  // A CASE node has two arguments, a list of conditions and a list of results, paired by index.
  // The results have one entry more, the ELSE value, which is null when ELSE is absent. A selector
  // is rewritten into one comparison per option: "CASE x WHEN 1 ... WHEN 2 ..." gives the
  // conditions (EQ x i1) and (EQ x i2), and three results.
  const std::vector<TreeCase> cases = {
      {"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", f,
       "(CASE (CASEOPTION (EQ x i1) (EQ x i2)) (CASERESULT 'a' 'b' null))"},
      {"CASE WHEN a > 1 THEN 1 ELSE 2 END", f, "(CASE (CASEOPTION (GT a i1)) (CASERESULT i1 i2))"},
      {"CASE a + 1 WHEN 2 THEN 3 ELSE 4 END * 2", f,
       "(MUL (CASE (CASEOPTION (EQ (ADD a i1) i2)) (CASERESULT i3 i4)) i2)"},
      {"CAST(a AS INTEGER)", f, "(CAST:6/0 a)"},
      {"CAST(a, INT IDENTITY)", f, "(CAST:6/29 a)"},
      {"CAST(a AS VARCHAR(20))", f, "(CAST:1/0 a i20)"},
      {"CAST(a AS CHAR(2))", f, "(CAST:1/31 a i2)"},
      {"CAST(a AS DECIMAL(10, 2))", f, "(CAST:8/0 a i10 i2)"},
      {"CAST(a AS NUMERIC)", f, "(CAST:8/0 a)"},
      {"CAST(a AS FLOAT(8,2))", f, "(CAST:7/0 a i8 i2)"},
      {"CAST(a AS MONEY)", f, "(CAST:7/21 a)"},
      {"CAST(a AS memo)", f, "(CAST:3/22 a)"},
      {"CAST(a = 1 AS BOOLEAN)", f, "(CAST:4/0 (EQ a i1))"},
      {"EXTRACT(YEAR FROM d) + EXTRACT(MONTH, d) + EXTRACT(WEEK FROM d) + EXTRACT(DAY FROM d)", f,
       "(ADD (ADD (ADD (EXTRACTYEAR d) (EXTRACTMONTH d)) (EXTRACTWEEK d)) (EXTRACTDAY d))"},
      {"EXTRACT(DAYOFWEEK FROM d) + EXTRACT(DAYOFYEAR FROM d) + EXTRACT(HOUR FROM d) + EXTRACT(MINUTE FROM d)", f,
       "(ADD (ADD (ADD (EXTRACTDAYOFWEEK d) (EXTRACTDAYOFYEAR d)) (EXTRACTHOUR d)) (EXTRACTMINUTE d))"},
      {"EXTRACT(SECOND FROM d) + EXTRACT(MSECOND FROM d)", f, "(ADD (EXTRACTSECOND d) (EXTRACTMSECOND d))"},
  };
  for (const TreeCase& c : cases) EXPECT_EQ(Dump(Parse(c.text, c.options).get()), c.tree) << c.text;

  // Every data type keyword.
  struct TypeCase {
    // The name is pasted into a CAST as it stands, so it carries a length where the case needs
    // one; VARCHAR without a length, for example, is a parse error.
    const char* name;
    int type;
    int subType;
  };
  for (const TypeCase& c : std::vector<TypeCase>{
           {"SMALLINT", 5, 0}, {"WORD", 12, 0}, {"INTEGER", 6, 0}, {"LARGEINT", 18, 0}, {"AUTOINC", 6, 29},
           {"GUID", 1, 50}, {"WIDECHAR(5)", 1, 32}, {"CHARACTER(1)", 1, 31}, {"BYTES(4)", 9, 0},
           {"BINARY(4)", 9, 0}, {"VARBYTES(4)", 15, 0}, {"VARBINARY(4)", 15, 0}, {"DATE", 2, 0}, {"TIME", 10, 0},
           {"TIMESTAMP", 11, 0}, {"BOOL", 4, 0}, {"BIT", 4, 0}, {"BLOB", 3, 0}, {"LONGVARBINARY", 3, 0},
           {"LONGVARCHAR", 3, 22}, {"GRAPHIC", 3, 26}}) {
    auto t = Parse(AnsiString("CAST(a AS ") + c.name + ")", f);
    EXPECT_EQ(t->DataType, c.type) << c.name;
    EXPECT_EQ(t->SubType, c.subType) << c.name;
  }

  // The selector is copied into every option, never shared.
  auto t = Parse("CASE x WHEN 1 THEN 2 WHEN 3 THEN 4 END", f);
  const TExpToken* options = t->ArgumentAt(0);
  // Compares addresses, because Dump prints a shared node and a copy in the same way.
  EXPECT_NE(options->ArgumentAt(0)->LeftExpToken(), options->ArgumentAt(1)->LeftExpToken());
  // Index 2 follows the results of the two options and is the default added for the absent ELSE.
  // Its literal is "NULL", unlike the empty literal of the constant behind IS NOT NULL.
  EXPECT_EQ(t->ArgumentAt(1)->ArgumentAt(2)->TokenLiteral, "NULL");

  // A data type by itself, as the SQL parser reads column definitions.
  auto field = std::make_unique<TExpToken>();
  P.SetExpression("NUMERIC(8, 3) NOT NULL");
  P.NextToken();
  EXPECT_TRUE(P.ParseDataTypeExpression(field.get(), poInsertValue, false));
  // Precision and scale take slots 1 and 2, as they do in a CAST, where slot 0 holds the value
  // being converted.
  EXPECT_EQ(Dump(field->ArgumentAt(1)), "i8");
  EXPECT_EQ(Dump(field->ArgumentAt(2)), "i3");
  // Parsing stops right after the closing parenthesis, so the constraint that follows a column's
  // type is still the current token for the caller.
  EXPECT_TRUE(P.CheckTokenSymbol("NOT"));
  P.SetExpression("PRIMARY KEY");
  P.NextToken();
  // With true as the last argument, a word that is no data type gives false and stays the current
  // token, so the caller can try it as something else. CAST, in contrast, raises an error for an
  // unknown type name.
  EXPECT_FALSE(P.ParseDataTypeExpression(field.get(), poInsertValue, true));
  EXPECT_TRUE(P.CheckTokenSymbol("PRIMARY"));
}

TEST_F(GrammarTest, ParseErrorsWithPositions) {
  const TParseOptions f = poCursorFilter;
  struct ErrorCase {
    const char* text;
    TParseOptions options;
    const char* error;
  };
  // A position is the start of the offending token, or one column past the text when something is
  // missing at its end: "x =" has three characters and reports column 4. At the end of the text
  // the message reads "Missing ..."; elsewhere it reads "Expected ... but instead found ...". The
  // two spaces in "found  in" are part of the message and have to stay in the expected strings.
  const std::vector<ErrorCase> cases = {
      {"?", f, "Invalid expression ? found  in filter expression @1:1"},
      {"x = :p", f, "Expected expression but instead found : in filter expression @1:5"},
      {"x =", f, "Missing expression in filter expression @1:4"},
      {"", f, "Missing expression in filter expression @1:1"},
      {"SUM(x) > 1", f, "Invalid expression SUM found  in filter expression @1:1"},
      {"* + 1", poSelectColumn, "Invalid expression * + found  in filter expression @1:1"},
      {"a = *", poSelectColumn, "Invalid expression * found  in filter expression @1:5"},
      {"Count + 1", poSelectColumn, "Expected ( but instead found + in filter expression @1:7"},
      {"Upper", f, "Missing ( in filter expression @1:6"},
      {"x IN (SELECT a FROM t)", f, "Invalid expression SELECT found  in filter expression @1:7"},
      {"x IN 1", f, "Expected ( but instead found 1 in filter expression @1:6"},
      {"x IN (1, 2", f, "Missing ) in filter expression @1:11"},
      {"x BETWEEN 1 OR 2", f, "Expected AND but instead found OR in filter expression @1:13"},
      {"x IS 1", f, "Expected NULL or NOT but instead found 1 in filter expression @1:6"},
      {"x IS NOT 1", f, "Expected NULL but instead found 1 in filter expression @1:10"},
      {"x NOT = 1", f, "Expected expression but instead found = in filter expression @1:7"},
      {"x LIKE 'a'", TParseOptions{}, "Invalid expression LIKE found  in filter expression @1:3"},
      {"x NOT\n  LIKE 'a'", TParseOptions{}, "Invalid expression NOT\n  LIKE found  in filter expression @1:3"},
      {"x IS NOT NULL", TParseOptions{}, "Invalid expression IS NOT NULL found  in filter expression @1:3"},
      {"t.a = 1", f, "Invalid expression . found  in filter expression @1:2"},
      {"t.(1) = 1", poWhere, "Expected identifier but instead found ( in filter expression @1:3"},
      {"t.* = 1", poWhere, "Invalid expression * found  in filter expression @1:3"},
      {"#", f, "Expected character constant but instead found # in filter expression @1:1"},
      {"#256", f, "Expected character constant but instead found #256 in filter expression @1:1"},
      {"1.2.3", f, "Expected numeric expression but instead found 1.2.3 in filter expression @1:1"},
      {"1e999", f, "Expected numeric expression but instead found 1e999 in filter expression @1:1"},
      {"1e", f, "Expected numeric expression but instead found 1e in filter expression @1:1"},
      {"a | b", f, "Expected | but instead found b in filter expression @1:5"},
      {"(a = 1", f, "Missing ) in filter expression @1:7"},
      {"LEFT(a 2)", f, "Expected FOR or , but instead found 2 in filter expression @1:8"},
      {"CONCAT(a b)", f, "Expected WITH or , but instead found b in filter expression @1:10"},
      {"SUBSTRING(a 2)", f, "Expected FROM or , but instead found 2 in filter expression @1:13"},
      {"REPLACE(a, b c)", f, "Expected IN or , but instead found c in filter expression @1:14"},
      {"POWER(a 2)", f, "Expected TO or , but instead found 2 in filter expression @1:9"},
      {"CAST(a INTEGER)", f, "Expected AS or , but instead found INTEGER in filter expression @1:8"},
      {"CAST(a AS TEXT)", f, "Expected SQL data type but instead found TEXT in filter expression @1:11"},
      {"CAST(a AS VARCHAR)", f, "Expected ( but instead found ) in filter expression @1:18"},
      {"CAST(a AS DECIMAL(4))", f, "Expected , but instead found ) in filter expression @1:20"},
      {"IF(a THEN b c)", f, "Expected ELSE or , but instead found c in filter expression @1:13"},
      {"IFNULL(a b)", f, "Expected THEN or , but instead found b in filter expression @1:10"},
      {"NULLIF(a b)", f, "Expected , but instead found b in filter expression @1:10"},
      {"MOD(a b)", f, "Expected , but instead found b in filter expression @1:7"},
      {"TRIM(a FROM b)", f, "Expected LEADING, TRAILING, or BOTH but instead found a in filter expression @1:6"},
      {"EXTRACT(CENTURY FROM d)", f,
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead found "
       "CENTURY in filter expression @1:9"},
      {"CASE x 1", f, "Expected WHEN but instead found 1 in filter expression @1:8"},
      {"CASE WHEN a 1", f, "Expected THEN but instead found 1 in filter expression @1:13"},
      {"CASE WHEN a THEN 1", f, "Missing END in filter expression @1:19"},
      {"--only a comment\n", f, "Missing expression in filter expression @2:1"},
      {"LOWER(a, b)", f, "Expected ) but instead found , in filter expression @1:8"},
  };
  // All rows run on the same parser, one failure after another, so this also checks that a failed
  // parse does not disturb the next one.
  for (const ErrorCase& c : cases) EXPECT_EQ(ParseError(c.text, c.options), c.error) << c.text;

  UseSql();
  EXPECT_EQ(ParseError("a = ?", poHaving), "Invalid expression ? found  in SQL statement @1:5");
  // FAIL starts at column 23 of the whole text. The position of an error inside a sub-select
  // therefore counts from the start of the outer expression, not from the SELECT.
  EXPECT_EQ(ParseError("x IN (SELECT a FROM t FAIL", poWhere),
            "Expected FROM but instead found FAIL in SQL statement @1:23");
  EXPECT_EQ(P.ObjectContext(), &QueryContextTag);  // restored after the failed sub-select
}

// What each context accepts: Y parses, N is refused. Columns: cursor filter,
// select column, column alias (a primary), WHERE, JOIN ON, HAVING, INSERT
// value, UPDATE value.
TEST_F(GrammarTest, ContextsAcceptWhatTheirModifiersAllow) {
  // The order of this array gives the letters in the table below their meaning: letter i belongs
  // to contexts[i]. Moving or adding a context means editing every string of the table.
  const TParseOptions contexts[] = {poCursorFilter, poSelectColumn, poColumnAlias, poWhere,
                                    poJoinOn,       poHaving,       poInsertValue, poUpdateValue};
  // Pins the exact members of three option sets, so that a modifier added to one of them by
  // accident fails here even if no row of the table would notice it.
  EXPECT_EQ(poCursorFilter, TParseOptions{pmAllowExtPredicates});
  EXPECT_EQ(poSelectColumn, (TParseOptions{pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates,
                                           pmAllowTableQualifier}));
  EXPECT_EQ(poWhere, (TParseOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowSubSelects,
                                    pmAllowTableQualifier}));
  struct ContextCase {
    const char* text;
    const char* accepted;
  };
  // "t.x" has the letters NYYYYYNY: a cursor filter and an INSERT value refuse a table qualifier.
  // The third letter can be Y for a text the context does not support as a whole, because a column
  // alias reads one primary: from "x IN (SELECT 1) AND y = 1" it takes x and stops.
  const std::vector<ContextCase> cases = {
      {"COUNT(*)", "NYNNNYNN"},  {"SUM(a)", "NYNNNYNN"}, {"*", "NYNNNNNN"},
      {"t.x", "NYYYYYNY"},       {"?", "NNNYYNYY"},      {"x IN (SELECT 1) AND y = 1", "NNYYNNNN"},
      {"x IS NULL", "YYYYYYYY"},
  };
  // The SQL setup is used for all contexts, the cursor filter included, so any difference between
  // the columns comes from the options alone.
  UseSql();
  for (const ContextCase& c : cases) {
    for (size_t i = 0; i < std::size(contexts); ++i) {
      bool parsed = true;
      try {
        Parse(c.text, contexts[i], contexts[i] == poColumnAlias ? 8 : 1);
      } catch (const EKELVOREngineError& e) {
        parsed = false;
        // The 19 characters are "Invalid expression " with its last space. This makes sure the
        // text was refused for its context and not for some other error, such as a missing
        // parenthesis.
        EXPECT_EQ(e.ErrorMessage().substr(0, 19), "Invalid expression ") << c.text << " in context " << i;
      }
      EXPECT_EQ(parsed, c.accepted[i] == 'Y') << c.text << " in context " << i;
    }
  }
}

TEST_F(GrammarTest, CursorFilterRefusesTextAfterTheExpression) {
  UseFilter();
  // ParseFilterExpression takes the text directly, with no SetExpression or NextToken before it,
  // and requires that nothing but blanks and comments follow the expression.
  EXPECT_EQ(Dump(P.ParseFilterExpression("a = 1 -- trailing comment").get()), "(EQ a i1)");
  try {
    P.ParseFilterExpression("a = 1\n  b = 2");
    FAIL();
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Expected end of text but instead found b in filter expression");
    // The position is that of the first token left over: the b on the second line, after two
    // spaces.
    EXPECT_EQ(e.ErrorLine(), 2);
    EXPECT_EQ(e.ErrorColumn(), 3);
  }
  // A closing parenthesis without an opening one counts as text after the expression too.
  EXPECT_THROW(P.ParseFilterExpression("a = 1)"), EKELVOREngineError);
  // The grammar itself stops at the longest parse and leaves the rest to its caller.
  P.SetExpression("a = 1 b");
  P.NextToken();
  EXPECT_EQ(Dump(P.ParseExpression1(poCursorFilter).get()), "(EQ a i1)");
  EXPECT_TRUE(P.CheckTokenSymbol("b"));
}

TEST_F(GrammarTest, ParametersAndSubSelectsGoThroughTheStatement) {
  UseSql();
  auto t = Parse("a = ? AND b IN (SELECT x FROM t WHERE (y = 1)) AND c NOT IN (select 1) AND d = ?", poWhere);
  // An assertion rather than an expectation, because the next lines index the vector. They also
  // need the tree to be alive, as the recorded pointers lead into it.
  ASSERT_EQ(Statement.Parameters.size(), 2u);
  // The ANDs group to the left, so the first condition is three left steps below the root.
  // Comparing addresses shows that parameters are reported in source order and that the reported
  // nodes are those of the finished tree, not copies.
  EXPECT_EQ(Statement.Parameters[0], t->LeftExpToken()->LeftExpToken()->LeftExpToken()->RightExpToken());
  EXPECT_EQ(Statement.Parameters[1], t->RightExpToken()->RightExpToken());
  // A parameter has no value yet and prints as "null", just like a NULL literal; only the address
  // checks above tell them apart. The text of a sub-select keeps its own case and inner
  // parentheses.
  EXPECT_EQ(Dump(t.get()),
            "(AND (AND (AND (EQ a null) (SUBIN b {SELECT x FROM t WHERE (y = 1)})) (NOTSUBIN c {select 1})) "
            "(EQ d null))");
  ASSERT_EQ(Statement.Queries.size(), 2u);
  for (const auto& q : Statement.Queries) {
    EXPECT_EQ(q->Calling, &QueryContextTag);
    // While a sub-select is read, the parser's object context must be that sub-query, so that
    // whatever is parsed inside belongs to it and not to the outer query.
    EXPECT_EQ(q->ContextWhileParsing, q.get());
  }
  // Argument 0 of the IN node is the tested column b, and argument 1 is the sub-select.
  const TExpToken* sub = t->LeftExpToken()->LeftExpToken()->RightExpToken()->ArgumentAt(1);
  EXPECT_EQ(sub->SourceObject, Statement.Queries[0].get());
  EXPECT_EQ(P.ObjectContext(), &QueryContextTag);
  EXPECT_EQ(t->SourceObject, &QueryContextTag);
}

TEST_F(GrammarTest, CustomFunctionsComeAfterBuiltInsAndConstants) {
  P.SetCustomFunctions(&Catalog);
  // Upper is in the catalog and is also a built-in; the built-in operator must come out. Today()
  // shows that a custom function without arguments gives a node with none.
  auto t = Parse("Distance(a, b + 1) > Upper(x) + Today()", poCursorFilter);
  EXPECT_EQ(Dump(t.get()), "(GT (CUSTOMFUNC a (ADD b i1)) (ADD (UPPER x) (CUSTOMFUNC)))");
  // The type is the first number of the catalog's signature. The size of 8 is not part of the
  // signature {7, 0, 2} and has to be set by the parser.
  EXPECT_EQ(t->LeftExpToken()->DataType, 7);
  EXPECT_EQ(t->LeftExpToken()->DataSize(), 8);
  EXPECT_EQ(t->LeftExpToken()->TokenLiteral, "Distance");
  EXPECT_EQ(ParseError("Distance(a)", poCursorFilter), "Expected , but instead found ) in filter expression @1:11");
  EXPECT_EQ(ParseError("Distance(a, b, c)", poCursorFilter),
            "Expected ) but instead found , in filter expression @1:14");
}

TEST_F(GrammarTest, NestingIsBounded) {
  // Parentheses leave no nodes behind, so 200 of them around a 1 still give a single constant.
  AnsiString deep(200, '(');
  deep += "1" + AnsiString(200, ')');
  EXPECT_EQ(Dump(Parse(deep, poCursorFilter).get()), "i1");
  AnsiString tooDeep(100000, '(');
  // Column 257 means that 256 parentheses were opened and the next one was refused. With 100000 of
  // them, a recursive descent without a limit would run out of stack long before it noticed that
  // none is closed.
  EXPECT_EQ(ParseError(tooDeep, poCursorFilter), "Invalid expression ( found  in filter expression @1:257");
  // Long operator chains build deep trees: bounded too.
  AnsiString chain = "a = 0";
  for (int i = 1; i < 1000; ++i) chain += " OR a = " + std::to_string(i);
  // Chains of this length have to keep working: 1000 conditions joined by OR are accepted, while
  // the 100000 additions below are refused. A change to the limit has to stay between these two.
  EXPECT_NE(Parse(chain, poCursorFilter), nullptr);
  chain = "a";
  for (int i = 0; i < 100000; ++i) chain += " + a";
  // Only the first 32 characters are compared, up to the "f" of "filter", which leaves the column
  // at which the chain is refused open.
  EXPECT_EQ(ParseError(chain, poCursorFilter).substr(0, 32), "Invalid expression a found  in f");
  AnsiString signs;
  // Each round nests through NOT, a sign and a parenthesis, so the limit has to hold for recursion
  // that passes through several grammar levels, not just one.
  for (int i = 0; i < 100000; ++i) signs += "NOT -(";
  EXPECT_NE(ParseError(signs, poCursorFilter), "no error");
}

// Parse -> text -> parse over every operator, built-in function and literal
// kind; pack -> unpack over the same parsed trees. The text form adds no
// parentheses, writes TRIM, CAST, EXTRACT and CASE as plain calls and an
// escape character after the pattern without its keyword, so those are listed
// with the text they give instead (the second table).
TEST_F(GrammarTest, TextRoundTripGivesAnEqualTree) {
  const char* const texts[] = {
      // Operators.
      "a = 1", "a <> 1", "a < 1", "a <= 1", "a > 1", "a >= 1", "a + b * 2 > 3", "a - b / 2 = c", "a MOD 3 = 1",
      "-a < 0", "+a > 0", "NOT a = 1", "a = 1 AND b = 2 OR c = 3", "x IN (1, 2)",
      "x NOT IN ('a', 'b')", "n LIKE 'a%'", "n NOT LIKE 'a%'", "x BETWEEN 1 AND 5",
      "x NOT BETWEEN 1 AND 5", "x IS NULL", "x IS NOT NULL", "[My Field] = 'v'",
      // Literals of every kind.
      "a = 2147483647", "a = 2147483648", "a = 9223372036854775807", "a = 2.5", "a = 0.001", "a = 1E300",
      "a = 'It''s'", "a = ''", "a = TRUE", "a = FALSE", "a = NULL", "a = -2147483648",
      // Functions.
      "UPPER(a) >= LOWER(b)", "LEFT(name, 3) = 'ab'", "RIGHT(n, 2) = REPEAT(n, 2)", "CONCAT(a, b) = 'x'",
      "SUBSTRING(s, 2, 3) <> 'x'", "SUBSTRING(s, 2) = 'x'", "REPLACE('a', 'b', s) = 'x'",
      "POS('a', s) + OCCURS('a', s) > 0", "YEARSFROMMSECS(m) + DAYSFROMMSECS(m) + HOURSFROMMSECS(m) > 0",
      "MINSFROMMSECS(m) + SECSFROMMSECS(m) + MSECSFROMMSECS(m) > 0", "ABS(x) + ROUND(x) + ROUND(x, 2) > 0",
      "TRUNCATE(x, 1) + TRUNCATE(x) > 0", "MOD(a, 3) + ATAN2(y, x) > 0",
      "ACOS(x) + ASIN(x) + ATAN(x) + COS(x) + COT(x) + DEGREES(x) + EXP(x) > 0",
      "LOG(x) + LOG10(x) + RADIANS(x) + SIN(x) + SQRT(x) + TAN(x) > 0",
      "CEILING(x) + FLOOR(x) + SIGN(x) + POWER(2, 3) > 0", "PI() > x", "RAND() + RAND(10) > 0",
      "IF(a = 1, 'x', 'y') = 'x'", "IFNULL(a, 0, a) = 1", "NULLIF(a, 0) = 1", "COALESCE(a, b, 0) = 1",
      "TEXTSEARCH('word', body)", "TEXTOCCURS('w', body) > 1", "LASTAUTOINC(Bookings) > 0",
      "IDENT_CURRENT('Bookings') > 0", "CURRENT_DATE() > d", "CURRENT_TIME() > t", "CURRENT_TIMESTAMP() > s",
      "CURRENT_GUID() <> g"};
  // Checks one text in two ways against its first tree: written out and parsed again with the same
  // options, and packed and unpacked. A fatal assertion or a return leaves just this lambda, so
  // the remaining texts still run.
  auto expectRoundTrips = [this](const char* Text, TParseOptions Options) {
    SCOPED_TRACE(Text);
    auto first = Parse(Text, Options);
    ASSERT_NE(first, nullptr);
    const AnsiString rendered = ExpressionToText(first.get());
    TExpTokenPtr second;
    // Text that the parser refuses is reported together with the rendered form, which is what one
    // needs to see; an escaping exception would end the whole test at the first such text.
    try {
      second = Parse(rendered, Options);
    } catch (const EKELVOREngineError& e) {
      ADD_FAILURE() << rendered << ": " << e.what();
      return;
    }
    EXPECT_TRUE(ExpressionsEqual(first.get(), second.get())) << rendered << "\n" << Dump(first.get()) << "\n"
                                                              << Dump(second.get());
    TExpTokenPtr unpacked;
    const std::vector<uint8_t> packed = PackExpression(first.get());
    // The unpacker returns how many bytes it read. Comparing that with the full size shows that no
    // packed bytes were left over.
    EXPECT_EQ(UnpackExpression(packed.data(), packed.size(), unpacked), static_cast<int32_t>(packed.size()));
    EXPECT_TRUE(ExpressionsEqual(first.get(), unpacked.get()));
  };
  for (const char* text : texts) expectRoundTrips(text, poCursorFilter);
  // Aggregates live in select columns.
  for (const char* text : {"SUM(a) + RUNSUM(a) + AVG(a) + STDDEV(a) + MIN(a) + MAX(a)", "COUNT(*)", "LIST(a, ';')"})
    expectRoundTrips(text, poSelectColumn);

  // Forms written as plain calls or without parentheses: their text is pinned.
  const struct {
    const char* text;
    // These strings are compared but not parsed again, because some would give another tree or
    // none: "a + b * c = 1" multiplies before it adds, unlike the source it came from.
    const char* rendered;
  } plain[] = {
      {"(a + b) * c = 1", "a + b * c = 1"},
      {"TRIM(LEADING '-' FROM s) = 'x'", "TRIM(LEADING '-',s) = 'x'"},
      {"CAST(a AS INTEGER) = 1", "CAST(a,INTEGER) = 1"},
      {"EXTRACT(YEAR FROM d) = 2007", "EXTRACT(YEAR,d) = 2007"},
      {"n LIKE 'a!%%' ESCAPE '!'", "n LIKE 'a!%%' '!'"},
      {"a || 'x' = b", "a | 'x' = b"},  // the concatenation's literal is its first token
      {"LENGTH(a || b) > 1", "LENGTH(a | b) > 1"},
      {"CASE WHEN a > 1 THEN 1 ELSE 2 END = 1", "CASE(CASE(a > 1),CASE(1,2)) = 1"},
  };
  for (const auto& c : plain) EXPECT_EQ(ExpressionToText(Parse(c.text, poCursorFilter).get()), c.rendered) << c.text;
}

// Random token soup: every outcome is a tree or an engine error.
TEST_F(GrammarTest, RandomTokenSoupNeverCrashes) {
  // Besides whole tokens the list holds broken ones: a string and a bracketed name that never
  // close, a comment opener that may lack its end, and a line comment that runs until a "\n"
  // happens to follow.
  const char* const vocabulary[] = {
      "a", "[b c]", "\"d\"", "'s'", "''", "#65", "#", "1", "2147483648", "2.5", ".5", "1e5", "(", ")", ",", "*",
      "+", "-", "/", "|", "=", "<", ">", "?", ".", ":", "AND", "OR", "NOT", "IS", "NULL", "IN", "LIKE", "ESCAPE",
      "BETWEEN", "SELECT", "FROM", "CASE", "WHEN", "THEN", "ELSE", "END", "CAST", "AS", "INTEGER", "VARCHAR",
      "DECIMAL", "EXTRACT", "YEAR", "TRIM", "LEADING", "SUBSTRING", "FOR", "COUNT", "SUM", "LIST", "IF", "COALESCE",
      "NULLIF", "RAND", "RANGE", "PI", "MOD", "TRUE", "LEFT", "CURRENT_DATE", "Distance", "t.x", "/*", "*/", "--",
      "\n", "'open", "[open"};
  const TParseOptions contexts[] = {poCursorFilter, poSelectColumn, poColumnAlias, poWhere,
                                    poJoinOn,       poHaving,       poInsertValue, poUpdateValue};
  // The fixed seed gives the same sequence of texts on every run, so a failure can be repeated.
  std::mt19937 random(20261212);
  P.SetCustomFunctions(&Catalog);
  int parsed = 0;
  for (int round = 0; round < 4000; ++round) {
    AnsiString text;
    const int count = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) {
      text += vocabulary[random() % std::size(vocabulary)];
      text += ' ';
    }
    const TParseOptions options = contexts[random() % std::size(contexts)];
    // Contexts that accept parameters need the statement behind them, so they get the SQL setup
    // and the others the filter setup. Both calls set all four items, which lets the mode change
    // freely from round to round.
    if (options.Contains(pmAllowParameters)) UseSql(); else UseFilter();
    try {
      P.SetExpression(text);
      P.NextToken();
      // The tree is freed at the end of each round, while Statement.Parameters still holds
      // pointers to its parameter nodes. Nothing in this test may follow them.
      TExpTokenPtr tree = (options == poColumnAlias) ? P.ParseExpression8(options) : P.ParseExpression1(options);
      ASSERT_NE(tree, nullptr) << text;
      ++parsed;
    } catch (const EKELVOREngineError& e) {
      // The expected code depends on the setup chosen for the round, so it is read from the
      // parser. The text is printed on failure because it exists nowhere else.
      ASSERT_EQ(e.ErrorCode(), P.ErrorCode()) << text;
    }
  }
  // Guards against a run in which every text is refused; the loop would then pass without having
  // taken a successful parse even once.
  EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace exprgrammar_test
}  // namespace kelvor
