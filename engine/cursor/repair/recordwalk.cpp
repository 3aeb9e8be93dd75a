/*
 * Walks the stored records in physical order, checks each one on a copy in memory and, in a
 * repair, writes the corrected copy back. Run first settles the compression levels of the BLOB
 * fields, then takes each record through its ID, checksum, index keys, BLOB chains and text words.
 * What it finds gathers in the shared FCounts: TIndexRepair reads the live count, the index flag
 * and the list of changed records from there, so the walk has to come before it. A verify goes
 * through the same checks but alters only its copies.
 */
#include "cursor/repair/recordwalk.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "cursor/base/keybuffer.h"
#include "cursor/base/recordbytes.h"
#include "cursor/repair/storedrecord.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/stringroutines.h"

namespace kelvor {

// FChains keeps references to FBlobFields and to the claimed blocks in Counts, so both must live
// as long as the walk does.
TRecordWalk::TRecordWalk(TRepairHost& Host, TRepairReport& Report, const TRepairOptions& Options,
                         TRepairCounts& Counts)
    : FHost(Host),
      FReport(Report),
      FOptions(Options),
      FCounts(Counts),
      FAccess(Host.Access()),
      FBlobFields(BlobFieldsOf(Host.Access().DataFile())),
      FChains(Host.Access(), Report, Options.FixBlobSignatures, Counts.ChainBlocks, FBlobFields) {
  TDataFile& data = FAccess.DataFile();
  for (int32_t position = 1; position <= data.FieldCount(); ++position) {
    const TFieldDefinition* field = data.GetFieldDefinitionByPos(position);
    if (field != nullptr && field->DataType == fldInteger && field->SubType == fstAutoInc)
      FAutoIncFields.push_back(field);
  }
}

std::vector<const TFieldDefinition*> TRecordWalk::BlobFieldsOf(TDataFile& Data) {
  std::vector<const TFieldDefinition*> fields;
  for (int32_t position = 1; position <= Data.FieldCount(); ++position) {
    const TFieldDefinition* field = Data.GetFieldDefinitionByPos(position);
    if (field != nullptr && field->DataType == fldBlob) fields.push_back(field);
  }
  return fields;
}

// Has to finish before the first record is checked: CheckBlobFields clears a value that does not
// unpack, so one damaged level byte would otherwise cost the field all its values in a repair.
// With a level of 6 and three values, none unpacking, the level is judged wrong; if one of them
// unpacks, the level stands and the other two are left to the record walk.
void TRecordWalk::CheckCompressionLevels() {
  TDataFile& data = FAccess.DataFile();
  std::vector<uint8_t> record(data.RecordLength());
  for (int32_t position = 1; position <= data.FieldCount(); ++position) {
    const TFieldDefinition* field = data.GetFieldDefinitionByPos(position);
    // (A level no BLOB may have is the header check's finding.)
    if (field == nullptr || field->DataType != fldBlob || field->Compression == 0 ||
        field->Compression > kMaxBlobCompressionLevel)
      continue;
    // A level over values that were stored plain (a damaged level byte)
    // makes every value fail to unpack: when none of the field's values
    // unpacks, the level is what is wrong, not the values.
    bool unpacked = false;
    bool failed = false;
    const int32_t blocksUsed = StoredBlockCount(FAccess);
    for (int32_t number = 1; number <= StoredRecordCount(FAccess) && !unpacked; ++number) {
      try {
        CopyStoredRecord(FAccess, number, record);
      } catch (const std::exception&) {
        continue;  // the walk reports it
      }
      const int32_t first = recordbytes::LoadInt32(record.data() + field->Offset + 1);
      if (!IsLiveRecordStatus(GetRecordStatus(record.data())) || first < 1 || first > blocksUsed) continue;
      const std::optional<bool> unpacks = FHost.BlobValueUnpacks(field->FieldNum, record.data());
      // No result sets neither flag, so a field without any testable value keeps its level.
      if (unpacks.has_value()) (*unpacks ? unpacked : failed) = true;
    }
    if (unpacked || !failed) continue;
    FReport.Fixed("Invalid compression level for field " + field->FieldName.Get() + " in table header");
    if (Repairing())
      data.SetFieldCompression(position, 0);
    else
      FPlainValues.Insert(field->FieldNum);
  }
}

void TRecordWalk::Run() {
  CheckCompressionLevels();
  // A negative count would turn into a huge size_t, hence the floor of 0.
  FRecordIDs.Reserve(static_cast<size_t>(std::max(0, StoredRecordCount(FAccess))));
  TRepairProgress progress(FReport, FHost.ProgressPercent(), "Verifying record, index, and BLOB data",
                           "Repairing record, index, and BLOB data");
  std::vector<uint8_t> record(FAccess.DataFile().RecordLength());
  // The count is read anew each round: a repair may change the file.
  for (int32_t number = 1; number <= StoredRecordCount(FAccess); ++number) {
    int32_t id = 0;
    try {
      CopyStoredRecord(FAccess, number, record);
      id = GetRecordID(record.data());
      bool rechain = false;
      const bool changed = CheckRecord(number, record, rechain);
      // An exception in CheckRecord passes this by: the stored record keeps its bytes and the walk
      // goes on with the next one.
      if (Repairing() && (changed || rechain)) WriteBack(number, record, rechain);
    } catch (const std::exception& error) {
      FReport.UnexpectedError(error.what(), "", number, id);
    }
    progress.Report(number, StoredRecordCount(FAccess));
  }
  progress.Finish();
}

bool TRecordWalk::CheckRecord(int32_t Number, std::vector<uint8_t>& Record, bool& Rechain) {
  uint8_t* record = Record.data();
  bool changed = CheckRecordID(Number, record);
  if (!IsLiveRecordStatus(GetRecordStatus(record))) {
    if (FOptions.RecoverDeletedRecords) {
      // A recovered record falls through to the live checks below and counts as live. If its keys
      // are missing from the indexes, that alone makes them invalid.
      PutRecordStatus(record, rsActive);
      PutRecordNo(record, Number);
      changed = true;
    } else {
      // The header repair emptied the free chain: every deleted record goes
      // back on it. Its BLOB chains stay with the slot and are checked.
      Rechain = Repairing();
      // The call stands left of the || so that it runs even when the ID has already changed the
      // record.
      return CheckBlobFields(Number, record) || changed;
    }
  }
  const int32_t id = GetRecordID(record);
  const TMD5Digest hash = FHost.RecordHash(record);
  if (!MD5DigestEqual(hash, GetRecordHash(record))) {
    FReport.Fixed("Checksum for physical record # " + std::to_string(Number) + " (logical record ID of " +
                  std::to_string(id) + ") is invalid and " + "the data is most likely corrupted");
    // Records come in ascending number, which keeps this list sorted; TIndexRepair::FillIndexes
    // searches it with binary_search.
    FCounts.Changed.push_back(Number);
    if (Repairing()) {
      // The repair accepts the bytes as found and gives them a matching checksum; it does not
      // bring back the earlier data.
      PutRecordHash(record, hash);
      changed = true;
    }
  }
  ++FCounts.LiveRecords;
  // One missing key is enough to condemn the indexes, so later records skip the lookups.
  if (!FOptions.ForceIndexRebuild && FCounts.IndexesValid) CheckKeys(Number, record);
  for (const TFieldDefinition* field : FAutoIncFields) {
    if (record[field->Offset] == 0) continue;
    const int32_t value = recordbytes::LoadInt32(record + field->Offset + 1);
    if (value != 0) FCounts.LargestAutoInc = std::max(FCounts.LargestAutoInc, value);
  }
  if (CheckBlobFields(Number, record)) changed = true;
  // Comes after CheckBlobFields, so that in a repair the copy no longer holds offsets found to be
  // damaged.
  if (!FOptions.ForceIndexRebuild && FCounts.IndexesValid) {
    try {
      if (!FHost.TextWordsPresent(record, Number)) FCounts.IndexesValid = false;
    } catch (const std::exception&) {
      FCounts.IndexesValid = false;
    }
  }
  return changed;
}

// Deleted records pass through here too, so a live record that repeats the ID of an earlier
// deleted one gets a new ID. The first holder in physical order keeps the number.
bool TRecordWalk::CheckRecordID(int32_t Number, uint8_t* Record) {
  const int32_t id = GetRecordID(Record);
  bool changed = false;
  int32_t kept = id;
  if (id == 0 || FRecordIDs.Contains(id)) {
    const AnsiString text =
        "Record ID " + std::to_string(id) + " for physical record # " + std::to_string(Number) + " is invalid";
    FReport.Fixed(text);
    if (Repairing()) {
      kept = FAccess.NextRecordID();
      changed = true;
    } else {
      // What a repair would give it; the copy is not written.
      FCounts.NextID = NextSequenceValue(FCounts.NextID);
      kept = FCounts.NextID;
    }
    PutRecordID(Record, kept);
  }
  // A newly given ID is entered as well: a later record that already holds that number is then the
  // duplicate.
  FRecordIDs.Insert(kept);
  FCounts.LargestID = std::max(FCounts.LargestID, kept);
  return changed;
}

void TRecordWalk::CheckKeys(int32_t Number, const uint8_t* Record) {
  TKeyBuffer key{};
  try {
    for (int32_t slot = 0; slot <= FHost.IndexCount(); ++slot) {
      FHost.SelectSlot(static_cast<uint8_t>(slot));
      FHost.RecordKey(Record, key.data());
      if (!FHost.HasKeyForRecord(key.data(), Number)) {
        FCounts.IndexesValid = false;
        return;
      }
    }
  } catch (const std::exception&) {
    FCounts.IndexesValid = false;
  }
}

bool TRecordWalk::CheckBlobFields(int32_t Number, uint8_t* Record) {
  const int32_t id = GetRecordID(Record);
  const int32_t blocksUsed = StoredBlockCount(FAccess);
  bool changed = false;
  for (const TFieldDefinition* field : FBlobFields) {
    uint8_t* value = Record + field->Offset;
    const int32_t stored = recordbytes::LoadInt32(value + 1);
    int32_t first = stored;
    const bool present = value[0] != 0;
    // The byte before the offset is the presence flag. A present value without a first block is as
    // wrong as an offset outside the file.
    if (first < 0 || first > blocksUsed || (first == 0 && present)) {
      const AnsiString place = std::to_string(Number);
      const AnsiString owner = "(logical record ID of " + std::to_string(id) + ")";
      FReport.Fault();
      FReport.Line(FReport.VerifyOnly()
                       ? "Invalid BLOB offset into BLOB file for physical record # " + place + " " + owner
                       : "Invalid BLOB offset into BLOB file for physical record # " + place + owner + ", " +
                             "error fixed");
      first = 0;
    } else if (first != 0) {
      // The result can be ignored: Verify reports its own faults, and in a repair sets first to 0
      // when the chain is not this value's.
      FChains.Verify(first, GetBlobSignature(*field, Record), Number, id);
      // A compressed field's value the reader cannot unpack (read through
      // the chain as the check left it) is damaged as a broken chain is.
      if (first != 0 && field->Compression != 0 && field->Compression <= kMaxBlobCompressionLevel &&
          !FPlainValues.Contains(field->FieldNum) &&
          IsLiveRecordStatus(GetRecordStatus(Record)) &&
          FHost.BlobValueUnpacks(field->FieldNum, Record) == std::optional<bool>(false)) {
        FReport.RecordFault("Invalid compressed data in BLOB file for physical record # ", Number, id);
        first = 0;
      }
    }
    if (!Repairing()) continue;
    // With 500 blocks used, a stored offset of 900 gives first = 0: the offset is overwritten here
    // and the presence byte cleared below, which leaves the field null.
    if (first != stored) {
      recordbytes::StoreInt32(value + 1, first);
      changed = true;
    }
    if (first == 0 && present) {
      value[0] = 0;
      changed = true;
    }
  }
  return changed;
}

void TRecordWalk::WriteBack(int32_t Number, const std::vector<uint8_t>& Record, bool Rechain) {
  TPinnedRecord stored;
  FetchStoredRecord(FAccess, Number, stored);
  stored->CopyBuffer(Record.data());
  if (Rechain) {
    // The copied status still says deleted. Set to active, the slot reaches PushFreeRecord as a
    // live record does in TIndexRepair::RemoveRecord.
    stored->SetStatus(rsActive);
    FAccess.DataFile().PushFreeRecord(*stored);
  }
}

}  // namespace kelvor
