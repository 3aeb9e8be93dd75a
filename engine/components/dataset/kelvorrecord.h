// TKELVORRecord: the record a trigger, the engine's error notification or a
// cached-update error is about, as its event handlers see it: fields by name
// and number, old and new values, BLOB values. It wraps a one-record dataset
// (TKELVORRecordDataSet) over the engine's record buffer; the engine
// callbacks bind it to each record they report and keep it on the cursor
// for the next one.
#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>

#include "components/dataset/recorddataset.h"
#include "foundation/database/datasession.h"
#include "platform/data/core/object.h"

namespace kelvor::components {

class TKELVORRecord : public platform::TObject, public TCallbackObject {
 public:
  TKELVORRecord();
  ~TKELVORRecord() override;

  int FieldCount() const { return FRecordDataSet->FieldCount(); }
  platform::TField* Fields(int Index) const { return FRecordDataSet->Fields()[Index]; }
  platform::TField* FieldByName(const QString& FieldName) const { return FRecordDataSet->FieldByName(FieldName); }
  platform::TField* FindField(const QString& FieldName) const { return FRecordDataSet->FindField(FieldName); }
  void GetFieldNames(platform::TStrings& List) const { FRecordDataSet->GetFieldNames(List); }
  // A handler changed a field of the record.
  bool Modified() const { return FRecordDataSet->Modified(); }
  int RecNo() const { return FRecordDataSet->RecNo(); }
  int32_t RecordID() const { return FRecordDataSet->RecordID(); }
  QString RecordHash() const { return FRecordDataSet->RecordHash(); }
  int RecordSize() const { return FRecordDataSet->RecordSize(); }
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* Field, platform::TBlobStreamMode Mode) const {
    return FRecordDataSet->CreateBlobStream(Field, Mode);
  }
  int GetBlobFieldData(int FieldNo, QByteArray& Buffer) const {
    return FRecordDataSet->GetBlobFieldData(FieldNo, Buffer);
  }

  TKELVORRecordDataSet& DataSet() const { return *FRecordDataSet; }

 private:
  std::unique_ptr<TKELVORRecordDataSet> FRecordDataSet;
};

// The record shows record RecordNumber in RecordBuffer (the record before the
// change in OldRecordBuffer) of Cursor's table, numbering fields physically
// or logically.
void BindRecord(TKELVORRecord& Record, TDataCursor* Cursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                uint8_t* OldRecordBuffer, bool PhysicalFields);
// Puts the record into edit state, so a handler may change its fields.
void BeginRecordEdit(TKELVORRecord& Record);
// Ends an edit: kept when a field changed, else dropped.
void EndRecordEdit(TKELVORRecord& Record);
bool IsRecordEditing(const TKELVORRecord& Record);

}  // namespace kelvor::components
