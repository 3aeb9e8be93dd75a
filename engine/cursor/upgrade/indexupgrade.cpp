// Old index files into the current layout.
#include "cursor/upgrade/indexupgrade.h"

#include <array>
#include <cstring>

#include "cursor/upgrade/definitions.h"
#include "cursor/upgrade/oldformats.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/unaligned.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

namespace {

// The key size as the index file's checks compute it from the fields.
uint16_t KeySizeOf(const TIndexDefinition& Index, const std::vector<TFieldDefinition>& Fields) {
  // Summed in 32 bits, so a long key can't wrap before the cap at the return.
  int32_t size = 0;
  for (int32_t i = 0; i < Index.KeyFieldCount; ++i) {
    const uint16_t number = Index.KeyFields[i];
    if (number == kRecordIDFieldNum) {
      size += 5;
    } else if (number == kRecordHashFieldNum) {
      // With these constants a unique key on the record hash alone gives 17, and a non-unique key
      // on the record ID alone gives 5 + 4 = 9.
      size += 17;
    } else if (number >= 1 && number <= Fields.size() && Fields[number - 1u].DataType != fldBlob) {
      // Field numbers count from 1, hence the index less one. A number outside Fields, or one
      // naming a BLOB field, adds nothing to the size and raises no error.
      size += FieldKeySize(Fields[number - 1u]) + 1;
    }
  }
  if (Index.KeyUnique == 0) size += 4;
  return static_cast<uint16_t>(size > 65535 ? 65535 : size);
}

}  // namespace

void UpgradeIndexFile(TOldTableFile& Old, uint8_t Version, const std::vector<TFieldDefinition>& Fields,
                      TNewTableFile& Target, const TMD5Digest& Signature) {
  const int32_t headerSize = OldIndexHeaderSize(Version);
  std::vector<uint8_t> old(static_cast<size_t>(headerSize));
  // A file shorter than its version's header raises here, so the fixed offsets read from old below
  // lie inside the buffer.
  Old.ReadAt(0, old.data(), headerSize, KELVOR_INDEXCORRUPT);

  TIndexHeader header{};
  header.UpdateStamp = LoadUnaligned<int32_t>(old.data());
  header.VersionNum = kIndexFileVersion;
  header.FileSignature = Signature;
  header.IndexCount = old[kOldIndexCountOffset];
  // The count comes from the file and drives the slot loops below, so it is bounded before it
  // indexes definitions or old.
  if (header.IndexCount > kMaxSecondaryIndexes) Old.Raise(KELVOR_INDEXCORRUPT);

  std::array<TIndexDefinition, kIndexSlotCount> definitions{};
  const int32_t definitionSize = OldIndexDefinitionSize(Version);
  for (int32_t slot = 0; slot <= header.IndexCount; ++slot) {
    // Slot 0 is the primary. Slot 2 lies at 14 + 2 x 76 = 166 in a version 2 header and at 14 + 2
    // x 120 = 254 in a version 3 header.
    const uint8_t* bytes = old.data() + kOldIndexDefinitionsOffset + slot * definitionSize;
    definitions[static_cast<size_t>(slot)] = UpgradeIndex(ReadOldIndex(bytes, Version));
  }
  // The primary index: the record-ID index when the old file says so, or
  // when the old definition names no field.
  TIndexDefinition& primary = definitions[kPrimaryIndexSlot];
  // The version test must come first: the short header has 2560 bytes, so offset 3978 would lie
  // past the end of old.
  const bool autoPrimary = Version > kLastShortDefinitionVersion && old[kOldAutoPrimaryOffset] != 0;
  if (autoPrimary || primary.KeyFieldCount == 0) {
    MakeAutoPrimaryIndex(primary);
  } else {
    primary.IndexName.Set("");
    primary.KeyUnique = 1;
  }
  // Key sizes are computed only once the primary is settled, because KeyUnique = 1 spares it the 4
  // bytes a non-unique key adds, and MakeAutoPrimaryIndex may replace its fields.
  for (int32_t slot = 0; slot <= header.IndexCount; ++slot)
    definitions[static_cast<size_t>(slot)].KeySize = KeySizeOf(definitions[static_cast<size_t>(slot)], Fields);

  TIndexDefinition& text = definitions[kTextIndexSlot];
  MakeEmptyTextIndex(text);
  std::vector<int32_t> chain;
  if (Version >= kFirstBlockNumberVersion) {
    const uint8_t count = old[kOldTextFieldCountOffset];
    // The old header has room for 16 text field numbers; a larger count would read on into the
    // bytes behind them.
    if (count > kOldKeyFieldCount) Old.Raise(KELVOR_INDEXCORRUPT);
    for (uint8_t i = 0; i < count; ++i) {
      const auto number = LoadUnaligned<uint16_t>(old.data() + kOldTextFieldsOffset + 2 * i);
      if (number == 0) break;
      text.KeyFields[text.KeyFieldCount++] = number;
    }
    // The parameter pages: each inside the file, none twice.
    const int64_t pages = Old.Size() / kOldIndexPageSize;
    // One flag per whole page of the file. Page 0 is the header, so a file of 12288 bytes has 3
    // pages and only pages 1 and 2 may appear in the chain.
    std::vector<bool> seen(static_cast<size_t>(pages > 0 ? pages : 0), false);
    for (int32_t page = LoadUnaligned<int32_t>(old.data() + kOldTextParamPageOffset); page != 0;) {
      // The range test guards the lookup in seen. As a page is accepted once at most, a chain that
      // loops ends in an error instead of running forever.
      if (page < 1 || page >= pages || seen[static_cast<size_t>(page)]) Old.Raise(KELVOR_INDEXCORRUPT);
      seen[static_cast<size_t>(page)] = true;
      chain.push_back(page);
      int32_t next = 0;
      Old.ReadAt(static_cast<int64_t>(page) * kOldIndexPageSize + kOldNextPageOffset, &next, sizeof next,
                 KELVOR_INDEXCORRUPT);
      page = next;
    }
  }
  header.NextFreePage = 0;
  // The copied pages are numbered from 1 in chain order: a chain of three takes pages 1 to 3 and
  // leaves 4 as the next ending page. With no chain it is 1 and the text root page stays 0.
  header.NextEndingPage = static_cast<int32_t>(chain.size()) + 1;
  if (!chain.empty()) header.DataRootPages[kTextIndexSlot] = 1;

  Target.Append(&header, sizeof header);
  Target.Append(definitions.data(), sizeof definitions);
  std::vector<uint8_t> page(static_cast<size_t>(kOldIndexPageSize));
  for (size_t i = 0; i < chain.size(); ++i) {
    Old.ReadAt(static_cast<int64_t>(chain[i]) * kOldIndexPageSize, page.data(), kOldIndexPageSize,
               KELVOR_INDEXCORRUPT);
    // The pages keep their bytes; the link names the new next page.
    const int32_t next = i + 1 < chain.size() ? static_cast<int32_t>(i) + 2 : 0;
    // Old page numbers mean nothing in the new file. A chain of old pages 9, 4, 7 becomes pages 1,
    // 2, 3 with the links 2, 3 and 0, where 0 ends the chain.
    std::memcpy(page.data() + kOldNextPageOffset, &next, sizeof next);
    Target.Append(page.data(), page.size());
  }
}

}  // namespace kelvor
