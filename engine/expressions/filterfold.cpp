// Filter folding: constant subtrees computed once, constants typed like their
// column side, prefix comparisons for trailing wildcards.
#include "expressions/filterfold.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "expressions/expoperators.h"
#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"

namespace kelvor {

// ---- Constant conversion ---------------------------------------------------------

namespace {

bool IsWholeType(uint8_t type) {
  return type == fldSmallInt || type == fldInteger || type == fldWord || type == fldLargeInt;
}

template <typename T>
T Read(const void* value) {
  T result;
  std::memcpy(&result, value, sizeof(T));
  return result;
}

template <typename T>
void Write(void* target, T value) {
  std::memcpy(target, &value, sizeof(T));
}

// A numeric source as a whole number truncated toward zero, in long double
// (exact for every 64-bit integer and every truncated double of that range).
bool WholeSourceValue(uint8_t type, const void* value, long double& whole) {
  switch (type) {
    case fldSmallInt: whole = Read<int16_t>(value); return true;
    case fldWord: whole = Read<uint16_t>(value); return true;
    case fldInteger: whole = Read<int32_t>(value); return true;
    case fldLargeInt: whole = static_cast<long double>(Read<int64_t>(value)); return true;
    case fldFloat: {
      const double x = Read<double>(value);
      if (std::isnan(x)) return false;
      whole = std::trunc(static_cast<long double>(x));
      return true;
    }
    case fldBcd: whole = static_cast<long double>(BcdValueToCurrency(Read<TBcd>(value)) / 10000); return true;
    default: return false;
  }
}

template <typename T>
T Clamped(long double value, bool& overflow) {
  if (value < static_cast<long double>(std::numeric_limits<T>::min())) {
    overflow = true;
    return std::numeric_limits<T>::min();
  }
  if (value > static_cast<long double>(std::numeric_limits<T>::max())) {
    overflow = true;
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(value);
}

}  // namespace

bool ConvertConstantValue(uint8_t SourceType, const void* SourceValue, uint8_t TargetType, uint8_t TargetDecimals,
                          void* TargetValue, bool& Overflow) {
  Overflow = false;
  const bool fromBoolean = SourceType == fldBoolean;
  long double whole = 0;
  switch (TargetType) {
    case fldBoolean:
      if (!IsWholeType(SourceType) || !WholeSourceValue(SourceType, SourceValue, whole)) return false;
      Write<uint16_t>(TargetValue, whole != 0 ? 1 : 0);
      return true;
    case fldSmallInt:
    case fldInteger:
    case fldWord:
    case fldLargeInt:
      if (fromBoolean) {
        whole = Read<uint16_t>(SourceValue) != 0 ? 1 : 0;
      } else if (!WholeSourceValue(SourceType, SourceValue, whole)) {
        return false;
      }
      // A negative smallint clamps to a word's 0 like every other source:
      // taken as 65,535 it would make WordCol > -1 select nothing.
      switch (TargetType) {
        case fldSmallInt: Write(TargetValue, Clamped<int16_t>(whole, Overflow)); break;
        case fldInteger: Write(TargetValue, Clamped<int32_t>(whole, Overflow)); break;
        case fldWord: Write(TargetValue, Clamped<uint16_t>(whole, Overflow)); break;
        default: Write(TargetValue, Clamped<int64_t>(whole, Overflow)); break;
      }
      return true;
    case fldFloat: {
      long double value = 0;
      if (SourceType == fldBcd) {
        value = static_cast<long double>(BcdValueToCurrency(Read<TBcd>(SourceValue))) / 10000.0L;
      } else if (IsWholeType(SourceType)) {
        WholeSourceValue(SourceType, SourceValue, value);
      } else {
        return false;
      }
      Write<double>(TargetValue, static_cast<double>(value));
      return true;
    }
    case fldBcd: {
      long double value = 0;
      if (SourceType == fldFloat) {
        const double x = Read<double>(SourceValue);
        if (std::isnan(x)) return false;
        value = x;
      } else if (IsWholeType(SourceType)) {
        WholeSourceValue(SourceType, SourceValue, value);
      } else {
        return false;
      }
      const int64_t units = Clamped<int64_t>(std::round(value * 10000.0L), Overflow);
      Write<TBcd>(TargetValue, CurrencyToBcdValue(TargetDecimals, units));
      return true;
    }
    case fldDate: {
      if (SourceType != fldTimestamp) return false;
      const double ms = Read<double>(SourceValue);
      if (!std::isfinite(ms)) return false;
      const long double days = std::floor(std::round(static_cast<long double>(ms)) / kMSecsPerDay);
      Write(TargetValue, Clamped<int32_t>(days, Overflow));
      return true;
    }
    case fldTimestamp:
      if (SourceType != fldDate) return false;
      Write<double>(TargetValue, static_cast<double>(Read<int32_t>(SourceValue)) * kMSecsPerDay);
      return true;
    default:
      return false;
  }
}

// ---- Trailing wildcard patterns ------------------------------------------------------

bool IsTrailingWildcardPattern(std::string_view Text, char Wildcard, std::optional<char> Escape) {
  const size_t n = Text.size();
  if (n == 0) return false;
  const auto escaped = [&](size_t pos) { return Escape.has_value() && pos >= 1 && Text[pos - 1] == *Escape; };
  if (Text[0] == Wildcard && Escape != Wildcard) return Text.find_first_not_of(Wildcard) == std::string_view::npos;
  size_t pos = Text.find(Wildcard);
  if (pos == std::string_view::npos) return false;
  const size_t last = n - 1;
  if (pos == last) return n <= 2 || !escaped(pos);
  for (;;) {
    const bool followed = pos < last && Text[pos + 1] == Wildcard;
    if (!followed && !(pos >= 2 && escaped(pos))) return false;
    pos = Text.find(Wildcard, pos + 1);
    if (pos == std::string_view::npos) return false;
    if (pos == last) return pos >= 2 && !escaped(pos);
  }
}

// ---- Constants ---------------------------------------------------------------------

namespace {

// How a converted constant stands to the value it came from.
enum class TExactness { Exact, Below, Above, Unordered };

TExpTokenPtr EvaluatedConstant(TExpToken& source, const TEvaluationContext& context) {
  TEvaluationContext noRecord = context;
  noRecord.Data = nullptr;
  EvaluateExpression(source, noRecord);
  TExpTokenPtr constant = TExpToken::Make(etCONST, eoNOTDEFINED, source.TokenLiteral);
  constant->CopyValue(source);
  constant->Line = source.Line;
  constant->Column = source.Column;
  return constant;
}

bool Holds(TExpOperator op, const TExpToken& left, const TExpToken& right, uint32_t localeID) {
  TExpToken result;
  result.DataType = fldBoolean;
  result.SetDataSize(2);
  EvaluateBinaryOperator(op, left, right, result, localeID);
  return result.ValueAs<uint16_t>() != 0;
}

// The constant converted to Reference's type; `original` receives the value
// before conversion and `exactness` how the two compare.
TExpTokenPtr ConvertedConstant(const TExpToken& reference, TExpToken& source, const TEvaluationContext& context,
                               TExpTokenPtr* original, TExactness& exactness) {
  exactness = TExactness::Exact;
  TExpTokenPtr constant = EvaluatedConstant(source, context);
  if (constant->DataType == fldString || constant->DataType == reference.DataType) return constant;
  uint8_t converted[sizeof(TBcd)] = {};
  bool overflow = false;
  if (!constant->IsNull) {
    if (!ConvertConstantValue(constant->DataType, constant->Value(), reference.DataType, reference.DataDecimals,
                              converted, overflow))
      return constant;  // no conversion between these types: the evaluator compares them as they are
  }
  if (original != nullptr) {
    *original = TExpToken::Make(etCONST, eoNOTDEFINED, constant->TokenLiteral);
    (*original)->CopyValue(*constant);
  }
  TExpTokenPtr before = constant->IsNull ? nullptr : TExpToken::Make(etCONST, eoNOTDEFINED);
  if (before) before->CopyValue(*constant);
  constant->DataType = reference.DataType;
  constant->SubType = reference.SubType;
  constant->DataDecimals = reference.DataDecimals;
  constant->SetDataSize(reference.DataSize());
  if (!constant->IsNull) {
    const auto count = static_cast<size_t>(std::min<int32_t>(reference.DataSize(), sizeof converted));
    std::memset(constant->Value(), 0, static_cast<size_t>(constant->DataSize()));
    std::memcpy(constant->Value(), converted, count);
    constant->InvalidValue = overflow;
    if (Holds(eoEQ, *constant, *before, context.LocaleID))
      exactness = TExactness::Exact;
    else if (Holds(eoLT, *constant, *before, context.LocaleID))
      exactness = TExactness::Below;
    else if (Holds(eoGT, *constant, *before, context.LocaleID))
      exactness = TExactness::Above;
    else
      exactness = TExactness::Unordered;
  }
  return constant;
}

TExpTokenPtr BooleanTrue() {
  TExpTokenPtr constant = TExpToken::Make(etCONST, eoNOTDEFINED, "TRUE");
  constant->SetBooleanValue(true);
  return constant;
}

// `node` becomes TRUE = TRUE (always true) or TRUE <> TRUE (always false).
void MakeDecided(TExpToken& node, bool value) {
  node.TokenType = etBINARY;
  node.TokenOperator = value ? eoEQ : eoNE;
  node.PartialLength = 0;
  node.CaseInsensitive = false;
  node.SetArgumentCount(0);
  node.SetLeftExpToken(BooleanTrue());
  node.SetRightExpToken(BooleanTrue());
}

bool IsUpperLowerPair(const TExpToken& columnSide, const TExpToken& other) {
  return TExpressionVerifier::IsUpperLowerOfField(columnSide) && TExpressionVerifier::IsUpperLowerFunction(other) &&
         columnSide.TokenOperator == other.TokenOperator;
}

bool IsComparison(TExpOperator op) { return op >= eoEQ && op <= eoLE; }
bool IsChainOperator(TExpOperator op) { return op == eoAND || op == eoOR; }

// A copy of the node alone, without operands or arguments.
TExpTokenPtr NodeCopy(const TExpToken& node) {
  auto copy = std::make_unique<TExpToken>();
  copy->Copy(node);
  copy->Line = node.Line;
  copy->Column = node.Column;
  copy->FunctionDefinition = node.FunctionDefinition;
  return copy;
}

class TFolder {
 public:
  TFolder(const TEvaluationContext& context, bool noPartialMatch, bool caseInsensitive)
      : FContext(context), FNoPartialMatch(noPartialMatch), FCaseInsensitive(caseInsensitive) {}

