// Filter folding: the shapes the folded trees take (prefix comparisons,
// decided comparisons, case flags, typed constants), the wildcard pattern
// test and the constant conversion, and, for random records and a table of
// filters, that the folded tree selects exactly the records the source tree
// selects.
#include "expressions/filterfold.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "faketable.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "treebuilders.h"

namespace kelvor {
namespace filterfold_test {
namespace {

using testtable::TFakeTable;

// Parses filters against a fake table with one column per type of interest, folds them and
// examines the result. The first tests check the shape of folded trees node by node, then come
// very long and very deep trees, then the pattern test and the constant conversion on their own.
// The last test evaluates folded and unfolded trees side by side on random records. The fixture's
// columns start out NULL, so a test that evaluates sets the ones its filter reads.
class FilterFold : public ::testing::Test {
 protected:
  FilterFold() {
    FTable.Add("Name", fldString, 0, 20);
    FTable.Add("i", fldInteger);
    FTable.Add("sm", fldSmallInt);
    FTable.Add("w", fldWord);
    FTable.Add("big", fldLargeInt);
    FTable.Add("f", fldFloat);
    FTable.Add("amt", fldBcd, 0, 10, 2);
    FTable.Add("d", fldDate);
    FTable.Add("ts", fldTimestamp);
    FTable.Add("b", fldBoolean);
    // Day number of 2024-01-31, the date used in the filters. An EXPECT is used because the ASSERT
    // macros return from the function, which a constructor does not allow.
    EXPECT_TRUE(TryEncodeDayNumber(2024, 1, 31, FDay));
  }

  // The two switches are those of the folding call: the first turns off the reading of a closing
  // star as a prefix match, the second makes text comparisons ignore case.
  TExpTokenPtr Fold(std::string_view Text, bool NoPartialMatch = false, bool CaseInsensitive = false) {
    FSource = FTable.Parse(Text);
    return FoldFilterExpression(*FSource, FTable.Context(), NoPartialMatch, CaseInsensitive);
  }

  // Asks for a constant node holding exactly 1, so an expression that would merely evaluate to
  // true does not pass.
  static bool IsTrue(const TExpToken* T) {
    return T != nullptr && T->TokenType == etCONST && T->DataType == fldBoolean && T->ValueAs<uint16_t>() == 1;
  }
  // TRUE = TRUE (always true) or TRUE <> TRUE (always false).
  static void ExpectDecided(const TExpToken& T, bool Value, std::string_view Text) {
    EXPECT_EQ(T.TokenType, etBINARY) << Text;
    EXPECT_EQ(T.TokenOperator, Value ? eoEQ : eoNE) << Text;
    // The operator's text is checked along with the operator, because folding changes both and
    // they must not drift apart.
    EXPECT_EQ(T.TokenLiteral, Value ? "=" : "<>") << Text;
    EXPECT_TRUE(IsTrue(T.LeftExpToken()) && IsTrue(T.RightExpToken())) << Text;
  }

