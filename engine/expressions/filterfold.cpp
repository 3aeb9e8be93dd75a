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
#include "foundation/base/unaligned.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"

namespace kelvor {

// ---- Constant conversion ---------------------------------------------------------

namespace {

bool IsWholeType(uint8_t Type) {
  return Type == fldSmallInt || Type == fldInteger || Type == fldWord || Type == fldLargeInt;
}

// A numeric source as a whole number truncated toward zero, in long double
// (exact for every 64-bit integer and every truncated double of that range).
bool WholeSourceValue(uint8_t Type, const void* Value, long double& Whole) {
  switch (Type) {
    case fldSmallInt: Whole = LoadUnaligned<int16_t>(Value); return true;
    case fldWord: Whole = LoadUnaligned<uint16_t>(Value); return true;
    case fldInteger: Whole = LoadUnaligned<int32_t>(Value); return true;
    case fldLargeInt: Whole = static_cast<long double>(LoadUnaligned<int64_t>(Value)); return true;
    case fldFloat: {
      const double x = LoadUnaligned<double>(Value);
      if (std::isnan(x)) return false;
      Whole = std::trunc(static_cast<long double>(x));
      return true;
    }
    case fldBcd:
      Whole = static_cast<long double>(BcdValueToCurrency(LoadUnaligned<TBcd>(Value)) / 10000);
      return true;
    default: return false;
  }
}

template <typename T>
T Clamped(long double Value, bool& Overflow) {
  if (Value < static_cast<long double>(std::numeric_limits<T>::min())) {
    Overflow = true;
    return std::numeric_limits<T>::min();
  }
  if (Value > static_cast<long double>(std::numeric_limits<T>::max())) {
    Overflow = true;
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(Value);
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
      StoreUnaligned<uint16_t>(TargetValue, whole != 0 ? 1 : 0);
      return true;
    case fldSmallInt:
    case fldInteger:
    case fldWord:
    case fldLargeInt:
      if (fromBoolean) {
        whole = LoadUnaligned<uint16_t>(SourceValue) != 0 ? 1 : 0;
      } else if (!WholeSourceValue(SourceType, SourceValue, whole)) {
        return false;
      }
      // A negative smallint clamps to a word's 0 like every other source:
      // taken as 65,535 it would make WordCol > -1 select nothing.
      switch (TargetType) {
        case fldSmallInt: StoreUnaligned(TargetValue, Clamped<int16_t>(whole, Overflow)); break;
        case fldInteger: StoreUnaligned(TargetValue, Clamped<int32_t>(whole, Overflow)); break;
        case fldWord: StoreUnaligned(TargetValue, Clamped<uint16_t>(whole, Overflow)); break;
        default: StoreUnaligned(TargetValue, Clamped<int64_t>(whole, Overflow)); break;
      }
      return true;
    case fldFloat: {
      long double value = 0;
      if (SourceType == fldBcd) {
        value = static_cast<long double>(BcdValueToCurrency(LoadUnaligned<TBcd>(SourceValue))) / 10000.0L;
      } else if (IsWholeType(SourceType)) {
        WholeSourceValue(SourceType, SourceValue, value);
      } else {
        return false;
      }
      StoreUnaligned<double>(TargetValue, static_cast<double>(value));
      return true;
    }
    case fldBcd: {
      long double value = 0;
      if (SourceType == fldFloat) {
        const double x = LoadUnaligned<double>(SourceValue);
        if (std::isnan(x)) return false;
        value = x;
      } else if (IsWholeType(SourceType)) {
        WholeSourceValue(SourceType, SourceValue, value);
      } else {
        return false;
      }
      const int64_t units = Clamped<int64_t>(std::round(value * 10000.0L), Overflow);
      StoreUnaligned<TBcd>(TargetValue, CurrencyToBcdValue(TargetDecimals, units));
      return true;
    }
    case fldDate: {
      if (SourceType != fldTimestamp) return false;
      const double ms = LoadUnaligned<double>(SourceValue);
      if (!std::isfinite(ms)) return false;
      const long double days = std::floor(std::round(static_cast<long double>(ms)) / kMSecsPerDay);
      StoreUnaligned(TargetValue, Clamped<int32_t>(days, Overflow));
      return true;
    }
    case fldTimestamp:
      if (SourceType != fldDate) return false;
      StoreUnaligned<double>(TargetValue,
                             static_cast<double>(LoadUnaligned<int32_t>(SourceValue)) * kMSecsPerDay);
      return true;
    default:
      return false;
  }
}

// ---- Trailing wildcard patterns ------------------------------------------------------

bool IsTrailingWildcardPattern(std::string_view Text, char Wildcard, std::optional<char> Escape) {
  const size_t n = Text.size();
  if (n == 0) return false;
  const auto escaped = [&](size_t Pos) { return Escape.has_value() && Pos >= 1 && Text[Pos - 1] == *Escape; };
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

// Evaluates Source now, without a record.
void EvaluateNow(TExpToken& Source, const TEvaluationContext& Context) {
  TEvaluationContext noRecord = Context;
  noRecord.Data = nullptr;
  EvaluateExpression(Source, noRecord);
}

// A constant holding Source's value as it is.
TExpTokenPtr ConstantOf(const TExpToken& Source) {
  TExpTokenPtr constant = TExpToken::Make(etCONST, eoNOTDEFINED, Source.TokenLiteral);
  constant->CopyValue(Source);
  constant->Line = Source.Line;
  constant->Column = Source.Column;
  return constant;
}

TExpTokenPtr EvaluatedConstant(TExpToken& Source, const TEvaluationContext& Context) {
  EvaluateNow(Source, Context);
  return ConstantOf(Source);
}

bool Holds(TExpOperator Op, const TExpToken& Left, const TExpToken& Right, uint32_t LocaleID) {
  TExpToken result;
  result.DataType = fldBoolean;
  result.SetDataSize(2);
  EvaluateBinaryOperator(Op, Left, Right, result, LocaleID);
  return result.ValueAs<uint16_t>() != 0;
}

// The evaluated constant Value converted to Reference's type; `Original`
// receives the value before conversion and `Exactness` how the two compare.
TExpTokenPtr ConvertedValue(const TExpToken& Reference, TExpTokenPtr Value, const TEvaluationContext& Context,
                            TExpTokenPtr* Original, TExactness& Exactness) {
  Exactness = TExactness::Exact;
  TExpTokenPtr constant = std::move(Value);
  if (constant->DataType == fldString || constant->DataType == Reference.DataType) return constant;
  uint8_t converted[sizeof(TBcd)] = {};
  bool overflow = false;
  if (!constant->IsNull) {
    if (!ConvertConstantValue(constant->DataType, constant->Value(), Reference.DataType, Reference.DataDecimals,
                              converted, overflow))
      return constant;  // no conversion between these types: the evaluator compares them as they are
  }
  if (Original != nullptr) {
    *Original = TExpToken::Make(etCONST, eoNOTDEFINED, constant->TokenLiteral);
    (*Original)->CopyValue(*constant);
  }
  TExpTokenPtr before = constant->IsNull ? nullptr : TExpToken::Make(etCONST, eoNOTDEFINED);
  if (before) before->CopyValue(*constant);
  constant->DataType = Reference.DataType;
  constant->SubType = Reference.SubType;
  constant->DataDecimals = Reference.DataDecimals;
  constant->SetDataSize(Reference.DataSize());
  if (!constant->IsNull) {
    const auto count = static_cast<size_t>(std::min<int32_t>(Reference.DataSize(), sizeof converted));
    std::memset(constant->Value(), 0, static_cast<size_t>(constant->DataSize()));
    std::memcpy(constant->Value(), converted, count);
    constant->InvalidValue = overflow;
    if (Holds(eoEQ, *constant, *before, Context.LocaleID))
      Exactness = TExactness::Exact;
    else if (Holds(eoLT, *constant, *before, Context.LocaleID))
      Exactness = TExactness::Below;
    else if (Holds(eoGT, *constant, *before, Context.LocaleID))
      Exactness = TExactness::Above;
    else
      Exactness = TExactness::Unordered;
  }
  return constant;
}

// The same for Source evaluated now.
TExpTokenPtr ConvertedConstant(const TExpToken& Reference, TExpToken& Source, const TEvaluationContext& Context,
                               TExpTokenPtr* Original, TExactness& Exactness) {
  return ConvertedValue(Reference, EvaluatedConstant(Source, Context), Context, Original, Exactness);
}

// The constant Node holds Value already: the same type, nullness and bytes.
bool SameConstant(const TExpToken& Node, const TExpToken& Value) {
  if (Node.DataType != Value.DataType || Node.SubType != Value.SubType || Node.DataDecimals != Value.DataDecimals ||
      Node.IsNull != Value.IsNull || Node.InvalidValue != Value.InvalidValue || Node.DataSize() != Value.DataSize())
    return false;
  if (Node.IsNull) return true;
  // A value not yet built in full (fewer bytes than its size) counts as another.
  const int32_t size = Node.DataSize();
  if (Node.ValueBufferSize() < size || Value.ValueBufferSize() < size) return false;
  return std::memcmp(Node.Value(), Value.Value(), static_cast<size_t>(size)) == 0;
}

TExpTokenPtr BooleanTrue() {
  TExpTokenPtr constant = TExpToken::Make(etCONST, eoNOTDEFINED, "TRUE");
  constant->SetBooleanValue(true);
  return constant;
}

// `Node` becomes TRUE = TRUE (always true) or TRUE <> TRUE (always false).
void MakeDecided(TExpToken& Node, bool Value) {
  Node.TokenType = etBINARY;
  SetComparisonOperator(Node, Value ? eoEQ : eoNE);
  Node.PartialLength = 0;
  Node.CaseInsensitive = false;
  Node.SetArgumentCount(0);
  Node.SetLeftExpToken(BooleanTrue());
  Node.SetRightExpToken(BooleanTrue());
}

bool IsUpperLowerPair(const TExpToken& ColumnSide, const TExpToken& Other) {
  return TExpressionVerifier::IsUpperLowerOfField(ColumnSide) && TExpressionVerifier::IsUpperLowerFunction(Other) &&
         ColumnSide.TokenOperator == Other.TokenOperator;
}

// The nodes that hold CASE's conditions and results: folded inside, never
// replaced by a constant, since CASE reads their argument lists.
bool IsArgumentGroup(const TExpToken& Node) {
  return Node.TokenType == etFUNC && (Node.TokenOperator == eoCASEOPTION || Node.TokenOperator == eoCASERESULT);
}

// A copy of the node alone, without operands or arguments.
TExpTokenPtr NodeCopy(const TExpToken& Node) {
  auto copy = std::make_unique<TExpToken>();
  copy->Copy(Node);
  copy->Line = Node.Line;
  copy->Column = Node.Column;
  copy->FunctionDefinition = Node.FunctionDefinition;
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
  TFolder(const TEvaluationContext& Context, bool NoPartialMatch, bool CaseInsensitive)
      : FContext(Context), FNoPartialMatch(NoPartialMatch), FCaseInsensitive(CaseInsensitive) {}

  TExpTokenPtr Fold(TExpToken& Root);

 private:
  struct TFrame {
    TExpToken* Node;
    std::vector<TChildStep> Steps;
    std::vector<TFoldedChild> Done;
  };

  void NoteFields(const TExpToken& Root);
  bool HasField(const TExpToken& Node) const { return FHasField.at(&Node); }
  TChildStep FoldOrCompute(TExpToken& Child, const TExpToken& Reference) const {
    return {&Child, HasField(Child) ? TChildAction::Fold : TChildAction::Compute, &Reference};
  }
  std::vector<TChildStep> Plan(TExpToken& Node) const;
  TFoldedChild Settle(const TChildStep& Step);
  TExpTokenPtr Build(TExpToken& ANode, std::vector<TFoldedChild>& Done);
  TExpTokenPtr BuildComparison(TExpToken& ANode, TFoldedChild Left, TFoldedChild Right);
  TExpTokenPtr BuildLike(TExpToken& ANode, std::vector<TFoldedChild>& Done);

  const TEvaluationContext& FContext;
  bool FNoPartialMatch;
  bool FCaseInsensitive;
  std::unordered_map<const TExpToken*, bool> FHasField;
};

bool IsEmptyKind(const TExpToken& Node) { return Node.TokenType == etNULL || Node.TokenType == etTUPLE; }
bool HasOperandSlots(const TExpToken& Node) {
  return Node.TokenType == etUNARY || Node.TokenType == etBINARY || Node.TokenType == etCOMPARE;
}
bool HasArgumentSlots(const TExpToken& Node) { return Node.TokenType == etEXTBINARY || Node.TokenType == etFUNC; }

// The children the column search walks: operands, or arguments.
template <typename Visit>
void ForEachSearchedChild(const TExpToken& Node, const Visit& AVisit) {
  if (HasOperandSlots(Node)) {
    if (const TExpToken* left = Node.LeftExpToken()) AVisit(*left);
    if (const TExpToken* right = Node.RightExpToken()) AVisit(*right);
  } else if (HasArgumentSlots(Node)) {
    for (int32_t i = 0; i < Node.ArgumentCount(); ++i)
      if (const TExpToken* argument = Node.ArgumentAt(i)) AVisit(*argument);
  }
}

// Notes for every node whether its subtree holds a column, as
// ExpressionHasField answers, in one pass after the children.
void TFolder::NoteFields(const TExpToken& Root) {
  std::vector<std::pair<const TExpToken*, bool>> pending{{&Root, false}};
  while (!pending.empty()) {
    auto& [node, expanded] = pending.back();
    if (!expanded) {
      expanded = true;
      const TExpToken* parent = node;
      ForEachSearchedChild(*parent, [&pending](const TExpToken& Child) { pending.emplace_back(&Child, false); });
      continue;
    }
    const TExpToken* done = node;
    pending.pop_back();
    bool has = done->TokenType == etFIELD;
    ForEachSearchedChild(*done, [&](const TExpToken& Child) { has = has || FHasField.at(&Child); });
    FHasField[done] = has;
  }
}

std::vector<TChildStep> TFolder::Plan(TExpToken& Node) const {
  std::vector<TChildStep> steps;
  auto fold = [&steps](TExpToken* Child) {
    if (Child != nullptr) steps.push_back({Child, TChildAction::Fold, Child});
  };
  auto foldArguments = [&](int32_t From) {
    for (int32_t i = From; i < Node.ArgumentCount(); ++i) fold(Node.ArgumentAt(i));
  };
  TExpToken* left = Node.LeftExpToken();
  TExpToken* right = Node.RightExpToken();
  switch (Node.TokenType) {
    case etUNARY:
      // An operand without a column: the whole node becomes one constant.
      if (left != nullptr && HasField(*left)) fold(left);
      break;
    case etBINARY:
    case etCOMPARE:
      if (IsComparisonOperator(Node.TokenOperator) && left != nullptr && right != nullptr) {
        // The left side is always folded; a constant right side takes its type.
        fold(left);
        steps.push_back(FoldOrCompute(*right, *left));
      } else if (IsComparisonOperator(Node.TokenOperator)) {  // malformed: left for the evaluator to refuse
        fold(left);
        fold(right);
      } else {  // AND, OR, arithmetic: each operand keeps its own type
        if (left != nullptr) steps.push_back(FoldOrCompute(*left, *left));
        if (right != nullptr) steps.push_back(FoldOrCompute(*right, *right));
      }
      break;
    case etEXTBINARY: {
      TExpToken* value = Node.ArgumentAt(0);
      switch (Node.TokenOperator) {
        case eoLIKE:
        case eoNOTLIKE:
          if (value == nullptr || Node.ArgumentAt(1) == nullptr) {
            foldArguments(0);
            break;
          }
          fold(value);
          steps.push_back(FoldOrCompute(*Node.ArgumentAt(1), *value));
          if (TExpToken* escape = Node.ArgumentAt(2)) steps.push_back(FoldOrCompute(*escape, *escape));
          break;
        case eoIN:
        case eoNOTIN:
        case eoBETWEEN:
        case eoNOTBETWEEN:
          // List items and bounds cannot move to a neighbouring value.
          fold(value);
          for (int32_t i = 1; i < Node.ArgumentCount(); ++i) {
            TExpToken* argument = Node.ArgumentAt(i);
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
      for (int32_t i = 0; i < Node.ArgumentCount(); ++i) {
        TExpToken* argument = Node.ArgumentAt(i);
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

TFoldedChild TFolder::Settle(const TChildStep& Step) {
  TFoldedChild result;
  switch (Step.Action) {
    case TChildAction::Fold:  // only empty kinds come here: a child is never dropped
      result.Node = CopyExpression(Step.Child);
      break;
    case TChildAction::Compute:
      result.Node = ConvertedConstant(*Step.Reference, *Step.Child, FContext, nullptr, result.Exactness);
      break;
    case TChildAction::ComputeExact: {
      TExpTokenPtr original;
      result.Node = ConvertedConstant(*Step.Reference, *Step.Child, FContext, &original, result.Exactness);
      if (result.Exactness != TExactness::Exact && original) result.Node = std::move(original);
      result.Exactness = TExactness::Exact;
      break;
    }
  }
  return result;
}

TExpTokenPtr TFolder::Fold(TExpToken& Root) {
  if (IsEmptyKind(Root)) return nullptr;
  NoteFields(Root);
  std::vector<TFrame> stack;
  stack.push_back({&Root, Plan(Root), {}});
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

TExpTokenPtr TFolder::Build(TExpToken& ANode, std::vector<TFoldedChild>& Done) {
  size_t next = 0;
  auto take = [&]() { return std::move(Done.at(next++).Node); };
  TExpToken* left = ANode.LeftExpToken();
  TExpToken* right = ANode.RightExpToken();
  switch (ANode.TokenType) {
    case etUNARY:
      if (left == nullptr || !HasField(*left)) {
        TExactness exactness;
        return ConvertedConstant(ANode, ANode, FContext, nullptr, exactness);
      }
      break;
    case etBINARY:
    case etCOMPARE:
      if (IsComparisonOperator(ANode.TokenOperator) && left != nullptr && right != nullptr)
        return BuildComparison(ANode, std::move(Done.at(0)), std::move(Done.at(1)));
      break;
    case etEXTBINARY:
      if ((ANode.TokenOperator == eoLIKE || ANode.TokenOperator == eoNOTLIKE) && ANode.ArgumentAt(0) != nullptr &&
          ANode.ArgumentAt(1) != nullptr)
        return BuildLike(ANode, Done);
      break;
    default:
      break;
  }
  TExpTokenPtr copy = NodeCopy(ANode);
  if (HasOperandSlots(ANode)) {
    if (left != nullptr) copy->SetLeftExpToken(take());
    if (right != nullptr) copy->SetRightExpToken(take());
  } else if (HasArgumentSlots(ANode)) {
    copy->SetArgumentCount(ANode.ArgumentCount());
    for (int32_t i = 0; i < ANode.ArgumentCount(); ++i)
      if (ANode.ArgumentAt(i) != nullptr) copy->SetArgumentAt(i, take());
    if (ANode.TokenType == etEXTBINARY && ANode.TokenOperator != eoLIKE && ANode.TokenOperator != eoNOTLIKE) {
      // IN and BETWEEN ignore case when every side is UPPER or LOWER alike.
      const TExpToken* value = ANode.ArgumentAt(0);
      bool caseInsensitive = (ANode.TokenOperator == eoIN || ANode.TokenOperator == eoNOTIN ||
                              ANode.TokenOperator == eoBETWEEN || ANode.TokenOperator == eoNOTBETWEEN) &&
                             value != nullptr && TExpressionVerifier::IsUpperLowerOfField(*value) &&
                             ANode.ArgumentCount() > 1;
      for (int32_t i = 1; i < ANode.ArgumentCount() && caseInsensitive; ++i) {
        const TExpToken* argument = ANode.ArgumentAt(i);
        caseInsensitive = argument != nullptr && TExpressionVerifier::IsUpperLowerFunction(*argument) &&
                          argument->TokenOperator == value->TokenOperator;
      }
      if (caseInsensitive) copy->CaseInsensitive = true;
    }
  }
  return copy;
}

TExpTokenPtr TFolder::BuildComparison(TExpToken& ANode, TFoldedChild Left, TFoldedChild Right) {
  TExpTokenPtr copy = NodeCopy(ANode);
  if (ANode.TokenType == etBINARY && IsUpperLowerPair(*ANode.LeftExpToken(), *ANode.RightExpToken()))
    copy->CaseInsensitive = true;
  copy->SetLeftExpToken(std::move(Left.Node));
  copy->SetRightExpToken(std::move(Right.Node));
  const TExactness exactness = Right.Exactness;

  // A NULL of no type (the NULL literal) keeps no type against a text: typed
  // as a text it would order as the empty text, where the written comparison
  // with an untyped NULL follows the NULL rules (x < NULL, x > NULL false).
  TExpToken& computed = *copy->RightExpToken();
  const TExpToken& written = *ANode.RightExpToken();
  if (computed.TokenType == etCONST && computed.IsNull && written.DataType == 0 && !HasField(written) &&
      (computed.DataType == fldString || computed.DataType == fldBlob)) {
    computed.DataType = 0;
    computed.SubType = 0;
  }

  if (exactness != TExactness::Exact) {
    // Keep what comparing the column with the unconverted value selects. The
    // converted value c is the nearest value of the column's type to the
    // original v, so no column value lies between them.
    const TExpOperator op = ANode.TokenOperator;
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
      (ANode.TokenOperator != eoEQ && ANode.TokenOperator != eoNE))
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
      MakeDecided(*copy, ANode.TokenOperator == eoEQ);
      return copy;
    }
    copy->PartialLength = static_cast<int32_t>(keep);
    constant.SetDataSize(static_cast<int32_t>(keep) + 1);
    constant.Value()[keep] = 0;
  }
  return copy;
}

TExpTokenPtr TFolder::BuildLike(TExpToken& ANode, std::vector<TFoldedChild>& Done) {
  TExpTokenPtr copy = NodeCopy(ANode);
  if (IsUpperLowerPair(*ANode.ArgumentAt(0), *ANode.ArgumentAt(1))) copy->CaseInsensitive = true;
  copy->AddArgument(std::move(Done.at(0).Node));
  copy->AddArgument(std::move(Done.at(1).Node));
  std::optional<char> escape;
  if (ANode.ArgumentAt(2) != nullptr) {
    copy->AddArgument(std::move(Done.at(2).Node));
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
  copy->TokenOperator = ANode.TokenOperator == eoLIKE ? eoEQ : eoNE;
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

bool RefreshConstant(TExpToken& Constant, TExpToken& Source, const TEvaluationContext& Context) {
  EvaluateNow(Source, Context);
  // A text or a value of the constant's own type is taken as it is (no
  // token of its own for every outer row); only another type is converted.
  const TExpToken* value = &Source;
  TExpTokenPtr converted;
  if (Source.DataType != fldString && Source.DataType != Constant.DataType) {
    TExactness exactness;
    converted = ConvertedValue(Constant, ConstantOf(Source), Context, nullptr, exactness);
    value = converted.get();
  }
  if (SameConstant(Constant, *value)) return false;
  Constant.CopyValue(*value);
  return true;
}

TExpTokenPtr FoldFilterExpression(TExpToken& Tree, const TEvaluationContext& Context, bool NoPartialMatch,
                                  bool CaseInsensitive) {
  return TFolder(Context, NoPartialMatch, CaseInsensitive).Fold(Tree);
}

}  // namespace kelvor
