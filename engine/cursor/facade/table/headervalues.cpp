// THeaderValues: header values of an open or closed table for a cursor.
#include "cursor/facade/table/headervalues.h"

#include "cursor/facade/datacursor.h"
#include "foundation/engine/dataengine.h"

namespace kelvor {

// Serves the getters only while FTable is null. The header starts zeroed, so a field GetDataHeader
// leaves alone reads as 0. The password that call also yields is dropped here.
TDataHeader THeaderValues::ClosedHeader() const {
  TDataHeader header{};
  AnsiString password;
  FCursor.GetDataHeader(header, password);
  return header;
}

// The temporary closed header lives until the returned string has been built.
AnsiString THeaderValues::Description() const {
  return FTable != nullptr ? FTable->DataFile().Description() : ClosedHeader().Description.Get();
}

double THeaderValues::LastUpdated() const {
  // The offset belongs to the closed header's raw value alone; the open data file's value is
  // returned as it comes.
  return FTable != nullptr ? FTable->DataFile().LastUpdated()
                           : ClosedHeader().LastUpdated + KELVOR_LAST_UPDATED_OFFSET;
}

bool THeaderValues::Encrypted() const {
  return FTable != nullptr ? FTable->Encrypted() : ClosedHeader().Encrypted != 0;
}

// Calls GetDataHeader itself because ClosedHeader drops the password; here the header is the part
// thrown away.
AnsiString THeaderValues::Password() const {
  if (FTable != nullptr) return FTable->Password().Password();
  TDataHeader header{};
  AnsiString password;
  FCursor.GetDataHeader(header, password);
  return password;
}

int32_t THeaderValues::BlobBlockSize() const {
  return FTable != nullptr ? FTable->BlobBlockSize() : ClosedHeader().BlobBlockSize;
}

int32_t THeaderValues::IndexPageSize() const {
  return FTable != nullptr ? FTable->IndexPageSize() : ClosedHeader().IndexPageSize;
}

int32_t THeaderValues::LocaleID() const {
  return FTable != nullptr ? FTable->DataFile().LocaleID() : ClosedHeader().LocaleID;
}

// While closed, this and UserMinorVersion each read the header, so a change between the two calls
// can give a mixed pair.
uint16_t THeaderValues::UserMajorVersion() const {
  return FTable != nullptr ? FTable->DataFile().UserMajorVersion() : ClosedHeader().UserMajorVersion;
}

uint16_t THeaderValues::UserMinorVersion() const {
  return FTable != nullptr ? FTable->DataFile().UserMinorVersion() : ClosedHeader().UserMinorVersion;
}

AnsiString THeaderValues::VersionNum() const {
  // Both sources give the raw version byte, so the text is formed alike for open and closed
  // tables.
  const uint8_t version = FTable != nullptr ? FTable->DataFile().VersionNum() : ClosedHeader().VersionNum;
  return TDataEngine::VersionToStr(version);
}

int32_t THeaderValues::LastAutoIncID() const {
  return FTable != nullptr ? FTable->DataFile().GetLastAutoIncID() : ClosedHeader().LastAutoIncID;
}

}  // namespace kelvor
