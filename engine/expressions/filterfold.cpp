// Filter folding: constant subtrees computed once, constants typed like their
// column side, prefix comparisons for trailing wildcards.
#include "expressions/filterfold.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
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
  SetComparisonOperator(node, value ? eoEQ : eoNE);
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
// The nodes that hold CASE's conditions and results: folded inside, never
// replaced by a constant, since CASE reads their argument lists.
bool IsArgumentGroup(const TExpToken& node) {
  return node.TokenType == etFUNC && (node.TokenOperator == eoCASEOPTION || node.TokenOperator == eoCASERESULT);
}

// A copy of the node alone, without operands or arguments.
TExpTokenPtr NodeCopy(const TExpToken& node) {
  auto copy = std::make_unique<TExpToken>();
  copy->Copy(node);
  copy->Line = node.Line;
  copy->Column = node.Column;
  copy->FunctionDefinition = node.FunctionDefinition;
  return copy;
}

// How a folded node treats one of its children.
enum class TChildAction : uint8_t {
  Fold,          // folded as a tree of its own (list and empty nodes are copied as they are)
  Compute,       // evaluated now: a constant converted to the reference's type
  ComputeExact,  // the same, but a constant the conversion would change keeps its own type
};

struct TChildStep {
  TExpToken* Child;
  TChildAction Action;
  const TExpToken* Reference;
};

// A child as the folded tree receives it; for a computed one also how its
// conversion to the reference's type went.
struct TFoldedChild {
  TExpTokenPtr Node;
  TExactness Exactness = TExactness::Exact;
};

// The folding walk. Trees may be as deep as the type checker allows (and
// chains built outside the parser far deeper), so the walk keeps its own
// stack of pending nodes: each node lists how it treats its children, the
// children are settled in that order (folded ones as nodes of their own, the
// rest computed at once, as a recursive walk would), and the node is then
// built from them. Whether a subtree holds a column is noted once per node
// beforehand.
class TFolder {
 public:
  TFolder(const TEvaluationContext& context, bool noPartialMatch, bool caseInsensitive)
      : FContext(context), FNoPartialMatch(noPartialMatch), FCaseInsensitive(caseInsensitive) {}

  TExpTokenPtr Fold(TExpToken& root);

 private:
  struct TFrame {
    TExpToken* Node;
    std::vector<TChildStep> Steps;
    std::vector<TFoldedChild> Done;
  };

  void NoteFields(const TExpToken& root);
  bool HasField(const TExpToken& node) const { return FHasField.at(&node); }
  TChildStep FoldOrCompute(TExpToken& child, const TExpToken& reference) const {
    return {&child, HasField(child) ? TChildAction::Fold : TChildAction::Compute, &reference};
  }
  std::vector<TChildStep> Plan(TExpToken& node) const;
  TFoldedChild Settle(const TChildStep& step);
  TExpTokenPtr Build(TExpToken& node, std::vector<TFoldedChild>& done);
  TExpTokenPtr BuildComparison(TExpToken& node, TFoldedChild left, TFoldedChild right);
  TExpTokenPtr BuildLike(TExpToken& node, std::vector<TFoldedChild>& done);

  const TEvaluationContext& FContext;
  bool FNoPartialMatch;
  bool FCaseInsensitive;
  std::unordered_map<const TExpToken*, bool> FHasField;
};

bool IsEmptyKind(const TExpToken& node) { return node.TokenType == etNULL || node.TokenType == etTUPLE; }
bool HasOperandSlots(const TExpToken& node) {
  return node.TokenType == etUNARY || node.TokenType == etBINARY || node.TokenType == etCOMPARE;
}
bool HasArgumentSlots(const TExpToken& node) { return node.TokenType == etEXTBINARY || node.TokenType == etFUNC; }

// The children the column search walks: operands, or arguments.
template <typename Visit>
void ForEachSearchedChild(const TExpToken& node, const Visit& visit) {
  if (HasOperandSlots(node)) {
    if (const TExpToken* left = node.LeftExpToken()) visit(*left);
    if (const TExpToken* right = node.RightExpToken()) visit(*right);
  } else if (HasArgumentSlots(node)) {
    for (int32_t i = 0; i < node.ArgumentCount(); ++i)
      if (const TExpToken* argument = node.ArgumentAt(i)) visit(*argument);
  }
}

