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

bool IsTextType(uint8_t Type) { return Type == fldString || Type == fldBlob; }

// A node's 16-bit boolean word (0 when its buffer is absent).
uint16_t Word(const TExpToken& Token) { return Token.ValueAs<uint16_t>(); }

void StoreWord(TExpToken& Token, uint16_t AValue) {
  if (Token.ValueBufferSize() < 2) Token.SetDataSize(2);
  std::memcpy(Token.Value(), &AValue, sizeof AValue);
}

template <typename T>
void StoreAs(TExpToken& Token, T AValue) {
  if (Token.ValueBufferSize() < static_cast<int32_t>(sizeof(T))) Token.SetDataSize(sizeof(T));
  std::memcpy(Token.Value(), &AValue, sizeof(T));
}

// The operand or argument a node needs; refused when the slot is empty.
TExpToken& Required(const TExpToken& Node, TExpToken* Child, std::string_view What) {
  if (Child == nullptr) RaiseMalformedExpression(Node, What);
  return *Child;
}

// The BCD operand re-made through its currency value with its own decimals,
// negated when asked. A value beyond the currency range keeps its digits and
// only has its sign flipped, so nothing is lost.
TBcd RemadeBcd(const TExpToken& Operand, bool Negate) {
  TBcd bcd{};
  if (Operand.Value() != nullptr) {
    std::memcpy(&bcd, Operand.Value(), std::min<size_t>(sizeof bcd, static_cast<size_t>(Operand.ValueBufferSize())));
  }
  int64_t units = 0;
  if (TryBcdValueToCurrency(bcd, units) && units != std::numeric_limits<int64_t>::min()) {
    return CurrencyToBcdValue(Operand.DataDecimals, Negate ? -units : units);
  }
  if (Negate) bcd.SignSpecialPlaces ^= 0x80;
  return bcd;
}

class TEvaluator {
 public:
  explicit TEvaluator(const TEvaluationContext& Context) : FContext(Context) {}

  void Evaluate(TExpToken& Node) {
    // The depth lives in the context, so calls back in from functions count too.
    struct TDepthGuard {
      int32_t& Depth;
      ~TDepthGuard() { --Depth; }
    } guard{++FContext.Depth};
    if (FContext.Depth > MaxEvaluationDepth) RaiseMalformedExpression(Node, "it is nested too deeply");

    Node.InvalidValue = false;
    switch (Node.TokenType) {
      case etCONST:
      case etTUPLE:
      case etNULL:
        return;
      case etFIELD:
        Node.IsNull = false;
        EvaluateField(Node);
        return;
      case etUNARY: {
        Node.IsNull = false;
        TExpToken& operand = Required(Node, Node.LeftExpToken(), "its operand is missing");
        Evaluate(operand);
        EvaluateUnaryOperator(Node.TokenOperator, operand, Node);
        return;
      }
      case etBINARY:
      case etCOMPARE:
        EvaluateChain(Node);
        return;
      case etEXTBINARY:
        Node.IsNull = false;
        EvaluateExtBinary(Node);
        NormalizeBooleanWord(Node);
        return;
      case etFUNC:
        Node.IsNull = false;
        EvaluateFunction(Node, FContext);
        return;
    }
    RaiseMalformedExpression(Node, "its kind is unknown");
  }

 private:
  static bool IsTwoOperand(const TExpToken& Node) { return Node.TokenType == etBINARY || Node.TokenType == etCOMPARE; }

  static void RequireOperands(const TExpToken& Node) {
    Required(Node, Node.LeftExpToken(), "its left operand is missing");
    Required(Node, Node.RightExpToken(), "its right operand is missing");
  }

  // A two-operand node and the two-operand nodes down its left operands form
  // a chain ("a OR b OR c ..." parses into one, as long as the text). The
  // chain is walked down and back up through the parent links without
  // recursion, so long conditions never deepen the stack; a link whose parent
  // does not point back ends the chain there (that part recurses instead).
  [[gnu::noinline]] void EvaluateChain(TExpToken& Top) {
    RequireOperands(Top);
    TExpToken* bottom = &Top;
    for (TExpToken* left = Top.LeftExpToken(); IsTwoOperand(*left) && left->UpperExpToken == bottom;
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
      if (node == &Top) break;
    }
  }

  [[gnu::noinline]] void EvaluateField(TExpToken& Node) {
    if (FContext.FieldSource == nullptr) {
      GetDataEngine().RaiseError(KELVOR_SQLPARSE,
                                 TErrorContext()
                                     .WithMessage("Internal error: Column \"" + Node.FieldName + "\" specified illegally")
                                     .WithPosition(Node.Line, Node.Column));
    }
    LoadFieldValue(Node, FContext.FieldSource->FieldValue(FContext.Data, Node));
  }

  // The rest of a binary node once its left operand is evaluated.
  [[gnu::noinline]] void FinishBinary(TExpToken& Node) {
    TExpToken& left = *Node.LeftExpToken();
    TExpToken& right = *Node.RightExpToken();
    if (Node.TokenOperator == eoAND || Node.TokenOperator == eoOR) {
      // Short circuit: the left word decides and is passed on unchanged.
      const uint16_t word = Word(left);
      if ((Node.TokenOperator == eoAND && word == 0) || (Node.TokenOperator == eoOR && word != 0)) {
        StoreWord(Node, word);
        return;
      }
      Evaluate(right);
      EvaluateBinaryOperator(Node.TokenOperator, left, right, Node, FContext.LocaleID);
      return;
    }
    Evaluate(right);
    if (Node.TokenOperator == eoADD && IsTextType(left.DataType) && IsTextType(right.DataType)) {
      // The concatenation's size follows this record's operand sizes.
      const int64_t size = static_cast<int64_t>(left.DataSize()) + right.DataSize() - 1;
      CheckTextResultSize(Node, size);
      Node.SetDataSize(static_cast<int32_t>(std::max<int64_t>(size, 1)));
      Node.DataDecimals = 0;
    }
    EvaluateBinaryOperator(Node.TokenOperator, left, right, Node, FContext.LocaleID);
  }

