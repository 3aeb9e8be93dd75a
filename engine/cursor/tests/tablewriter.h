// Records written straight through a cursor's storage, for tests and their
// helper programs while the cursor's own record changes are not in use: a
// record buffer put together field by field, appended through the free chain,
// and entered into every index of the table.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"

namespace kelvor::testing {

// A record buffer of a cursor's table with values put field by field.
class TRecordImage {
 public:
  explicit TRecordImage(const TLocalCursor& Cursor) : FCursor(Cursor), FBytes(Cursor.PhysicalRecordSize(), 0) {}

  TRecordImage& SetID(int32_t ID) {
    std::memcpy(FBytes.data() + 5, &ID, 4);
    return *this;
  }
  TRecordImage& SetInteger(uint16_t Field, int32_t Value) { return Put(Field, &Value, sizeof Value); }
  TRecordImage& SetString(uint16_t Field, const std::string& Value) {
    const TFieldDefinition& field = *FCursor.GetPhysicalFieldDefinition(Field);
    std::vector<uint8_t> data(field.DataSize, 0);
    std::memcpy(data.data(), Value.data(), std::min<size_t>(Value.size(), field.DataSize - 1u));
    return Put(Field, data.data(), data.size());
  }
  TRecordImage& SetNull(uint16_t Field) {
    const TFieldDefinition& field = *FCursor.GetPhysicalFieldDefinition(Field);
    std::memset(FBytes.data() + field.Offset, 0, field.DataSize + 1u);
    return *this;
  }
  template <class T>
  TRecordImage& Set(uint16_t Field, T Value) {
    return Put(Field, &Value, sizeof Value);
  }
  uint8_t* Data() { return FBytes.data(); }
  const uint8_t* Data() const { return FBytes.data(); }

 private:
  TRecordImage& Put(uint16_t Field, const void* Value, size_t Size) {
    const TFieldDefinition& field = *FCursor.GetPhysicalFieldDefinition(Field);
    FBytes[field.Offset] = 1;
    std::memcpy(FBytes.data() + field.Offset + 1, Value, std::min<size_t>(Size, field.DataSize));
    return *this;
  }

  const TLocalCursor& FCursor;
  std::vector<uint8_t> FBytes;
};

// Gives Field of Image the BLOB value Bytes, written into the table's BLOB
// file at once (the caller holds the write lock); nothing stays open.
inline void PutBlobValue(TLocalCursor& Cursor, TRecordImage& Image, uint16_t Field, std::string_view Bytes) {
  int32_t size = 0;
  Cursor.OpenBlob(Field, Image.Data(), bmReadWrite, size, {.UsePhysicalFields = true});
  Cursor.PutBlob(Field, Image.Data(), 0, Bytes.data(), static_cast<int32_t>(Bytes.size()), true);
  Cursor.WriteRecordBlobs(Image.Data(), true);
  Cursor.FreeAllBlobs(true);
}

// Appends Image as a new record (through the free chain) and answers its
// number; a record without an ID gets the table's next one.
inline int32_t AppendRecord(TLocalCursor& Cursor, TRecordImage& Image) {
  if (GetRecordID(Image.Data()) == 0) Image.SetID(Cursor.NextRecordID());
  TPinnedRecord record;
  Cursor.NewRecordSlot(record);
  const int32_t number = record->Number();
  record->CopyBuffer(Image.Data());
  record->SetOriginalNumber(number);
  Cursor.IncTableRecordCount();
  return number;
}

// Appends Image and enters its key into every index slot (0 to IndexCount),
// leaving the active slot as it was. Answers the record's number.
inline int32_t InsertRecord(TLocalCursor& Cursor, TRecordImage& Image) {
  const int32_t number = AppendRecord(Cursor, Image);
  const uint8_t active = Cursor.IndexPos();
  TKeyBuffer key{};
  for (int32_t slot = 0; slot <= Cursor.IndexCount(); ++slot) {
    Cursor.SwitchIndexPos(static_cast<uint8_t>(slot));
    Cursor.GetKeyValues(Image.Data(), key.data());
    Cursor.InsertKey(key.data(), number);
  }
  Cursor.SwitchIndexPos(active);
  return number;
}

// Removes record Number's key from every index slot and gives its slot back
// to the free chain (the caller holds the write lock).
inline void DeleteRecord(TLocalCursor& Cursor, int32_t Number) {
  std::vector<uint8_t> image(Cursor.PhysicalRecordSize());
  {
    TPinnedRecord record;
    if (!Cursor.FetchRecord(Number, false, rdNone, record, false)) throw std::runtime_error("record moved");
    std::memcpy(image.data(), record->Buffer(), image.size());
  }
  const uint8_t active = Cursor.IndexPos();
  TKeyBuffer key{};
  for (int32_t slot = 0; slot <= Cursor.IndexCount(); ++slot) {
    Cursor.SwitchIndexPos(static_cast<uint8_t>(slot));
    Cursor.GetKeyValues(image.data(), key.data());
    Cursor.RemoveIndexKey(key.data());
  }
  Cursor.SwitchIndexPos(active);
  TPinnedRecord record;
  if (!Cursor.FetchRecord(Number, false, rdNone, record, false)) throw std::runtime_error("record moved");
  Cursor.FreeRecordSlot(*record);
  Cursor.DecTableRecordCount();
}

// A helper program's cursor on table Table of its database, opened shared.
inline std::unique_ptr<TLocalCursor> OpenSharedCursor(TDataDirectory& Database, const AnsiString& Table) {
  auto cursor = std::make_unique<TLocalCursor>(Database);
  cursor->SetTableName(Table);
  cursor->OpenCursor();
  return cursor;
}

}  // namespace kelvor::testing
