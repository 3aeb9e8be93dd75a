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
#include "cursor/facade/transfer/cursortransfer.h"
#include "cursor/transfer/tablestream.h"
#include "expressions/fieldconvert.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"

namespace kelvor {

// ---- Saving -----------------------------------------------------------------------------------------

void TCursorTransfer::WriteStreamValues(TTableStreamWriter& Writer, uint8_t* RecordBuffer, bool BlobsAsNull) {
  std::vector<uint8_t> value;
  TLocalCursor& table = FCursor;
  for (uint16_t position = 1; position <= table.FieldCount(); ++position) {
    const TFieldDefinition& field = table.GetFieldDefinitionByPos(position);
    bool blank = false;
    table.GetField(position, RecordBuffer, nullptr, blank);
    if (blank || (BlobsAsNull && field.DataType == fldBlob)) {
      Writer.WriteNull();
      continue;
    }
    if (field.DataType != fldBlob) {
      value.assign(field.DataSize, 0);
      table.GetField(position, RecordBuffer, value.data(), blank);
      Writer.WriteValue(value.data(), value.size());
      continue;
    }
    // The whole value, read straight into the stream.
    int32_t size = 0;
    table.OpenBlob(position, RecordBuffer, bmRead, size, {.SystemBlob = true});
    TScopedRelease opened([&] { table.FreeBlob(position, RecordBuffer, {.SystemBlob = true}); });
    uint8_t* target = Writer.WriteBlob(size);
    int32_t read = 0;
    table.GetBlob(position, RecordBuffer, 0, target, size, read, false);
    if (read != size) table.RaiseBlobError(KELVOR_MEMOCORRUPT, &field);
    opened.Release();
  }
}

void TCursorTransfer::SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress) {
  TLocalCursor& table = FCursor;
  TDataEngine& engine = table.DataDirectory().DataEngine();
  DestBuffer.clear();
  if (Mode > smApply) {
    engine.RaiseError(KELVOR_SAVESTREAMERROR,
                      TErrorContext(table.ErrorContext()).WithMessage("Invalid stream mode"));
  }
  // A stream that fails half-way is no stream.
  TUndoOnError clear([&] { DestBuffer.clear(); });
  try {
    TTableStreamWriter writer(DestBuffer);
    std::vector<TStreamField> fields;
    for (uint16_t position = 1; position <= table.FieldCount(); ++position) {
      const TFieldDefinition& field = table.GetFieldDefinitionByPos(position);
      fields.push_back({field.DataType, field.DataSize, field.DataDecimals, field.FieldName.Get()});
    }
    writer.WriteHeader(engine.SignatureDigest(), fields);

    TProgressSteps progress(table.Callbacks(), table.ProgressPercent(), SendProgress);
    std::vector<uint8_t> record(table.RecordSize());
    if (Mode != smApply) {
      const int32_t total = table.RecordCount();
      int32_t done = 0;
      table.SetToBegin();
      while (table.GetNextRecord(record.data()) == 0) {
        PutRecordNo(record.data(), table.PhysicalRecordNumber());
        if (Mode == smPopulate) {
          writer.WriteRecordHeader({GetRecordNo(record.data()), GetRecordID(record.data()),
                                    table.RecordHash(record.data()), true, GetRecordStatus(record.data())});
        }
        WriteStreamValues(writer, record.data(), false);
        progress.Report(++done, total);
      }
    } else {
      // Only changed records, each under the number it has in the real table.
      const TLocalCursor::TOrderMark mark = table.EnterPhysicalOrder();
      TScopedRelease restore([&] { table.LeavePhysicalOrder(mark); });
      const int32_t total = table.PhysicalRecordsUsed();
      for (int32_t number = 1; number <= total; ++number) {
        table.SetCurrentRecord(number);
        std::memcpy(record.data(), table.CurrentRecordBuffer(), table.RecordSize());
        const uint8_t status = GetRecordStatus(record.data());
        // Elsewhere a deleted slot is a free one, its number field a link.
        if (status != 0 && (table.CachedUpdates() || status != kStreamStatusDeleted)) {
          writer.WriteRecordHeader({GetRecordNo(record.data()), GetRecordID(record.data()),
                                    table.RecordHash(record.data()), true, status});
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
    engine.RaiseError(KELVOR_OSENOMEM, table.ErrorContext());
  }
  clear.Done();
}

// ---- Loading ----------------------------------------------------------------------------------------

void TCursorTransfer::RaiseStreamFault(std::string_view Message, std::string_view FieldName) const {
  // The fixed text; the field it concerns goes with the error apart.
  FCursor.DataDirectory().DataEngine().RaiseError(
      KELVOR_LOADSTREAMERROR,
      TErrorContext(FCursor.ErrorContext()).WithMessage(Message).WithField(FieldName));
}

void TCursorTransfer::ReadStreamValues(TTableStreamReader& Reader, std::span<const uint16_t> Positions,
                                       uint8_t* RecordBuffer, bool Skip, bool ClearBlobs) {
  TLocalCursor& table = FCursor;
  std::vector<uint8_t> value;
  for (size_t i = 0; i < Positions.size(); ++i) {
    const TStreamField& source = Reader.Fields()[i];
    if (Skip) {
      Reader.SkipEntry(source);
      continue;
    }
    const uint16_t position = Positions[i];
    const TFieldDefinition& field = table.GetFieldDefinitionByPos(position);
    if (!Reader.ReadNotNull(source)) {
      if (field.DataType == fldBlob && ClearBlobs) {
        // An update keeps a BLOB field nobody opened: an empty value clears it.
        int32_t size = 0;
        table.OpenBlob(position, RecordBuffer, bmReadWrite, size);
        table.TruncateBlob(position, RecordBuffer, 0, false);
        continue;
      }
      table.PutField(position, RecordBuffer, nullptr);
      continue;
    }
    if (source.DataType == fldBlob) {
      const std::span<const uint8_t> bytes = Reader.ReadBlob(source);
      if (field.DataType != fldBlob) RaiseStreamFault(kStreamInvalidDataValue, source.Name);
      int32_t size = 0;
      table.OpenBlob(position, RecordBuffer, bmReadWrite, size);
      table.PutBlob(position, RecordBuffer, 0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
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
    table.PutField(position, RecordBuffer, value.data());
  }
}

void TCursorTransfer::ApplyStreamRecord(const TStreamRecordHeader& Header, uint8_t* RecordBuffer) {
  TLocalCursor& table = FCursor;
  const bool deleted = Header.Status == kStreamStatusDeleted;
  // Inserted and deleted again in the cache: the real table never had it.
  if (Header.RecordNumber == 0 && deleted) return;
  PutRecordID(RecordBuffer, Header.RecordID);
  PutRecordHash(RecordBuffer, Header.HasHash ? Header.Hash : table.CalcRecordHash(RecordBuffer));
  const uint8_t operation = Header.RecordNumber == 0 ? cuInsert : (deleted ? cuDelete : cuUpdate);
  // The record as the table held it when the edit started, for the callback.
  std::vector<uint8_t> old(table.RecordSize(), 0);
  for (bool retrying = false;; retrying = true) {
    try {
      if (operation == cuInsert) {
        table.AppendRecord(RecordBuffer, {.RefreshFilter = false, .SetRecordHash = false});
      } else {
        // The record as the table holds it is the old record. The change
        // starts from the hash the record had when the cache was filled, so
        // a change by another since then is this record's error.
        table.SetCurrentRecord(Header.RecordNumber);
        std::memcpy(old.data(), table.CurrentRecordBuffer(), table.RecordSize());
        std::vector<uint8_t> edit(old);
        std::memcpy(edit.data() + kRecordHashOffset, RecordBuffer + kRecordHashOffset, sizeof(TMD5Digest));
        if (operation == cuDelete) {
          table.DeleteRecord(edit.data(), false);
        } else {
          table.GetCurrentRecord(edit.data(), true);
          table.ModifyRecord(RecordBuffer, {.RefreshFilter = false});
        }
      }
      return;
    } catch (const EKELVORAbort&) {
      throw;
    } catch (const std::exception& e) {
      if (operation == cuUpdate) {
        try {
          table.CancelRecord();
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

void TCursorTransfer::LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode, bool SendProgress) {
  TLocalCursor& table = FCursor;
  TProgressSteps progress(table.Callbacks(), table.ProgressPercent(), SendProgress);
  if (Source.empty()) {
    progress.Finish();
    return;
  }
  if (Mode > smApply) RaiseStreamFault("Invalid stream mode", {});
  TDataEngine& engine = table.DataDirectory().DataEngine();
  TTableStreamReader reader(Source, [this](std::string_view Message, std::string_view FieldName) {
    RaiseStreamFault(Message, FieldName);
  });
  reader.ReadHeader([&](const TMD5Digest& Digest) { return engine.AcceptsSignature(Digest); },
                    Mode != smPlain);
  // Every field the stream names must be here before any record is added.
  std::vector<uint16_t> positions;
  for (const TStreamField& source : reader.Fields())
    positions.push_back(
        static_cast<uint16_t>(table.FieldPosition(table.GetFieldDefinitionByName(source.Name))));
  progress.Report(static_cast<int64_t>(reader.Position()), static_cast<int64_t>(reader.Size()));

  if (!reader.AtEnd()) {
    std::optional<TLocalCursor::TOrderMark> mark;
    if (Mode == smApply) mark = table.EnterPhysicalOrder();
    table.SetSuppressRecordIDs(Mode == smPopulate);
    TScopedRelease restore([&] {
      table.SetSuppressRecordIDs(false);
      if (mark) table.LeavePhysicalOrder(*mark);
      if (Mode != smPopulate) table.ForceRefresh();
    });
    std::vector<uint8_t> record(table.RecordSize());
    while (!reader.AtEnd()) {
      const TStreamRecordHeader header = Mode == smPlain ? TStreamRecordHeader{} : reader.ReadRecordHeader();
      table.InitRecord(record.data());
      // Values opened for the record go whatever happens to it.
      TScopedRelease blobs([&] { table.ReleaseRecordBlobs(record.data(), false); });
      const bool deleted = Mode == smApply && header.Status == kStreamStatusDeleted;
      ReadStreamValues(reader, positions, record.data(), deleted,
                       Mode == smApply && !deleted && header.RecordNumber != 0);
      if (Mode == smPlain) {
        table.AppendRecord(record.data(), {.RefreshFilter = false});
      } else if (Mode == smPopulate) {
        PutRecordNo(record.data(), header.RecordNumber);
        PutRecordID(record.data(), header.RecordID);
        PutRecordHash(record.data(), header.HasHash ? header.Hash : table.CalcRecordHash(record.data()));
        table.AppendRecord(record.data(),
                           {.RefreshFilter = false, .SetRecordHash = false, .CopyRecordNo = true});
      } else {
        ApplyStreamRecord(header, record.data());
      }
      blobs.Release();
      progress.Report(static_cast<int64_t>(reader.Position()), static_cast<int64_t>(reader.Size()));
    }
    restore.Release();
  } else if (Mode != smPopulate) {
    table.ForceRefresh();
  }
  progress.Finish();
}

}  // namespace kelvor
