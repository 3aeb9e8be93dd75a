// The walk over an expression tree for one record: column values, the
// short-circuit AND and OR, the predicates LIKE, IN, IN sub-select and
// BETWEEN, the unary operators, and the hand-off of two-operand operations to
// the operators by type and of function calls to the function dispatcher.
#include "expressions/evaluate.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "expressions/evalfunctions.h"
#include "expressions/expoperators.h"
#include "expressions/fieldconvert.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/text/bcd.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

bool IsTextType(uint8_t type) { return type == fldString || type == fldBlob; }

// A node's 16-bit boolean word (0 when its buffer is absent).
uint16_t Word(const TExpToken& token) { return token.ValueAs<uint16_t>(); }

void StoreWord(TExpToken& token, uint16_t value) {
  if (token.ValueBufferSize() < 2) token.SetDataSize(2);
  std::memcpy(token.Value(), &value, sizeof value);
}

template <typename T>
void StoreAs(TExpToken& token, T value) {
  if (token.ValueBufferSize() < static_cast<int32_t>(sizeof(T))) token.SetDataSize(sizeof(T));
  std::memcpy(token.Value(), &value, sizeof(T));
}

// The operand or argument a node needs; refused when the slot is empty.
TExpToken& Required(const TExpToken& node, TExpToken* child, std::string_view what) {
  if (child == nullptr) RaiseMalformedExpression(node, what);
  return *child;
}

// The BCD operand re-made through its currency value with its own decimals,
// negated when asked. A value beyond the currency range keeps its digits and
// only has its sign flipped, so nothing is lost.
TBcd RemadeBcd(const TExpToken& operand, bool negate) {
  TBcd bcd{};
  if (operand.Value() != nullptr) {
    std::memcpy(&bcd, operand.Value(), std::min<size_t>(sizeof bcd, static_cast<size_t>(operand.ValueBufferSize())));
  }
  int64_t units = 0;
  if (TryBcdValueToCurrency(bcd, units) && units != std::numeric_limits<int64_t>::min()) {
    return CurrencyToBcdValue(operand.DataDecimals, negate ? -units : units);
  }
  if (negate) bcd.SignSpecialPlaces ^= 0x80;
  return bcd;
}

class TEvaluator {
 public:
  explicit TEvaluator(const TEvaluationContext& context) : FContext(context) {}

  void Evaluate(TExpToken& node) {
    // The depth lives in the context, so calls back in from functions count too.
    struct TDepthGuard {
      int32_t& Depth;
      ~TDepthGuard() { --Depth; }
    } guard{++FContext.Depth};
    if (FContext.Depth > MaxEvaluationDepth) RaiseMalformedExpression(node, "it is nested too deeply");

    node.InvalidValue = false;
    switch (node.TokenType) {
      case etCONST:
      case etTUPLE:
      case etNULL:
        return;
      case etFIELD:
        node.IsNull = false;
        EvaluateField(node);
        return;
      case etUNARY: {
        node.IsNull = false;
        TExpToken& operand = Required(node, node.LeftExpToken(), "its operand is missing");
        Evaluate(operand);
        EvaluateUnaryOperator(node.TokenOperator, operand, node);
        return;
      }
      case etBINARY:
      case etCOMPARE:
        EvaluateChain(node);
        return;
      case etEXTBINARY:
        node.IsNull = false;
        EvaluateExtBinary(node);
        NormalizeBooleanWord(node);
        return;
      case etFUNC:
        node.IsNull = false;
        EvaluateFunction(node, FContext);
        return;
    }
    RaiseMalformedExpression(node, "its kind is unknown");
  }

 private:
  static bool IsTwoOperand(const TExpToken& node) { return node.TokenType == etBINARY || node.TokenType == etCOMPARE; }

  static void RequireOperands(const TExpToken& node) {
    Required(node, node.LeftExpToken(), "its left operand is missing");
    Required(node, node.RightExpToken(), "its right operand is missing");
  }