  TExpTokenPtr Fold(TExpToken& node);

 private:
  // A child of a folded node is never dropped: list and empty nodes inside
  // the tree are copied as they are.
  TExpTokenPtr FoldChild(TExpToken& child) {
    TExpTokenPtr folded = Fold(child);
    return folded ? std::move(folded) : CopyExpression(&child);
  }
  TExpTokenPtr FoldOrCompute(TExpToken& child, const TExpToken& reference) {
    if (ExpressionHasField(child)) return FoldChild(child);
    TExactness exactness;
    return ConvertedConstant(reference, child, FContext, nullptr, exactness);
  }
  // As FoldOrCompute, but a constant that would change by the conversion
  // keeps its own type (list items and bounds cannot move to a neighbour).
  TExpTokenPtr FoldOrComputeExact(TExpToken& child, const TExpToken& reference) {
    if (ExpressionHasField(child)) return FoldChild(child);
    TExactness exactness;
    TExpTokenPtr original;
    TExpTokenPtr constant = ConvertedConstant(reference, child, FContext, &original, exactness);
    return exactness == TExactness::Exact || !original ? std::move(constant) : std::move(original);
  }

  TExpTokenPtr FoldChain(TExpToken& node);
  TExpTokenPtr FoldComparison(TExpToken& node);
  TExpTokenPtr FoldLike(TExpToken& node);
  TExpTokenPtr FoldExtBinary(TExpToken& node);

