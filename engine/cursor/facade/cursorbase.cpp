// TCursorBase: registration with the database, table names and errors (see
// cursorbase.h).
#include "cursor/facade/cursorbase.h"

#include <algorithm>

#include "cursor/base/tablename.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/protocol/wirestream.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

// Ties a cursor to its database's list for as long as both exist, and gives the derived cursors
// shared argument checks, naming and error raising. Errors pass through ErrorContext, so they
// carry the proper table and database names. For a server's cursor, VerifyBookmarkPosition brings
// the position back to where the client stands before work goes on.
TCursorBase::TCursorBase(TDataDirectory& Owner, TRecordValues& Values)
    : FDataDirectory(Owner), FRecordValues(Values) {
  Owner.AddDataCursor(this);
  FRegistered = true;
}

TCursorBase::~TCursorBase() { Unregister(); }

void TCursorBase::Unregister() noexcept {
  // Once the database is gone its reference must not be touched, so only the flag is cleared. The
  // flag also makes a second call, from the base destructor, harmless.
  if (FRegistered && !FDataDirectoryGone) FDataDirectory.RemoveDataCursor(this);
  FRegistered = false;
}

TErrorContext TCursorBase::ErrorContext() const {
  return TErrorContext().WithTable(ProperTableName()).WithDatabase(ProperDataDirectoryName());
}

void TCursorBase::CheckError(uint16_t ErrorCode, const AnsiString& ErrorMsg) const {
  // Code 0 means success and returns quietly.
  if (ErrorCode != 0) RaiseForTable(ErrorCode, ErrorMsg);
}

void TCursorBase::RaiseForTable(uint16_t Code, std::string_view Message) const {
  FDataDirectory.DataEngine().RaiseError(Code, ErrorContext().WithMessage(Message));
}

void TCursorBase::RaiseInvalidField(std::string_view FieldContext) const {
  FDataDirectory.DataEngine().RaiseError(KELVOR_OUTOFRANGE, ErrorContext().WithField(FieldContext));
}

uint16_t TCursorBase::CheckedPartialLength(int32_t PartialLength) const {
  return wirestream::Narrowed<uint16_t>(PartialLength, FDataDirectory.DataEngine(), KELVOR_INVALIDKEY, ErrorContext());
}

uint16_t TCursorBase::CheckedLocateFieldCount(int32_t NumberOfFields) const {
  if (NumberOfFields > kMaxKeyFields) FDataDirectory.DataEngine().RaiseError(KELVOR_INDEXLIMIT, ErrorContext());
  // A negative count becomes 0 before the cast; -3 would otherwise wrap to 65533.
  return static_cast<uint16_t>(std::max(NumberOfFields, 0));
}

void TCursorBase::VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF) {
  if (FServerSynched) return;
  // The guard's destructor sets the flag on every way out, exceptions included.
  struct TSynched {
    bool& Flag;
    ~TSynched() { Flag = true; }
  } synched{FServerSynched};
  if (WasBOF) {
    SetToBegin();
  } else if (WasEOF) {
    SetToEnd();
  } else {
    TKeyBuffer own{};
    GetBookmark(own.data());
    // The move is skipped when the cursor already stands on the client's bookmark. BOF and EOF are
    // handled first, without reading the bookmark.
    if (CompareBookmarks(own.data(), BookmarkBuffer) != 0) SetToBookmark(BookmarkBuffer, true, false);
  }
}

TFieldSource TCursorBase::FieldSource() const {
  // A server's cursors name databases by their names, a program's by their folders.
  return {.TableName = FTableName,
          .DatabaseOrigin = DataSession().IsServer() ? FDataDirectory.Name() : FDataDirectory.Directory(),
          .Context = ErrorContext()};
}

void TCursorBase::SetTableName(const AnsiString& Value) {
  // Checked before the comparison, so even the current name is refused while the cursor is open.
  if (FIsOpen) FDataDirectory.DataEngine().RaiseError(KELVOR_TABLEOPEN, ErrorContext());
  // FTableName is stored normalised but compared with the raw value; a name given with the
  // extension passes this test and is normalised again.
  if (Value == FTableName) return;
  FTableName = NormaliseTableName(Value, FDataDirectory.DataEngine().DataExtension());
}

// Unlike the table name, this one may change while the cursor is open, as it only affects how the
// table is named in errors.
void TCursorBase::SetErrorTableName(const AnsiString& Value) {
  if (Value == FErrorTableName) return;
  FErrorTableName = NormaliseTableName(Value, FDataDirectory.DataEngine().DataExtension());
}

}  // namespace kelvor
