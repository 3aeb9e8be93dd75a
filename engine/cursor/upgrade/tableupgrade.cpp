// Old tables into new files of the current version.
#include "cursor/upgrade/tableupgrade.h"

#include <algorithm>
#include <cstring>
#include <cstdint>

#include "cursor/base/recordbytes.h"
#include "cursor/upgrade/blobupgrade.h"
#include "cursor/upgrade/indexupgrade.h"
#include "cursor/upgrade/recordupgrade.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/os/os.h"
#include "foundation/tables/blobfile.h"
#include "foundation/text/locales.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

namespace {

// Records read from the old file at once.
constexpr int64_t kReadChunk = 64 * 1024;

// The time is the local clock's, written with the engine's own locale settings rather than the
// table's, since it only goes into log lines.
AnsiString NowText(TDataEngine& Engine) {
  TLocaleSettings locale;
  Engine.GetLocaleSettings(locale);
  return FormatDateTimeText("c", LocalNow(), locale);
}

}  // namespace

// FContext is declared before FDataFile in the class, so it is already built when FDataFile takes
// it; swapping the two members would hand over an unbuilt context. The database and the callbacks
// are held by reference and must outlive this object. Files are found by TableName, while log
// lines and errors show ProperName.
TTableUpgrade::TTableUpgrade(TDataDirectory& Database, const AnsiString& TableName, const AnsiString& ProperName,
                             const TReportCallbacks& Callbacks)
    : FDatabase(Database),
      FEngine(Database.DataEngine()),
      FTableName(TableName),
      FProperName(ProperName),
      FCallbacks(Callbacks),
      FContext(TErrorContext().WithTable(ProperName).WithDatabase(Database.ProperDataDirectoryName())),
      FDataFile(Database.DataEngine(), FContext) {}

// Defined here because the header only forward-declares TOldBlobFile, and the unique_ptr to it
// needs the complete type to delete it.
TTableUpgrade::~TTableUpgrade() = default;

void TTableUpgrade::Raise(uint16_t Code) const { FEngine.RaiseError(Code, FContext); }

AnsiString TTableUpgrade::UpgradedTo() const {
  return " upgraded to latest table version " + TDataEngine::VersionToStr(KELVOR_DATA_VERSION);
}

// Last is the percentage reported before, and the caller starts it at -1 for each run of steps.
// With a ProgressPercent of 5 the reports come at 4, 9, 14 and so on; 100 is let through once even
// when it is less than a full step after the last report. A Total of 0 reports nothing, which also
// keeps the division from failing.
void TTableUpgrade::Step(const AnsiString& Text, int64_t Done, int64_t Total, int32_t& Last) const {
  if (!FCallbacks.HasSteppedProgress() || Total <= 0) return;
  const auto percent = static_cast<int32_t>(Done * 100 / Total);
  if (percent < Last + std::max<int32_t>(FDatabase.ProgressPercent(), 1) && !(percent == 100 && Last != 100)) return;
  Last = percent;
  FCallbacks.DoSteppedProgress(Text, static_cast<uint16_t>(percent));
}

// ---- The start ---------------------------------------------------------------------------------

bool TTableUpgrade::Begin() {
  // The file stays open after a true result, because WriteFiles reads the field definitions and
  // records through the same FDataFile.
  FDataFile.Open(FDatabase.TableFileName(FTableName, FEngine.DataExtension()), FDatabase.InMemory());
  uint8_t version = 0;
  // The version byte is read alone first: the rest of the header may be taken as a TOldDataHeader
  // only once the version is known to be older than the current one.
  FDataFile.ReadAt(offsetof(TOldDataHeader, VersionNum), &version, 1, KELVOR_HEADERCORRUPT);
  const AnsiString current = TDataEngine::VersionToStr(KELVOR_DATA_VERSION);
  if (version == KELVOR_DATA_VERSION) {
    Log(FProperName + " is already at the highest table version of " + current + ", upgrade aborted");
    return false;
  }
  if (version > KELVOR_DATA_VERSION) {
    Log(FProperName + " is already at a higher table version then the current engine version, upgrade aborted");
    return false;
  }
  FDataFile.ReadAt(0, &FOld, sizeof FOld, KELVOR_HEADERCORRUPT);
  FVersion = FOld.VersionNum;
  if (FOld.Encrypted != 0) {
    // The older format's own scrambling is not known here: such a table
    // cannot be read, and is left as it is.
    Log(FProperName + " is encrypted in the format of table version " + TDataEngine::VersionToStr(FVersion) +
        ", which cannot be read, upgrade aborted");
    Raise(KELVOR_OLDVERSION);
  }
  Log("Upgrade of table " + FProperName + " to version " + current + " started at " + NowText(FEngine));
  return true;
}