  // The rest of a folded string comparison once its left operand is evaluated.
  [[gnu::noinline]] void FinishCompare(TExpToken& Node) {
    TExpToken& left = *Node.LeftExpToken();
    TExpToken& right = *Node.RightExpToken();
    Evaluate(right);
    if (IsTextType(left.DataType)) {
      EvaluateStringCompare(Node.TokenOperator, Node.PartialLength, Node.CaseInsensitive, FContext.LocaleID, Node,
                            right, left);
    } else {
      EvaluateBinaryOperator(Node.TokenOperator, left, right, Node, FContext.LocaleID);
    }
  }

  // Every argument slot from 0 to count - 1 must hold a node.
  void RequireArguments(const TExpToken& Node, int32_t Count) {
    if (Node.ArgumentCount() < Count) RaiseMalformedExpression(Node, "an argument is missing");
    for (int32_t i = 0; i < Node.ArgumentCount(); ++i) Required(Node, Node.ArgumentAt(i), "an argument is missing");
  }

  [[gnu::noinline]] void EvaluateExtBinary(TExpToken& Node) {
    switch (Node.TokenOperator) {
      case eoLIKE:
      case eoNOTLIKE:
        RequireArguments(Node, 2);
        EvaluateLike(Node);
        return;
      case eoIN:
      case eoNOTIN:
        RequireArguments(Node, 2);
        EvaluateIn(Node);
        return;
      case eoSUBIN:
      case eoNOTSUBIN:
        RequireArguments(Node, 2);
        EvaluateSubIn(Node);
        return;
      case eoBETWEEN:
      case eoNOTBETWEEN:
        RequireArguments(Node, 3);
        EvaluateBetween(Node);
        return;
      default:
        return;
    }
  }

  [[gnu::noinline]] void EvaluateLike(TExpToken& Node) {
    TExpToken& value = *Node.ArgumentAt(0);
    TExpToken& pattern = *Node.ArgumentAt(1);
    Evaluate(value);
    Evaluate(pattern);
    char escape = 0;
    if (const TExpToken* escapeToken = Node.ArgumentAt(2); escapeToken != nullptr) {
      // A constant: not evaluated. Its first byte, 0 (none) for an empty text.
      const std::string_view text = escapeToken->StringValue();
      escape = text.empty() ? 0 : text.front();
    }
    bool match = false;
    if (!value.IsNull && !pattern.IsNull) {
      match = MatchLikePattern(FContext.LocaleID, value.StringValue(), pattern.StringValue(), escape);
    }
    if (Node.TokenOperator == eoNOTLIKE) match = !match;
    StoreWord(Node, match ? 1 : 0);
  }

  [[gnu::noinline]] void EvaluateIn(TExpToken& Node) {
    TExpToken& value = *Node.ArgumentAt(0);
    Evaluate(value);
    StoreWord(Node, 0);
    for (int32_t i = 1; i < Node.ArgumentCount(); ++i) {
      TExpToken& item = *Node.ArgumentAt(i);
      Evaluate(item);
      EvaluateBinaryOperator(eoEQ, value, item, Node, FContext.LocaleID);
      if (Word(Node) != 0) break;
    }
    if (Node.TokenOperator == eoNOTIN) StoreWord(Node, Word(Node) == 0 ? 1 : 0);
  }

  [[gnu::noinline]] void EvaluateSubIn(TExpToken& Node) {
    TExpToken& subSelect = *Node.ArgumentAt(1);
    if (FContext.SubSelects == nullptr || subSelect.SourceObject == nullptr) {
      RaiseMalformedExpression(Node, "its sub-select cannot be evaluated here");
    }
    // Argument 0 is evaluated by the SQL engine while it builds the filter.
    FContext.SubSelects->BuildSubSelectFilter(subSelect.SourceObject, Node);
    const bool found = FContext.SubSelects->SubSelectRecordCount(subSelect.SourceObject) > 0;
    StoreWord(Node, (Node.TokenOperator == eoSUBIN) == found ? 1 : 0);
  }

  [[gnu::noinline]] void EvaluateBetween(TExpToken& Node) {
    TExpToken& value = *Node.ArgumentAt(0);
    TExpToken& low = *Node.ArgumentAt(1);
    TExpToken& high = *Node.ArgumentAt(2);
    Evaluate(value);
    Evaluate(low);
    Evaluate(high);
    // The operators write nothing for a pair they cannot order (booleans):
    // start from false so no answer is carried over from the last record.
    StoreWord(Node, 0);
    EvaluateBinaryOperator(eoGE, value, low, Node, FContext.LocaleID);
    if (Word(Node) != 0) EvaluateBinaryOperator(eoLE, value, high, Node, FContext.LocaleID);
    if (Node.TokenOperator == eoNOTBETWEEN) StoreWord(Node, Word(Node) == 0 ? 1 : 0);
  }

  const TEvaluationContext& FContext;
};

}  // namespace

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
