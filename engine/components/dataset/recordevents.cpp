// The engine's triggers and its error notification of a failed record
// change as the engine component's events, with the session, database and
// record components that stand for the engine's objects. Installed into the
// engine layer's callbacks before the program's main runs.
//
// The record wrapper of a cursor is put into edit state for a before
// trigger (and for an error handler) and stays so after a normal return:
// its fields write into the engine's record buffer, so what the handler
// changed is part of the record then written, also when the engine repeats
// the change after a retry answer. The next after trigger, or an error
// answer other than retry, on the same cursor ends that edit.
#include <array>
#include <cstdint>
#include <exception>

#include <QtGlobal>

#include "components/dataset/callbackobjects.h"
#include "components/dataset/kelvorrecord.h"
#include "components/engine/enginecallbacks.h"
#include "components/engine/engineinstance.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/hooks.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

namespace {

using platform::TDataAction;

TKELVOREngineInstance& EngineInstanceOf(void* ClientData) {
  Q_ASSERT(ClientData != nullptr);
  return *static_cast<TKELVOREngineInstance*>(ClientData);
}

// The components an event hands over.
struct TEventObjects {
  TKELVORSession* Session;
  TKELVORDatabase* Database;
  TKELVORRecord* Record;
};

TEventObjects ObjectsFor(TInsideEngineSession* DataSession, TDataDirectory* DataDirectory, TDataCursor& Cursor) {
  // The engine's session class is the only one that implements the interface.
  auto* dataSession = dynamic_cast<TDataSession*>(DataSession);
  Q_ASSERT(dataSession != nullptr && DataDirectory != nullptr);
  TKELVORSession& session = CallbackSession(*dataSession);
  return {&session, &CallbackDatabase(session, *DataDirectory), &CallbackRecord(Cursor)};
}

// Puts the record into edit state over RecordBuffer. An edit already open on
// the same buffer is the engine repeating the change after a retry answer:
// it goes on with the values the handlers left. One open on another buffer
// was left by a change that ended without its after trigger; it is ended
// first, as its buffer may be gone.
void EditRecord(TKELVORRecord& Record, TDataCursor& Cursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                uint8_t* OldRecordBuffer) {
  if (IsRecordEditing(Record)) {
    if (Record.DataSet().GetActiveRecordBuffer() == RecordBuffer) return;
    EndRecordEdit(Record);
  }
  BindRecord(Record, &Cursor, RecordNumber, RecordBuffer, OldRecordBuffer, true);
  BeginRecordEdit(Record);
}

void EndEditOf(TKELVORRecord* Record) {
  if (Record != nullptr && IsRecordEditing(*Record)) EndRecordEdit(*Record);
}

void Trigger(void* ClientData, uint8_t TriggerType, TInsideEngineSession* DataSession, TDataDirectory* DataDirectory,
             TDataCursor* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer) {
  TKELVOREngineInstance& instance = EngineInstanceOf(ClientData);
  const std::array<const TTriggerEvent*, 6> events = {
      &instance.BeforeInsertTrigger(), &instance.AfterInsertTrigger(), &instance.BeforeUpdateTrigger(),
      &instance.AfterUpdateTrigger(),  &instance.BeforeDeleteTrigger(), &instance.AfterDeleteTrigger()};
  if (TriggerType >= events.size()) return;
  bool any = false;
  for (const TTriggerEvent* event : events) any = any || static_cast<bool>(*event);
  if (!any) return;
  Q_ASSERT(DataCursor != nullptr);
  TDataCursor& cursor = *DataCursor;
  // The old buffer is the cursor's own copy of the record: the wrapper shows
  // its fields and the BLOB copies are made in it.
  auto* oldRecord = const_cast<uint8_t*>(OldRecordBuffer);
  const TTriggerEvent& event = *events[TriggerType];
  try {
    const TEventObjects objects = ObjectsFor(DataSession, DataDirectory, cursor);
    TKELVORRecord& record = *objects.Record;
    const bool before = TriggerType % 2 == 0;
    if (before) {
      // The BLOB values of the record as it was, readable by the handlers of
      // both triggers of an update or delete; the cursor lets them go after
      // the change.
      if (TriggerType != ttBeforeInsert && (event || *events[TriggerType + 1]) && cursor.BlobFieldCount() > 0)
        cursor.CreateBlobCopies(oldRecord, true);
      if (!event) return;
      EditRecord(record, cursor, RecordNumber, RecordBuffer, oldRecord);
      TUndoOnError endEdit([&] { EndRecordEdit(record); });
      event(&instance, objects.Session, objects.Database, platform::FromAnsi(cursor.TableName()), &record);
      endEdit.Done();
    } else {
      EndEditOf(&record);
      if (!event) return;
      BindRecord(record, &cursor, RecordNumber, RecordBuffer, oldRecord, true);
      event(&instance, objects.Session, objects.Database, platform::FromAnsi(cursor.TableName()), &record);
    }
  } catch (...) {
    RethrowAsTriggerError(instance.Handle(), cursor.ProperTableName());
  }
}

void Error(void* ClientData, uint8_t ErrorType, TInsideEngineSession* DataSession, TDataDirectory* DataDirectory,
           TDataCursor* DataCursor, int32_t RecordNumber, uint8_t* RecordBuffer, const std::exception& E,
           uint8_t& Response) {
  TKELVOREngineInstance& instance = EngineInstanceOf(ClientData);
  Q_ASSERT(DataCursor != nullptr);
  TDataCursor& cursor = *DataCursor;
  const TErrorEvent* handler = nullptr;
  switch (ErrorType) {
    case etInsert: handler = &instance.OnInsertError(); break;
    case etUpdate: handler = &instance.OnUpdateError(); break;
    case etDelete: handler = &instance.OnDeleteError(); break;
    default: break;
  }
  // A fresh action on every call: an answer never carries over to the next failure.
  TDataAction action = TDataAction::daFail;
  TKELVORRecord* record = FindCallbackRecord(cursor);
  // Unless the engine repeats the change, an edit of the record ends here,
  // also when the handler raises.
  TScopedRelease endEdit([&] { EndEditOf(record); });
  if (handler != nullptr && *handler) {
    const TEventObjects objects = ObjectsFor(DataSession, DataDirectory, cursor);
    // A delete asked without a record buffer has no record to show.
    TKELVORRecord* shown = nullptr;
    if (RecordBuffer != nullptr) {
      record = shown = objects.Record;
      EditRecord(*record, cursor, RecordNumber, RecordBuffer, RecordBuffer);
    }
    (*handler)(&instance, objects.Session, objects.Database, platform::FromAnsi(cursor.TableName()), shown, E,
               action);
  }
  switch (action) {
    case TDataAction::daFail: Response = erFail; break;
    case TDataAction::daAbort: Response = erAbort; break;
    case TDataAction::daRetry: Response = erRetry; break;
  }
  if (action == TDataAction::daRetry) endEdit.Keep();
  else endEdit.Release();
}

// Installs the routines into the engine layer's callbacks when the program starts.
struct TRecordEventsUnit {
  TRecordEventsUnit() { SetRecordEventRoutines(Trigger, Error); }
} gRecordEventsUnit;

}  // namespace

// Named by the library's link options, so every program that links the
// component layer takes this file from the archive.
extern "C" void kelvor_components_record_events() {}

}  // namespace kelvor::components
