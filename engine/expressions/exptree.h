// Whole-tree operations on expression trees shared by the parser, the type
// checker, the filter folding and optimiser and the SQL engine: deep copy,
// freeing, structural equality, searches for kinds of nodes, small rewrites of
// comparison nodes, and the rendering of a tree back to SQL-like text.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "expressions/exptoken.h"

namespace kelvor {

// ---- Copying, freeing, comparing -------------------------------------------

// A deep copy (nullptr for nullptr): each node via TExpToken::Copy, operands and
// argument slots copied in turn (a nullptr slot stays nullptr). Parent links of the
// copy point into the copy; the root's parent is nullptr.
TExpTokenPtr CopyExpression(const TExpToken* Tree);
// The same, every node keeping its source line and column, so that errors
// found in the copy point at the text it came from.
TExpTokenPtr CopyExpressionWithPositions(const TExpToken* Tree);
// Frees the whole tree and leaves the reference nullptr.
void FreeExpression(TExpTokenPtr& Tree);
// Two null trees are equal, a null tree and a tree are not; otherwise operands, argument
// counts, each argument pair (nullptr only against nullptr) and the roots by
// TExpToken::Compare must all be equal.
bool ExpressionsEqual(const TExpToken* A, const TExpToken* B);

// ---- Searches (the node must not be nullptr) -------------------------------------
// Each walks operands of etUNARY, etBINARY and etCOMPARE nodes and arguments of
// etEXTBINARY and etFUNC nodes, unless said otherwise.

bool IsAggregateOperator(TExpOperator Op);  // eoSUM..eoSTDDEV, eoLIST
bool ExpressionHasNot(const TExpToken& Tree);    // a unary eoNOT node
bool ExpressionHasField(const TExpToken& Tree);  // a column node
// A column node outside the arguments of aggregate calls (which are not searched).
bool ExpressionHasNonAggregateField(const TExpToken& Tree);
bool ExpressionHasConstant(const TExpToken& Tree);
bool ExpressionHasTextSearch(const TExpToken& Tree);
// An aggregate call; passes through unary, etBINARY, etEXTBINARY and etFUNC
// nodes but not etCOMPARE nodes.
bool ExpressionHasAggregate(const TExpToken& Tree);
// The first column node (the node itself, then left, right, arguments in order); nullptr if none.
TExpToken* FindFirstFieldToken(TExpToken& Tree);
// The node standing latest in the source text (to place error messages): a
// unary node gives its operand's result; etBINARY and etCOMPARE the later of
// their operands' results by Line, then Column (the right one on a tie);
// every other node itself.
TExpToken* LaterPositionToken(TExpToken& Tree);

// ---- Rewrites of comparison nodes ------------------------------------------

// Gives a comparison node another operator and the literal that spells it, so
// the text written back from the tree (plans, messages) means what the tree
// does; the same operator keeps the literal as written.
void SetComparisonOperator(TExpToken& Node, TExpOperator Op);
// eoGT <-> eoLT, eoGE <-> eoLE (through SetComparisonOperator); other operators unchanged.
void MirrorCompareOperator(TExpToken& Node);
// Exchanges the left and right operands; returns the node.
TExpToken& SwapOperands(TExpToken& Node);
// Mirrors the operator and swaps the operands: a < b becomes b > a.
void FlipComparison(TExpToken& Node);
// Exchanges the places of two nodes of a tree through their parent links: each
// takes the operand or argument slot the other held. False (nothing changed)
// when a node has no parent or one node lies within the other's subtree.
bool ExchangeSubtrees(TExpToken& A, TExpToken& B);
// `Tree` becomes `Condition` when it is nullptr, else a new "AND" node (etBINARY,
// eoAND, boolean) with the old tree on the left and `Condition` on the right.
void AndExpression(TExpTokenPtr& Tree, TExpTokenPtr Condition);

// ---- Names and text --------------------------------------------------------

// "SUM", "RUNSUM", "AVG", "STDDEV", "MIN", "MAX", "COUNT", "LIST" (case
// ignored, user default locale) give their aggregate operator; any other name
// eoNOTDEFINED.
TExpOperator AggregateOperatorOfName(std::string_view Name);
// Those names (upper case) with their operators.
std::span<const std::pair<std::string_view, TExpOperator>> AggregateNames();

// The tree written back as text for query plans and messages; nullptr gives "".
// Not a form to parse back: no parentheses are added ((a + b) * c reads
// a + b * c), and TRIM, EXTRACT, CAST and CASE are written as plain calls
// (TRIM(BOTH ' ',x), CAST(x,INTEGER), CASE(...)). Keep the original text
// where an expression must be stored or sent as text.
AnsiString ExpressionToText(const TExpToken* Tree);

}  // namespace kelvor