  // A two-operand node and the two-operand nodes down its left operands form
  // a chain ("a OR b OR c ..." parses into one, as long as the text). The
  // chain is walked down and back up through the parent links without
  // recursion, so long conditions never deepen the stack; a link whose parent
  // does not point back ends the chain there (that part recurses instead).
  [[gnu::noinline]] void EvaluateChain(TExpToken& top) {
    RequireOperands(top);
    TExpToken* bottom = &top;
    for (TExpToken* left = top.LeftExpToken(); IsTwoOperand(*left) && left->UpperExpToken == bottom;
         left = left->LeftExpToken()) {
      RequireOperands(*left);
      bottom = left;
    }
    Evaluate(*bottom->LeftExpToken());
    for (TExpToken* node = bottom;; node = node->UpperExpToken) {
      node->InvalidValue = false;
      node->IsNull = false;
      if (node->TokenType == etBINARY) {
        FinishBinary(*node);
      } else {
        FinishCompare(*node);
      }
      if (node == &top) break;
    }
  }

  [[gnu::noinline]] void EvaluateField(TExpToken& node) {
    if (FContext.FieldSource == nullptr) {
      GetDataEngine().RaiseError(KELVOR_SQLPARSE,
                                 TErrorContext()
                                     .WithMessage("Internal error: Column \"" + node.FieldName + "\" specified illegally")
                                     .WithPosition(node.Line, node.Column));
    }
    LoadFieldValue(node, FContext.FieldSource->FieldValue(FContext.Data, node));
  }

  // The rest of a binary node once its left operand is evaluated.
  [[gnu::noinline]] void FinishBinary(TExpToken& node) {
    TExpToken& left = *node.LeftExpToken();
    TExpToken& right = *node.RightExpToken();
    if (node.TokenOperator == eoAND || node.TokenOperator == eoOR) {
      // Short circuit: the left word decides and is passed on unchanged.
      const uint16_t word = Word(left);
      if ((node.TokenOperator == eoAND && word == 0) || (node.TokenOperator == eoOR && word != 0)) {
        StoreWord(node, word);
        return;
      }
      Evaluate(right);
      EvaluateBinaryOperator(node.TokenOperator, left, right, node, FContext.LocaleID);
      return;
    }
    Evaluate(right);
    if (node.TokenOperator == eoADD && IsTextType(left.DataType) && IsTextType(right.DataType)) {
      // The concatenation's size follows this record's operand sizes.
      const int64_t size = static_cast<int64_t>(left.DataSize()) + right.DataSize() - 1;
      CheckTextResultSize(node, size);
      node.SetDataSize(static_cast<int32_t>(std::max<int64_t>(size, 1)));
      node.DataDecimals = 0;
    }
    EvaluateBinaryOperator(node.TokenOperator, left, right, node, FContext.LocaleID);
  }

  // The rest of a folded string comparison once its left operand is evaluated.
  [[gnu::noinline]] void FinishCompare(TExpToken& node) {
    TExpToken& left = *node.LeftExpToken();
    TExpToken& right = *node.RightExpToken();
    Evaluate(right);
    if (IsTextType(left.DataType)) {
      EvaluateStringCompare(node.TokenOperator, node.PartialLength, node.CaseInsensitive, FContext.LocaleID, node,
                            right, left);
    } else {
      EvaluateBinaryOperator(node.TokenOperator, left, right, node, FContext.LocaleID);
    }
  }

  // Every argument slot from 0 to count - 1 must hold a node.
  void RequireArguments(const TExpToken& node, int32_t count) {
    if (node.ArgumentCount() < count) RaiseMalformedExpression(node, "an argument is missing");
    for (int32_t i = 0; i < node.ArgumentCount(); ++i) Required(node, node.ArgumentAt(i), "an argument is missing");
  }

  [[gnu::noinline]] void EvaluateExtBinary(TExpToken& node) {
    switch (node.TokenOperator) {
      case eoLIKE:
      case eoNOTLIKE:
        RequireArguments(node, 2);
        EvaluateLike(node);
        return;
      case eoIN:
      case eoNOTIN:
        RequireArguments(node, 2);
        EvaluateIn(node);
        return;
      case eoSUBIN:
      case eoNOTSUBIN:
        RequireArguments(node, 2);
        EvaluateSubIn(node);
        return;
      case eoBETWEEN:
      case eoNOTBETWEEN:
        RequireArguments(node, 3);
        EvaluateBetween(node);
        return;
      default:
        return;
    }
  }

