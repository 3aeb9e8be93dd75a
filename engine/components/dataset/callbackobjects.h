// The component objects that stand for the engine's own objects in engine
// events: a session component for an engine session, a database component
// for an engine database and a record wrapper for a cursor. Each is made on
// the first event that needs it, kept in the engine object's slot for
// component objects and reused by every later event on that object; it goes
// with the engine object. The session and database components are bound to
// the engine objects without taking them over (AttachHandle): closing them
// never closes what they stand for.
#pragma once

namespace kelvor {
class TDataCursor;
class TDataDirectory;
class TDataSession;
}  // namespace kelvor

namespace kelvor::components {

class TKELVORDatabase;
class TKELVORRecord;
class TKELVORSession;

// A session component without owner, named as the engine session.
TKELVORSession& CallbackSession(TDataSession& DataSession);
// A database component owned by Session (the callback session of the
// database's engine session), named as the engine database.
TKELVORDatabase& CallbackDatabase(TKELVORSession& Session, TDataDirectory& DataDirectory);
// The cursor's record wrapper; FindCallbackRecord makes none.
TKELVORRecord& CallbackRecord(TDataCursor& Cursor);
TKELVORRecord* FindCallbackRecord(const TDataCursor& Cursor);

}  // namespace kelvor::components
