// Whole-tree operations: deep copy and equality, searches, comparison
// rewrites, aggregate names and the text form of trees.
#include "expressions/exptree.h"

#include <gtest/gtest.h>

#include "foundation/base/fieldtypes.h"
#include "treebuilders.h"

namespace kelvor {
namespace exptree_test {
namespace {

using namespace testtrees;

// The three conditions hang on a left-deep chain of ANDs: the root joins the AND of the first two
// with the LIKE. So the root's left operand is the inner AND, whose left operand is the >
// comparison, whose right operand is the constant 10. CopyIsEqualAndIndependent walks exactly
// these links, and Searches relies on the tree holding fields and constants but no NOT, aggregate
// or text search.
TExpTokenPtr SampleTree() {
  // (a + b) * c > 10 AND name IN ('x', 'y') AND UPPER(name) LIKE 'A%'
  auto sum = Binary(eoADD, "+", Field("a"), Field("b"));
  auto product = Binary(eoMUL, "*", std::move(sum), Field("c"));
  auto greater = Binary(eoGT, ">", std::move(product), Int(10, "10"));
  auto in = Ext(eoIN, "IN", Field("name"), Str("x", "'x'"), Str("y", "'y'"));
  auto like = Ext(eoLIKE, "LIKE", Func(eoUPPER, "UPPER", Field("name")), Str("A%", "'A%'"));
  TExpTokenPtr tree;
  AndExpression(tree, std::move(greater));
  AndExpression(tree, std::move(in));
  AndExpression(tree, std::move(like));
  return tree;
}

// Equality would also hold for a copy that shares nodes with its source, so the test changes one
// value in the copy and expects the source to keep 10. Parent links have to point inside the copy:
// its root has none, and its left operand points to the copied root.
TEST(ExpTree, CopyIsEqualAndIndependent) {
  auto tree = SampleTree();
  auto copy = CopyExpression(tree.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), tree.get());
  EXPECT_TRUE(ExpressionsEqual(tree.get(), copy.get()));
  EXPECT_EQ(copy->UpperExpToken, nullptr);
  EXPECT_EQ(copy->LeftExpToken()->UpperExpToken, copy.get());

  // Change one constant's value deep in the copy.
  TExpToken* ten = copy->LeftExpToken()->LeftExpToken()->RightExpToken();
  ASSERT_EQ(ten->TokenLiteral, "10");
  ten->SetIntegerValue(11);
  EXPECT_FALSE(ExpressionsEqual(tree.get(), copy.get()));
  EXPECT_EQ(tree->LeftExpToken()->LeftExpToken()->RightExpToken()->ValueAs<int32_t>(), 10);

