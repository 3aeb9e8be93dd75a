// The decision between a restructure, an index rebuild and a header rewrite.
#include "cursor/restructure/definitionchanges.h"

#include <algorithm>

#include "foundation/base/fieldtypes.h"
#include "foundation/text/textlib.h"

namespace kelvor {
namespace {

// The pointer leads into the caller's span and lives no longer than it; nullptr means that no
// field has the number.
const TFieldDefinition* FieldByNumber(std::span<const TFieldDefinition> Fields, uint16_t Number) {
  const auto found = std::find_if(Fields.begin(), Fields.end(),
                                  [Number](const TFieldDefinition& Field) { return Field.FieldNum == Number; });
  return found != Fields.end() ? &*found : nullptr;
}

template <size_t N>
bool SameTextIgnoringCase(const TShortString<N>& A, const TShortString<N>& B) {
  return CompareTextAnsi(A.View(), B.View()) == 0;
}

}  // namespace

// The test is not symmetric for SubType: turning a field of subtype 0 into fstAutoInc counts as a
// change, while the reverse does not. FieldNum is compared too, so when fields are matched by
// position, new numbers 2, 1 against current 1, 2 already differ at the first field.
bool FieldDefinitionChanged(const TFieldDefinition& Current, const TFieldDefinition& New) {
  return Current.FieldNum != New.FieldNum || Current.DataType != New.DataType ||
         (New.SubType == fstAutoInc && Current.SubType == 0) || Current.DataSize != New.DataSize ||
         Current.DataDecimals != New.DataDecimals || Current.Required != New.Required ||
         Current.CharCase != New.CharCase || Current.Compression != New.Compression ||
         !SameTextIgnoringCase(Current.Default, New.Default) || !SameTextIgnoringCase(Current.Minimum, New.Minimum) ||
         !SameTextIgnoringCase(Current.Maximum, New.Maximum);
}

bool IndexDefinitionChanged(const TIndexDefinition& Current, const TIndexDefinition& New, TKeyFieldSources Fields) {
  if (Current.KeySize != New.KeySize || Current.KeyFieldCount != New.KeyFieldCount ||
      Current.KeyCaseInsensitive != New.KeyCaseInsensitive || Current.KeyUnique != New.KeyUnique ||
      Current.KeyCompressionType != New.KeyCompressionType || Current.NoKeyStatistics != New.NoKeyStatistics)
    return true;
  // Both counts are equal by now, so New's bounds the walk of both arrays; kMaxKeyFields stops a
  // larger count from running past the key field limit.
  for (int32_t i = 0; i < New.KeyFieldCount && i < kMaxKeyFields; ++i) {
    const uint16_t currentNumber = Current.KeyFields[i];
    const uint16_t newNumber = New.KeyFields[i];
    if (currentNumber != newNumber || Current.KeyDescendingFields[i] != New.KeyDescendingFields[i]) return true;
    // Pseudo fields are passed over before the lookup, because a number without a definition
    // counts as a change below.
    if (IsPseudoFieldNum(newNumber)) continue;
    const TFieldDefinition* before = FieldByNumber(Fields.Current, currentNumber);
    const TFieldDefinition* after = FieldByNumber(Fields.New, newNumber);
    if (before == nullptr || after == nullptr || FieldDefinitionChanged(*before, *after)) return true;
  }
  return false;
}

bool TAlterPlan::AnyRebuild() const { return std::find(Rebuild.begin(), Rebuild.end(), true) != Rebuild.end(); }

TAlterPlan PlanAlteration(const TTableShape& Current, const TTableShape& New) {
  TAlterPlan plan;
  bool restructure = Current.Encrypted != New.Encrypted || Current.Password != New.Password ||
                     Current.IndexPageSize != New.IndexPageSize || Current.BlobBlockSize != New.BlobBlockSize ||
                     Current.LocaleID != New.LocaleID || Current.Fields.size() != New.Fields.size();
  // Current.Fields is indexed by New's positions, which is in range only because a difference in
  // size has already set restructure and keeps the loop from starting.
  for (size_t i = 0; !restructure && i < New.Fields.size(); ++i)
    restructure = FieldDefinitionChanged(Current.Fields[i], New.Fields[i]);
  // This path leaves the Rebuild flags unfilled, so Work has to be read before them.
  if (restructure) {
    plan.Work = TAlterWork::Restructure;
    return plan;
  }
  const TKeyFieldSources fields{Current.Fields, New.Fields};
  for (int32_t slot = 0; slot <= New.IndexCount; ++slot) {
    const auto index = static_cast<size_t>(slot);
    // The slot test comes first so that a slot the current table lacks is flagged without
    // comparing its definition. Going from IndexCount 2 to 3, slots 0 to 2 are compared and slot 3
    // is flagged outright.
    plan.Rebuild[index] =
        slot > Current.IndexCount || IndexDefinitionChanged(Current.Indexes[index], New.Indexes[index], fields);
  }
  // Either shape's LocaleID would do here, as a differing locale has already led to a restructure.
  const bool textChanged = !SameLocaleStringLists(New.LocaleID, Current.StopWords, New.StopWords) ||
                           Current.SpaceChars != New.SpaceChars || Current.IncludeChars != New.IncludeChars;
  plan.Rebuild[kTextIndexSlot] =
      textChanged || IndexDefinitionChanged(Current.Indexes[kTextIndexSlot], New.Indexes[kTextIndexSlot], fields);
  // The counts are compared as well because a dropped last index sets no flag: going from 3 to 2
  // with slots 0 to 2 unchanged leaves them all false, yet the index file has to change.
  if (Current.IndexCount != New.IndexCount || plan.AnyRebuild()) plan.Work = TAlterWork::IndexRebuild;
  return plan;
}

}  // namespace kelvor
