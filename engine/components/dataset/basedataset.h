// TKELVORBaseDataSet: the common base of the engine datasets. It holds the
// engine cursor (TDataCursor) the dataset reads and writes through, names
// the record buffer that field reads and writes use in each state, and makes
// the dataset's field definitions from the cursor's field descriptors.
// TKELVORDataSet (tables and query results) and TKELVORRecordDataSet (one
// record the engine is writing) derive from it; the BLOB stream works on any
// of them.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "components/defs/fielddefs.h"
#include "cursor/facade/datacursor.h"
#include "platform/data/db/dataset.h"

namespace kelvor::components {

// The active index as a dataset keeps it: its key fields by logical number,
// their count, the case-insensitive flag and the key size; all zero when
// there is none.
struct TIndexInfo {
  TDataCursor::TKeyFields FieldMap{};
  int FieldCount = 0;
  bool CaseInsensitive = false;
  uint16_t KeySize = 0;

  // The cursor's active index; with FallBackToPrimary, the primary index
  // when the cursor has no active one.
  static TIndexInfo OfCursor(const TDataCursor& Cursor, bool FallBackToPrimary);
  // Whether FieldNo (a data field, above 0) is one of the key fields.
  bool HasField(int FieldNo) const;
};

class TKELVORBaseDataSet : public platform::TDataSet {
 public:
  explicit TKELVORBaseDataSet(platform::TComponent* AOwner);

  // The engine cursor; nullptr while the dataset is closed.
  TDataCursor* Handle() const { return FHandle; }

  // The record buffer field reads and writes use in the current state;
  // nullptr when there is none (an empty dataset in browse state).
  virtual uint8_t* GetActiveRecordBuffer() = 0;
  // Whether fields are numbered as the table's physical fields (the records
  // of triggers) rather than as the cursor's logical fields.
  virtual bool UsePhysicalFields() const { return false; }
  // Whether a BLOB stream opened for writing outside an editing state is
  // refused (tables and query results); the record of a trigger opens it for
  // reading instead.
  virtual bool RefusesBlobWritesOutsideEdit() const { return true; }

  // The record ID and the record hash (32 upper-case hexadecimal digits) of
  // the active record buffer; 0 and empty without one. The dataset must be
  // open.
  int32_t RecordID();
  QString RecordHash();

  // Tells the dataset that a field's value changed outside a field write (a
  // BLOB stream that wrote); a failure of that notification goes to the
  // application's exception handler.
  void NotifyFieldChanged(platform::TField* Field);

  // A BLOB field's whole value, and a stream over it, read through the cursor.
  int GetBlobFieldData(int FieldNo, QByteArray& Buffer) override;
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* Field,
                                                      platform::TBlobStreamMode Mode) override;

 protected:
  // Adds to FieldDefs the cursor's shown fields (ShownFieldAttributes),
  // physical ones when UsePhysicalFields says so.
  void AddCursorFieldDefinitions();
  // A BCD value in native form is written into a zero-filled 34 bytes.
  void DataConvert(platform::TField* Field, const void* Source, void* Dest, bool ToNative) override;
  // Whether Field is a key field of the index in FIndexInfo.
  bool GetIsIndexField(platform::TField* Field) const override;

  TDataCursor* FHandle = nullptr;
  // The index whose key fields searches and key buffers use.
  TIndexInfo FIndexInfo;
};

// Whether a field carries an engine descriptor: data, internal-calculated and
// aggregate fields with a field number.
bool HasDescriptor(const platform::TField& Field);

}  // namespace kelvor::components