  // Two empty trees count as equal, and an empty tree differs from a filled one. FreeExpression
  // takes the owning pointer itself and leaves it null.
  EXPECT_EQ(CopyExpression(nullptr), nullptr);
  EXPECT_TRUE(ExpressionsEqual(nullptr, nullptr));
  EXPECT_FALSE(ExpressionsEqual(tree.get(), nullptr));
  FreeExpression(copy);
  EXPECT_EQ(copy, nullptr);
}

// An empty argument slot is part of a function's shape. SUBSTRING(s,2,3) differs from the same
// call with slot 1 empty and from a call with two arguments. Copying has to keep the empty slot:
// if it closed the gap, the 3 would move from slot 2 to slot 1.
TEST(ExpTree, NilArgumentSlotsTakePartInEquality) {
  auto a = Func(eoSUBSTRING, "SUBSTRING", Field("s"), Int(2, "2"), Int(3, "3"));
  auto b = Func(eoSUBSTRING, "SUBSTRING", Field("s"), TExpTokenPtr(), Int(3, "3"));
  EXPECT_FALSE(ExpressionsEqual(a.get(), b.get()));
  auto c = CopyExpression(b.get());
  EXPECT_EQ(c->ArgumentAt(1), nullptr);
  EXPECT_TRUE(ExpressionsEqual(b.get(), c.get()));
  auto shorter = Func(eoSUBSTRING, "SUBSTRING", Field("s"), Int(2, "2"));
  EXPECT_FALSE(ExpressionsEqual(a.get(), shorter.get()));
}

TEST(ExpTree, Searches) {
  auto tree = SampleTree();
  EXPECT_TRUE(ExpressionHasField(*tree));
  EXPECT_TRUE(ExpressionHasConstant(*tree));
  EXPECT_FALSE(ExpressionHasNot(*tree));
  EXPECT_FALSE(ExpressionHasAggregate(*tree));
  EXPECT_FALSE(ExpressionHasTextSearch(*tree));

  auto negated = Unary(eoNOT, "NOT", Func(eoTEXTSEARCH, "TEXTSEARCH", Str("a", "'a'"), Field("memo")));
  EXPECT_TRUE(ExpressionHasNot(*negated));
  EXPECT_TRUE(ExpressionHasTextSearch(*negated));

  // SUM(x) + 1: a field only inside the aggregate.
  auto aggregate = Binary(eoADD, "+", Func(eoSUM, "SUM", Field("x")), Int(1, "1"));
  EXPECT_TRUE(ExpressionHasAggregate(*aggregate));
  EXPECT_TRUE(ExpressionHasField(*aggregate));
  EXPECT_FALSE(ExpressionHasNonAggregateField(*aggregate));
  // The tree is now SUM(x) + y. One field outside the aggregate is enough to turn the answer over,
  // although x still lies inside.
  aggregate->SetRightExpToken(Field("y"));
  EXPECT_TRUE(ExpressionHasNonAggregateField(*aggregate));
  auto list = Func(eoLIST, "LIST", Field("x"));
  EXPECT_TRUE(ExpressionHasAggregate(*list));

  // An aggregate under a compare node is not found.
  auto compare = Binary(eoEQ, "=", Func(eoCOUNT, "COUNT", Field("x")), Int(1, "1"), etCOMPARE);
  EXPECT_FALSE(ExpressionHasAggregate(*compare));
  EXPECT_TRUE(ExpressionHasField(*compare));
}

// A constant on the left does not end the search, and function arguments are searched as well: in
// 1 + UPPER(name) the field is two levels down. With a field on both sides the left one wins.
TEST(ExpTree, FindFirstFieldToken) {
  auto tree = Binary(eoADD, "+", Int(1, "1"), Func(eoUPPER, "UPPER", Field("name")));
  TExpToken* found = FindFirstFieldToken(*tree);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->FieldName, "name");
  auto constants = Binary(eoADD, "+", Int(1, "1"), Int(2, "2"));
  EXPECT_EQ(FindFirstFieldToken(*constants), nullptr);
  auto both = Binary(eoSUB, "-", Field("first"), Field("second"));
  EXPECT_EQ(FindFirstFieldToken(*both)->FieldName, "first");
}

TEST(ExpTree, LaterPositionToken) {
  auto tree = Binary(eoADD, "+", Field("a"), Unary(eoNOT, "NOT", Field("b")));
  tree->LeftExpToken()->Line = 2;
  tree->LeftExpToken()->Column = 1;
  TExpToken* b = tree->RightExpToken()->LeftExpToken();
  b->Line = 1;
  b->Column = 40;
  EXPECT_EQ(LaterPositionToken(*tree), tree->LeftExpToken());
  b->Line = 2;
  b->Column = 1;  // a tie goes to the right
  EXPECT_EQ(LaterPositionToken(*tree), b);
  auto func = Func(eoUPPER, "UPPER", Field("x"));
  EXPECT_EQ(LaterPositionToken(*func), func.get());
}

// Conditions joined by AndExpression can nest far deeper than parsed text:
// copying, comparing, searching and writing such a chain must not exhaust the
// stack.
TEST(ExpTree, LongConditionChains) {
  TExpTokenPtr chain;
  for (int i = 0; i < 40000; ++i) {
    auto condition = Binary(eoGT, ">", i == 0 ? Field("first") : Int(i, "i"), Int(0, "0"));
    condition->LeftExpToken()->Line = i + 1;
    AndExpression(chain, std::move(condition));
  }
  auto copy = CopyExpression(chain.get());
  EXPECT_TRUE(ExpressionsEqual(chain.get(), copy.get()));
  TExpToken* deepest = copy->LeftExpToken();
  while (deepest->TokenOperator == eoAND) deepest = deepest->LeftExpToken();
  // deepest is now the first condition, "first > 0", and its parent is the lowest AND. That AND
  // must be the left operand of its own parent, so this checks the copied links upward and
  // downward at the far end of the chain.
  EXPECT_EQ(deepest->UpperExpToken->UpperExpToken->LeftExpToken(), deepest->UpperExpToken);
  deepest->RightExpToken()->SetIntegerValue(1);
  EXPECT_FALSE(ExpressionsEqual(chain.get(), copy.get()));
  EXPECT_TRUE(ExpressionHasField(*chain));
  EXPECT_FALSE(ExpressionHasNot(*chain));
  EXPECT_EQ(FindFirstFieldToken(*chain)->FieldName, "first");
  EXPECT_EQ(LaterPositionToken(*chain)->Line, 40000);
  const AnsiString text = ExpressionToText(chain.get());
  EXPECT_EQ(text.substr(0, 26), "first > 0 AND i > 0 AND i ");
  // "first > 0" has 9 characters, and each of the other 39999 conditions adds the 10 of " AND i >
  // 0", because their constants carry the literal "i". The total is 399999.
  EXPECT_EQ(text.size(), 9 + 39999 * 10);
  FreeExpression(copy);
}

// FlipComparison exchanges the operands and mirrors the operator, so the condition keeps its
// meaning: a <= b becomes b >= a. SetComparisonOperator leaves the operands in place, and
// MirrorCompareOperator changes nothing for =, <> and +.
TEST(ExpTree, ComparisonRewrites) {
  auto le = Binary(eoLE, "<=", Field("a"), Field("b"));
  FlipComparison(*le);
  EXPECT_EQ(le->TokenOperator, eoGE);
  EXPECT_EQ(le->LeftExpToken()->FieldName, "b");
  EXPECT_EQ(le->RightExpToken()->FieldName, "a");
  EXPECT_EQ(le->LeftExpToken()->UpperExpToken, le.get());
  EXPECT_EQ(ExpressionToText(le.get()), "b >= a") << "the text follows the mirrored operator";
  // A literal written with blanks is replaced too; an unchanged operator keeps it.
  auto spaced = Binary(eoGT, ">", Int(5, "5"), Field("x"));
  spaced->TokenLiteral = ">";
  FlipComparison(*spaced);
  EXPECT_EQ(ExpressionToText(spaced.get()), "x < 5");
  auto written = Binary(eoLE, "< =", Field("a"), Field("b"));
  SetComparisonOperator(*written, eoLE);
  EXPECT_EQ(written->TokenLiteral, "< =");
  SetComparisonOperator(*written, eoNE);
  EXPECT_EQ(ExpressionToText(written.get()), "a <> b");

  const std::pair<TExpOperator, TExpOperator> mirrors[] = {
      {eoGT, eoLT}, {eoLT, eoGT}, {eoGE, eoLE}, {eoLE, eoGE}, {eoEQ, eoEQ}, {eoNE, eoNE}, {eoADD, eoADD}};
  for (const auto& [from, to] : mirrors) {
    TExpToken node;
    node.TokenOperator = from;
    node.TokenLiteral = "op";
    MirrorCompareOperator(node);
    EXPECT_EQ(node.TokenOperator, to) << int(from);
    if (from == to) {
      EXPECT_EQ(node.TokenLiteral, "op") << int(from);
    }
  }
}

TEST(ExpTree, ExchangeSubtreesThroughParentLinks) {
  // (a = 1) AND (b = 2): exchange a and 2.
  auto tree = Binary(eoAND, "AND", Binary(eoEQ, "=", Field("a"), Int(1, "1")),
                     Binary(eoEQ, "=", Field("b"), Int(2, "2")));
  TExpToken* a = tree->LeftExpToken()->LeftExpToken();
  TExpToken* two = tree->RightExpToken()->RightExpToken();
  // The nodes trade slots and parent links, which turns the tree into (2 = 1) AND (b = a).
  ASSERT_TRUE(ExchangeSubtrees(*a, *two));
  EXPECT_EQ(tree->LeftExpToken()->LeftExpToken(), two);
  EXPECT_EQ(tree->RightExpToken()->RightExpToken(), a);
  EXPECT_EQ(a->UpperExpToken, tree->RightExpToken());
  EXPECT_EQ(two->UpperExpToken, tree->LeftExpToken());
  // A node cannot change places with its own ancestor, nor the root with anything.
  EXPECT_FALSE(ExchangeSubtrees(*tree->LeftExpToken(), *two));
  EXPECT_FALSE(ExchangeSubtrees(*tree, *a));
}

// An empty tree takes the first condition as it is, without an AND around it. Each further
// condition puts a new AND on top, with the old tree as its left operand, and that AND is typed as
// boolean at once.
TEST(ExpTree, AndExpressionBuildsLeftToRight) {
  TExpTokenPtr tree;
  AndExpression(tree, Field("a"));
  EXPECT_EQ(tree->FieldName, "a");
  AndExpression(tree, Field("b"));
  EXPECT_EQ(tree->TokenType, etBINARY);
  EXPECT_EQ(tree->TokenOperator, eoAND);
  EXPECT_EQ(tree->DataType, fldBoolean);
  EXPECT_EQ(ExpressionToText(tree.get()), "a AND b");
}

// Names match in upper, lower or mixed case, but only as a whole: SUMX is no aggregate.
// eoNOTDEFINED is the answer for a name that is not an aggregate, the empty name included.
TEST(ExpTree, AggregateOperatorOfName) {
  const std::pair<const char*, TExpOperator> cases[] = {
      {"SUM", eoSUM},   {"runsum", eoRUNSUM}, {"Avg", eoAVG},   {"STDDEV", eoSTDDEV}, {"min", eoMIN},
      {"MAX", eoMAX},   {"Count", eoCOUNT},   {"list", eoLIST}, {"UPPER", eoNOTDEFINED},
      {"", eoNOTDEFINED}, {"SUMX", eoNOTDEFINED}};
  for (const auto& [name, op] : cases) EXPECT_EQ(AggregateOperatorOfName(name), op) << name;
}

// The text has no parentheses for precedence, so (a + b) * c and a + (b * c) both give "a + b *
// c". A CAST to text shows its length as the data size less the terminator, 21 - 1 = 20.
TEST(ExpressionToText, RendersEveryKindOfNode) {
  TExpTokenPtr cast = Func(eoCAST, "CAST", Field("x"));
  cast->DataType = fldInteger;
  cast->SetDataSize(4);
  TExpTokenPtr castText = Func(eoCAST, "CAST", Field("x"));
  castText->DataType = fldString;
  castText->SetDataSize(21);

  struct Case {
    TExpTokenPtr tree;
    const char* text;
  };
  Case cases[] = {
      {Binary(eoMUL, "*", Binary(eoADD, "+", Field("a"), Field("b")), Field("c")), "a + b * c"},
      {Binary(eoADD, "+", Field("a"), Binary(eoMUL, "*", Field("b"), Field("c"))), "a + b * c"},
      {Ext(eoIN, "IN", Field("x"), Int(1, "1"), Int(2, "2")), "x IN (1 , 2)"},
      {Ext(eoNOTIN, "NOT IN", Field("x"), Int(1, "1")), "x NOT IN (1)"},
      {Ext(eoBETWEEN, "BETWEEN", Field("x"), Int(1, "1"), Int(5, "5")), "x BETWEEN 1 AND 5"},
      {Ext(eoLIKE, "LIKE", Field("x"), Str("a!%%", "'a!%%'"), Str("!", "'!'")), "x LIKE 'a!%%' '!'"},
      {Func(eoTRIMBOTH, "TRIM", Str(" ", "' '"), Field("x")), "TRIM(BOTH ' ',x)"},
      {Func(eoTRIMLEADING, "TRIM", Str(" ", "' '"), Field("x")), "TRIM(LEADING ' ',x)"},
      {Func(eoEXTRACTYEAR, "EXTRACT", Field("d")), "EXTRACT(YEAR,d)"},
      {Func(eoEXTRACTDAYOFWEEK, "EXTRACT", Field("d")), "EXTRACT(DAYOFWEEK,d)"},
      {std::move(cast), "CAST(x,INTEGER)"},
      {std::move(castText), "CAST(x,VARCHAR(20))"},
      {Func(eoSUBSTRING, "SUBSTRING", Field("s"), Int(2, "2"), Int(3, "3")), "SUBSTRING(s,2,3)"},
      {Func(eoPI, "PI"), "PI()"},
      {Unary(eoNOT, "NOT", Binary(eoEQ, "=", Field("a"), Int(1, "1"))), "NOT a = 1"},
      {Unary(eoMINUS, "-5", Int(5, "5")), "-5"},
      {Binary(eoEQ, "=", Field("a"), Str("x", "'x'"), etCOMPARE), "a = 'x'"},
      {Field("Guests.Name"), "Guests.Name"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpressionToText(c.tree.get()), c.text);
  EXPECT_EQ(ExpressionToText(nullptr), "");
}

}  // namespace
}  // namespace exptree_test
}  // namespace kelvor