// Notes for every node whether its subtree holds a column, as
// ExpressionHasField answers, in one pass after the children.
void TFolder::NoteFields(const TExpToken& root) {
  std::vector<std::pair<const TExpToken*, bool>> pending{{&root, false}};
  while (!pending.empty()) {
    auto& [node, expanded] = pending.back();
    if (!expanded) {
      expanded = true;
      const TExpToken* parent = node;
      ForEachSearchedChild(*parent, [&pending](const TExpToken& child) { pending.emplace_back(&child, false); });
      continue;
    }
    const TExpToken* done = node;
    pending.pop_back();
    bool has = done->TokenType == etFIELD;
    ForEachSearchedChild(*done, [&](const TExpToken& child) { has = has || FHasField.at(&child); });
    FHasField[done] = has;
  }
}

std::vector<TChildStep> TFolder::Plan(TExpToken& node) const {
  std::vector<TChildStep> steps;
  auto fold = [&steps](TExpToken* child) {
    if (child != nullptr) steps.push_back({child, TChildAction::Fold, child});
  };
  auto foldArguments = [&](int32_t from) {
    for (int32_t i = from; i < node.ArgumentCount(); ++i) fold(node.ArgumentAt(i));
  };
  TExpToken* left = node.LeftExpToken();
  TExpToken* right = node.RightExpToken();
  switch (node.TokenType) {
    case etUNARY:
      // An operand without a column: the whole node becomes one constant.
      if (left != nullptr && HasField(*left)) fold(left);
      break;
    case etBINARY:
    case etCOMPARE:
      if (IsComparison(node.TokenOperator) && left != nullptr && right != nullptr) {
        // The left side is always folded; a constant right side takes its type.
        fold(left);
        steps.push_back(FoldOrCompute(*right, *left));
      } else if (IsComparison(node.TokenOperator)) {  // malformed: left for the evaluator to refuse
        fold(left);
        fold(right);
      } else {  // AND, OR, arithmetic: each operand keeps its own type
        if (left != nullptr) steps.push_back(FoldOrCompute(*left, *left));
        if (right != nullptr) steps.push_back(FoldOrCompute(*right, *right));
      }
      break;
    case etEXTBINARY: {
      TExpToken* value = node.ArgumentAt(0);
      switch (node.TokenOperator) {
        case eoLIKE:
        case eoNOTLIKE:
          if (value == nullptr || node.ArgumentAt(1) == nullptr) {
            foldArguments(0);
            break;
          }
          fold(value);
          steps.push_back(FoldOrCompute(*node.ArgumentAt(1), *value));
          if (TExpToken* escape = node.ArgumentAt(2)) steps.push_back(FoldOrCompute(*escape, *escape));
          break;
        case eoIN:
        case eoNOTIN:
        case eoBETWEEN:
        case eoNOTBETWEEN:
          // List items and bounds cannot move to a neighbouring value.
          fold(value);
          for (int32_t i = 1; i < node.ArgumentCount(); ++i) {
            TExpToken* argument = node.ArgumentAt(i);
            if (argument == nullptr) continue;
            if (value == nullptr || HasField(*argument))
              fold(argument);
            else
              steps.push_back({argument, TChildAction::ComputeExact, value});
          }
          break;
        default:  // eoSUBIN, eoNOTSUBIN and any other list operator
          foldArguments(0);
          break;
      }
      break;
    }
    case etFUNC:
      for (int32_t i = 0; i < node.ArgumentCount(); ++i) {
        TExpToken* argument = node.ArgumentAt(i);
        if (argument == nullptr) continue;
        if (IsArgumentGroup(*argument))
          fold(argument);
        else
          steps.push_back(FoldOrCompute(*argument, *argument));
      }
      break;
    default:  // columns and constants are copied; empty kinds never get a frame
      break;
  }
  return steps;
}

