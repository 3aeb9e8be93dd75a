// TKELVORBlobStream: the stream through which BLOB fields (memo, graphic,
// binary) read and write the value of a BLOB field of an engine dataset's
// current record. It works on the dataset's cursor and active record buffer,
// in which the cursor keeps the open value until the record is posted or
// cancelled: a stream that changed the value leaves it open there (the
// field is marked modified), one that did not releases it.
#pragma once

#include <cstdint>

#include <QByteArray>

#include "platform/data/core/stream.h"
#include "platform/data/db/fieldkinds.h"

namespace kelvor::components {

class TKELVORBaseDataSet;

class TKELVORBlobStream : public platform::TStream {
 public:
  // Opens the field's value of the active record: bmRead for reading,
  // bmWrite for writing into an emptied value, bmReadWrite for changing it.
  // Writing needs an editing state of a table or query ("Table is not in
  // edit or insert mode") and a field that is not read-only ("Field '%s'
  // cannot be modified"); the record of a trigger outside an edit opens for
  // reading. Without an active record the stream reads and writes nothing.
  TKELVORBlobStream(platform::TField& Field, platform::TBlobStreamMode Mode);
  ~TKELVORBlobStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Positions past the end are kept (a write there fills the gap with
  // zeros); a position before the start is refused with the engine's
  // invalid-offset error and the position stays.
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;
  // Extends the value with zeros or cuts it.
  void SetSize(int64_t NewSize) override;
  int64_t Size() override;
  // Cuts the value at the current position.
  void Truncate();

 private:
  int32_t BlobSize() const;
  // The engine's offset and count types are 32 bits wide.
  int32_t CheckedOffset(int64_t Offset) const;

  platform::TBlobField& FField;
  TKELVORBaseDataSet& FDataSet;
  uint8_t* FBuffer = nullptr;
  int32_t FFieldNo;
  bool FOpened = false;
  bool FModified = false;
  int64_t FPosition = 0;
};

// The whole value of BLOB field FieldNo of Dataset's active record into
// Buffer (opened for reading and released again); its size, 0 without an
// active record.
int ReadWholeBlob(TKELVORBaseDataSet& DataSet, int FieldNo, QByteArray& Buffer);

}  // namespace kelvor::components
