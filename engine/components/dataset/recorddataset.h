// TKELVORRecordDataSet: a one-record dataset over a record buffer that
// belongs to the engine: the record a trigger, the error notification or a
// cached-update error is about. Its fields read and write that buffer in
// place (the old record's buffer while old values are read), so a handler's
// changes are part of the record the engine then writes. It owns neither the
// cursor nor the buffers; the engine operation that raised the event writes
// the record, so posting, deleting and moving do nothing here.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "components/dataset/basedataset.h"
#include "cursor/facade/datacursor.h"

namespace kelvor::components {

class TKELVORRecordDataSet : public TKELVORBaseDataSet {
 public:
  explicit TKELVORRecordDataSet(platform::TComponent* AOwner);
  ~TKELVORRecordDataSet() override;

  // Takes the cursor, numbering, record number and buffers; an open dataset
  // shows the new record, a closed one opens on it.
  void Bind(TDataCursor* Cursor, int32_t RecordNumber, uint8_t* RecordBuffer, uint8_t* OldRecordBuffer,
            bool PhysicalFields);

  // The cursor's physical or logical record size, as the fields number.
  int RecordSize() const { return GetRecordSize(); }

  using platform::TDataSet::GetFieldData;
  using platform::TDataSet::SetFieldData;
  bool GetFieldData(int FieldNo, void* Buffer) override;
  bool GetFieldData(platform::TField* Field, void* Buffer) override;
  void SetFieldData(platform::TField* Field, const void* Buffer) override;
  // Old values are the engine's: writes to them are ignored.
  void SetStateFieldValue(platform::TDataSetState State, platform::TField* Field,
                          const platform::TVariant& Value) override;
  uint8_t* GetActiveRecordBuffer() override;
  bool UsePhysicalFields() const override { return FPhysicalFields; }
  bool RefusesBlobWritesOutsideEdit() const override { return false; }

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FCursorOpen; }
  void InternalInitFieldDefs() override;
  // Every buffer of the ring is the engine's record buffer.
  platform::TRecordBuffer AllocRecordBuffer() override { return FRecordBuffer; }
  void FreeRecordBuffer(platform::TRecordBuffer& Buffer) override { Buffer = nullptr; }
  int GetRecordSize() const override;
  platform::TGetResult GetRecord(platform::TRecordBuffer Buffer, platform::TGetMode GetMode, bool DoCheck) override;
  void InternalInitRecord(platform::TRecordBuffer) override {}
  void InitRecord(platform::TRecordBuffer) override {}
  platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer) const override {
    return platform::TBookmarkFlag::bfCurrent;
  }
  void SetBookmarkFlag(platform::TRecordBuffer, platform::TBookmarkFlag) override {}
  void GetBookmarkData(platform::TRecordBuffer, void*) const override {}
  void SetBookmarkData(platform::TRecordBuffer, const void*) override {}
  void InternalGotoBookmark(const void*) override {}
  void InternalSetToRecord(platform::TRecordBuffer) override {}
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalPost() override {}
  void InternalDelete() override {}
  int GetRecNo() const override { return FRecordNumber; }
  int GetRecordCount() const override { return 1; }
  bool GetCanModify() const override { return true; }

 private:
  bool FPhysicalFields = false;
  int FPosition = 0;
  int32_t FRecordNumber = 0;
  uint8_t* FRecordBuffer = nullptr;
  uint8_t* FOldRecordBuffer = nullptr;
  bool FCursorOpen = false;
};

}  // namespace kelvor::components