  // Declared first, so the engine instance is built before the table and trees and destroyed after
  // them.
  TEngineInstanceUser FEngine;
  TFakeTable FTable;
  TExpTokenPtr FSource;
  int32_t FDay = 0;
};

TEST_F(FilterFold, StarPatternsBecomePrefixComparisons) {
  TExpTokenPtr t = Fold("Name = 'Sm*'");
  EXPECT_EQ(t->TokenType, etCOMPARE);
  EXPECT_EQ(t->TokenOperator, eoEQ);
  // The prefix length counts characters without the star, while the constant's data size includes
  // the terminator: 2 and 3 for "Sm".
  EXPECT_EQ(t->PartialLength, 2);
  EXPECT_FALSE(t->CaseInsensitive);
  EXPECT_EQ(t->RightExpToken()->StringValue(), "Sm");
  EXPECT_EQ(t->RightExpToken()->DataSize(), 3);

  t = Fold("Name = 'Smith'");
  EXPECT_EQ(t->TokenType, etBINARY);

  // Ignoring case needs the other comparison node even without a star. Its prefix length of 0
  // means that the whole text is compared.
  t = Fold("Name = 'Smith'", false, true);
  EXPECT_EQ(t->TokenType, etCOMPARE);
  EXPECT_TRUE(t->CaseInsensitive);
  EXPECT_EQ(t->PartialLength, 0);

  // With prefix matching off the star stays in the constant as an ordinary character, and the
  // length is 0.
  t = Fold("Name = 'Sm*'", true, false);
  EXPECT_EQ(t->TokenType, etCOMPARE);
  EXPECT_EQ(t->PartialLength, 0);
  EXPECT_EQ(t->RightExpToken()->StringValue(), "Sm*");

  t = Fold("Name = 'S*m'");
  EXPECT_EQ(t->TokenType, etBINARY) << "a star inside the text is a character";

  // A prefix of no characters would match everything, so the comparison is replaced by one whose
  // outcome is fixed: true for =, false for <>.
  ExpectDecided(*Fold("Name = '*'"), true, "= '*'");
  ExpectDecided(*Fold("Name <> '**'"), false, "<> '**'");
}

TEST_F(FilterFold, TrailingPercentLikeBecomesPrefixComparison) {
  TExpTokenPtr t = Fold("Name LIKE 'Sm%'");
  EXPECT_EQ(t->TokenType, etCOMPARE);
  EXPECT_EQ(t->TokenOperator, eoEQ);
  EXPECT_EQ(t->PartialLength, 2);
  // The LIKE kept its operands as two arguments; the comparison has them as left and right side,
  // so the argument list must be empty.
  EXPECT_EQ(t->ArgumentCount(), 0);
  EXPECT_EQ(t->LeftExpToken()->TokenType, etFIELD);
  EXPECT_EQ(t->RightExpToken()->StringValue(), "Sm");

  t = Fold("Name NOT LIKE 'Sm%'");
  EXPECT_EQ(t->TokenType, etCOMPARE);
  EXPECT_EQ(t->TokenOperator, eoNE);

  // Only one closing percent after plain text is turned into a prefix. 'Sm%%' stays a LIKE
  // although IsTrailingWildcardPattern accepts such a text, and a pattern taken from a column is
  // unknown while folding.
  for (const char* stays : {"Name LIKE 'S_m%'", "Name LIKE 'S%m'", "Name LIKE 'Sm%%'", "Name LIKE '%m'", "Name LIKE Name"}) {
    t = Fold(stays);
    EXPECT_EQ(t->TokenType, etEXTBINARY) << stays;
    EXPECT_EQ(t->TokenOperator, eoLIKE) << stays;
    EXPECT_EQ(t->ArgumentCount(), 2) << stays;
  }

  // Wildcards alone match every value but NULL: the LIKE answers that.
  EXPECT_EQ(Fold("Name LIKE '%'")->TokenOperator, eoLIKE);
  EXPECT_EQ(Fold("Name NOT LIKE '%%'")->TokenOperator, eoNOTLIKE);
  // Under a locale the collation's prefix is not LIKE's match ("ae" and its
  // umlaut are one in the phone book): the LIKE stays.
  FSource = FTable.Parse("Name LIKE 'ae%'");
  TEvaluationContext phoneBook = FTable.Context();
  phoneBook.LocaleID = 0x10407;
  EXPECT_EQ(FoldFilterExpression(*FSource, phoneBook, false, false)->TokenOperator, eoLIKE);

  // After C++ unescaping the pattern is ab\%% with a backslash as escape. The first percent is a
  // literal character and the second the wildcard, so the prefix is "ab%", three characters and a
  // terminator.
  t = Fold("Name LIKE 'ab\\%%' ESCAPE '\\'");
  EXPECT_EQ(t->TokenType, etCOMPARE);
  EXPECT_EQ(t->PartialLength, 3);
  EXPECT_EQ(t->RightExpToken()->StringValue(), "ab%");
  EXPECT_EQ(t->RightExpToken()->DataSize(), 4);
}

// The same function must stand on both sides, and in a list around each element. One plain 'b' is
// enough to keep the comparison case-sensitive, since UPPER(Name) can equal 'B' but not 'b'.
TEST_F(FilterFold, UpperOrLowerOnBothSidesIgnoresCase) {
  EXPECT_TRUE(Fold("UPPER(Name) = UPPER('x')")->CaseInsensitive);
  EXPECT_FALSE(Fold("UPPER(Name) = LOWER('x')")->CaseInsensitive);
  EXPECT_TRUE(Fold("LOWER(Name) LIKE LOWER('x%')")->CaseInsensitive);
  EXPECT_TRUE(Fold("UPPER(Name) IN (UPPER('a'), UPPER('b'))")->CaseInsensitive);
  EXPECT_FALSE(Fold("UPPER(Name) IN (UPPER('a'), 'b')")->CaseInsensitive);
}

TEST_F(FilterFold, ConstantsAreComputedOnceAndTyped) {
  TExpTokenPtr t = Fold("-5 < i");
  EXPECT_EQ(t->LeftExpToken()->TokenType, etCONST);
  EXPECT_EQ(t->LeftExpToken()->ValueAs<int32_t>(), -5);

  // A filter without columns shrinks to a single constant, not to the TRUE = TRUE pair used for
  // decided comparisons.
  t = Fold("NOT (1 = 2)");
  EXPECT_TRUE(IsTrue(t.get()));

  t = Fold("i > 1 + 2 * 3");
  ASSERT_EQ(t->RightExpToken()->TokenType, etCONST);
  EXPECT_EQ(t->RightExpToken()->DataType, fldInteger);
  EXPECT_EQ(t->RightExpToken()->ValueAs<int32_t>(), 7);

  // The literal has a fraction part of zero, so nothing is lost and the operator can stay as it
  // is.
  t = Fold("big < 3.0");  // exact: the constant becomes a largeint
  EXPECT_EQ(t->RightExpToken()->DataType, fldLargeInt);
  EXPECT_EQ(t->RightExpToken()->ValueAs<int64_t>(), 3);
  EXPECT_FALSE(t->RightExpToken()->InvalidValue);

  // An empty list leaves nothing to evaluate, and the result is a null pointer. Callers have to
  // test for it before using the tree.
  EXPECT_EQ(FoldFilterExpression(*TExpToken::Make(etTUPLE, eoTUPLE), FTable.Context(), false, false), nullptr);
}

TEST_F(FilterFold, InexactConstantsKeepWhatTheRecordsGive) {
  // = can never hold, <> always holds.
  ExpectDecided(*Fold("i = 2.7"), false, "i = 2.7");
  // Each of these constants lies between two values of the column's type or outside its range: 2.7
  // for an integer, 100000 for a smallint, 10:00 for a date, which stands for midnight. No record
  // can equal it.
  ExpectDecided(*Fold("i <> 2.7"), true, "i <> 2.7");
  ExpectDecided(*Fold("sm = 100000"), false, "sm = 100000");
  ExpectDecided(*Fold("d = CAST('2024-01-31 10:00' AS TIMESTAMP)"), false, "date = timestamp");

  // Ordering comparisons move to the nearest value of the column's type.
  const struct {
    const char* Text;
    TExpOperator Op;
    int64_t Value;
    bool Clamped;
  } moved[] = {
      {"i < 2.7", eoLE, 2, false},       {"i >= 2.7", eoGT, 2, false},     {"i > -2.7", eoGE, -2, false},
      {"i <= -2.7", eoLT, -2, false},    {"sm < 100000", eoLE, 32767, true}, {"sm > 100000", eoGT, 32767, true},
      {"sm >= -40000", eoGE, -32768, true}, {"w > -1", eoGE, 0, true},
  };
  for (const auto& m : moved) {
    TExpTokenPtr t = Fold(m.Text);
    EXPECT_EQ(t->TokenOperator, m.Op) << m.Text;
    EXPECT_EQ(t->TokenLiteral, m.Op == eoLE ? "<=" : m.Op == eoLT ? "<" : m.Op == eoGE ? ">=" : ">") << m.Text;
    const TExpToken& c = *t->RightExpToken();
    // The constant now has the column's type, so it must be read at that type's width.
    const int64_t value = c.DataType == fldInteger ? c.ValueAs<int32_t>()
                          : c.DataType == fldWord  ? c.ValueAs<uint16_t>()
                                                   : c.ValueAs<int16_t>();
    EXPECT_EQ(value, m.Value) << m.Text;
    EXPECT_EQ(c.InvalidValue, m.Clamped) << m.Text;
  }
  TExpTokenPtr t = Fold("d > CAST('2024-01-31 10:00' AS TIMESTAMP)");
  // Midnight of the 31st is before 10:00, so that day does not qualify either way. Dropping the
  // time therefore leaves > correct without a change of operator.
  EXPECT_EQ(t->TokenOperator, eoGT);
  EXPECT_EQ(t->RightExpToken()->DataType, fldDate);
  EXPECT_EQ(t->RightExpToken()->ValueAs<int32_t>(), FDay);
}

TEST_F(FilterFold, LongOrChainsFoldWithoutDeepRecursion) {
  // "i = 0 OR i = 1 OR ... OR i = 2.5 OR ...": one node per term down the left side.
  std::string text = "i = 0";
  // The other terms compare with 10 to 16. The one inexact constant sits deep in the chain, so
  // folding has to reach it there and decide it as false.
  for (int k = 1; k < 4000; ++k) text += k == 3000 ? " OR i = 2.5" : " OR i = " + std::to_string(k % 7 + 10);
  TExpTokenPtr folded = Fold(text);
  // 12 is among the compared values, as k % 7 gives 2 for many terms.
  FTable.Set<int32_t>("i", 12);
  EvaluateExpression(*folded, FTable.Context());
  EXPECT_EQ(folded->ValueAs<uint16_t>(), 1);
  // 2 is what 2.5 would be cut to. The result must be 0, which shows that the term was decided and
  // not turned into i = 2.
  FTable.Set<int32_t>("i", 2);
  EvaluateExpression(*folded, FTable.Context());
  EXPECT_EQ(folded->ValueAs<uint16_t>(), 0);

  // Operands without columns still become one constant each.
  folded = Fold("(1 = 1 OR 2 = 3 AND 1 = 0) AND i > 0");
  // AND binds tighter than OR, so the bracket is TRUE OR (FALSE AND FALSE). It becomes one
  // constant while the comparison with the column remains.
  EXPECT_TRUE(IsTrue(folded->LeftExpToken()));
}

// Chains of any operator ("i + i + ... + i", "s || s || ...") fold without
// recursion along the chain, and a chain's part without columns becomes one
// constant.
TEST_F(FilterFold, LongChainsOfAnyOperatorFold) {
  FTable.Set<int32_t>("i", 3);
  FTable.SetText("Name", "ab");
  std::string sum = "i";
  // 4000 terms of 3 give the 12000 compared with.
  for (int k = 1; k < 4000; ++k) sum += " + i";
  TExpTokenPtr folded = Fold(sum + " = 12000");
  EvaluateExpression(*folded, FTable.Context());
  EXPECT_EQ(folded->ValueAs<uint16_t>(), 1);

  std::string concat = "Name";
  // 3500 copies of the two letters in Name give a length of 7000.
  for (int k = 1; k < 3500; ++k) concat += " || Name";
  folded = Fold("LENGTH(" + concat + ") = 7000");
  EvaluateExpression(*folded, FTable.Context());
  EXPECT_EQ(folded->ValueAs<uint16_t>(), 1);

  std::string constants = "1";
  for (int k = 1; k < 4000; ++k) constants += " + 1";
  folded = Fold(constants + " + i > 4002");
  // Addition groups to the left, so the 4000 ones lie together below the last addition and fold to
  // 4000. That node keeps the column on its right, and with i = 3 the sum 4003 passes the test
  // against 4002.
  const TExpToken* add = folded->LeftExpToken();
  ASSERT_EQ(add->TokenOperator, eoADD);
  ASSERT_EQ(add->LeftExpToken()->TokenType, etCONST);
  EXPECT_EQ(add->LeftExpToken()->ValueAs<int32_t>(), 4000);
  EvaluateExpression(*folded, FTable.Context());
  EXPECT_EQ(folded->ValueAs<uint16_t>(), 1);

  // Comparisons down a chain (a tree built by hand): each keeps folding its
  // left side, each right constant takes its left side's type.
  using testtrees::Binary;
  TExpTokenPtr chain = FTable.Parse("i = 3");
  for (int k = 0; k < 5000; ++k) {
    chain = Binary(k % 2 ? eoNE : eoEQ, "=", std::move(chain), FTable.Parse(k % 3 ? "i > 2" : "TRUE"));
    // These nodes do not go through the type checker, so their result type and its two bytes are
    // set by hand.
    chain->DataType = fldBoolean;
    chain->SetDataSize(2);
  }
  folded = FoldFilterExpression(*chain, FTable.Context(), true, false);
  // The unfolded chain supplies the expected value, which spares working out 5000 nested
  // comparisons.
  EvaluateExpression(*chain, FTable.Context());
  EvaluateExpression(*folded, FTable.Context());
  EXPECT_EQ(folded->ValueAs<uint16_t>(), chain->ValueAs<uint16_t>());
}

// Nesting other than chains is bounded by the type checker; folding and
// evaluating the deepest trees it accepts (functions and operators taking
// turns) does not exhaust the test build's stack.
TEST_F(FilterFold, DeepestVerifiedTreesFold) {
  using namespace testtrees;
  TExpTokenPtr tree = Field("i");
  // The field and the final comparison add one level each, so the finished tree is exactly
  // MaxEvaluationDepth levels deep.
  for (int k = 0; k < MaxEvaluationDepth - 2; ++k)
    tree = k % 2 ? Func(eoABS, "ABS", std::move(tree)) : Binary(eoADD, "+", Int(1, "1"), std::move(tree));
  tree = Binary(eoGT, ">", std::move(tree), Int(0, "0"));
  TExpressionVerifier verifier;
  // The cast selects the table's field source part, whose address may differ from that of the
  // whole object.
  verifier.SetFieldCallback(static_cast<TExpressionFieldSource*>(&FTable), BindFieldFromSource);
  verifier.VerifyExpression(*tree, false, true);
  // The first addition gives -4999 and the first ABS 4999. From there each addition adds 1 and ABS
  // changes nothing, so the comparison with 0 holds at any depth.
  FTable.Set<int32_t>("i", -5000);
  TExpTokenPtr folded = FoldFilterExpression(*tree, FTable.Context(), true, false);
  EvaluateExpression(*folded, FTable.Context());
  EXPECT_EQ(folded->ValueAs<uint16_t>(), 1);
}

// CASE reads the argument lists of its conditions node and its results node:
// folding computes what lies inside them but keeps both nodes, also when all
// results are constants ("a CASE result is missing" on every record before).
TEST_F(FilterFold, CaseKeepsItsConditionsAndResults) {
  // With i = 1 and sm = 2 the first CASE takes its WHEN branch, the second finds i + 1 equal to sm
  // and gives 111, and the third returns i itself.
  FTable.Set<int32_t>("i", 1);
  FTable.Set<int16_t>("sm", 2);
  for (const char* text : {"CASE WHEN i < sm THEN 1 ELSE 0 END = 1", "CASE i + 1 WHEN sm THEN 111 ELSE 555 END = 111",
                           "CASE WHEN 1 = 1 THEN i ELSE 0 END = 1"}) {
    TExpTokenPtr folded = Fold(text);
    const TExpToken* caseNode = folded->LeftExpToken();
    ASSERT_EQ(caseNode->TokenOperator, eoCASE) << text;
    EXPECT_EQ(caseNode->ArgumentAt(0)->TokenOperator, eoCASEOPTION) << text;
    EXPECT_EQ(caseNode->ArgumentAt(1)->TokenOperator, eoCASERESULT) << text;
    // One THEN result and the ELSE result. The first text has constants for both, which must not
    // make the results node collapse into a constant.
    EXPECT_EQ(caseNode->ArgumentAt(1)->ArgumentCount(), 2) << text;
    EvaluateExpression(*folded, FTable.Context());
    EXPECT_EQ(folded->ValueAs<uint16_t>(), 1) << text;
  }
}

// True needs the wildcards to form one unbroken run at the end: "a%b%" has one in the middle and
// fails. With a backslash as escape, ab\% ends in a literal percent, while in ab\%% the second
// percent is a wildcard again.
TEST(TrailingWildcardPattern, Table) {
  const struct {
    const char* Text;
    char Escape;  // 0: none
    bool Expected;
  } cases[] = {
      {"", 0, false},       {"%", 0, true},       {"%%%", 0, true},      {"%a", 0, false},
      {"a%", 0, true},      {"ab%", 0, true},     {"ab%%", 0, true},     {"a%b", 0, false},
      {"a%b%", 0, false},   {"abc", 0, false},    {"\\%", '\\', true},   {"a\\%", '\\', false},
      {"ab\\%%", '\\', true}, {"ab\\%", '\\', false}, {"ab%%x", 0, false},
  };
  for (const auto& c : cases) {
    const std::optional<char> escape = c.Escape != 0 ? std::optional<char>(c.Escape) : std::nullopt;
    EXPECT_EQ(IsTrailingWildcardPattern(c.Text, '%', escape), c.Expected) << c.Text;
  }
}

TEST(ConstantConversion, ClampsAndFlags) {
  // Returns the overflow flag and delivers the target widened to 64 bits, so one comparison serves
  // each target type.
  auto convert = [](auto Value, uint8_t SourceType, uint8_t TargetType, int64_t& Result) {
    uint8_t target[34] = {};
    bool overflow = false;
    EXPECT_TRUE(ConvertConstantValue(SourceType, &Value, TargetType, 0, target, overflow));
    switch (TargetType) {
      // Read at the type's own width, which keeps the sign of a smallint and leaves out bytes that
      // do not belong to the value.
      case fldSmallInt: { int16_t v; std::memcpy(&v, target, 2); Result = v; break; }
      case fldWord: case fldBoolean: { uint16_t v; std::memcpy(&v, target, 2); Result = v; break; }
      case fldInteger: case fldDate: { int32_t v; std::memcpy(&v, target, 4); Result = v; break; }
      default: std::memcpy(&Result, target, 8); break;
    }
    return overflow;
  };
  int64_t r = 0;
  EXPECT_TRUE(convert(int32_t{100000}, fldInteger, fldSmallInt, r));
  EXPECT_EQ(r, 32767);
  EXPECT_TRUE(convert(uint16_t{40000}, fldWord, fldSmallInt, r));
  EXPECT_EQ(r, 32767);
  EXPECT_TRUE(convert(int16_t{-1}, fldSmallInt, fldWord, r));
  EXPECT_EQ(r, 0);
  // Losing a fraction is not an overflow: the value is cut toward zero and the flag stays false.
  // The flag reports values outside the target's range, which are replaced by its nearest limit.
  EXPECT_FALSE(convert(2.7, fldFloat, fldInteger, r));
  EXPECT_EQ(r, 2);
  EXPECT_FALSE(convert(-2.7, fldFloat, fldLargeInt, r));
  EXPECT_EQ(r, -2);
  EXPECT_TRUE(convert(1e300, fldFloat, fldLargeInt, r));
  EXPECT_EQ(r, INT64_MAX);
  EXPECT_TRUE(convert(int64_t{5000000000}, fldLargeInt, fldInteger, r));
  EXPECT_EQ(r, INT32_MAX);
  // Any non-zero number becomes 1 here, unlike the record conversion, which writes 0xFFFF for
  // true.
  EXPECT_FALSE(convert(int32_t{-7}, fldInteger, fldBoolean, r));
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(convert(uint16_t{1}, fldBoolean, fldInteger, r));
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(convert(int32_t{1}, fldInteger, fldLargeInt, r));
  EXPECT_EQ(r, 1);
  // Noon of day 693595, written as day 693594 plus one and a half days. The time of day is dropped
  // without setting the flag.
  EXPECT_FALSE(convert(1.5 * 86400000.0 + 693594.0 * 86400000.0, fldTimestamp, fldDate, r));
  EXPECT_EQ(r, 693595);

  uint8_t target[34] = {};
  // Starts as true to show that a successful conversion clears the flag itself.
  bool overflow = true;
  int32_t value = 12;
  EXPECT_TRUE(ConvertConstantValue(fldInteger, &value, fldBcd, 2, target, overflow));
  EXPECT_FALSE(overflow);
  TBcd bcd;
  std::memcpy(&bcd, target, sizeof bcd);
  // 12 in ten-thousandths.
  EXPECT_EQ(BcdValueToCurrency(bcd), 120000);
  EXPECT_FALSE(ConvertConstantValue(fldTime, &value, fldInteger, 0, target, overflow)) << "no such conversion";
}

// ---- Folded and unfolded trees select the same records --------------------------------

TEST_F(FilterFold, FoldingNeverChangesWhichRecordsAFilterSelects) {
  // Most constants are picked to be inexact or out of range for their column, on each comparison
  // operator. NULL operands are included because a decided comparison must still treat a NULL
  // column as evaluation does.
  const char* filters[] = {
      "i = 2.7", "i <> 2.7", "i < 2.7", "i <= 2.7", "i > 2.7", "i >= 2.7", "i < -2.7", "i <= -2.7", "i > -2.7",
      "i >= -2.7", "i = 3.0", "i < 3.0", "2.7 < i", "i + 1 > 2.5", "i * 2 <= 5.5",
      "sm = 100000", "sm <> 100000", "sm < 100000", "sm >= 100000", "sm > -100000", "sm <= -40000",
      "sm = -32768", "sm > 32767.5",
      "w = -1", "w <> -1", "w > -1", "w < -1", "w >= 70000", "w <= 70000", "w < 0.5",
      "big < 1e19", "big > 2.5", "big = 5000000000.5", "big >= -5000000000.5", "big <= 4294967297",
      "f > 2", "f = 2", "f < 0.5",
      "amt > 1.23456", "amt <= 1.23456", "amt = 1.23", "amt < 2", "amt >= -0.005",
      "d = CAST('2024-01-31 10:00' AS TIMESTAMP)", "d <> CAST('2024-01-31 10:00' AS TIMESTAMP)",
      "d < CAST('2024-01-31 10:00' AS TIMESTAMP)", "d <= CAST('2024-01-31 10:00' AS TIMESTAMP)",
      "d > CAST('2024-01-31 10:00' AS TIMESTAMP)", "d >= CAST('2024-01-31 10:00' AS TIMESTAMP)",
      "d = CAST('2024-01-31 00:00' AS TIMESTAMP)", "ts > CAST('2024-01-31' AS DATE)",
      "ts <= CAST('2024-01-31' AS DATE)",
      "i IN (2.7, 3, 100000)", "i NOT IN (2.7, 3)", "sm IN (100000, -1)", "i BETWEEN 1.5 AND 3.5",
      "i NOT BETWEEN -2.5 AND 2.5", "sm BETWEEN -100000 AND 0.5", "w IN (-1, 65536, 7)",
      "Name = 'abc'", "Name <> 'abc'", "Name > 'ab'", "Name LIKE 'ab%'", "Name NOT LIKE 'ab%'", "Name LIKE '%'",
      "Name NOT LIKE '%'", "Name < NULL", "Name > NULL", "Name <= NULL", "Name >= NULL", "NULL < Name",
      "Name BETWEEN NULL AND 'b'", "b BETWEEN FALSE AND TRUE", "b NOT BETWEEN FALSE AND TRUE",
      "Name LIKE 'ab%%'", "Name LIKE 'ab\\%%' ESCAPE '\\'", "Name LIKE 'a_c%'", "Name LIKE '%c'", "UPPER(Name) = UPPER('abc')", "Name IN ('a', 'abc')",
      "b = TRUE", "NOT b", "b AND i > 2.5",
      "(i > 2.5 AND sm < 100000) OR NOT (w = -1)", "NOT (1 = 2) AND i > 0", "1 = 2 OR i = 2",
      "IF(i > 2 THEN 1 ELSE 0) = 1", "ABS(i) < 2.5", "LENGTH(Name) >= 2",
      // Functions that group or choose among their arguments.
      "CASE WHEN i < sm THEN 1 ELSE 0 END = 1", "CASE i + 1 WHEN sm THEN 111 ELSE 555 END = 555",
      "CASE WHEN i > 0 THEN 'a' WHEN i < 0 THEN 'b' END = 'a'", "CASE WHEN 1 = 2 THEN i ELSE sm END > 0",
      "CASE WHEN i > 0 THEN 2.5 ELSE amt END > 1", "CASE sm WHEN 1 THEN 'x' WHEN 2 + 3 THEN 'y' ELSE Name END = 'y'",
      "(CASE WHEN b THEN 1 ELSE 2 END) + i > 2", "CASE WHEN i > 0 THEN 1 END = 1",
      "IF(b THEN 'x' ELSE 'y') = 'x'", "IF(i > 0 THEN i ELSE 1 + 2) = 3", "IF(1 = 1 THEN 5 ELSE i) = 5",
      "COALESCE(i, 3) > 2", "COALESCE(i, sm, 7) = 7", "COALESCE(Name, 'zz') = 'zz'",
      "IFNULL(i THEN 1 ELSE 2) = 2", "IFNULL(Name THEN 'n' ELSE Name) = 'n'",
      "NULLIF(i, 2) IS NULL", "NULLIF(i, 1 + 1) = 1", "NULLIF(Name, 'abc') IS NOT NULL",
      "CAST(i AS VARCHAR(5)) = '2'", "TRIM(BOTH 'a' FROM Name) = 'bc'", "REPLACE('b' WITH 'x' IN Name) = 'axc'",
      "SUBSTRING(Name FROM 1 + 1 FOR 1) = 'b'", "MOD(i, 1 + 1) = 1", "ROUND(f TO (1 - 1)) = 2",
  };
  // The seed is fixed, so a failure comes back on the same row in the next run.
  std::mt19937 random(20261212);
  auto pick = [&](int N) { return static_cast<int>(random() % static_cast<uint32_t>(N)); };
  // Makes about one value in seven NULL. It runs after the values are set, since a setter clears
  // the NULL flag.
  auto maybeNull = [&](const char* Name) {
    if (pick(7) == 0) FTable.SetNull(Name);
  };
  const char* names[] = {"", "a", "ab", "abc", "abd", "Abc", "ABC", "b", "ab%"};
  // Values at and next to the limits, where a clamped constant with the wrong operator would
  // select one record too many or too few.
  const int16_t smalls[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
  // 5000000000 and 5000000001 lie on either side of the constant 5000000000.5, and 4294967297
  // differs from 1 only above the low 32 bits.
  const int64_t bigs[] = {0, 1, 2, 3, 4294967297, 5000000000, 5000000001, -5000000000, -5000000001, INT64_MAX};

  struct TPair {
    TExpTokenPtr Source, Folded;
  };
  std::vector<TPair> trees;
  for (const char* text : filters) {
    TExpTokenPtr source = FTable.Parse(text);
    // Prefix matching is off, because it changes the meaning of = and the two trees could then
    // rightly differ.
    TExpTokenPtr folded = FoldFilterExpression(*source, FTable.Context(), true, false);
    ASSERT_NE(folded, nullptr) << text;
    // The text is parsed again for the tree to compare with. The one that was folded is dropped at
    // the end of the pass, so the folded tree has to stand on its own.
    trees.push_back({FTable.Parse(text), std::move(folded)});
  }

  for (int row = 0; row < 400; ++row) {
    FTable.SetText("Name", names[pick(9)]);
    // -5 to 5, a small range around the constants 2.7, 3 and -2.7, so that each side of them is
    // hit often.
    FTable.Set<int32_t>("i", pick(11) - 5);
    FTable.Set<int16_t>("sm", pick(2) ? smalls[pick(7)] : static_cast<int16_t>(pick(65536) - 32768));
    // Half the rows use 0, 32767 or 65534, the others any 16-bit value.
    FTable.Set<uint16_t>("w", static_cast<uint16_t>(pick(2) ? pick(3) * 32767 : pick(65536)));
    // The list has no INT64_MIN, so the largest entry can be negated without overflow.
    FTable.Set<int64_t>("big", pick(2) ? bigs[pick(10)] : -bigs[pick(10)]);
    FTable.Set<double>("f", (pick(21) - 10) * 0.5);
    // From -3.00 to 3.00 in steps of one hundredth, which is 100 units; the column has two
    // decimals, so 1.23456 falls between two values.
    FTable.Set<TBcd>("amt", CurrencyToBcdValue(2, (pick(601) - 300) * 100));
    FTable.Set<int32_t>("d", FDay - 2 + pick(5));
    // The day before, the day itself or the day after, at 0, 6, 12 or 18 hours. Exact midnights
    // matter for the comparisons with a date.
    FTable.Set<double>("ts", (FDay - 1 + pick(3)) * 86400000.0 + pick(4) * 21600000.0);
    FTable.Set<uint16_t>("b", static_cast<uint16_t>(pick(2)));
    for (const char* name : {"Name", "i", "sm", "w", "big", "f", "amt", "d", "ts", "b"}) maybeNull(name);

    for (size_t k = 0; k < trees.size(); ++k) {
      EvaluateExpression(*trees[k].Source, FTable.Context());
      EvaluateExpression(*trees[k].Folded, FTable.Context());
      // Stops at the first difference and names the filter and row, rather than repeating one
      // fault over hundreds of rows.
      ASSERT_EQ(trees[k].Folded->ValueAs<uint16_t>(), trees[k].Source->ValueAs<uint16_t>())
          << filters[k] << " on row " << row;
    }
  }
}

}  // namespace
}  // namespace filterfold_test
}  // namespace kelvor
