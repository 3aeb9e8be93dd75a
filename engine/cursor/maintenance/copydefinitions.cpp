// Field and index definitions of a table copy.
#include "cursor/maintenance/copydefinitions.h"

#include <map>
#include <optional>

namespace kelvor {
namespace {

using TFieldNumberMap = std::map<uint16_t, uint16_t>;

// The key fields renumbered; nullopt when one of them was not copied. With
// KeepCopied the fields that were not copied are dropped instead.
std::optional<TIndexDefinition> RenumberIndex(const TIndexDefinition& Source, const TFieldNumberMap& Numbers,
                                              bool KeepCopied) {
  TIndexDefinition copy = Source;
  int32_t kept = 0;
  for (int32_t i = 0; i < kMaxKeyFields; ++i) {
    const uint16_t number = Source.KeyFields[i];
    if (number == 0) break;
    uint16_t renumbered = number;
    if (!IsPseudoFieldNum(number)) {
      const auto found = Numbers.find(number);
      if (found == Numbers.end()) {
        if (!KeepCopied) return std::nullopt;
        continue;
      }
      renumbered = found->second;
    }
    copy.KeyFields[kept] = renumbered;
    copy.KeyDescendingFields[kept] = Source.KeyDescendingFields[i];
    ++kept;
  }
  for (int32_t i = kept; i < kMaxKeyFields; ++i) {
    copy.KeyFields[i] = 0;
    copy.KeyDescendingFields[i] = 0;
  }
  copy.KeyFieldCount = static_cast<uint8_t>(kept);
  return copy;
}

}  // namespace

TCopyDefinitions MakeCopyDefinitions(std::span<const TFieldDefinition> Fields,
                                     std::span<const TIndexDefinition, kIndexSlotCount> Indexes, int32_t IndexCount,
                                     bool CopyIndexes) {
  TCopyDefinitions copy;
  TFieldNumberMap numbers;
  for (size_t i = 0; i < Fields.size(); ++i) {
    const TFieldDefinition& source = Fields[i];
    if (source.Hidden != 0) continue;
    TFieldDefinition field = source;
    field.FieldNum = static_cast<uint16_t>(copy.Fields.size() + 1);
    field.Offset = 0;
    field.ExpressionField = 0;
    field.ExpressionTokens = 0;
    numbers.emplace(source.FieldNum, field.FieldNum);
    copy.Fields.push_back(field);
    copy.SourcePositions.push_back(static_cast<uint16_t>(i + 1));
  }

  MakeAutoPrimaryIndex(copy.Indexes[kPrimaryIndexSlot]);
  MakeEmptyTextIndex(copy.Indexes[kTextIndexSlot]);
  if (!CopyIndexes) return copy;
  // The primary index stays in slot 0 (the automatic one when its own was
  // left out); the secondary ones that survive are packed behind it.
  if (std::optional<TIndexDefinition> primary = RenumberIndex(Indexes[kPrimaryIndexSlot], numbers, false))
    copy.Indexes[kPrimaryIndexSlot] = *primary;
  int32_t copied = 0;
  for (int32_t slot = 1; slot <= IndexCount && slot <= kMaxSecondaryIndexes; ++slot) {
    std::optional<TIndexDefinition> index = RenumberIndex(Indexes[static_cast<size_t>(slot)], numbers, false);
    if (index) copy.Indexes[static_cast<size_t>(++copied)] = *index;
  }
  copy.IndexCount = copied;
  const TIndexDefinition& text = Indexes[kTextIndexSlot];
  if (text.KeyFieldCount > 0) copy.Indexes[kTextIndexSlot] = *RenumberIndex(text, numbers, true);
  return copy;
}

}  // namespace kelvor
