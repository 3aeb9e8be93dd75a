// For the restructure tests and their helper program: an alteration request
// that describes a table exactly as it is (its header values, its fields and
// its indexes), for a test to change what it alters.
#pragma once

#include "cursor/facade/localcursor.h"

namespace kelvor::testing {

inline TAlterTableRequest RequestAsTableIs(TDataDirectory& Database, const std::string& Name) {
  TLocalCursor cursor(Database);
  cursor.SetTableName(Name);
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  TAlterTableRequest request;
  TTableCreateParams& table = request.Table;
  table.LocaleID = cursor.LocaleID();
  table.UserMajorVersion = cursor.UserMajorVersion();
  table.UserMinorVersion = cursor.UserMinorVersion();
  table.Encrypted = cursor.Encrypted();
  table.Password = cursor.Encrypted() ? cursor.DataTable()->Password().Password() : AnsiString();
  table.Description = cursor.Description();
  table.IndexPageSize = cursor.IndexPageSize();
  table.BlobBlockSize = cursor.BlobBlockSize();
  for (uint16_t position = 1; position <= cursor.PhysicalFieldCount(); ++position)
    table.FieldDefinitions.push_back(cursor.GetPhysicalFieldDefinitionByPos(position));
  table.IndexCount = cursor.IndexCount();
  table.IndexDefinitions.resize(kIndexSlotCount);
  for (int32_t slot = 0; slot < kIndexSlotCount; ++slot)
    table.IndexDefinitions[static_cast<size_t>(slot)] = cursor.GetIndexDefinition(static_cast<uint8_t>(slot));
  cursor.CloseCursor();
  return request;
}

}  // namespace kelvor::testing