// ---- Field definitions ---------------------------------------------------------------------------

void TTableUpgrade::ReadFieldDefinitions() {
  const int32_t size = OldFieldDefinitionSize(FVersion);
  const int32_t count = FOld.FieldCount;
  // Checked before the buffer is sized from it, so a damaged count can neither ask for a huge read
  // nor leave a table without fields.
  if (count < 1 || count > KELVOR_MAX_FIELDS) Raise(KELVOR_HEADERCORRUPT);
  std::vector<uint8_t> bytes(static_cast<size_t>(size) * count);
  FDataFile.ReadAt(kOldDataHeaderSize, bytes.data(), static_cast<int64_t>(bytes.size()), KELVOR_HEADERCORRUPT);
  // Old limit and default texts are read in the table's locale.
  const int32_t localeID = static_cast<int32_t>(FOld.LanguageID) + static_cast<int32_t>(FOld.SortID) * 65536;
  // The sort ID goes into the upper 16 bits and the language ID into the lower: language 1033 with
  // sort 1 gives 1033 + 65536 = 66569. The new header's LocaleID is built the same way and must
  // stay in step with this.
  const TLocaleSettings locale = GetDefaultLocaleSettings(localeID);
  int32_t last = -1;
  for (int32_t i = 0; i < count; ++i) {
    TOldField old = ReadOldField(bytes.data() + static_cast<size_t>(i) * size, FVersion);
    Step("Upgrading field definitions for " + FProperName, i + 1, count, last);
    // The type is checked before UpgradeField sees the definition, so an unknown type is refused
    // as a corrupt header instead of being converted.
    if (!IsKnownFieldType(old.DataType)) Raise(KELVOR_HEADERCORRUPT);
    TFieldDefinition field = UpgradeField(old, FVersion, static_cast<uint16_t>(i + 1), locale);
    if (IsReservedFieldName(old.Name)) {
      const AnsiString renamed = ReservedFieldRename(old.Name);
      Log("Field name '" + old.Name + "' is a reserved field name and has been changed to '" + renamed + "'");
      // Only the new definition takes the changed name. The old one keeps its own, and records are
      // matched by position, so FOldFields and FFields must stay the same length and in the same
      // order.
      field.FieldName.Set(renamed);
    }
    FOldFields.push_back(std::move(old));
    FFields.push_back(field);
  }
  // The record length comes from the new layout and can differ from the old one, so the limit is
  // checked again here although the old table was within its own.
  FRecordLength = LayOutFields(FFields);
  if (FRecordLength > KELVOR_MAX_RECORD_LENGTH - 6) Raise(KELVOR_RECTOOBIG);
  FBlobFieldCount = static_cast<int32_t>(
      std::count_if(FFields.begin(), FFields.end(), [](const TFieldDefinition& F) { return F.DataType == fldBlob; }));
  if (FBlobFieldCount > KELVOR_MAX_BLOB_FIELDS) Raise(KELVOR_HEADERCORRUPT);
}

// ---- The files ---------------------------------------------------------------------------------------

void TTableUpgrade::WriteFiles(const AnsiString& StagedName) {
  // The order matters: the field definitions give the layout that the data and index files are
  // written with, and WriteDataFile loads FBlobs and claims the chains of the live records before
  // WriteBlobFile copies them. The old files are closed last because each step still reads from
  // them.
  ReadFieldDefinitions();
  WriteDataFile(StagedName);
  WriteIndexFile(StagedName);
  WriteBlobFile(StagedName);
  FDataFile.Close();
  if (FBlobFile) FBlobFile->Close();
}

