// Built-in functions evaluated from text over a one-record table: a table of
// calls with their results at the edges (empty text, NULL, negative and huge
// counts, numbers beyond 32 bits), the floating-point errors, the cursor-backed
// functions through a fake cursor, and the current values.
#include "expressions/builtinfunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "expressions/floaterror.h"
#include "faketable.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "foundation/text/decimalmath.h"
#include "treebuilders.h"

namespace kelvor {
namespace builtinfunctions_test {
namespace {

using testtable::TFakeTable;

// The result as text: NULL, a number, or a quoted string (whose size must be
// its length + 1).
std::string Render(const TExpToken& T) {
  if (T.IsNull) return "NULL";
  char buffer[64];
  switch (T.DataType) {
    case fldBoolean: return T.ValueAs<uint16_t>() ? "TRUE" : "FALSE";
    case fldInteger: case fldDate: case fldTime: return std::to_string(T.ValueAs<int32_t>());
    case fldSmallInt: return std::to_string(T.ValueAs<int16_t>());
    case fldWord: return std::to_string(T.ValueAs<uint16_t>());
    case fldLargeInt: return std::to_string(T.ValueAs<int64_t>());
    case fldFloat:
    case fldTimestamp:
      std::snprintf(buffer, sizeof buffer, "%.15g", T.ValueAs<double>());
      return buffer;
    case fldBcd: return "bcd " + CurrencyToText(BcdValueToCurrency(T.ValueAs<TBcd>()), '.');
    case fldString:
    case fldBlob: {
      const std::string text(T.StringValue());
      if (T.TokenOperator >= eoTRIMLEADING && T.TokenOperator <= eoTRIMBOTH) {
        // TRIM keeps its text argument's size; the bytes after the text are zeros.
        EXPECT_EQ(T.DataSize(), T.ArgumentAt(1)->DataSize()) << text;
        for (int32_t i = static_cast<int32_t>(text.size()); i < T.DataSize(); ++i) EXPECT_EQ(T.Value()[i], 0) << text;
      } else {
        EXPECT_EQ(T.DataSize(), static_cast<int32_t>(text.size()) + 1) << text;
      }
      return "'" + text + "'";
    }
    default: return "type " + std::to_string(T.DataType);
  }
}

class Functions : public ::testing::Test {
 protected:
  Functions() {
    FTable.Add("s", fldString, 0, 20);
    FTable.Add("e", fldString, 0, 20);
    FTable.Add("ns", fldString, 0, 20);
    FTable.Add("pad", fldString, 0, 20);
    FTable.Add("i", fldInteger);
    FTable.Add("ni", fldInteger);
    FTable.Add("neg", fldInteger);
    FTable.Add("big", fldLargeInt);
    FTable.Add("f", fldFloat);
    FTable.Add("nf", fldFloat);
    FTable.Add("sm", fldSmallInt);
    FTable.Add("amt", fldBcd, 0, 10, 2);
    FTable.Add("b", fldBoolean);
    FTable.Add("nb", fldBoolean);
    FTable.Add("d", fldDate);
    FTable.Add("nd", fldDate);
    FTable.Add("tm", fldTime);
    FTable.Add("ts", fldTimestamp);
    FTable.Add("memo", fldBlob, fstMemo);
    FTable.SetText("s", "abc");
    FTable.SetText("e", "");
    FTable.SetNull("ns");
    FTable.SetText("pad", "ab  ");
    FTable.Set<int32_t>("i", 5);
    FTable.SetNull("ni");
    FTable.Set<int32_t>("neg", -3);
    FTable.Set<int64_t>("big", int64_t{5000000000});
    FTable.Set<double>("f", 2.5);
    FTable.SetNull("nf");
    FTable.Set<int16_t>("sm", -32768);
    FTable.Set<TBcd>("amt", CurrencyToBcdValue(2, -12345));  // -1.2345 stored with 2 decimals
    FTable.Set<uint16_t>("b", 1);
    FTable.SetNull("nb");
    int32_t day = 0;
    EXPECT_TRUE(TryEncodeDayNumber(2024, 3, 10, day));  // a Sunday
    FTable.Set<int32_t>("d", day);
    FTable.SetNull("nd");
    FTable.Set<int32_t>("tm", ((13 * 60 + 45) * 60 + 30) * 1000 + 250);
    FTable.Set<double>("ts", static_cast<double>(day) * 86400000.0 + ((23 * 60 + 59) * 60 + 59) * 1000.0 + 999.6);
    FTable.SetText("memo", "memo text");
  }

