// The BLOB stream over a value the cursor holds open in a record buffer.
#include "components/dataset/blobstream.h"

#include <algorithm>
#include <limits>

#include "components/dataset/basedataset.h"
#include "components/dataset/datasettexts.h"
#include "cursor/blobs/blobbuffer.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::components {

using platform::TBlobStreamMode;
using platform::TDataSetState;

namespace {

// Gives BLOB fields a stream over a value that the cursor holds in a record buffer. The
// constructor fixes field, dataset and buffer and opens the value if needed; later calls pass the
// same field number, buffer and numbering mode to the cursor. The position lives only in the
// stream and goes along as an offset. Changes set FModified, from which the destructor decides
// whether the value stays open. ReadWholeBlob opens, reads and releases a value without a stream.
platform::TBlobField& AsBlobField(platform::TField& Field) {
  auto* blob = dynamic_cast<platform::TBlobField*>(&Field);
  if (blob == nullptr) platform::DatabaseError(SInvalidClassCast);
  return *blob;
}

TKELVORBaseDataSet& EngineDataSetOf(platform::TField& Field) {
  // A field without a dataset takes the same error path, because dynamic_cast of a null pointer
  // gives null.
  auto* dataset = dynamic_cast<TKELVORBaseDataSet*>(Field.DataSet());
  if (dataset == nullptr) platform::DatabaseError(SInvalidClassCast);
  return *dataset;
}

// States in which the value is opened afresh even when the field holds a
// pending change: they read another record than the one being edited.
bool ReadsAnotherRecord(TDataSetState State) {
  return State == TDataSetState::dsFilter || State == TDataSetState::dsOldValue;
}

}  // namespace

TKELVORBlobStream::TKELVORBlobStream(platform::TField& Field, TBlobStreamMode Mode)
    : FField(AsBlobField(Field)), FDataSet(EngineDataSetOf(Field)), FFieldNo(Field.FieldNo()) {
  // The buffer is chosen once, so the stream stays on it even if the dataset's active buffer
  // changes later.
  FBuffer = FDataSet.GetActiveRecordBuffer();
  if (FBuffer == nullptr) return;
  const TDataSetState state = FDataSet.State();
  // A value the field changed is open already, with its pending bytes.
  if (ReadsAnotherRecord(state) || !FField.Modified()) {
    uint8_t openMode = bmRead;
    if (Mode != TBlobStreamMode::bmRead) {
      if (FField.ReadOnly()) platform::DatabaseErrorFmt(SFieldCannotBeModified, {FField.DisplayName()}, &FDataSet);
      if (!platform::IsEditState(state)) {
        if (FDataSet.RefusesBlobWritesOutsideEdit()) platform::DatabaseError(SNotEditingTable, &FDataSet);
        // Changing Mode itself, not just openMode, also keeps the closing Truncate from running:
        // bmWrite on a trigger's record outside an edit reads the old value uncut.
        Mode = TBlobStreamMode::bmRead;
      } else {
        openMode = bmReadWrite;
      }
    }
    if (FDataSet.Handle() != nullptr) {
      int32_t size = 0;
      FDataSet.Handle()->OpenBlob(static_cast<uint16_t>(FFieldNo), FBuffer, openMode, size,
                                  {.UsePhysicalFields = FDataSet.UsePhysicalFields()});
    }
  }
  // Set only after OpenBlob has succeeded, but also when there is no cursor, which is why the
  // other methods test both FOpened and the handle.
  FOpened = true;
  // FPosition is still 0, so this empties the value. It also sets FModified, so with a cursor a
  // bmWrite stream marks the field changed even if nothing is written.
  if (Mode == TBlobStreamMode::bmWrite) Truncate();
}

TKELVORBlobStream::~TKELVORBlobStream() {
  if (FOpened) {
    // Must come before the test below, which reads the field's flag: a stream that wrote then
    // leaves its value open, and so does a mere reader of a field changed earlier.
    if (FModified) FField.SetModified(true);
    if ((ReadsAnotherRecord(FDataSet.State()) || !FField.Modified()) && FDataSet.Handle() != nullptr) {
      try {
        FDataSet.Handle()->FreeBlob(static_cast<uint16_t>(FFieldNo), FBuffer,
                                    {.UsePhysicalFields = FDataSet.UsePhysicalFields()});
      } catch (...) {
        platform::ApplicationHandleCurrentException();
      }
    }
  }
  if (FModified) FDataSet.NotifyFieldChanged(&FField);
}

int32_t TKELVORBlobStream::CheckedOffset(int64_t Offset) const {
  // Checks the upper bound only; negative offsets do not get this far, since Seek and SetSize
  // refuse them.
  if (Offset > static_cast<int64_t>(kMaxBlobSize)) FDataSet.Handle()->CheckError(KELVOR_INVALIDBLOBOFFSET, {});
  return static_cast<int32_t>(Offset);
}

int32_t TKELVORBlobStream::BlobSize() const {
  if (!FOpened || FDataSet.Handle() == nullptr) return 0;
  // Asked of the cursor each time, because writes and cuts change the size while the stream lives.
  int32_t size = 0;
  FDataSet.Handle()->GetBlobSize(static_cast<uint16_t>(FFieldNo), FBuffer, size, FDataSet.UsePhysicalFields());
  return size;
}

