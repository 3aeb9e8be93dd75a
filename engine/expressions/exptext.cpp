// Rendering an expression tree back to SQL-like text for query plans and
// messages: operands are joined without added parentheses.
#include "expressions/exptree.h"

#include "foundation/stringroutines.h"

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

void AppendText(AnsiString& out, const TExpToken* tree);

void AppendExtBinary(AnsiString& out, const TExpToken& node) {
  AppendText(out, node.ArgumentAt(0));
  out += ' ';
  out += node.TokenLiteral;
  const int32_t count = node.ArgumentCount();
  switch (node.TokenOperator) {
    case eoIN:
    case eoNOTIN:
      out += " (";
      AppendText(out, node.ArgumentAt(1));
      for (int32_t i = 2; i < count; ++i) {
        out += " , ";
        AppendText(out, node.ArgumentAt(i));
      }
      out += ')';
      break;
    case eoBETWEEN:
    case eoNOTBETWEEN:
      out += ' ';
      AppendText(out, node.ArgumentAt(1));
      for (int32_t i = 2; i < count; ++i) {
        out += " AND ";
        AppendText(out, node.ArgumentAt(i));
      }
      break;
    default:  // LIKE, NOT LIKE, [NOT] IN sub-select: pattern, then an escape character
      for (int32_t i = 1; i < count; ++i) {
        out += ' ';
        AppendText(out, node.ArgumentAt(i));
      }
      break;
  }
}

void AppendFunction(AnsiString& out, const TExpToken& node) {
  out += node.TokenLiteral;
  out += '(';
  if (const char* trim = TrimKindName(node.TokenOperator)) {
    out += trim;
    out += ' ';
    AppendText(out, node.ArgumentAt(0));
    out += ',';
    AppendText(out, node.ArgumentAt(1));
  } else if (node.TokenOperator == eoCAST) {
    AppendText(out, node.ArgumentAt(0));
    out += ',';
    out += FieldTypeSQLText(node.DataType, node.SubType, static_cast<uint16_t>(node.DataSize()), node.DataDecimals);
  } else if (const char* part = ExtractPartName(node.TokenOperator)) {
    out += part;
    out += ',';
    AppendText(out, node.ArgumentAt(0));
  } else {
    for (int32_t i = 0; i < node.ArgumentCount(); ++i) {
      if (i > 0) out += ',';
      AppendText(out, node.ArgumentAt(i));
    }
  }
  out += ')';
}

void AppendText(AnsiString& out, const TExpToken* tree) {
  if (tree == nullptr) return;
  switch (tree->TokenType) {
    case etUNARY:
      out += tree->TokenLiteral;
      if (tree->TokenOperator == eoNOT) {
        out += ' ';
        AppendText(out, tree->LeftExpToken());
      }
      break;
    case etBINARY:
    case etCOMPARE:
      AppendText(out, tree->LeftExpToken());
      out += ' ';
      out += tree->TokenLiteral;
      out += ' ';
      AppendText(out, tree->RightExpToken());
      break;
    case etEXTBINARY:
      AppendExtBinary(out, *tree);
      break;
    case etFUNC:
      AppendFunction(out, *tree);
      break;
    default:
      out += tree->TokenLiteral;
      break;
  }
}

}  // namespace

AnsiString ExpressionToText(const TExpToken* tree) {
  AnsiString text;
  AppendText(text, tree);
  return text;
}

}  // namespace kelvor
