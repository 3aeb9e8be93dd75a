// Table streams of a cursor (layout in cursor/transfer/tablestream.h):
// saving every visible record, every record with its number, ID, hash and
// status for a cached-updates table, or only the changed records of a
// cached-updates table; loading them as new records, as a cached-updates
// table's records, or applying a cache's changes to the real table.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "cursor/base/progresssteps.h"
#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/transfer/tablestream.h"
#include "expressions/fieldconvert.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"

namespace kelvor {

// ---- Physical order for the apply mode ----------------------------------------------------------

TLocalCursor::TOrderMark TLocalCursor::EnterPhysicalOrder() {
  TOrderMark mark{FIndexPos, FRange};
  SwitchIndexPos(kNoIndexSlot);
  FRange = TRangeState{};
  // The records to visit in physical order: every live one.
  RefreshRangeAndFilters();
  return mark;
}

void TLocalCursor::LeavePhysicalOrder(const TOrderMark& Mark) {
  SwitchIndexPos(Mark.IndexPos);
  FRange = Mark.Range;
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

// ---- Saving -----------------------------------------------------------------------------------------

void TLocalCursor::WriteStreamValues(TTableStreamWriter& Writer, uint8_t* RecordBuffer, bool BlobsAsNull) {
  std::vector<uint8_t> value;
  for (uint16_t position = 1; position <= FFields.Count(); ++position) {
    const TFieldDefinition& field = GetFieldDefinitionByPos(position);
    bool blank = false;
    GetField(position, RecordBuffer, nullptr, blank);
    if (blank || (BlobsAsNull && field.DataType == fldBlob)) {
      Writer.WriteNull();
      continue;
    }
    if (field.DataType != fldBlob) {
      value.assign(field.DataSize, 0);
      GetField(position, RecordBuffer, value.data(), blank);
      Writer.WriteValue(value.data(), value.size());
      continue;
    }
    // The whole value, read straight into the stream.
    int32_t size = 0;
    OpenBlob(position, RecordBuffer, bmRead, size, {.SystemBlob = true});
    TScopedRelease opened([&] { FreeBlob(position, RecordBuffer, {.SystemBlob = true}); });
    uint8_t* target = Writer.WriteBlob(size);
    int32_t read = 0;
    GetBlob(position, RecordBuffer, 0, target, size, read, false);
    if (read != size) RaiseBlobError(KELVOR_MEMOCORRUPT, &field);
    opened.Release();
  }
}

void TLocalCursor::SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress) {
  DestBuffer.clear();
  if (Mode > smApply) {
    FDataDirectory.DataEngine().RaiseError(KELVOR_SAVESTREAMERROR,
                                           TErrorContext(ErrorContext()).WithMessage("Invalid stream mode"));
  }
  // A stream that fails half-way is no stream.
  TUndoOnError clear([&] { DestBuffer.clear(); });
  try {
    TTableStreamWriter writer(DestBuffer);
    std::vector<TStreamField> fields;
    for (uint16_t position = 1; position <= FFields.Count(); ++position) {
      const TFieldDefinition& field = GetFieldDefinitionByPos(position);
      fields.push_back({field.DataType, field.DataSize, field.DataDecimals, field.FieldName.Get()});
    }
    writer.WriteHeader(FDataDirectory.DataEngine().SignatureDigest(), fields);

    TProgressSteps progress(FCallbacks, ProgressPercent(), SendProgress);
    std::vector<uint8_t> record(FFields.RecordSize());
    if (Mode != smApply) {
      const int32_t total = RecordCount();
      int32_t done = 0;
      SetToBegin();
      while (GetNextRecord(record.data()) == 0) {
        PutRecordNo(record.data(), PhysicalRecordNumber());
        if (Mode == smPopulate) {
          writer.WriteRecordHeader({GetRecordNo(record.data()), GetRecordID(record.data()),
                                    RecordHash(record.data()), true, GetRecordStatus(record.data())});
        }
        WriteStreamValues(writer, record.data(), false);
        progress.Report(++done, total);
      }
    } else {
      // Only changed records, each under the number it has in the real table.
      const TOrderMark mark = EnterPhysicalOrder();
      TScopedRelease restore([&] { LeavePhysicalOrder(mark); });
      const int32_t total = PhysicalRecordsUsed();
      for (int32_t number = 1; number <= total; ++number) {
        SetCurrentRecord(number);
        std::memcpy(record.data(), CurrentRecordBuffer(), FFields.RecordSize());
        const uint8_t status = GetRecordStatus(record.data());
        // Elsewhere a deleted slot is a free one, its number field a link.
        if (status != 0 && (FCachedUpdates || status != kStreamStatusDeleted)) {
          writer.WriteRecordHeader({GetRecordNo(record.data()), GetRecordID(record.data()),
                                    RecordHash(record.data()), true, status});
          // BLOB values of this table are opened under its own record numbers.
          PutRecordNo(record.data(), number);
          // A deleted record's values are never stored: its BLOBs are gone.
          WriteStreamValues(writer, record.data(), status == kStreamStatusDeleted);
        }
        progress.Report(number, total);
      }
      restore.Release();
    }
    progress.Finish();
  } catch (const std::bad_alloc&) {
    DestBuffer.clear();
    DestBuffer.shrink_to_fit();
    FDataDirectory.DataEngine().RaiseError(KELVOR_OSENOMEM, ErrorContext());
  }
  clear.Done();
}

// ---- Loading ----------------------------------------------------------------------------------------

void TLocalCursor::RaiseStreamFault(std::string_view Message, std::string_view FieldName) const {
  // The fixed text; the field it concerns goes with the error apart.
  FDataDirectory.DataEngine().RaiseError(KELVOR_LOADSTREAMERROR,
                                         TErrorContext(ErrorContext()).WithMessage(Message).WithField(FieldName));
}

void TLocalCursor::ReadStreamValues(TTableStreamReader& Reader, std::span<const uint16_t> Positions,
                                    uint8_t* RecordBuffer, bool Skip, bool ClearBlobs) {
  std::vector<uint8_t> value;
  for (size_t i = 0; i < Positions.size(); ++i) {
    const TStreamField& source = Reader.Fields()[i];
    if (Skip) {
      Reader.SkipEntry(source);
      continue;
    }
    const uint16_t position = Positions[i];
    const TFieldDefinition& field = GetFieldDefinitionByPos(position);
    if (!Reader.ReadNotNull(source)) {
      if (field.DataType == fldBlob && ClearBlobs) {
        // An update keeps a BLOB field nobody opened: an empty value clears it.
        int32_t size = 0;
        OpenBlob(position, RecordBuffer, bmReadWrite, size);
        TruncateBlob(position, RecordBuffer, 0, false);
        continue;
      }
      PutField(position, RecordBuffer, nullptr);
      continue;
    }
    if (source.DataType == fldBlob) {
      const std::span<const uint8_t> bytes = Reader.ReadBlob(source);
      if (field.DataType != fldBlob) RaiseStreamFault(kStreamInvalidDataValue, source.Name);
      int32_t size = 0;
      OpenBlob(position, RecordBuffer, bmReadWrite, size);
      PutBlob(position, RecordBuffer, 0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
      continue;
    }
    const std::span<const uint8_t> bytes = Reader.ReadValue(source);
    if (field.DataType == fldBlob) RaiseStreamFault(kStreamInvalidDataValue, source.Name);
    value.assign(std::max<size_t>({bytes.size(), field.DataSize, kValueTextAreaSize}), 0);
    std::memcpy(value.data(), bytes.data(), bytes.size());
    const bool same = source.DataType == field.DataType && source.DataSize == field.DataSize &&
                      source.DataDecimals == field.DataDecimals;
    if (!same && !ConvertFieldValue(source.DataType, source.DataSize, source.DataDecimals, field.DataType,
                                    field.DataSize, field.DataDecimals, value.data())) {
      RaiseStreamFault(kStreamInvalidDataValue, source.Name);
    }
    PutField(position, RecordBuffer, value.data());
  }
}

void TLocalCursor::ApplyStreamRecord(const TStreamRecordHeader& Header, uint8_t* RecordBuffer) {
  const bool deleted = Header.Status == kStreamStatusDeleted;
  // Inserted and deleted again in the cache: the real table never had it.
  if (Header.RecordNumber == 0 && deleted) return;
  PutRecordID(RecordBuffer, Header.RecordID);
  PutRecordHash(RecordBuffer, Header.HasHash ? Header.Hash : CalcRecordHash(RecordBuffer));
  const uint8_t operation = Header.RecordNumber == 0 ? cuInsert : (deleted ? cuDelete : cuUpdate);
  // The record as the table held it when the edit started, for the callback.
  std::vector<uint8_t> old(FFields.RecordSize(), 0);
  for (bool retrying = false;; retrying = true) {
    try {
      if (operation == cuInsert) {
        AppendRecord(RecordBuffer, {.RefreshFilter = false, .SetRecordHash = false});
      } else {
        // The record as the table holds it is the old record. The change
        // starts from the hash the record had when the cache was filled, so
        // a change by another since then is this record's error.
        SetCurrentRecord(Header.RecordNumber);
        std::memcpy(old.data(), CurrentRecordBuffer(), FFields.RecordSize());
        std::vector<uint8_t> edit(old);
        std::memcpy(edit.data() + kRecordHashOffset, RecordBuffer + kRecordHashOffset, sizeof(TMD5Digest));
        if (operation == cuDelete) {
          DeleteRecord(edit.data(), false);
        } else {
          GetCurrentRecord(edit.data(), true);
          ModifyRecord(RecordBuffer, {.RefreshFilter = false});
        }
      }
      return;
    } catch (const EKELVORAbort&) {
      throw;
    } catch (const std::exception& e) {
      if (operation == cuUpdate) {
        try {
          CancelRecord();
        } catch (...) {
          // The operation's own error is the one reported.
        }
      }
      uint8_t response = erFail;
      CacheError(Header.RecordNumber, RecordBuffer, old.data(), e, operation, retrying, response);
      if (response == erRetry) continue;
      if (response == erSkip) return;
      if (response == erAbort) ThrowEngineAbort();
      throw;
    }
  }
}

void TLocalCursor::LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode, bool SendProgress,
                                  bool SendErrors) {
  (void)SendErrors;  // only a server passes cache errors back to its client
  TProgressSteps progress(FCallbacks, ProgressPercent(), SendProgress);
  if (Source.empty()) {
    progress.Finish();
    return;
  }
  if (Mode > smApply) RaiseStreamFault("Invalid stream mode", {});
  TDataEngine& engine = FDataDirectory.DataEngine();
  TTableStreamReader reader(Source, [this](std::string_view Message, std::string_view FieldName) {
    RaiseStreamFault(Message, FieldName);
  });
  reader.ReadHeader([&](const TMD5Digest& Digest) { return engine.AcceptsSignature(Digest); }, Mode != smPlain);
  // Every field the stream names must be here before any record is added.
  std::vector<uint16_t> positions;
  for (const TStreamField& source : reader.Fields())
    positions.push_back(static_cast<uint16_t>(FieldPosition(GetFieldDefinitionByName(source.Name))));
  progress.Report(static_cast<int64_t>(reader.Position()), static_cast<int64_t>(reader.Size()));

  if (!reader.AtEnd()) {
    std::optional<TOrderMark> mark;
    if (Mode == smApply) mark = EnterPhysicalOrder();
    SetSuppressRecordIDs(Mode == smPopulate);
    TScopedRelease restore([&] {
      SetSuppressRecordIDs(false);
      if (mark) LeavePhysicalOrder(*mark);
      if (Mode != smPopulate) ForceRefresh();
    });
    std::vector<uint8_t> record(FFields.RecordSize());
    while (!reader.AtEnd()) {
      const TStreamRecordHeader header = Mode == smPlain ? TStreamRecordHeader{} : reader.ReadRecordHeader();
      InitRecord(record.data());
      // Values opened for the record go whatever happens to it.
      TScopedRelease blobs([&] { ReleaseRecordBlobs(record.data(), false); });
      const bool deleted = Mode == smApply && header.Status == kStreamStatusDeleted;
      ReadStreamValues(reader, positions, record.data(), deleted,
                       Mode == smApply && !deleted && header.RecordNumber != 0);
      if (Mode == smPlain) {
        AppendRecord(record.data(), {.RefreshFilter = false});
      } else if (Mode == smPopulate) {
        PutRecordNo(record.data(), header.RecordNumber);
        PutRecordID(record.data(), header.RecordID);
        PutRecordHash(record.data(), header.HasHash ? header.Hash : CalcRecordHash(record.data()));
        AppendRecord(record.data(), {.RefreshFilter = false, .SetRecordHash = false, .CopyRecordNo = true});
      } else {
        ApplyStreamRecord(header, record.data());
      }
      blobs.Release();
      progress.Report(static_cast<int64_t>(reader.Position()), static_cast<int64_t>(reader.Size()));
    }
    restore.Release();
  } else if (Mode != smPopulate) {
    ForceRefresh();
  }
  progress.Finish();
}

}  // namespace kelvor