TFoldedChild TFolder::Settle(const TChildStep& step) {
  TFoldedChild result;
  switch (step.Action) {
    case TChildAction::Fold:  // only empty kinds come here: a child is never dropped
      result.Node = CopyExpression(step.Child);
      break;
    case TChildAction::Compute:
      result.Node = ConvertedConstant(*step.Reference, *step.Child, FContext, nullptr, result.Exactness);
      break;
    case TChildAction::ComputeExact: {
      TExpTokenPtr original;
      result.Node = ConvertedConstant(*step.Reference, *step.Child, FContext, &original, result.Exactness);
      if (result.Exactness != TExactness::Exact && original) result.Node = std::move(original);
      result.Exactness = TExactness::Exact;
      break;
    }
  }
  return result;
}

TExpTokenPtr TFolder::Fold(TExpToken& root) {
  if (IsEmptyKind(root)) return nullptr;
  NoteFields(root);
  std::vector<TFrame> stack;
  stack.push_back({&root, Plan(root), {}});
  for (;;) {
    TFrame& frame = stack.back();
    if (frame.Done.size() < frame.Steps.size()) {
      const TChildStep step = frame.Steps[frame.Done.size()];
      if (step.Action == TChildAction::Fold && !IsEmptyKind(*step.Child)) {
        stack.push_back({step.Child, Plan(*step.Child), {}});  // `frame` is not used after this
      } else {
        frame.Done.push_back(Settle(step));
      }
      continue;
    }
    TExpTokenPtr built = Build(*frame.Node, frame.Done);
    stack.pop_back();
    if (stack.empty()) return built;
    stack.back().Done.push_back({std::move(built)});
  }
}

TExpTokenPtr TFolder::Build(TExpToken& node, std::vector<TFoldedChild>& done) {
  size_t next = 0;
  auto take = [&]() { return std::move(done.at(next++).Node); };
  TExpToken* left = node.LeftExpToken();
  TExpToken* right = node.RightExpToken();
  switch (node.TokenType) {
    case etUNARY:
      if (left == nullptr || !HasField(*left)) {
        TExactness exactness;
        return ConvertedConstant(node, node, FContext, nullptr, exactness);
      }
      break;
    case etBINARY:
    case etCOMPARE:
      if (IsComparison(node.TokenOperator) && left != nullptr && right != nullptr)
        return BuildComparison(node, std::move(done.at(0)), std::move(done.at(1)));
      break;
    case etEXTBINARY:
      if ((node.TokenOperator == eoLIKE || node.TokenOperator == eoNOTLIKE) && node.ArgumentAt(0) != nullptr &&
          node.ArgumentAt(1) != nullptr)
        return BuildLike(node, done);
      break;
    default:
      break;
  }
  TExpTokenPtr copy = NodeCopy(node);
  if (HasOperandSlots(node)) {
    if (left != nullptr) copy->SetLeftExpToken(take());
    if (right != nullptr) copy->SetRightExpToken(take());
  } else if (HasArgumentSlots(node)) {
    copy->SetArgumentCount(node.ArgumentCount());
    for (int32_t i = 0; i < node.ArgumentCount(); ++i)
      if (node.ArgumentAt(i) != nullptr) copy->SetArgumentAt(i, take());
    if (node.TokenType == etEXTBINARY && node.TokenOperator != eoLIKE && node.TokenOperator != eoNOTLIKE) {
      // IN and BETWEEN ignore case when every side is UPPER or LOWER alike.
      const TExpToken* value = node.ArgumentAt(0);
      bool caseInsensitive = (node.TokenOperator == eoIN || node.TokenOperator == eoNOTIN ||
                              node.TokenOperator == eoBETWEEN || node.TokenOperator == eoNOTBETWEEN) &&
                             value != nullptr && TExpressionVerifier::IsUpperLowerOfField(*value) &&
                             node.ArgumentCount() > 1;
      for (int32_t i = 1; i < node.ArgumentCount() && caseInsensitive; ++i) {
        const TExpToken* argument = node.ArgumentAt(i);
        caseInsensitive = argument != nullptr && TExpressionVerifier::IsUpperLowerFunction(*argument) &&
                          argument->TokenOperator == value->TokenOperator;
      }
      if (caseInsensitive) copy->CaseInsensitive = true;
    }
  }
  return copy;
}