  [[gnu::noinline]] void EvaluateLike(TExpToken& node) {
    TExpToken& value = *node.ArgumentAt(0);
    TExpToken& pattern = *node.ArgumentAt(1);
    Evaluate(value);
    Evaluate(pattern);
    char escape = 0;
    if (const TExpToken* escapeToken = node.ArgumentAt(2); escapeToken != nullptr) {
      // A constant: not evaluated. Its first byte, 0 (none) for an empty text.
      const std::string_view text = escapeToken->StringValue();
      escape = text.empty() ? 0 : text.front();
    }
    bool match = false;
    if (!value.IsNull && !pattern.IsNull) {
      match = MatchLikePattern(FContext.LocaleID, value.StringValue(), pattern.StringValue(), escape);
    }
    if (node.TokenOperator == eoNOTLIKE) match = !match;
    StoreWord(node, match ? 1 : 0);
  }

  [[gnu::noinline]] void EvaluateIn(TExpToken& node) {
    TExpToken& value = *node.ArgumentAt(0);
    Evaluate(value);
    StoreWord(node, 0);
    for (int32_t i = 1; i < node.ArgumentCount(); ++i) {
      TExpToken& item = *node.ArgumentAt(i);
      Evaluate(item);
      EvaluateBinaryOperator(eoEQ, value, item, node, FContext.LocaleID);
      if (Word(node) != 0) break;
    }
    if (node.TokenOperator == eoNOTIN) StoreWord(node, Word(node) == 0 ? 1 : 0);
  }

  [[gnu::noinline]] void EvaluateSubIn(TExpToken& node) {
    TExpToken& subSelect = *node.ArgumentAt(1);
    if (FContext.SubSelects == nullptr || subSelect.SourceObject == nullptr) {
      RaiseMalformedExpression(node, "its sub-select cannot be evaluated here");
    }
    // Argument 0 is evaluated by the SQL engine while it builds the filter.
    FContext.SubSelects->BuildSubSelectFilter(subSelect.SourceObject, node);
    const bool found = FContext.SubSelects->SubSelectRecordCount(subSelect.SourceObject) > 0;
    StoreWord(node, (node.TokenOperator == eoSUBIN) == found ? 1 : 0);
  }

  [[gnu::noinline]] void EvaluateBetween(TExpToken& node) {
    TExpToken& value = *node.ArgumentAt(0);
    TExpToken& low = *node.ArgumentAt(1);
    TExpToken& high = *node.ArgumentAt(2);
    Evaluate(value);
    Evaluate(low);
    Evaluate(high);
    // The operators write nothing for a pair they cannot order (booleans):
    // start from false so no answer is carried over from the last record.
    StoreWord(node, 0);
    EvaluateBinaryOperator(eoGE, value, low, node, FContext.LocaleID);
    if (Word(node) != 0) EvaluateBinaryOperator(eoLE, value, high, node, FContext.LocaleID);
    if (node.TokenOperator == eoNOTBETWEEN) StoreWord(node, Word(node) == 0 ? 1 : 0);
  }

  const TEvaluationContext& FContext;
};

}  // namespace

void RaiseMalformedExpression(const TExpToken& Token, std::string_view What) {
  AnsiString message = "Internal error: Expression \"";
  message += Token.TokenLiteral.empty() ? Token.FieldName : Token.TokenLiteral;
  message += "\" cannot be evaluated: ";
  message += What;
  GetDataEngine().RaiseError(KELVOR_SQLPARSE, TErrorContext().WithMessage(message).WithPosition(Token.Line, Token.Column));
}

void CheckTextResultSize(const TExpToken& Token, int64_t Size) {
  if (Size <= kMaxTextResultSize) return;
  AnsiString message = "Expression \"";
  message += Token.TokenLiteral;
  message += "\" cannot be evaluated: its result would exceed ";
  message += std::to_string(kMaxTextResultSize);
  message += " bytes";
  GetDataEngine().RaiseError(KELVOR_SQLPARSE, TErrorContext().WithMessage(message).WithPosition(Token.Line, Token.Column));
}

