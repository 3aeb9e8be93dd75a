// Compound key ranges over AND chains.
#include "cursor/filters/compoundrange.h"

#include <algorithm>

#include "cursor/filters/filterterms.h"
#include "foundation/base/fieldtypes.h"

namespace kelvor {

namespace {

bool IsAndTerm(const TExpToken& Node) { return Node.TokenType == etBINARY && Node.TokenOperator == eoAND; }

// A term the range can answer: its column, and which bounds it gives.
struct TRangeTerm {
  TExpToken* Node = nullptr;
  uint16_t FieldNum = 0;
  const TExpToken* Equal = nullptr;
  const TExpToken* Lower = nullptr;
  bool LowerIncluded = true;
  const TExpToken* Upper = nullptr;
  bool UpperIncluded = true;
};

bool ReadRangeTerm(TExpToken& Node, uint32_t LocaleID, TRangeTerm& Term) {
  TIndexTerm term;
  if (!FindIndexTerm(Node, LocaleID, term) || term.CaseInsensitive || term.PartialLength > 0 ||
      term.NullValue)
    return false;
  Term = TRangeTerm{};
  Term.Node = &Node;
  Term.FieldNum = term.Column->FieldNumber;
  if (term.Kind == TTermKind::Between) {
    Term.Lower = term.Constants[0];
    Term.Upper = term.Constants[1];
    return true;
  }
  if (term.Kind != TTermKind::Comparison) return false;
  const TExpToken* constant = term.Constants[0];
  switch (term.Operator) {
    case eoEQ: Term.Equal = constant; return true;
    case eoGT: Term.LowerIncluded = false; [[fallthrough]];
    case eoGE: Term.Lower = constant; return true;
    case eoLT: Term.UpperIncluded = false; [[fallthrough]];
    case eoLE: Term.Upper = constant; return true;
    default: return false;
  }
}

// What one index makes of the terms.
struct TCandidate {
  TCompoundRange Range;
  int32_t Fields = 0;  // key fields the range narrows
  uint16_t KeySize = 0;
};

// Used: a flag per term, cleared here; NullAnswers: per term, whether it
// holds for a NULL column (-1 not asked yet), kept across the indexes tried
// (the answer depends on the term alone).
void TryIndex(uint8_t Slot, const TIndexDefinition& Definition, TFilterHost& Host, TFilterFieldSource& Fields,
              const std::vector<TRangeTerm>& Terms, std::vector<uint8_t>& Used,
              std::vector<int8_t>& NullAnswers, TCandidate& Candidate) {
  Candidate.Range.Slot = Slot;
  Candidate.Range.Terms.clear();
  Candidate.Range.Equal.clear();
  Candidate.Range.Lower = nullptr;
  Candidate.Range.LowerIncluded = true;
  Candidate.Range.Upper = nullptr;
  Candidate.Range.UpperIncluded = true;
  Candidate.Fields = 0;
  Candidate.KeySize = Definition.KeySize;
  Used.assign(Terms.size(), 0);
  std::vector<uint8_t>& used = Used;
  // A key field holding text must compare as the terms do: with case.
  const auto fieldUsable = [&](uint16_t FieldNum) {
    const TFieldDefinition* field = Host.FilterFieldByNumber(FieldNum);
    return field != nullptr && (field->DataType != fldString || Definition.KeyCaseInsensitive == 0);
  };
  // The term must hold for no NULL column; asked once a term would be used.
  const auto nullFree = [&](size_t Index) {
    if (NullAnswers[Index] < 0)
      NullAnswers[Index] = MatchesNullRecord(Host, Fields, *Terms[Index].Node) ? 1 : 0;
    return NullAnswers[Index] == 0;
  };
  for (uint8_t k = 0; k < Definition.KeyFieldCount; ++k) {
    const uint16_t fieldNum = Definition.KeyFields[k];
    if (!fieldUsable(fieldNum)) return;
    bool equal = false;
    for (size_t i = 0; i < Terms.size() && !equal; ++i) {
      if (used[i] || Terms[i].FieldNum != fieldNum || Terms[i].Equal == nullptr || !nullFree(i)) continue;
      used[i] = 1;
      equal = true;
      Candidate.Range.Terms.push_back(Terms[i].Node);
      Candidate.Range.Equal.push_back(Terms[i].Equal);
      ++Candidate.Fields;
    }
    if (equal) continue;
    // The field after the equalities: at most one lower and one upper bound.
    bool bounded = false;
    for (size_t i = 0; i < Terms.size(); ++i) {
      const TRangeTerm& term = Terms[i];
      if (used[i] || term.FieldNum != fieldNum || term.Equal != nullptr) continue;
      if ((term.Lower != nullptr && Candidate.Range.Lower != nullptr) ||
          (term.Upper != nullptr && Candidate.Range.Upper != nullptr) || !nullFree(i))
        continue;
      used[i] = 1;
      bounded = true;
      Candidate.Range.Terms.push_back(term.Node);
      if (term.Lower != nullptr) {
        Candidate.Range.Lower = term.Lower;
        Candidate.Range.LowerIncluded = term.LowerIncluded;
      }
      if (term.Upper != nullptr) {
        Candidate.Range.Upper = term.Upper;
        Candidate.Range.UpperIncluded = term.UpperIncluded;
      }
    }
    if (bounded) ++Candidate.Fields;
    return;
  }
}

}  // namespace

bool TCompoundRange::Answers(const TExpToken* Term) const {
  return std::find(Terms.begin(), Terms.end(), Term) != Terms.end();
}

namespace {

// The terms of the AND chain under Node, left to right.
void AndChainTerms(TExpToken& Node, std::vector<TExpToken*>& Terms) {
  if (IsAndTerm(Node) && Node.LeftExpToken() != nullptr && Node.RightExpToken() != nullptr) {
    AndChainTerms(*Node.LeftExpToken(), Terms);
    AndChainTerms(*Node.RightExpToken(), Terms);
    return;
  }
  Terms.push_back(&Node);
}

// TryIndex takes, for each key field, the first equality on it, else the
// first lower and the first upper bound on it, in chain order: with at most
// one term of each kind per column, no order of the terms takes others.
bool AnyOrderAlike(const std::vector<TRangeTerm>& Terms) {
  for (size_t i = 0; i < Terms.size(); ++i) {
    for (size_t j = i + 1; j < Terms.size(); ++j) {
      const TRangeTerm& a = Terms[i];
      const TRangeTerm& b = Terms[j];
      if (a.FieldNum != b.FieldNum) continue;
      if ((a.Equal != nullptr && b.Equal != nullptr) || (a.Lower != nullptr && b.Lower != nullptr) ||
          (a.Upper != nullptr && b.Upper != nullptr))
        return false;
    }
  }
  return true;
}

}  // namespace

void ChainTerms(TExpToken& Root, std::vector<TExpToken*>& Terms) {
  Terms.clear();
  AndChainTerms(Root, Terms);
}

bool FindChainRange(TExpToken& Root, TFilterHost& Host, TFilterFieldSource& Fields,
                    std::vector<TExpToken*>& Terms, TCompoundRange& Range) {
  ChainTerms(Root, Terms);
  bool orderFree = false;
  return FindTermsRange(Terms, Host, Fields, Range, orderFree);
}

namespace {

// The terms of Terms a range can take part in.
std::vector<TRangeTerm> RangeTerms(const std::vector<TExpToken*>& Terms, TFilterHost& Host) {
  std::vector<TRangeTerm> terms;
  terms.reserve(Terms.size());
  const uint32_t locale = Host.FilterLocaleID();
  for (TExpToken* node : Terms) {
    TRangeTerm term;
    if (ReadRangeTerm(*node, locale, term)) terms.push_back(term);
  }
  return terms;
}

// Each index's candidate over Terms that narrows at least MinFields key
// fields, handed to Each in slot order.
template <class TEach>
void ForEachIndexRange(const std::vector<TRangeTerm>& Terms, TFilterHost& Host, TFilterFieldSource& Fields,
                       int32_t MinFields, TEach&& Each) {
  std::vector<uint8_t> used;
  std::vector<int8_t> nullAnswers(Terms.size(), -1);
  TCandidate candidate;
  for (int32_t slot = 0; slot <= Host.FilterIndexCount() && slot < kTextIndexSlot; ++slot) {
    const TIndexDefinition& definition = Host.FilterIndexDefinition(static_cast<uint8_t>(slot));
    if (definition.KeyFieldCount < MinFields) continue;
    TryIndex(static_cast<uint8_t>(slot), definition, Host, Fields, Terms, used, nullAnswers, candidate);
    if (candidate.Fields >= MinFields) Each(candidate);
  }
}

}  // namespace

bool FindTermsRange(const std::vector<TExpToken*>& Terms, TFilterHost& Host, TFilterFieldSource& Fields,
                    TCompoundRange& Range, bool& OrderFree) {
  // A lone term (no AND chain) makes no compound range, in any order.
  OrderFree = true;
  if (Terms.size() < 2) return false;
  const std::vector<TRangeTerm> terms = RangeTerms(Terms, Host);
  OrderFree = AnyOrderAlike(terms);
  if (terms.size() < 2) return false;
  TCandidate best;
  ForEachIndexRange(terms, Host, Fields, 2, [&](TCandidate& Candidate) {
    if (Candidate.Fields > best.Fields || (Candidate.Fields == best.Fields && Candidate.KeySize < best.KeySize))
      std::swap(best, Candidate);
  });
  if (best.Fields < 2) return false;
  Range = std::move(best.Range);
  return true;
}

void FindOtherRanges(const std::vector<TExpToken*>& Terms, TFilterHost& Host, TFilterFieldSource& Fields,
                     const TCompoundRange* Range, std::vector<TCompoundRange>& Others) {
  Others.clear();
  if (Terms.size() < 2) return;
  ForEachIndexRange(RangeTerms(Terms, Host), Host, Fields, 1, [&](const TCandidate& Candidate) {
    if (Range == nullptr || Candidate.Range.Slot != Range->Slot) Others.push_back(Candidate.Range);
  });
}

void CompoundRangeBounds(const TCompoundRange& Range, const TKeyDefinition& Key, TKeyBound& Low, TKeyBound& High) {
  TKeyBuffer prefix{};
  int32_t offset = 0;
  for (size_t k = 0; k < Range.Equal.size(); ++k) {
    ConstantToKeySegment(*Range.Equal[k], Key, static_cast<int32_t>(k), prefix.data() + offset);
    offset += Key.SegmentSizes[k];
  }
  Low = TKeyBound{prefix, offset, true};
  High = Low;
  if (Range.Lower == nullptr && Range.Upper == nullptr) return;
  // The bounded field: a descending one turns the value order round. An
  // open end stops at the field's non-null keys.
  const size_t field = Range.Equal.size();
  const bool descending = Key.KeyDescendingFields[field];
  const auto bound = [&](const TExpToken* Constant, bool Included, TKeyBound& Bound) {
    Bound.Key[static_cast<size_t>(offset)] = 1;
    if (Constant == nullptr) {
      Bound.Length = offset + 1;
      Bound.Inclusive = true;
      return;
    }
    ConstantToKeySegment(*Constant, Key, static_cast<int32_t>(field), Bound.Key.data() + offset);
    Bound.Length = offset + Key.SegmentSizes[field];
    Bound.Inclusive = Included;
  };
  bound(descending ? Range.Upper : Range.Lower, descending ? Range.UpperIncluded : Range.LowerIncluded, Low);
  bound(descending ? Range.Lower : Range.Upper, descending ? Range.LowerIncluded : Range.UpperIncluded, High);
}

}  // namespace kelvor