int64_t TKELVORBlobStream::Size() { return BlobSize(); }

int64_t TKELVORBlobStream::Read(void* Buffer, int64_t Count) {
  // The end test comes before CheckedOffset, so reading far past the end returns 0 instead of
  // raising an offset error.
  if (!FOpened || FDataSet.Handle() == nullptr || Count <= 0 || FPosition >= BlobSize()) return 0;
  // A larger request is cut to 2147483647 bytes, so callers must go by the returned count.
  const int32_t count = static_cast<int32_t>(std::min<int64_t>(Count, std::numeric_limits<int32_t>::max()));
  int32_t read = 0;
  FDataSet.Handle()->GetBlob(static_cast<uint16_t>(FFieldNo), FBuffer, CheckedOffset(FPosition), Buffer, count, read,
                             FDataSet.UsePhysicalFields());
  FPosition += read;
  return read;
}

int64_t TKELVORBlobStream::Write(const void* Buffer, int64_t Count) {
  if (!FOpened || FDataSet.Handle() == nullptr || Count <= 0) return 0;
  // Checked before PutBlob, so a refused write leaves value, position and FModified alone.
  if (FPosition + Count > kMaxBlobSize) FDataSet.Handle()->CheckError(KELVOR_INVALIDBLOBLEN, {});
  FDataSet.Handle()->PutBlob(static_cast<uint16_t>(FFieldNo), FBuffer, CheckedOffset(FPosition), Buffer,
                             static_cast<int32_t>(Count), FDataSet.UsePhysicalFields());
  FPosition += Count;
  FModified = true;
  return Count;
}

int64_t TKELVORBlobStream::Seek(int64_t Offset, platform::TSeekOrigin Origin) {
  if (!FOpened || FDataSet.Handle() == nullptr) return 0;
  int64_t base = 0;
  switch (Origin) {
    case platform::TSeekOrigin::soBeginning: break;
    case platform::TSeekOrigin::soCurrent: base = FPosition; break;
    case platform::TSeekOrigin::soEnd: base = BlobSize(); break;
  }
  // With a size of 100, soEnd and -30 give position 70, while soEnd and -101 give -1 and are
  // refused before FPosition changes.
  const int64_t position = base + Offset;
  if (position < 0) FDataSet.Handle()->CheckError(KELVOR_INVALIDBLOBOFFSET, {});
  FPosition = position;
  return FPosition;
}

void TKELVORBlobStream::SetSize(int64_t NewSize) {
  if (!FOpened || FDataSet.Handle() == nullptr) return;
  const int32_t size = BlobSize();
  // Leaving here keeps FModified unset, so setting the present size does not count as a change.
  if (NewSize == size) return;
  if (NewSize < 0) FDataSet.Handle()->CheckError(KELVOR_INVALIDBLOBLEN, {});
  // Growing is a write of no bytes at the new end: from 100 to 150, PutBlob gets offset 150 and
  // count 0. Neither branch moves FPosition, so after a cut it may lie past the end.
  if (NewSize > size)
    FDataSet.Handle()->PutBlob(static_cast<uint16_t>(FFieldNo), FBuffer, CheckedOffset(NewSize), nullptr, 0,
                               FDataSet.UsePhysicalFields());
  else
    FDataSet.Handle()->TruncateBlob(static_cast<uint16_t>(FFieldNo), FBuffer, static_cast<int32_t>(NewSize),
                                    FDataSet.UsePhysicalFields());
  FModified = true;
}

void TKELVORBlobStream::Truncate() {
  if (!FOpened || FDataSet.Handle() == nullptr) return;
  FDataSet.Handle()->TruncateBlob(static_cast<uint16_t>(FFieldNo), FBuffer, CheckedOffset(FPosition),
                                  FDataSet.UsePhysicalFields());
  FModified = true;
}

int ReadWholeBlob(TKELVORBaseDataSet& DataSet, int FieldNo, QByteArray& Buffer) {
  uint8_t* record = DataSet.GetActiveRecordBuffer();
  TDataCursor* cursor = DataSet.Handle();
  if (record == nullptr || cursor == nullptr) {
    Buffer.clear();
    return 0;
  }
  const auto number = static_cast<uint16_t>(FieldNo);
  const bool physical = DataSet.UsePhysicalFields();
  int32_t size = 0;
  cursor->OpenBlob(number, record, bmRead, size, {.UsePhysicalFields = physical});
  // Created only once the open has succeeded; it frees the value if the resize or the read throws.
  TScopedRelease freeBlob([&] { cursor->FreeBlob(number, record, {.UsePhysicalFields = physical}); });
  Buffer.resize(size);
  if (size > 0) {
    int32_t read = 0;
    cursor->GetBlob(number, record, 0, Buffer.data(), size, read, physical);
    // Trims the buffer to the bytes delivered, so the returned size does not count unread ones.
    Buffer.resize(read);
  }
  // Runs the release now rather than at scope exit, so a failing FreeBlob is raised from ordinary
  // code and not from a destructor.
  freeBlob.Release();
  return static_cast<int>(Buffer.size());
}

}  // namespace kelvor::components
