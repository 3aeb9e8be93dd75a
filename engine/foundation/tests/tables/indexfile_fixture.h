// A stand-in for the table that owns an index file, and small helpers shared
// by the index file and index page tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/tables/indexfile.h"
#include "fakecachetable.h"
#include "testsupport.h"

namespace kelvor::testing {

using kelvor::TCollectingLog;

class TFakeIndexTable : public TFakeCacheTable<TIndexFileTable> {
 public:
  int32_t IndexPageSize() const override { return PageSize; }
  const TFieldDefinition* FieldByNumber(uint16_t FieldNum) const override {
    if (FieldNum < 1 || FieldNum > Fields.size()) return nullptr;
    return &Fields[FieldNum - 1];
  }
  bool Encrypted() const override { return Cipher; }
  // A stand-in cipher: position-dependent, so a missed or doubled pass shows.
  void EncryptBuffer(void* Buffer, size_t Size) override {
    auto* bytes = static_cast<uint8_t*>(Buffer);
    for (size_t i = 0; i < Size; ++i) bytes[i] ^= static_cast<uint8_t>(0xA5 + i * 7);
  }
  void DecryptBuffer(void* Buffer, size_t Size) override { EncryptBuffer(Buffer, Size); }
  TIndexRepairLog* RepairLog(TDataCursor*) override { return &Log; }

  // Appends a field; its number is its position.
  void AddField(const char* Name, uint8_t DataType, uint16_t Length = 0, uint8_t SubType = 0) {
    TFieldDefinition field = MakeField(Name, DataType, Length, SubType);
    field.FieldNum = static_cast<uint16_t>(Fields.size() + 1);
    CalcFieldDataSize(field);
    Fields.push_back(field);
  }

  int32_t PageSize = 1024;
  bool Cipher = false;
  std::vector<TFieldDefinition> Fields;
  TCollectingLog Log;
};

// A definition over the given field numbers; KeySize is left to the caller.
inline TIndexDefinition MakeDefinition(const char* Name, std::initializer_list<uint16_t> Fields,
                                       bool Unique = false, uint16_t KeySize = 0) {
  TIndexDefinition definition{};
  definition.IndexName.Set(Name);
  uint8_t count = 0;
  for (uint16_t field : Fields) definition.KeyFields[count++] = field;
  definition.KeyFieldCount = count;
  definition.KeyUnique = Unique ? 1 : 0;
  definition.KeySize = KeySize;
  return definition;
}

inline std::string Hex(const void* Data, size_t Size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  const auto* bytes = static_cast<const uint8_t*>(Data);
  for (size_t i = 0; i < Size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// An image of Size zero bytes with hex patches at the given offsets.
inline std::vector<uint8_t> Image(size_t Size,
                                  std::initializer_list<std::pair<size_t, const char*>> Patches) {
  std::vector<uint8_t> image(Size, 0);
  for (const auto& [offset, hex] : Patches) {
    const std::string text = hex;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
      image.at(offset + i / 2) = static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
  }
  return image;
}

// Holds the engine, initialised (the file size limit comes from there).
class TInitializedEngine {
 public:
  TInitializedEngine() {
    if (!GetDataEngine().Initialized()) GetDataEngine().Initialize("kelvor.lck");
  }

 private:
  TEngineInstanceUser FUser;
};

}  // namespace kelvor::testing