  const TEvaluationContext& FContext;
  bool FNoPartialMatch;
  bool FCaseInsensitive;
};

TExpTokenPtr TFolder::Fold(TExpToken& node) {
  switch (node.TokenType) {
    case etFIELD:
    case etCONST:
      return NodeCopy(node);
    case etUNARY: {
      TExpToken* operand = node.LeftExpToken();
      if (operand == nullptr || !ExpressionHasField(*operand)) {
        TExactness exactness;
        return ConvertedConstant(node, node, FContext, nullptr, exactness);
      }
      TExpTokenPtr copy = NodeCopy(node);
      copy->SetLeftExpToken(FoldChild(*operand));
      return copy;
    }
    case etBINARY:
    case etCOMPARE: {
      if (IsComparison(node.TokenOperator)) return FoldComparison(node);
      if (node.TokenType == etBINARY && IsChainOperator(node.TokenOperator)) return FoldChain(node);
      TExpTokenPtr copy = NodeCopy(node);
      if (TExpToken* left = node.LeftExpToken()) copy->SetLeftExpToken(FoldOrCompute(*left, *left));
      if (TExpToken* right = node.RightExpToken()) copy->SetRightExpToken(FoldOrCompute(*right, *right));
      return copy;
    }
    case etEXTBINARY:
      return FoldExtBinary(node);
    case etFUNC: {
      TExpTokenPtr copy = NodeCopy(node);
      copy->SetArgumentCount(node.ArgumentCount());
      for (int32_t i = 0; i < node.ArgumentCount(); ++i) {
        if (TExpToken* argument = node.ArgumentAt(i)) copy->SetArgumentAt(i, FoldOrCompute(*argument, *argument));
      }
      return copy;
    }
    default:  // etNULL, etTUPLE
      return nullptr;
  }
}

// A chain of AND and OR nodes down their left operands (a long OR list), folded
// bottom-up without recursion along the chain and without searching each
// level's whole subtree for columns again.
TExpTokenPtr TFolder::FoldChain(TExpToken& node) {
  std::vector<TExpToken*> spine{&node};
  for (TExpToken* next = node.LeftExpToken();
       next != nullptr && next->TokenType == etBINARY && IsChainOperator(next->TokenOperator);
       next = next->LeftExpToken())
    spine.push_back(next);
  TExpToken* bottom = spine.back()->LeftExpToken();
  TExpTokenPtr result = bottom != nullptr ? FoldOrCompute(*bottom, *bottom) : nullptr;
  bool hasField = bottom != nullptr && ExpressionHasField(*bottom);
  for (size_t k = spine.size(); k-- > 0;) {
    TExpToken& level = *spine[k];
    TExpToken* right = level.RightExpToken();
    hasField = hasField || (right != nullptr && ExpressionHasField(*right));
    if (k > 0 && !hasField) {
      // The parent computes this operand: a constant of the whole subtree.
      TExactness exactness;
      result = ConvertedConstant(level, level, FContext, nullptr, exactness);
      continue;
    }
    TExpTokenPtr copy = NodeCopy(level);
    copy->SetLeftExpToken(std::move(result));
    if (right != nullptr) copy->SetRightExpToken(FoldOrCompute(*right, *right));
    result = std::move(copy);
  }
  return result;
}

TExpTokenPtr TFolder::FoldComparison(TExpToken& node) {
  TExpTokenPtr copy = NodeCopy(node);
  TExpToken* left = node.LeftExpToken();
  TExpToken* right = node.RightExpToken();
  if (left == nullptr || right == nullptr) {  // malformed: left for the evaluator to refuse
    if (left) copy->SetLeftExpToken(FoldChild(*left));
    if (right) copy->SetRightExpToken(FoldChild(*right));
    return copy;
  }
  if (node.TokenType == etBINARY && IsUpperLowerPair(*left, *right)) copy->CaseInsensitive = true;
  copy->SetLeftExpToken(FoldChild(*left));

  TExactness exactness = TExactness::Exact;
  if (ExpressionHasField(*right)) {
    copy->SetRightExpToken(FoldChild(*right));
  } else {
    copy->SetRightExpToken(ConvertedConstant(*left, *right, FContext, nullptr, exactness));
  }

  if (exactness != TExactness::Exact) {
    // Keep what comparing the column with the unconverted value selects. The
    // converted value c is the nearest value of the column's type to the
    // original v, so no column value lies between them.
    const TExpOperator op = node.TokenOperator;
    if (exactness == TExactness::Unordered || op == eoEQ || op == eoNE) {
      MakeDecided(*copy, op == eoNE);
    } else if (exactness == TExactness::Below) {  // c < v: x < v  <=>  x <= c, x > v  <=>  x > c
      copy->TokenOperator = (op == eoLT || op == eoLE) ? eoLE : eoGT;
    } else {  // c > v: x < v  <=>  x < c, x > v  <=>  x >= c
      copy->TokenOperator = (op == eoLT || op == eoLE) ? eoLT : eoGE;
    }
    return copy;
  }

  TExpToken& constant = *copy->RightExpToken();
  if (constant.TokenType != etCONST || constant.DataType != fldString ||
      (node.TokenOperator != eoEQ && node.TokenOperator != eoNE))
    return copy;
  const AnsiString pattern(constant.StringValue());
  const bool trailingStar = IsTrailingWildcardPattern(pattern, '*', std::nullopt);
  if (!FCaseInsensitive && !trailingStar) return copy;
  copy->TokenType = etCOMPARE;
  copy->CaseInsensitive = FCaseInsensitive;
  copy->PartialLength = 0;
  if (trailingStar && !FNoPartialMatch) {
    const size_t keep = pattern.find_last_not_of('*') + 1;  // npos + 1 == 0 for "*..."
    if (keep == 0) {
      MakeDecided(*copy, node.TokenOperator == eoEQ);
      return copy;
    }
    copy->PartialLength = static_cast<int32_t>(keep);
    constant.SetDataSize(static_cast<int32_t>(keep) + 1);
    constant.Value()[keep] = 0;
  }
  return copy;
}

TExpTokenPtr TFolder::FoldLike(TExpToken& node) {
  TExpTokenPtr copy = NodeCopy(node);
  TExpToken* value = node.ArgumentAt(0);
  TExpToken* pattern = node.ArgumentAt(1);
  if (value == nullptr || pattern == nullptr) {  // malformed: left for the evaluator to refuse
    copy->SetArgumentCount(node.ArgumentCount());
    for (int32_t i = 0; i < node.ArgumentCount(); ++i)
      if (TExpToken* argument = node.ArgumentAt(i)) copy->SetArgumentAt(i, FoldChild(*argument));
    return copy;
  }
  if (IsUpperLowerPair(*value, *pattern)) copy->CaseInsensitive = true;
  copy->AddArgument(FoldChild(*value));
  copy->AddArgument(FoldOrCompute(*pattern, *value));
  std::optional<char> escape;
  if (TExpToken* escapeToken = node.ArgumentAt(2)) {
    copy->AddArgument(FoldOrCompute(*escapeToken, *escapeToken));
    const std::string_view text = copy->ArgumentAt(2)->StringValue();
    if (!text.empty()) escape = text.front();
  }

  // Only a constant pattern is known now; a computed one differs per record.
  TExpToken& folded = *copy->ArgumentAt(1);
  if (folded.TokenType != etCONST || folded.DataType != fldString || folded.IsNull) return copy;
  AnsiString text(folded.StringValue());
  if (text.find('_') != AnsiString::npos || !IsTrailingWildcardPattern(text, '%', escape)) return copy;

  // Drop the trailing "%" run; an escaped "%" at its start stays as a literal.
  int64_t length = static_cast<int64_t>(text.size());
  int64_t pos = length - 1;
  int32_t wildcards = 0;
  while (pos >= 0 && text[static_cast<size_t>(pos)] == '%') {
    --length;
    if (pos >= 1 && escape.has_value() && text[static_cast<size_t>(pos - 1)] == *escape) {
      text[static_cast<size_t>(pos - 1)] = '%';
      pos -= 2;
    } else {
      ++wildcards;
      --pos;
    }
  }
  // The LIKE matcher does not let a run of several "%" after some text match
  // nothing ('ab' LIKE 'ab%%' is false), so only a single trailing "%" is a
  // plain prefix comparison; longer runs stay LIKE.
  if (length > 0 && wildcards > 1) return copy;

  copy->TokenType = etCOMPARE;
  copy->TokenOperator = node.TokenOperator == eoLIKE ? eoEQ : eoNE;
  copy->SetLeftExpToken(copy->TakeArgumentAt(0));
  TExpTokenPtr constant = copy->TakeArgumentAt(1);
  copy->SetArgumentCount(0);
  if (length <= 0) {
    MakeDecided(*copy, node.TokenOperator == eoLIKE);
    return copy;
  }
  copy->PartialLength = static_cast<int32_t>(length);
  constant->SetDataSize(static_cast<int32_t>(length) + 1);
  std::memcpy(constant->Value(), text.data(), static_cast<size_t>(length));
  constant->Value()[length] = 0;
  copy->SetRightExpToken(std::move(constant));
  return copy;
}

TExpTokenPtr TFolder::FoldExtBinary(TExpToken& node) {
  switch (node.TokenOperator) {
    case eoLIKE:
    case eoNOTLIKE:
      return FoldLike(node);
    case eoIN:
    case eoNOTIN:
    case eoBETWEEN:
    case eoNOTBETWEEN: {
      TExpTokenPtr copy = NodeCopy(node);
      TExpToken* value = node.ArgumentAt(0);
      copy->SetArgumentCount(node.ArgumentCount());
      if (value == nullptr) {
        for (int32_t i = 1; i < node.ArgumentCount(); ++i)
          if (TExpToken* argument = node.ArgumentAt(i)) copy->SetArgumentAt(i, FoldChild(*argument));
        return copy;
      }
      bool caseInsensitive = TExpressionVerifier::IsUpperLowerOfField(*value) && node.ArgumentCount() > 1;
      for (int32_t i = 1; i < node.ArgumentCount() && caseInsensitive; ++i) {
        const TExpToken* argument = node.ArgumentAt(i);
        caseInsensitive = argument != nullptr && TExpressionVerifier::IsUpperLowerFunction(*argument) &&
                          argument->TokenOperator == value->TokenOperator;
      }
      if (caseInsensitive) copy->CaseInsensitive = true;
      copy->SetArgumentAt(0, FoldChild(*value));
      for (int32_t i = 1; i < node.ArgumentCount(); ++i)
        if (TExpToken* argument = node.ArgumentAt(i)) copy->SetArgumentAt(i, FoldOrComputeExact(*argument, *value));
      return copy;
    }
    default: {  // eoSUBIN, eoNOTSUBIN and any other list operator
      TExpTokenPtr copy = NodeCopy(node);
      copy->SetArgumentCount(node.ArgumentCount());
      for (int32_t i = 0; i < node.ArgumentCount(); ++i)
        if (TExpToken* argument = node.ArgumentAt(i)) copy->SetArgumentAt(i, FoldChild(*argument));
      return copy;
    }
  }
}

}  // namespace

TExpTokenPtr EvaluateToConstant(const TExpToken& Reference, TExpToken& Source, const TEvaluationContext& Context) {
  TExactness exactness;
  return ConvertedConstant(Reference, Source, Context, nullptr, exactness);
}

TExpTokenPtr FoldFilterExpression(TExpToken& Tree, const TEvaluationContext& Context, bool NoPartialMatch,
                                  bool CaseInsensitive) {
  TFolder folder(Context, NoPartialMatch, CaseInsensitive);
  return folder.Fold(Tree);
}

}  // namespace kelvor
