// The record wrapper handed to engine events.
#include "components/dataset/kelvorrecord.h"

namespace kelvor::components {

// Points a wrapped one-record dataset at the engine's buffers and brackets a handler's changes
// with an edit, so BindRecord must come before BeginRecordEdit.
TKELVORRecord::TKELVORRecord() : FRecordDataSet(std::make_unique<TKELVORRecordDataSet>(nullptr)) {}

TKELVORRecord::~TKELVORRecord() = default;

void BindRecord(TKELVORRecord& Record, TDataCursor* Cursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                uint8_t* OldRecordBuffer, bool PhysicalFields) {
  Record.DataSet().Bind(Cursor, RecordNumber, RecordBuffer, OldRecordBuffer, PhysicalFields);
}

void BeginRecordEdit(TKELVORRecord& Record) { Record.DataSet().Edit(); }

void EndRecordEdit(TKELVORRecord& Record) {
  TKELVORRecordDataSet& dataset = Record.DataSet();
  if (dataset.State() != platform::TDataSetState::dsEdit) return;
  // Neither branch writes the record: InternalPost is empty and changed values already lie in the
  // engine's buffer, so Cancel runs only when no change is there to lose.
  if (dataset.Modified())
    dataset.Post();
  else
    dataset.Cancel();
}

bool IsRecordEditing(const TKELVORRecord& Record) {
  return Record.DataSet().State() == platform::TDataSetState::dsEdit;
}

}  // namespace kelvor::components
