// Old records into the current layout.
#include "cursor/upgrade/recordupgrade.h"

#include <cstring>

#include "foundation/base/fieldtypes.h"
#include "foundation/tables/datafile.h"
#include "foundation/text/bcd.h"
#include "foundation/text/decimalmath.h"

namespace kelvor {

// Plans one move per field, matching old and new fields by position. Nothing is raised for a bad
// layout: FValid turns false and planning stops, so the moves are complete only while FValid
// holds.
TRecordUpgrade::TRecordUpgrade(uint8_t Version, const std::vector<TOldField>& OldFields,
                               const std::vector<TFieldDefinition>& NewFields, int32_t OldRecordLength,
                               int32_t NewRecordLength)
    : FVersion(Version), FNewRecordLength(NewRecordLength) {
  if (OldRecordLength < kOldRecordHeaderSize || OldFields.size() != NewFields.size()) FValid = false;
  for (size_t i = 0; i < OldFields.size() && FValid; ++i) {
    const TOldField& old = OldFields[i];
    const TFieldDefinition& field = NewFields[i];
    // A plain field keeps its form: the not-null byte followed by DataSize bytes of value.
    TFieldMove move{TMove::Copy, old.Offset, field.Offset, static_cast<uint16_t>(field.DataSize + 1u), 0};
    if (field.DataType == fldInteger && field.SubType == fstAutoInc) {
      move.Kind = TMove::AutoInc;
      // The old value has no not-null byte here, so only DataSize bytes are read; Convert sets
      // that byte itself.
      move.Size = field.DataSize;
    } else if (field.DataType == fldBlob) {
      // Not-null byte and reference; from version 4 the signature too.
      move.Kind = TMove::BlobOffset;
      move.Size = Version < kFirstBlobSignatureVersion ? 5 : 9;
      FBlobOffsets.push_back(field.Offset);
      // This is the whole new slot, not-null byte included, which RecordHash later clears.
      FBlobSizes.push_back(static_cast<uint16_t>(field.DataSize + 1u));
    } else if (field.DataType == fldBcd && Version < kFirstBlockNumberVersion) {
      move.Kind = TMove::PackedBcd;
      // One not-null byte and the 8-byte packed value.
      move.Size = 9;
      move.Decimals = old.RecordDecimals;
    }
    // The old value inside the old record, after its header; the new one
    // inside the new record.
    if (old.Offset < kOldRecordHeaderSize || old.Offset + move.Size > OldRecordLength) FValid = false;
    if (field.Offset + field.DataSize + 1 > NewRecordLength || move.Size > field.DataSize + 1) FValid = false;
    FMoves.push_back(move);
  }
}

void TRecordUpgrade::Convert(const uint8_t* Old, int32_t RecordNumber, uint8_t* New) const {
  // Clearing first leaves gaps and null BCD values as zeros, so they don't carry stray bytes into
  // RecordHash.
  std::memset(New, 0, static_cast<size_t>(FNewRecordLength));
  std::memcpy(New, Old, kOldRecordHeaderSize);
  int32_t blobOrdinal = 0;
  for (const TFieldMove& move : FMoves) {
    switch (move.Kind) {
      case TMove::Copy: std::memcpy(New + move.To, Old + move.From, move.Size); break;
      case TMove::AutoInc:
        New[move.To] = 1;
        std::memcpy(New + move.To + 1, Old + move.From, move.Size);
        break;
      case TMove::BlobOffset: {
        ++blobOrdinal;
        // The reference is copied as it stands; up to version 4 it is still a byte offset, the
        // form OldBlobOffsetToBlock takes.
        std::memcpy(New + move.To, Old + move.From, move.Size);
        if (FVersion < kFirstBlobSignatureVersion) {
          // Numbers the BLOB fields through the whole file, null ones included, so no two share a
          // signature: with two BLOB fields, record 1 gets 1 and 2, and record 3 gets 5 and 6.
          const int32_t signature = (RecordNumber - 1) * BlobFieldCount() + blobOrdinal;
          std::memcpy(New + move.To + 5, &signature, sizeof signature);
        }
        break;
      }
      case TMove::PackedBcd: {
        New[move.To] = Old[move.From];
        if (Old[move.From] == 0) break;
        int64_t packed;
        // The value may lie at an unaligned address in the record, hence the copy into a local.
        std::memcpy(&packed, Old + move.From + 1, sizeof packed);
        const TBcd value = CurrencyToBcdValue(move.Decimals, PackedDecimalToCurrency(packed));
        std::memcpy(New + move.To + 1, &value, sizeof value);
        break;
      }
    }
  }
}

// Hashes a copy so that New stays as it is. BLOB slots are zeroed and the record header is
// skipped, so the hash doesn't depend on where BLOBs are stored, nor on the status or record ID.
TMD5Digest TRecordUpgrade::RecordHash(const uint8_t* New) const {
  std::vector<uint8_t> copy(New, New + FNewRecordLength);
  for (size_t i = 0; i < FBlobOffsets.size(); ++i) std::memset(copy.data() + FBlobOffsets[i], 0, FBlobSizes[i]);
  TMD5Digest digest{};
  MD5Buffer(copy.data() + KELVOR_RECORD_HEADER_SIZE,
            static_cast<size_t>(FNewRecordLength - KELVOR_RECORD_HEADER_SIZE), digest);
  return digest;
}

// Gives 0 for no BLOB and -1 for an offset that names no block. With blocks of 1024 bytes, offset
// 512 is block 1 and 1536 is block 2, while 2000 leaves a remainder of 464 and gives -1.
int32_t OldBlobOffsetToBlock(int64_t Offset, int32_t BlockSize, int32_t BlockCount) {
  if (Offset == 0) return 0;
  if (BlockSize <= 0 || Offset < kOldBlobHeaderSize) return -1;
  const int64_t from = Offset - kOldBlobHeaderSize;
  if (from % BlockSize != 0) return -1;
  const int64_t block = from / BlockSize + 1;
  // Compared in 64 bits before the cast, so a huge offset can't wrap into a valid block number.
  return block <= BlockCount ? static_cast<int32_t>(block) : -1;
}

}  // namespace kelvor
