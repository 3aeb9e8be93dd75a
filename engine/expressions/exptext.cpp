// Rendering an expression tree back to SQL-like text for query plans and
// messages: operands are joined without added parentheses.
#include "expressions/exptree.h"

#include <iterator>
#include <utility>
#include <vector>

#include "foundation/text/stringroutines.h"

namespace kelvor {

namespace {

const char* ExtractPartName(TExpOperator Op) {
  switch (Op) {
    case eoEXTRACTYEAR: return "YEAR";
    case eoEXTRACTMONTH: return "MONTH";
    case eoEXTRACTWEEK: return "WEEK";
    case eoEXTRACTDAY: return "DAY";
    case eoEXTRACTDAYOFWEEK: return "DAYOFWEEK";
    case eoEXTRACTDAYOFYEAR: return "DAYOFYEAR";
    case eoEXTRACTHOUR: return "HOUR";
    case eoEXTRACTMINUTE: return "MINUTE";
    case eoEXTRACTSECOND: return "SECOND";
    case eoEXTRACTMSECOND: return "MSECOND";
    default: return nullptr;
  }
}

const char* TrimKindName(TExpOperator Op) {
  switch (Op) {
    case eoTRIMLEADING: return "LEADING";
    case eoTRIMTRAILING: return "TRAILING";
    case eoTRIMBOTH: return "BOTH";
    default: return nullptr;
  }
}

// One piece of the text: a subtree still to be written, or text as it stands.
struct TPiece {
  const TExpToken* Node = nullptr;
  AnsiString Text;
};

class TPieces {
 public:
  void Node(const TExpToken* ANode) { FList.push_back({ANode, {}}); }
  void Text(AnsiString AText) { FList.push_back({nullptr, std::move(AText)}); }
  std::vector<TPiece>& List() { return FList; }

 private:
  std::vector<TPiece> FList;
};

void ExtBinaryPieces(TPieces& Out, const TExpToken& ANode) {
  Out.Node(ANode.ArgumentAt(0));
  Out.Text(" " + ANode.TokenLiteral);
  const int32_t count = ANode.ArgumentCount();
  switch (ANode.TokenOperator) {
    case eoIN:
    case eoNOTIN:
      Out.Text(" (");
      Out.Node(ANode.ArgumentAt(1));
      for (int32_t i = 2; i < count; ++i) {
        Out.Text(" , ");
        Out.Node(ANode.ArgumentAt(i));
      }
      Out.Text(")");
      break;
    case eoBETWEEN:
    case eoNOTBETWEEN:
      Out.Text(" ");
      Out.Node(ANode.ArgumentAt(1));
      for (int32_t i = 2; i < count; ++i) {
        Out.Text(" AND ");
        Out.Node(ANode.ArgumentAt(i));
      }
      break;
    default:  // LIKE, NOT LIKE, [NOT] IN sub-select: pattern, then an escape character
      for (int32_t i = 1; i < count; ++i) {
        Out.Text(" ");
        Out.Node(ANode.ArgumentAt(i));
      }
      break;
  }
}

void FunctionPieces(TPieces& Out, const TExpToken& ANode) {
  Out.Text(ANode.TokenLiteral + "(");
  if (const char* trim = TrimKindName(ANode.TokenOperator)) {
    Out.Text(AnsiString(trim) + " ");
    Out.Node(ANode.ArgumentAt(0));
    Out.Text(",");
    Out.Node(ANode.ArgumentAt(1));
  } else if (ANode.TokenOperator == eoCAST) {
    Out.Node(ANode.ArgumentAt(0));
    Out.Text("," + FieldTypeSQLText(ANode.DataType, ANode.SubType, static_cast<uint16_t>(ANode.DataSize()),
                                     ANode.DataDecimals));
  } else if (const char* part = ExtractPartName(ANode.TokenOperator)) {
    Out.Text(AnsiString(part) + ",");
    Out.Node(ANode.ArgumentAt(0));
  } else {
    for (int32_t i = 0; i < ANode.ArgumentCount(); ++i) {
      if (i > 0) Out.Text(",");
      Out.Node(ANode.ArgumentAt(i));
    }
  }
  Out.Text(")");
}

// The pieces one node is written as, in order.
void NodePieces(TPieces& Out, const TExpToken& ANode) {
  switch (ANode.TokenType) {
    case etUNARY:
      Out.Text(ANode.TokenLiteral);
      if (ANode.TokenOperator == eoNOT) {
        Out.Text(" ");
        Out.Node(ANode.LeftExpToken());
      }
      break;
    case etBINARY:
    case etCOMPARE:
      Out.Node(ANode.LeftExpToken());
      Out.Text(" " + ANode.TokenLiteral + " ");
      Out.Node(ANode.RightExpToken());
      break;
    case etEXTBINARY:
      ExtBinaryPieces(Out, ANode);
      break;
    case etFUNC:
      FunctionPieces(Out, ANode);
      break;
    default:
      Out.Text(ANode.TokenLiteral);
      break;
  }
}

}  // namespace

// Written from a stack of pending pieces rather than by recursion: trees
// built outside the parser (conditions joined by AndExpression) may be far
// deeper than the call stack allows.
AnsiString ExpressionToText(const TExpToken* Tree) {
  AnsiString text;
  std::vector<TPiece> pending;
  pending.push_back({Tree, {}});
  while (!pending.empty()) {
    TPiece piece = std::move(pending.back());
    pending.pop_back();
    if (piece.Node == nullptr) {
      text += piece.Text;
      continue;
    }
    TPieces pieces;
    NodePieces(pieces, *piece.Node);
    std::move(pieces.List().rbegin(), pieces.List().rend(), std::back_inserter(pending));
  }
  return text;
}

}  // namespace kelvor
