// The headers and definitions of an old table in the current layout: the
// old data header presented as a current one, old field and index
// definitions of either layout read into one form and mapped to current
// definitions, reserved field names, and the layout of the new record.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "cursor/upgrade/oldformats.h"
#include "foundation/base/codepage.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"
#include "foundation/text/localesettings.h"

namespace kelvor {

// An old field definition of either layout.
struct TOldField {
  uint16_t FieldNum = 0;
  AnsiString Name;
  AnsiString Description;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Length = 0;
  uint8_t Decimals = 0;
  uint8_t RecordDecimals = 0;  // of a BCD value in the old record
  uint16_t Offset = 0;         // of the value in the old record
  uint8_t Required = 0;
  uint8_t CharCase = 0;
  AnsiString Minimum;
  AnsiString Maximum;
  AnsiString Default;
};

// Bytes holds OldFieldDefinitionSize(Version) bytes.
TOldField ReadOldField(const uint8_t* Bytes, uint8_t Version);

// An old index definition of either layout.
struct TOldIndex {
  AnsiString Name;
  uint8_t Descending = 0;
  uint8_t CaseInsensitive = 0;
  uint8_t Unique = 0;
  uint8_t CompressionType = 0;
  std::array<uint16_t, kOldKeyFieldCount> KeyFields{};
};

// Bytes holds OldIndexDefinitionSize(Version) bytes.
TOldIndex ReadOldIndex(const uint8_t* Bytes, uint8_t Version);

// The old header as a current one, for reading the header of a closed old
// table: record length and block size as stored, the last BLOB signature
// from its place whatever the version, no digest, version byte unchanged.
TDataHeader PresentOldDataHeader(const TOldDataHeader& Old);

// "RecordID" and "RecordHash" (case ignored) name the pseudo-fields.
bool IsReservedFieldName(std::string_view Name);
// "_" + Name, cut to the longest field name.
AnsiString ReservedFieldRename(std::string_view Name);

// A field type code the current format knows.
bool IsKnownFieldType(uint8_t DataType);

// The current definition of an old field at Position (its number). Before
// version 5 the limit and default texts go through UpgradeDefaultValue in
// Locale (EConvertError for a number that does not read); BLOB sub-types
// other than memo and graphic become 0; a length is kept only for strings
// and byte fields, decimals only for BCD fields. The name is taken as stored (the
// caller renames reserved ones). DataSize and Offset are left to LayOutFields.
TFieldDefinition UpgradeField(const TOldField& Old, uint8_t Version, uint16_t Position,
                              const TLocaleSettings& Locale);

// Gives each field its DataSize and DataDecimals and lays the values out one
// after the other from the record header on; the new record length, rounded
// up to 8 (it may exceed the format's limit: the caller checks).
int32_t LayOutFields(std::vector<TFieldDefinition>& Fields);

// The current definition of an old index (key size left to the index file's
// header repair, which computes it from the fields).
TIndexDefinition UpgradeIndex(const TOldIndex& Old);

}  // namespace kelvor
