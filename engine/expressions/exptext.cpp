// Rendering an expression tree back to SQL-like text for query plans and
// messages: operands are joined without added parentheses.
#include "expressions/exptree.h"

#include <iterator>
#include <utility>
#include <vector>

#include "foundation/text/stringroutines.h"

namespace kelvor {

namespace {

const char* ExtractPartName(TExpOperator op) {
  switch (op) {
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

const char* TrimKindName(TExpOperator op) {
  switch (op) {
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
  void Node(const TExpToken* node) { FList.push_back({node, {}}); }
  void Text(AnsiString text) { FList.push_back({nullptr, std::move(text)}); }
  std::vector<TPiece>& List() { return FList; }

 private:
  std::vector<TPiece> FList;
};

void ExtBinaryPieces(TPieces& out, const TExpToken& node) {
  out.Node(node.ArgumentAt(0));
  out.Text(" " + node.TokenLiteral);
  const int32_t count = node.ArgumentCount();
  switch (node.TokenOperator) {
    case eoIN:
    case eoNOTIN:
      out.Text(" (");
      out.Node(node.ArgumentAt(1));
      for (int32_t i = 2; i < count; ++i) {
        out.Text(" , ");
        out.Node(node.ArgumentAt(i));
      }
      out.Text(")");
      break;
    case eoBETWEEN:
    case eoNOTBETWEEN:
      out.Text(" ");
      out.Node(node.ArgumentAt(1));
      for (int32_t i = 2; i < count; ++i) {
        out.Text(" AND ");
        out.Node(node.ArgumentAt(i));
      }
      break;
    default:  // LIKE, NOT LIKE, [NOT] IN sub-select: pattern, then an escape character
      for (int32_t i = 1; i < count; ++i) {
        out.Text(" ");
        out.Node(node.ArgumentAt(i));
      }
      break;
  }
}

void FunctionPieces(TPieces& out, const TExpToken& node) {
  out.Text(node.TokenLiteral + "(");
  if (const char* trim = TrimKindName(node.TokenOperator)) {
    out.Text(AnsiString(trim) + " ");
    out.Node(node.ArgumentAt(0));
    out.Text(",");
    out.Node(node.ArgumentAt(1));
  } else if (node.TokenOperator == eoCAST) {
    out.Node(node.ArgumentAt(0));
    out.Text("," + FieldTypeSQLText(node.DataType, node.SubType, static_cast<uint16_t>(node.DataSize()),
                                     node.DataDecimals));
  } else if (const char* part = ExtractPartName(node.TokenOperator)) {
    out.Text(AnsiString(part) + ",");
    out.Node(node.ArgumentAt(0));
  } else {
    for (int32_t i = 0; i < node.ArgumentCount(); ++i) {
      if (i > 0) out.Text(",");
      out.Node(node.ArgumentAt(i));
    }
  }
  out.Text(")");
}

// The pieces one node is written as, in order.
void NodePieces(TPieces& out, const TExpToken& node) {
  switch (node.TokenType) {
    case etUNARY:
      out.Text(node.TokenLiteral);
      if (node.TokenOperator == eoNOT) {
        out.Text(" ");
        out.Node(node.LeftExpToken());
      }
      break;
    case etBINARY:
    case etCOMPARE:
      out.Node(node.LeftExpToken());
      out.Text(" " + node.TokenLiteral + " ");
      out.Node(node.RightExpToken());
      break;
    case etEXTBINARY:
      ExtBinaryPieces(out, node);
      break;
    case etFUNC:
      FunctionPieces(out, node);
      break;
    default:
      out.Text(node.TokenLiteral);
      break;
  }
}

}  // namespace

// Written from a stack of pending pieces rather than by recursion: trees
// built outside the parser (conditions joined by AndExpression) may be far
// deeper than the call stack allows.
AnsiString ExpressionToText(const TExpToken* tree) {
  AnsiString text;
  std::vector<TPiece> pending;
  pending.push_back({tree, {}});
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