TExpTokenPtr TFolder::BuildComparison(TExpToken& node, TFoldedChild left, TFoldedChild right) {
  TExpTokenPtr copy = NodeCopy(node);
  if (node.TokenType == etBINARY && IsUpperLowerPair(*node.LeftExpToken(), *node.RightExpToken()))
    copy->CaseInsensitive = true;
  copy->SetLeftExpToken(std::move(left.Node));
  copy->SetRightExpToken(std::move(right.Node));
  const TExactness exactness = right.Exactness;

  // A NULL of no type (the NULL literal) keeps no type against a text: typed
  // as a text it would order as the empty text, where the written comparison
  // with an untyped NULL follows the NULL rules (x < NULL, x > NULL false).
  TExpToken& computed = *copy->RightExpToken();
  const TExpToken& written = *node.RightExpToken();
  if (computed.TokenType == etCONST && computed.IsNull && written.DataType == 0 && !HasField(written) &&
      (computed.DataType == fldString || computed.DataType == fldBlob)) {
    computed.DataType = 0;
    computed.SubType = 0;
  }

  if (exactness != TExactness::Exact) {
    // Keep what comparing the column with the unconverted value selects. The
    // converted value c is the nearest value of the column's type to the
    // original v, so no column value lies between them.
    const TExpOperator op = node.TokenOperator;
    if (exactness == TExactness::Unordered || op == eoEQ || op == eoNE) {
      MakeDecided(*copy, op == eoNE);
    } else if (exactness == TExactness::Below) {  // c < v: x < v  <=>  x <= c, x > v  <=>  x > c
      SetComparisonOperator(*copy, (op == eoLT || op == eoLE) ? eoLE : eoGT);
    } else {  // c > v: x < v  <=>  x < c, x > v  <=>  x >= c
      SetComparisonOperator(*copy, (op == eoLT || op == eoLE) ? eoLT : eoGE);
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

TExpTokenPtr TFolder::BuildLike(TExpToken& node, std::vector<TFoldedChild>& done) {
  TExpTokenPtr copy = NodeCopy(node);
  if (IsUpperLowerPair(*node.ArgumentAt(0), *node.ArgumentAt(1))) copy->CaseInsensitive = true;
  copy->AddArgument(std::move(done.at(0).Node));
  copy->AddArgument(std::move(done.at(1).Node));
  std::optional<char> escape;
  if (node.ArgumentAt(2) != nullptr) {
    copy->AddArgument(std::move(done.at(2).Node));
    const std::string_view text = copy->ArgumentAt(2)->StringValue();
    if (!text.empty()) escape = text.front();
  }

  // Only a constant pattern is known now; a computed one differs per record.
  TExpToken& folded = *copy->ArgumentAt(1);
  if (folded.TokenType != etCONST || folded.DataType != fldString || folded.IsNull) return copy;
  // Under a locale's collation a prefix comparison is not LIKE's character
  // by character match (the phone book's "ae" equals its umlaut): there the
  // LIKE stays.
  if (FContext.LocaleID != 0) return copy;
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
  // A pattern of wildcards alone matches every value but NULL: the LIKE
  // itself says so record by record.
  if (length <= 0) return copy;

  copy->TokenType = etCOMPARE;
  copy->TokenOperator = node.TokenOperator == eoLIKE ? eoEQ : eoNE;
  copy->SetLeftExpToken(copy->TakeArgumentAt(0));
  TExpTokenPtr constant = copy->TakeArgumentAt(1);
  copy->SetArgumentCount(0);
  copy->PartialLength = static_cast<int32_t>(length);
  constant->SetDataSize(static_cast<int32_t>(length) + 1);
  std::memcpy(constant->Value(), text.data(), static_cast<size_t>(length));
  constant->Value()[length] = 0;
  copy->SetRightExpToken(std::move(constant));
  return copy;
}

}  // namespace

TExpTokenPtr EvaluateToConstant(const TExpToken& Reference, TExpToken& Source, const TEvaluationContext& Context) {
  TExactness exactness;
  return ConvertedConstant(Reference, Source, Context, nullptr, exactness);
}

TExpTokenPtr FoldFilterExpression(TExpToken& Tree, const TEvaluationContext& Context, bool NoPartialMatch,
                                  bool CaseInsensitive) {
  return TFolder(Context, NoPartialMatch, CaseInsensitive).Fold(Tree);
}

}  // namespace kelvor