  TExpTokenPtr Parse(std::string_view Text) { return FTable.Parse(Text); }

  // The rendered result, or "error: <message>" / "float error".
  std::string Run(std::string_view Text) {
    TExpTokenPtr tree = Parse(Text);
    try {
      EvaluateExpression(*tree, FTable.Context());
    } catch (const EFloatingPointError&) {
      return "float error";
    } catch (const EKELVOREngineError& e) {
      return "error: " + e.ErrorMessage();
    }
    return Render(*tree);
  }

  TEngineInstanceUser FEngine;
  TFakeTable FTable;
};

struct TCase {
  const char* Text;
  const char* Expected;
};

TEST_F(Functions, TableOfCalls) {
  const TCase cases[] = {
      // SUBSTRING: start below 1 counts as 1; a start past the end or a
      // negative length gives the empty text, which is NULL.
      {"SUBSTRING('abcdef' FROM 3 FOR 2)", "'cd'"},
      {"SUBSTRING('abc' FROM 0)", "'abc'"},
      {"SUBSTRING('abc' FROM -7 FOR 2)", "'ab'"},
      {"SUBSTRING('abc' FROM 5)", "NULL"},
      {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
      {"SUBSTRING('abc' FROM 2 FOR 2147483647)", "'bc'"},
      {"SUBSTRING(ns FROM 1)", "NULL"},
      // LEFT, RIGHT: the result is sized by what it holds.
      {"LEFT('abc' FOR 5)", "'abc'"},
      {"LEFT('abc' FOR 2147483647)", "'abc'"},
      {"LEFT('abc' FOR 0)", "NULL"},
      {"LEFT('abc' FOR -2)", "NULL"},
      {"RIGHT('abc' FOR 2)", "'bc'"},
      {"RIGHT('abc' FOR 5)", "'abc'"},
      {"RIGHT(e FOR 2)", "NULL"},
      // A largeint count is read by its low 32 bits: 2^32 + 2 is 2.
      {"LEFT('abcdef' FOR big - 4999999998 + 4294967296)", "'ab'"},
      // REPEAT
      {"REPEAT('ab' FOR 3)", "'ababab'"},
      {"REPEAT('ab' FOR 0)", "NULL"},
      {"REPEAT('ab' FOR -5)", "NULL"},
      {"REPEAT(e FOR 1000000)", "NULL"},
      {"REPEAT(ns FOR 3)", "NULL"},
      // CONCAT does not look at null flags.
      {"CONCAT('ab' WITH 'cd')", "'abcd'"},
      {"CONCAT(ns WITH 'cd')", "'cd'"},
      {"CONCAT(e WITH e)", "''"},
      // REPLACE, POS, OCCURS
      {"REPLACE('a' WITH 'xy' IN 'banana')", "'bxynxynxy'"},
      {"REPLACE('an' WITH 'an' IN 'banana')", "'banana'"},
      {"REPLACE('a' WITH '' IN 'aaa')", "NULL"},
      {"REPLACE('' WITH 'x' IN 'abc')", "'abc'"},
      {"REPLACE('a' WITH 'x' IN ns)", "NULL"},
      {"POS('an' IN 'banana')", "2"},
      {"POS('x' IN 'banana')", "0"},
      {"POS('' IN 'banana')", "0"},
      {"POS('a' IN ns)", "0"},
      {"OCCURS('ana' IN 'banana')", "1"},
      {"OCCURS('a' IN 'banana')", "3"},
      {"OCCURS('a' IN ns)", "0"},
      // TRIM
      {"TRIM(BOTH '*' FROM '**ab*')", "'ab'"},
      {"TRIM(LEADING '*' FROM '**ab*')", "'ab*'"},
      {"TRIM(TRAILING '*' FROM '**ab*')", "'**ab'"},
      {"TRIM(LEADING 'x' FROM 'xxx')", "NULL"},
      {"TRIM(BOTH '' FROM ' a ')", "' a '"},
      {"LTRIM('  a ')", "'a '"},
      {"RTRIM(pad)", "'ab'"},
      {"ALLTRIM('   ')", "NULL"},
      // LENGTH, UPPER, LOWER
      {"LENGTH(ns)", "0"},
      {"LENGTH(e)", "0"},
      {"LENGTH('abc')", "3"},
      {"LENGTH(memo)", "9"},
      {"UPPER(ns)", "NULL"},
      {"UPPER('abc\xe9')", "'ABC\xc9'"},
      {"LOWER('ABC')", "'abc'"},
      {"UPPER(memo)", "'MEMO TEXT'"},
      // Conditionals: branches take the node's common type.
      {"IF(b THEN 1 ELSE 2)", "1"},
      {"IF(nb THEN 1 ELSE 2)", "2"},
      {"IF(i > 3 THEN 'yes' ELSE 'no')", "'yes'"},
      {"IF(i > 9 THEN 1 ELSE 2.5)", "2.5"},
      {"IF(i > 9 THEN 1 ELSE ni)", "NULL"},
      {"IFNULL(ni THEN 'none' ELSE 'some')", "'none'"},
      {"IFNULL(i THEN 'none' ELSE 'some')", "'some'"},
      {"COALESCE(ni, ni)", "NULL"},
      {"COALESCE(ni, 2, 3)", "2"},
      {"COALESCE(ni, big)", "5000000000"},
      {"NULLIF(1, 1)", "NULL"},
      {"NULLIF(1, 2)", "1"},
      {"NULLIF(ni, 1)", "NULL"},
      {"NULLIF(ni, ni)", "NULL"},
      {"CASE WHEN i = 1 THEN 'one' WHEN i = 5 THEN 'five' ELSE 'many' END", "'five'"},
      {"CASE WHEN i = 1 THEN 'one' ELSE 'many' END", "'many'"},
      {"CASE WHEN i = 1 THEN 'one' END", "NULL"},
      // ABS keeps each width's smallest number.
      {"ABS(sm)", "-32768"},
      {"ABS(neg)", "3"},
      {"ABS(-big)", "5000000000"},
      {"ABS(-2.5)", "2.5"},
      {"ABS(amt)", "bcd 1.23"},
      {"ABS(ni)", "NULL"},
      // ROUND and TRUNCATE
      {"ROUND(2.5)", "3"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(2.567 TO 2)", "2.57"},
      {"TRUNCATE(2.567 TO 2)", "2.56"},
      {"TRUNCATE(-2.567 TO 1)", "-2.5"},
      {"ROUND(i TO 2)", "5"},
      {"ROUND(big TO 3)", "5000000000"},
      {"ROUND(nf TO 1)", "NULL"},
      {"ROUND(1.23456789 TO 300)", "1.23456789"},
      // MOD, SIGN, CEILING, FLOOR: 64-bit results beyond 2^31.
      {"MOD(7, 3)", "1"},
      {"MOD(7, 0)", "NULL"},
      {"SIGN(neg)", "-1"},
      {"SIGN(0)", "0"},
      {"SIGN(big)", "1"},
      {"SIGN(ni)", "NULL"},
      {"CEILING(2.1)", "3"},
      {"FLOOR(-2.1)", "-3"},
      {"CEILING(-2.1)", "-2"},
      {"FLOOR(big * 2.5)", "12500000000"},
      {"CEILING(-5000000000.5)", "-5000000000"},
      {"CEILING(nf)", "NULL"},
      {"CEILING(1e300)", "float error"},
      // Floats
      {"PI()", "3.14159265358979"},
      {"POWER(2, 10)", "1024"},
      {"POWER(ni, 10)", "NULL"},
      {"POWER(10, 400)", "float error"},
      {"POWER(-8, 0.5)", "float error"},
      {"ATAN2(1, 1) * 4", "3.14159265358979"},
      {"DEGREES(PI())", "180"},
      {"RADIANS(180)", "3.14159265358979"},
      {"SQRT(16)", "4"},
      {"SQRT(-1)", "float error"},
      {"EXP(0)", "1"},
      {"EXP(1000)", "NULL"},
      {"LOG(0)", "NULL"},
      {"LOG(-1)", "NULL"},
      {"LOG10(1000)", "3"},
      {"ACOS(2)", "NULL"},
      {"ASIN(1) * 2", "3.14159265358979"},
      {"COT(0)", "NULL"},
      {"COS(0)", "1"},
      {"SIN(nf)", "NULL"},
      // Millisecond spans: 1 year, 2 days, 3 h, 4 min, 5 s, 6 ms; beyond 2^31.
      {"YEARSFROMMSECS(31536000000 + 172800000 + 11045006)", "1"},
      {"DAYSFROMMSECS(31536000000 + 172800000 + 11045006)", "2"},
      {"HOURSFROMMSECS(31536000000 + 172800000 + 11045006)", "3"},
      {"MINSFROMMSECS(31536000000 + 172800000 + 11045006)", "4"},
      {"SECSFROMMSECS(31536000000 + 172800000 + 11045006)", "5"},
      {"MSECSFROMMSECS(31536000000 + 172800000 + 11045006)", "6"},
      {"DAYSFROMMSECS(nf)", "NULL"},
      {"YEARSFROMMSECS(-31536000000)", "-1"},
      {"MSECSFROMMSECS(-1)", "-1"},
      // The extremes of the count and number ranges.
      {"ABS(-9223372036854775807 - 1)", "-9223372036854775808"},
      {"MOD(-9223372036854775807 - 1, -1)", "0"},
      {"SIGN(-9223372036854775807 - 1)", "-1"},
      {"ROUND(-9223372036854775807 - 1 TO 2)", "-9223372036854775808"},
      {"MOD(5000000000, 3)", "2"},
      {"MOD(-5000000000, 0)", "NULL"},
      {"LEFT('abc', -2147483647 - 1)", "NULL"},
      {"RIGHT('abc', -2147483647 - 1)", "NULL"},
      {"SUBSTRING('abc' FROM -2147483647 - 1 FOR 2)", "'ab'"},
      {"SUBSTRING('abc' FROM 2147483647 FOR 2147483647)", "NULL"},
      {"SUBSTRING('abc' FROM 2 FOR -2147483647 - 1)", "NULL"},
      {"SUBSTRING('abcdef' FROM 5000000002 - 5000000000 FOR 2)", "'bc'"},
      {"REPEAT('', 2147483647)", "NULL"},
      {"CEILING(9223372036854775807.0)", "float error"},  // 2^63 does not fit
      {"FLOOR(-9223372036854775808.0)", "-9223372036854775808"},
      {"FLOOR(-9223372036854777856.0)", "float error"},
      {"ROUND(1e300)", "1e+300"},
      {"TRUNCATE(-1e300)", "-1e+300"},
      {"RAND(-5)", "0"},
      {"RAND(0)", "0"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Run(c.Text), c.Expected) << c.Text;
}

TEST_F(Functions, HugeRepeatIsRefusedBeforeAllocating) {
  // A count the type checker cannot see: 3 characters times 2,000,000,000.
  const std::string result = Run("REPEAT(s FOR i * 400000000)");
  EXPECT_NE(result.find("error: "), std::string::npos) << result;
  EXPECT_NE(result.find("REPEAT"), std::string::npos) << result;
  EXPECT_EQ(Run("REPEAT('ab' FOR i * 20000)").size(), 200000u + 2u);  // with the two quotes
}

// Every text result is checked against the one limit before it is built:
// sizes the type checker cannot see (a count from a column) and operands
// whose sizes add up beyond it (here constants whose large sizes are only
// recorded, so nothing is allocated).
TEST_F(Functions, TextResultsBeyondTheLimitAreRefusedBeforeAllocating) {
  FTable.Set<int32_t>("i", 600000000);
  EXPECT_EQ(Run("REPEAT('xy' FOR i)"), "error: Expression \"REPEAT\" cannot be evaluated: its result would exceed "
                                       "1073741824 bytes");
  using namespace testtrees;
  for (const TExpOperator op : {eoADD, eoCONCAT}) {
    TExpTokenPtr left = Str("a", "'a'"), right = Str("b", "'b'");
    left->SetDataSize(600000000);
    right->SetDataSize(600000000);
    TExpTokenPtr tree = op == eoADD ? Binary(eoADD, "|", std::move(left), std::move(right))
                                    : Func(eoCONCAT, "CONCAT", std::move(left), std::move(right));
    tree->DataType = fldString;
    try {
      EvaluateExpression(*tree, FTable.Context());
      if (op == eoADD) ADD_FAILURE() << "no error";
    } catch (const EKELVOREngineError& e) {
      EXPECT_NE(e.ErrorMessage().find("would exceed 1073741824 bytes"), std::string::npos);
    }
    EXPECT_LE(tree->ValueBufferSize(), TExpValueBuffer::InlineSize);
  }
}

TEST_F(Functions, CoalesceStopsAtTheFirstValue) {
  // A division by zero would give NULL, SQRT(-1) raises: it is never reached.
  EXPECT_EQ(Run("COALESCE(ni, 2, SQRT(-1))"), "2");
  EXPECT_EQ(Run("IF(b THEN 1 ELSE SQRT(-1))"), "1");
  EXPECT_EQ(Run("CASE WHEN i = 5 THEN 1 WHEN SQRT(-1) > 0 THEN 2 ELSE 3 END"), "1");
}

TEST_F(Functions, RandStaysInItsRange) {
  std::set<double> seen;
  for (int k = 0; k < 300; ++k) {
    TExpTokenPtr tree = Parse("RAND(RANGE 10)");
    EvaluateExpression(*tree, FTable.Context());
    const double v = tree->ValueAs<double>();
    ASSERT_TRUE(v >= 0 && v <= 9 && v == std::floor(v)) << v;
    seen.insert(v);
    tree = Parse("RAND()");
    EvaluateExpression(*tree, FTable.Context());
    ASSERT_TRUE(tree->ValueAs<double>() >= 0 && tree->ValueAs<double>() < 1);
  }
  EXPECT_GT(seen.size(), 5u);
  EXPECT_EQ(Run("RAND(RANGE 0)"), "0");
  EXPECT_EQ(Run("RAND(RANGE -4)"), "0");
}

TEST_F(Functions, CursorFunctionsAskTheColumnsCursor) {
  FTable.LastAutoInc = 41;
  EXPECT_EQ(Run("TEXTSEARCH('memo' IN memo)"), "TRUE");
  EXPECT_EQ(FTable.LastSearchField, "memo");
  EXPECT_EQ(Run("TEXTSEARCH('nothing' IN memo)"), "FALSE");
  EXPECT_EQ(Run("TEXTOCCURS('e' IN memo)"), "2");

  // Without a cursor behind the column: false and 0.
  TExpTokenPtr tree = Parse("TEXTSEARCH('memo' IN memo)");
  tree->ArgumentAt(1)->DataSource = nullptr;
  EvaluateExpression(*tree, FTable.Context());
  EXPECT_EQ(Render(*tree), "FALSE");

  // LASTAUTOINC reads the node's own data source, set for SQL source tables.
  tree = Parse("LASTAUTOINC('T')");
  EvaluateExpression(*tree, FTable.Context());
  EXPECT_EQ(Render(*tree), "0");
  tree->DataSource = &FTable;
  EvaluateExpression(*tree, FTable.Context());
  EXPECT_EQ(Render(*tree), "41");
}

TEST_F(Functions, CurrentValues) {
  TExpTokenPtr date = Parse("CURRENT_DATE");
  TExpTokenPtr stamp = Parse("CURRENT_TIMESTAMP");
  TExpTokenPtr time = Parse("CURRENT_TIME");
  TExpTokenPtr guid = Parse("CURRENT_GUID");
  for (TExpToken* t : {date.get(), stamp.get(), time.get(), guid.get()}) EvaluateExpression(*t, FTable.Context());
  const int32_t day = date->ValueAs<int32_t>();
  EXPECT_GT(day, 738000);  // after 2021
  EXPECT_NEAR(stamp->ValueAs<double>() / 86400000.0, day, 1.0);
  EXPECT_GE(time->ValueAs<int32_t>(), 0);
  EXPECT_LT(time->ValueAs<int32_t>(), 86400000);
  ASSERT_EQ(guid->StringValue().size(), 38u);
  EXPECT_EQ(guid->DataSize(), 39);
  EXPECT_EQ(guid->StringValue().front(), '{');
  const std::string first(guid->StringValue());
  EvaluateExpression(*guid, FTable.Context());
  EXPECT_NE(first, guid->StringValue()) << "a new GUID for every evaluation";
}

}  // namespace
}  // namespace builtinfunctions_test
}  // namespace kelvor