// Records are converted in their old order and keep their numbers, deleted ones included, so
// NextEndingRecord carries over unchanged. The new file is created only after the header, the
// record plan and the BLOB file have passed their checks.
void TTableUpgrade::WriteDataFile(const AnsiString& StagedName) {
  const int32_t oldLength = FOld.RecordLength;
  // NextEndingRecord is one past the last record slot: a value of 11 means records 1 to 10.
  const int64_t records = static_cast<int64_t>(FOld.NextEndingRecord) - 1;
  const int64_t recordsStart = kOldDataHeaderSize + static_cast<int64_t>(OldFieldDefinitionSize(FVersion)) * FOld.FieldCount;
  // Every record the header counts lies inside the file.
  if (records < 0 || oldLength < kOldRecordHeaderSize || !FDataFile.Holds(recordsStart, records * oldLength))
    Raise(KELVOR_HEADERCORRUPT);
  // Up to version 3 every record slot gets its BLOB signatures by number:
  // they must stay signed 32-bit numbers.
  if (FVersion < kFirstBlobSignatureVersion && records * FBlobFieldCount > INT32_MAX) Raise(KELVOR_HEADERCORRUPT);
  // The plan is made once for the whole table and then applied to each record, so its validity has
  // to be settled before the first Convert.
  const TRecordUpgrade plan(FVersion, FOldFields, FFields, oldLength, FRecordLength);
  if (!plan.Valid()) Raise(KELVOR_HEADERCORRUPT);

  // The BLOB file is read and checked first: records claim their chains.
  if (FBlobFieldCount > 0) {
    FBlobFile = std::make_unique<TOldTableFile>(FEngine, FContext);
    FBlobFile->Open(FDatabase.TableFileName(FTableName, FEngine.BlobExtension()), FDatabase.InMemory());
    // FBlobs works on *FBlobFile. It is declared after it in the class and so is destroyed first.
    FBlobs = std::make_unique<TOldBlobFile>(*FBlobFile, FVersion, FOld.BlobBlockSize);
    FBlobs->Load();
  }
  // Null for a table without BLOB fields. The record loop uses it only inside the walk over the
  // plan's BLOB offsets, which is then empty.
  TOldBlobFile* const blobs = FBlobs.get();

  TNewTableFile target(FEngine, FProperName);
  target.Create(FDatabase.TableFileName(StagedName, FEngine.DataExtension()), FDatabase.InMemory());
  TDataHeader header{};
  // A zeroed header goes out first to take up its space, because the free chain, the highest IDs
  // and the live count are known only after the last record. Rewrite fills it in at the end.
  target.Append(&header, sizeof header);
  target.Append(FFields.data(), FFields.size() * sizeof(TFieldDefinition));
  Log("Field definitions of " + FProperName + UpgradedTo());

  std::vector<uint8_t> chunk;
  std::vector<uint8_t> record(static_cast<size_t>(FRecordLength));
  // Old records of 100 bytes are read 655 at a time. With 1000 of them the first read takes
  // records 1 to 655 and the second the remaining 345. The lower bound of 1 keeps the outer loop
  // moving.
  const int64_t perChunk = std::max<int64_t>(1, kReadChunk / oldLength);
  int32_t lastDeleted = 0;
  // Both maxima start from the old header's last ID and can only rise, so the new header never
  // falls below an ID found in a live record.
  int32_t lastID = FOld.LastID;
  int32_t lastAutoInc = FOld.LastID;
  int32_t live = 0;
  int32_t stepped = -1;
  for (int64_t first = 1; first <= records; first += perChunk) {
    const int64_t count = std::min(perChunk, records - first + 1);
    chunk.resize(static_cast<size_t>(count * oldLength));
    FDataFile.ReadAt(recordsStart + (first - 1) * oldLength, chunk.data(), count * oldLength, KELVOR_FILECORRUPT);
    for (int64_t i = 0; i < count; ++i) {
      const auto number = static_cast<int32_t>(first + i);
      const uint8_t* old = chunk.data() + i * oldLength;
      const uint8_t status = old[0];
      // The first byte of an old record is its status. Another value means the file does not hold
      // records where the header says, so the upgrade stops.
      if (status != rsActive && status != rsDeleted) Raise(KELVOR_FILECORRUPT);
      plan.Convert(old, number, record.data());
      for (uint16_t offset : plan.BlobOffsets()) {
        uint8_t* field = record.data() + offset;
        int32_t reference;
        // The reference follows the field's not-null byte and the signature follows the reference,
        // at field + 5. memcpy is used because these positions need not be aligned.
        std::memcpy(&reference, field + 1, sizeof reference);
        const int32_t block = blobs->BlockOf(reference);
        if (block < 0 && status == rsActive) FBlobFile->Raise(KELVOR_MEMOCORRUPT);
        // A deleted record keeps only what still names a block.
        const int32_t kept = block < 0 ? 0 : block;
        std::memcpy(field + 1, &kept, sizeof kept);
        // Chains of deleted records and of null fields stay unclaimed, as does a reference of 0,
        // which names no block.
        if (status == rsActive && field[0] != 0 && kept > 0) {
          int32_t signature;
          std::memcpy(&signature, field + 1 + 4, sizeof signature);
          blobs->ClaimValue(kept, signature);
        }
      }
      PutRecordHash(record.data(), plan.RecordHash(record.data()));
      if (status == rsDeleted) {
        // The free chain is made anew: each deleted record names the one
        // before it, the header the last.
        PutRecordNo(record.data(), lastDeleted);
        // With records 3 and 7 deleted, record 3 stores 0, record 7 stores 3, and the header's
        // NextFreeRecord becomes 7.
        lastDeleted = number;
      } else {
        PutRecordNo(record.data(), number);
        ++live;
        lastID = std::max(lastID, GetRecordID(record.data()));
        for (const TFieldDefinition& field : FFields) {
          if (field.DataType != fldInteger || field.SubType != fstAutoInc) continue;
          int32_t value;
          // The value starts one byte after the field's offset, behind its not-null byte.
          std::memcpy(&value, record.data() + field.Offset + 1, sizeof value);
          lastAutoInc = std::max(lastAutoInc, value);
        }
      }
      target.Append(record.data(), record.size());
      Step("Upgrading records for " + FProperName, number, records, stepped);
    }
  }

  header.UpdateStamp = FOld.UpdateStamp;
  header.VersionNum = KELVOR_DATA_VERSION;
  header.FileSignature = FEngine.SignatureDigest();
  header.NextFreeRecord = lastDeleted;
  header.NextEndingRecord = FOld.NextEndingRecord;
  header.LastRecordID = lastID;
  header.LastAutoIncID = lastAutoInc;
  header.RecordCount = live;
  header.RecordLength = static_cast<uint16_t>(FRecordLength);
  header.FieldCount = FOld.FieldCount;
  header.BlobFieldCount = static_cast<uint16_t>(FBlobFieldCount);
  // Without a BLOB file the old size is rounded up to a multiple of 8: 500 becomes 504, and 512
  // stays 512.
  header.BlobBlockSize = blobs != nullptr ? blobs->NewBlockSize() : (FOld.BlobBlockSize + 7) / 8 * 8;
  if (header.BlobBlockSize < MinBlobBlockSize || header.BlobBlockSize > MaxBlobBlockSize) header.BlobBlockSize = 512;
  // Up to version 3 the signatures were numbered during conversion, one per BLOB field of each
  // record slot, so 10 records with 2 BLOB fields give 20 as the last one. The earlier check
  // against INT32_MAX keeps this cast exact.
  header.LastBlobSignature = FVersion >= kFirstBlobSignatureVersion
                                 ? FOld.LastBlobSignature
                                 : static_cast<int32_t>(FBlobFieldCount * records);
  header.IndexPageSize = kOldIndexPageSize;
  header.LastUpdated = FOld.LastUpdated;
  header.Description.Set(FOld.Description.View());
  header.LocaleID = static_cast<int32_t>(FOld.LanguageID) + static_cast<int32_t>(FOld.SortID) * 65536;
  header.UserMajorVersion = FOld.UserMajorVersion;
  header.UserMinorVersion = FOld.UserMinorVersion;
  target.Rewrite(0, &header, sizeof header);
  target.Finish();
  Log(std::to_string(records) + " records of " + FProperName + UpgradedTo());

}

