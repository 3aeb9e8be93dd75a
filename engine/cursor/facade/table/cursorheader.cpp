// Header values through the cursor: the open table's, or, while the cursor is
// closed, those of the table's data header read from disk.
#include "cursor/facade/localcursor.h"
#include "cursor/facade/table/headervalues.h"
#include "cursor/storage/closedheader.h"
#include "cursor/upgrade/oldheader.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"

namespace kelvor {

// The source depends on FDataTable: while it is null the header is read by directory and table
// name, otherwise the open table fills Header and the password is looked up in the session. Header
// and Password are both outputs.
void TLocalCursor::GetDataHeader(TDataHeader& Header, AnsiString& Password) const {
  if (FDataTable == nullptr) {
    // Only KELVOR_OLDVERSION leads to the second reader. Any other error code, or a false from
    // that reader, rethrows the first error unchanged.
    try {
      ReadClosedDataHeader(FDataDirectory, FTableName, ProperTableName(), Header, Password);
    } catch (const EKELVOREngineError& error) {
      // A table of an older version is shown in the current layout.
      if (error.ErrorCode() != KELVOR_OLDVERSION ||
          !ReadOldClosedDataHeader(FDataDirectory, FTableName, ProperTableName(), Header, Password))
        throw;
    }
    return;
  }
  FDataTable->GetDataHeader(Header);
  // Emptied first, so a value the caller passed in cannot pass for this table's password.
  Password.clear();
  if (Header.Encrypted != 0) {
    // The session finds the password by the header's digest. When it knows none, Password stays
    // empty although Header.Encrypted is nonzero, so an empty result does not prove the table
    // unencrypted.
    if (const TDataPassword* password = DataSession().GetDataPasswordByDigest(Header.Digest)) {
      Password = password->Password();
    }
  }
}

// Unlike GetDataHeader, this reads nothing while the cursor is closed: Header keeps what the
// caller put there.
void TLocalCursor::GetIndexHeader(TIndexHeader& Header) const {
  if (FDataTable != nullptr) FDataTable->GetIndexHeader(Header);
}

void TLocalCursor::GetBlobHeader(TBlobHeader& Header) const {
  if (FDataTable != nullptr) FDataTable->GetBlobHeader(Header);
}

// Each getter builds its own THeaderValues for one call; a null FDataTable tells it the cursor is
// closed.
AnsiString TLocalCursor::Description() const { return THeaderValues(FDataTable, *this).Description(); }

double TLocalCursor::LastUpdated() const { return THeaderValues(FDataTable, *this).LastUpdated(); }

bool TLocalCursor::Encrypted() const { return THeaderValues(FDataTable, *this).Encrypted(); }

AnsiString TLocalCursor::Password() const { return THeaderValues(FDataTable, *this).Password(); }

int32_t TLocalCursor::BlobBlockSize() const { return THeaderValues(FDataTable, *this).BlobBlockSize(); }

int32_t TLocalCursor::IndexPageSize() const { return THeaderValues(FDataTable, *this).IndexPageSize(); }

// The locale taken at the open (the table's own may change under a restructure).
int32_t TLocalCursor::LocaleID() const {
  return FDataTable != nullptr ? FLocaleID : THeaderValues(nullptr, *this).LocaleID();
}

uint16_t TLocalCursor::UserMajorVersion() const { return THeaderValues(FDataTable, *this).UserMajorVersion(); }

uint16_t TLocalCursor::UserMinorVersion() const { return THeaderValues(FDataTable, *this).UserMinorVersion(); }

AnsiString TLocalCursor::VersionNum() const { return THeaderValues(FDataTable, *this).VersionNum(); }

int32_t TLocalCursor::LastAutoIncID() const { return THeaderValues(FDataTable, *this).LastAutoIncID(); }

// Without an open table the value is dropped silently. No table lock is taken here.
void TLocalCursor::SetLastAutoIncID(int32_t Value) {
  if (FDataTable != nullptr) FDataTable->DataFile().SetLastAutoIncID(Value);
}

int32_t TLocalCursor::PhysicalRecordsUsed() const { return THeaderValues(FDataTable, *this).PhysicalRecordsUsed(); }

// Zero also stands for a closed cursor, not just for a count of none.
int32_t TLocalCursor::PhysicalPagesUsed() const {
  return FDataTable != nullptr ? FDataTable->PhysicalPagesUsed() : 0;
}

int32_t TLocalCursor::PhysicalBlocksUsed() const {
  return FDataTable != nullptr ? FDataTable->PhysicalBlocksUsed() : 0;
}

}  // namespace kelvor