void NormalizeBooleanWord(TExpToken& Token) {
  if (Token.Value() == nullptr || Token.ValueBufferSize() < 2) return;
  StoreWord(Token, NormalizeBooleanValue(Word(Token)));
}

void EvaluateExpression(TExpToken& Token, const TEvaluationContext& Context) { TEvaluator(Context).Evaluate(Token); }

void EvaluateExpression(TExpToken& Token, const void* Data, TExpFieldSource* FieldSource, uint32_t LocaleID) {
  TEvaluationContext context;
  context.Data = Data;
  context.FieldSource = FieldSource;
  context.LocaleID = LocaleID;
  EvaluateExpression(Token, context);
}

void EvaluateUnaryOperator(TExpOperator Operator, const TExpToken& Operand, TExpToken& Result) {
  switch (Operator) {
    case eoNOT:
      // The flag is not looked at: a NULL boolean column holds 0 and gives 1.
      StoreWord(Result, Word(Operand) == 0 ? 1 : 0);
      break;
    case eoMINUS:
    case eoPLUS: {
      if (Operand.IsNull) {
        Result.IsNull = true;  // the buffer keeps what it held
        break;
      }
      const bool negate = Operator == eoMINUS;
      switch (Operand.DataType) {
        case fldDate:
        case fldTime:
        case fldInteger: {
          const uint32_t v = Operand.ValueAs<uint32_t>();
          StoreAs<uint32_t>(Result, negate ? 0u - v : v);
          break;
        }
        case fldSmallInt:
        case fldWord: {
          const uint16_t v = Operand.ValueAs<uint16_t>();
          StoreAs<uint16_t>(Result, negate ? static_cast<uint16_t>(0u - v) : v);
          break;
        }
        case fldLargeInt: {
          const uint64_t v = Operand.ValueAs<uint64_t>();
          StoreAs<uint64_t>(Result, negate ? 0u - v : v);
          break;
        }
        case fldFloat:
        case fldTimestamp: {
          const double v = Operand.ValueAs<double>();
          StoreAs<double>(Result, negate ? -v : v);
          break;
        }
        case fldBcd:
          StoreAs<TBcd>(Result, RemadeBcd(Operand, negate));
          break;
        default:
          break;  // nothing written
      }
      break;
    }
    default:
      break;
  }
  if (Result.DataType == fldBoolean) NormalizeBooleanWord(Result);
}

void LoadFieldValue(TExpToken& Field, const TFieldValueRef& Value) {
  Field.IsNull = Value.IsNull;
  const uint8_t* data = Value.Data;
  const size_t available = data == nullptr ? 0 : static_cast<size_t>(std::max(Value.Size, 0));
  switch (Field.DataType) {
    case fldString: {
      // The record's text up to its terminator; a NULL column reads as "".
      const void* end = available == 0 ? nullptr : std::memchr(data, 0, available);
      const size_t length = end == nullptr ? available : static_cast<size_t>(static_cast<const uint8_t*>(end) - data);
      Field.SetDataSize(static_cast<int32_t>(length + 1));
      if (length > 0) std::memcpy(Field.Value(), data, length);
      Field.Value()[length] = 0;
      return;
    }
    case fldBlob:
      if (Field.SubType == fstMemo) {
        CheckTextResultSize(Field, static_cast<int64_t>(available) + 1);
        Field.SetDataSize(static_cast<int32_t>(available + 1));
        if (available > 0) std::memcpy(Field.Value(), data, available);
        Field.Value()[available] = 0;
        return;
      }
      [[fallthrough]];
    case fldBytes:
    case fldVarBytes:
      Field.SetDataSize(static_cast<int32_t>(available));
      if (available > 0) std::memcpy(Field.Value(), data, available);
      return;
    default: {
      // Fixed-size value: its own width, missing bytes as zeros.
      const int32_t width = Field.DataSize() > 0 ? Field.DataSize() : static_cast<int32_t>(available);
      if (width <= 0) return;
      Field.SetDataSize(width);
      const size_t copied = std::min(available, static_cast<size_t>(width));
      if (copied > 0) std::memcpy(Field.Value(), data, copied);
      std::memset(Field.Value() + copied, 0, static_cast<size_t>(width) - copied);
      return;
    }
  }
}

}  // namespace kelvor