void TTableUpgrade::WriteIndexFile(const AnsiString& StagedName) {
  const AnsiString oldName = FDatabase.TableFileName(FTableName, FEngine.IndexExtension());
  // A table without an index file gets no new one either; this is not an error.
  if (!TOldTableFile::Exists(FEngine, oldName, FDatabase.InMemory())) return;
  TOldTableFile old(FEngine, FContext);
  old.Open(oldName, FDatabase.InMemory());
  TNewTableFile target(FEngine, FProperName);
  target.Create(FDatabase.TableFileName(StagedName, FEngine.IndexExtension()), FDatabase.InMemory());
  int32_t stepped = -1;
  Step("Upgrading index definitions for " + FProperName, 1, 1, stepped);
  UpgradeIndexFile(old, FVersion, FFields, target, FEngine.SignatureDigest());
  target.Finish();
  Log("Index definitions of " + FProperName + UpgradedTo());
}

void TTableUpgrade::WriteBlobFile(const AnsiString& StagedName) {
  // FBlobs is set by WriteDataFile, and only when the table has BLOB fields, so otherwise no BLOB
  // file is written.
  if (!FBlobs) return;
  TNewTableFile target(FEngine, FProperName);
  target.Create(FDatabase.TableFileName(StagedName, FEngine.BlobExtension()), FDatabase.InMemory());
  Log("BLOB header of " + FProperName + UpgradedTo());
  int32_t stepped = -1;
  Step("Upgrading BLOB blocks for " + FProperName, 0, 1, stepped);
  FBlobs->CopyTo(target, FEngine.SignatureDigest());
  target.Finish();
  Step("Upgrading BLOB blocks for " + FProperName, 1, 1, stepped);
  Log(std::to_string(FBlobs->BlockCount()) + " BLOB blocks of " + FProperName + UpgradedTo());
}

// WriteFiles does not call this: the caller decides when the upgrade counts as completed.
void TTableUpgrade::LogCompleted() {
  Log("Upgrade of table " + FProperName + " to version " + TDataEngine::VersionToStr(KELVOR_DATA_VERSION) +
      " completed at " + NowText(FEngine));
}

}  // namespace kelvor
