// Saving a cursor's records into a table stream (layout in
// cursor/transfer/tablestream.h): every visible record, every record with its
// number, ID, hash and status for a cached-updates table, or only the changed
// records of a cached-updates table for applying them to the real table.
#include <cstring>
#include <new>
#include <vector>

#include "cursor/base/progresssteps.h"
#include "cursor/base/recordbytes.h"
#include "cursor/facade/datacursor.h"
#include "cursor/transfer/tablestream.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"

namespace kelvor {

// ---- Physical order for the apply mode ----------------------------------------------------------

TDataCursor::TOrderMark TDataCursor::EnterPhysicalOrder() {
  TOrderMark mark{FIndexPos, FRange};
  SwitchIndexPos(kNoIndexSlot);
  FRange = TRangeState{};
  return mark;
}

void TDataCursor::LeavePhysicalOrder(const TOrderMark& Mark) {
  SwitchIndexPos(Mark.IndexPos);
  FRange = Mark.Range;
  UpdateFiltersInEffect();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

// ---- Saving -----------------------------------------------------------------------------------------

void TDataCursor::WriteStreamValues(TTableStreamWriter& Writer, uint8_t* RecordBuffer, bool BlobsAsNull) {
  std::vector<uint8_t> value;
  for (uint16_t position = 1; position <= FFieldCount; ++position) {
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
    OpenBlob(position, RecordBuffer, bmRead, false, true, size);
    TScopedRelease opened([&] { FreeBlob(position, RecordBuffer, false, true); });
    uint8_t* target = Writer.WriteBlob(size);
    int32_t read = 0;
    GetBlob(position, RecordBuffer, 0, target, size, read, false);
    if (read != size) RaiseBlobError(KELVOR_MEMOCORRUPT, &field);
    opened.Release();
  }
}

void TDataCursor::SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress) {
  if (IsRemote()) RaiseRemote();
  DestBuffer.clear();
  if (Mode > smApply) {
    FDataDirectory.DataEngine().RaiseError(KELVOR_SAVESTREAMERROR,
                                           TErrorContext(ErrorContext()).WithMessage("Invalid stream mode"));
  }
  try {
    TTableStreamWriter writer(DestBuffer);
    std::vector<TStreamField> fields;
    for (uint16_t position = 1; position <= FFieldCount; ++position) {
      const TFieldDefinition& field = GetFieldDefinitionByPos(position);
      fields.push_back({field.DataType, field.DataSize, field.DataDecimals, field.FieldName.Get()});
    }
    writer.WriteHeader(FDataDirectory.DataEngine().SignatureDigest(), fields);

    TProgressSteps progress(FCallbacks, ProgressPercent(), SendProgress);
    std::vector<uint8_t> record(FRecordSize);
    if (Mode != smApply) {
      const int32_t total = RecordCount();
      int32_t done = 0;
      SetToBegin();
      while (GetNextRecord(record.data()) == 0) {
        PutRecordNo(record.data(), PhysicalRecordNumber());
        if (Mode == smPopulate) {
          writer.WriteRecordHeader({GetRecordNo(record.data()), GetRecordID(record.data()),
                                    GetRecordHash(record.data()), true, GetRecordStatus(record.data())});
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
        std::memcpy(record.data(), CurrentRecordBuffer(), FRecordSize);
        const uint8_t status = GetRecordStatus(record.data());
        if (status != 0) {
          writer.WriteRecordHeader(
              {GetRecordNo(record.data()), GetRecordID(record.data()), GetRecordHash(record.data()), true, status});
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
  } catch (...) {
    DestBuffer.clear();
    throw;
  }
}

}  // namespace kelvor
