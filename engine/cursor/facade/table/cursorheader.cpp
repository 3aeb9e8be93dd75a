// Header values through the cursor: the open table's, or, while the cursor is
// closed, those of the table's data header read from disk.
#include "cursor/facade/localcursor.h"
#include "cursor/storage/closedheader.h"
#include "cursor/upgrade/oldheader.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"

namespace kelvor {

namespace {

// The closed table's header, read anew for every value asked.
TDataHeader ClosedHeader(const TLocalCursor& Cursor) {
  TDataHeader header{};
  AnsiString password;
  Cursor.GetDataHeader(header, password);
  return header;
}

}  // namespace

void TLocalCursor::GetDataHeader(TDataHeader& Header, AnsiString& Password) const {
  if (FDataTable == nullptr) {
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
  Password.clear();
  if (Header.Encrypted != 0) {
    if (const TDataPassword* password = DataSession().GetDataPasswordByDigest(Header.Digest)) {
      Password = password->Password();
    }
  }
}

void TLocalCursor::GetIndexHeader(TIndexHeader& Header) const {
  if (FDataTable != nullptr) FDataTable->GetIndexHeader(Header);
}

void TLocalCursor::GetBlobHeader(TBlobHeader& Header) const {
  if (FDataTable != nullptr) FDataTable->GetBlobHeader(Header);
}

AnsiString TLocalCursor::Description() const {
  return FDataTable != nullptr ? FDataTable->DataFile().Description() : ClosedHeader(*this).Description.Get();
}

double TLocalCursor::LastUpdated() const {
  return FDataTable != nullptr ? FDataTable->DataFile().LastUpdated()
                               : ClosedHeader(*this).LastUpdated + KELVOR_LAST_UPDATED_OFFSET;
}

bool TLocalCursor::Encrypted() const {
  return FDataTable != nullptr ? FDataTable->Encrypted() : ClosedHeader(*this).Encrypted != 0;
}

AnsiString TLocalCursor::Password() const {
  if (FDataTable != nullptr) return FDataTable->Password().Password();
  TDataHeader header{};
  AnsiString password;
  GetDataHeader(header, password);
  return password;
}

int32_t TLocalCursor::BlobBlockSize() const {
  return FDataTable != nullptr ? FDataTable->BlobBlockSize() : ClosedHeader(*this).BlobBlockSize;
}

int32_t TLocalCursor::IndexPageSize() const {
  return FDataTable != nullptr ? FDataTable->IndexPageSize() : ClosedHeader(*this).IndexPageSize;
}

int32_t TLocalCursor::LocaleID() const {
  return FDataTable != nullptr ? FLocaleID : ClosedHeader(*this).LocaleID;
}

uint16_t TLocalCursor::UserMajorVersion() const {
  return FDataTable != nullptr ? FDataTable->DataFile().UserMajorVersion() : ClosedHeader(*this).UserMajorVersion;
}

uint16_t TLocalCursor::UserMinorVersion() const {
  return FDataTable != nullptr ? FDataTable->DataFile().UserMinorVersion() : ClosedHeader(*this).UserMinorVersion;
}

AnsiString TLocalCursor::VersionNum() const {
  const uint8_t version =
      FDataTable != nullptr ? FDataTable->DataFile().VersionNum() : ClosedHeader(*this).VersionNum;
  return TDataEngine::VersionToStr(version);
}

int32_t TLocalCursor::LastAutoIncID() const {
  return FDataTable != nullptr ? FDataTable->DataFile().GetLastAutoIncID() : ClosedHeader(*this).LastAutoIncID;
}

void TLocalCursor::SetLastAutoIncID(int32_t Value) {
  if (FDataTable != nullptr) FDataTable->DataFile().SetLastAutoIncID(Value);
}

int32_t TLocalCursor::PhysicalRecordsUsed() const {
  return FDataTable != nullptr ? FDataTable->PhysicalRecordsUsed() : 0;
}

int32_t TLocalCursor::PhysicalPagesUsed() const {
  return FDataTable != nullptr ? FDataTable->PhysicalPagesUsed() : 0;
}

int32_t TLocalCursor::PhysicalBlocksUsed() const {
  return FDataTable != nullptr ? FDataTable->PhysicalBlocksUsed() : 0;
}

}  // namespace kelvor
