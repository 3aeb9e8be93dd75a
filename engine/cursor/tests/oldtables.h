// Tables of the older versions 0 to 5 for the upgrade's tests, written byte
// by byte from the old layouts (there are no sample files). The writer places
// every value at its documented offset on its own, without the engine's
// structures, so that a wrong offset in the engine's reading shows.
//
// Old data file: a 127-byte header, the field definitions (265 bytes up to
// version 2, 768 from version 3), then the records. The fields are laid out
// in reverse order with a spare byte after each, so the old offsets differ
// from the new ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/tests/testsupport.h"

namespace kelvor::testing {

using TOldBytes = std::vector<uint8_t>;

template <class T>
void PutAt(TOldBytes& Bytes, size_t Offset, T Value) {
  if (Bytes.size() < Offset + sizeof Value) Bytes.resize(Offset + sizeof Value);
  std::memcpy(Bytes.data() + Offset, &Value, sizeof Value);
}
template <class T>
T GetAt(const TOldBytes& Bytes, size_t Offset) {
  T value;
  std::memcpy(&value, Bytes.data() + Offset, sizeof value);
  return value;
}
// A length byte and at most Max characters.
inline void PutShortText(TOldBytes& Bytes, size_t Offset, std::string_view Text, size_t Max) {
  const size_t n = std::min(Text.size(), Max);
  PutAt<uint8_t>(Bytes, Offset, static_cast<uint8_t>(n));
  if (Bytes.size() < Offset + 1 + Max) Bytes.resize(Offset + 1 + Max);
  std::memcpy(Bytes.data() + Offset + 1, Text.data(), n);
}

struct TOldTestField {
  std::string Name;
  uint8_t Type = fldInteger;
  uint8_t Length = 0;
  uint8_t SubType = 0;
  uint8_t Decimals = 0;
  std::string Minimum = {};
  std::string Maximum = {};
  std::string Default = {};
};

struct TOldIndexSpec {
  std::string Name;
  std::vector<uint16_t> Fields;
  bool Unique = true;
  bool Descending = false;
  bool CaseInsensitive = false;
  uint8_t Compression = 0;
};

class TOldTable {
 public:
  TOldTable(uint8_t Version, std::vector<TOldTestField> Fields, int32_t BlockSize = 512)
      : FVersion(Version), FFields(std::move(Fields)), FBlockSize(BlockSize) {
    // Reverse order, a spare byte after each value.
    size_t end = 9;
    FOffsets.resize(FFields.size());
    for (size_t i = FFields.size(); i-- > 0;) {
      FOffsets[i] = end;
      end += OldSize(FFields[i]) + 1;
    }
    FRecordLength = end + 3;
  }

  uint8_t Version() const { return FVersion; }
  size_t RecordLength() const { return FRecordLength; }
  size_t Offset(uint16_t Field) const { return FOffsets[Field - 1u]; }
  int32_t BlockSize() const { return FBlockSize; }

  // The primary index first (no fields: none declared), then the others.
  std::vector<TOldIndexSpec> Indexes;
  bool AutoPrimary = false;
  uint16_t LanguageID = 0;
  uint16_t SortID = 0;
  std::string Description = "Alte Tabelle";
  bool Encrypted = false;
  int32_t LastID = 0;
  // Version 5: the full-text fields and parameter pages (4096 bytes each,
  // placed at the page numbers TextPageNumbers gives, linked in that order).
  std::vector<uint16_t> TextFields;
  std::vector<TOldBytes> TextPages;
  std::vector<int32_t> TextPageNumbers;

  // ---- Records --------------------------------------------------------------------

  TOldBytes& AddRecord(int32_t ID, bool Deleted = false) {
    TOldBytes record(FRecordLength, 0);
    record[0] = Deleted ? 1 : 0;
    PutAt<int32_t>(record, 1, static_cast<int32_t>(FRecords.size() + 1));
    PutAt<int32_t>(record, 5, ID);
    FLastID = std::max(FLastID, ID);
    FRecords.push_back(record);
    return FRecords.back();
  }
  TOldBytes& Record(int32_t Number) { return FRecords[static_cast<size_t>(Number - 1)]; }
  size_t RecordCount() const { return FRecords.size(); }

  void SetString(TOldBytes& Record, uint16_t Field, std::string_view Text) {
    Record[Offset(Field)] = 1;
    std::memcpy(Record.data() + Offset(Field) + 1, Text.data(), Text.size());
  }
  // Integers, and auto-increment values (stored without a not-null byte).
  void SetInteger(TOldBytes& Record, uint16_t Field, int32_t Value) {
    const TOldTestField& old = FFields[Field - 1u];
    if (old.Type == fldInteger && old.SubType == fstAutoInc) {
      PutAt<int32_t>(Record, Offset(Field), Value);
      return;
    }
    Record[Offset(Field)] = 1;
    PutAt<int32_t>(Record, Offset(Field) + 1, Value);
  }
  void SetDouble(TOldBytes& Record, uint16_t Field, double Value) {
    Record[Offset(Field)] = 1;
    PutAt<double>(Record, Offset(Field) + 1, Value);
  }
  // Up to version 4 a BCD field holds a packed decimal: its last digit is
  // the number of decimals of the rest (452 is 0.45).
  void SetPacked(TOldBytes& Record, uint16_t Field, int64_t Packed) {
    Record[Offset(Field)] = 1;
    PutAt<int64_t>(Record, Offset(Field) + 1, Packed);
  }
  // Any value as raw bytes after the not-null byte.
  void SetRaw(TOldBytes& Record, uint16_t Field, const void* Bytes, size_t Size) {
    Record[Offset(Field)] = 1;
    std::memcpy(Record.data() + Offset(Field) + 1, Bytes, Size);
  }
  // A BLOB value: a chain of new blocks, the record naming its first (and,
  // from version 4, its signature).
  void SetBlob(TOldBytes& Record, uint16_t Field, std::string_view Value) {
    const int32_t area = FBlockSize - 18;
    const int32_t signature = ++FLastBlobSignature;
    const int32_t first = static_cast<int32_t>(FBlocks.size()) + 1;
    const auto count = static_cast<int32_t>(std::max<size_t>(1, (Value.size() + area - 1) / area));
    for (int32_t i = 0; i < count; ++i) {
      TOldBytes block(static_cast<size_t>(FBlockSize), 0);
      const int32_t number = first + i;
      PutAt<int32_t>(block, 0, i == 0 ? 0 : Reference(number - 1));
      PutAt<int32_t>(block, 4, i + 1 < count ? Reference(number + 1) : 0);
      const size_t from = static_cast<size_t>(i) * area;
      const size_t length = std::min<size_t>(area, Value.size() - std::min(from, Value.size()));
      PutAt<uint16_t>(block, 8, static_cast<uint16_t>(length));
      PutAt<int32_t>(block, 10, i == 0 ? signature : 0);
      PutAt<int32_t>(block, 14, i == 0 ? static_cast<int32_t>(Value.size()) : 0);
      if (length > 0) std::memcpy(block.data() + 18, Value.data() + from, length);
      FBlocks.push_back(block);
    }
    Record[Offset(Field)] = 1;
    PutAt<int32_t>(Record, Offset(Field) + 1, Reference(first));
    if (FVersion >= 4) PutAt<int32_t>(Record, Offset(Field) + 5, signature);
  }
  // Count blocks on the free chain, first to last.
  void AddFreeBlocks(int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
      TOldBytes block(static_cast<size_t>(FBlockSize), 0);
      const int32_t number = static_cast<int32_t>(FBlocks.size()) + 1;
      PutAt<int32_t>(block, 4, FFreeBlock);
      FFreeBlock = Reference(number);
      FBlocks.push_back(block);
    }
  }
  // A block reference as the version stores it: a byte offset up to 4.
  int32_t Reference(int32_t Block) const { return FVersion <= 4 ? 512 + (Block - 1) * FBlockSize : Block; }
  int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }

  // ---- Files --------------------------------------------------------------------

  TOldBytes DataFile() const {
    TOldBytes bytes(127, 0);
    PutAt<int32_t>(bytes, 0, 7);  // update stamp
    PutAt<int32_t>(bytes, 4, FBlockSize);
    PutAt<uint8_t>(bytes, 8, FVersion);
    int32_t firstDeleted = 0;
    for (size_t i = FRecords.size(); i-- > 0;)
      if (FRecords[i][0] == 1) firstDeleted = static_cast<int32_t>(i + 1);
    PutAt<int32_t>(bytes, 9, firstDeleted);
    PutAt<int32_t>(bytes, 13, static_cast<int32_t>(FRecords.size()) + 1);
    PutAt<int32_t>(bytes, 17, std::max(LastID, FLastID));
    PutAt<uint16_t>(bytes, 21, static_cast<uint16_t>(FRecordLength));
    PutAt<uint16_t>(bytes, 23, static_cast<uint16_t>(FFields.size()));
    PutAt<uint16_t>(bytes, 25, static_cast<uint16_t>(BlobFieldCount()));
    PutAt<double>(bytes, 27, 45000.5);
    PutShortText(bytes, 35, Description, 50);
    PutAt<uint8_t>(bytes, 86, Encrypted ? 1 : 0);
    PutShortText(bytes, 87, Encrypted ? "geheim" : "", 15);
    PutAt<uint16_t>(bytes, 103, LanguageID);
    PutAt<uint16_t>(bytes, 105, SortID);
    PutAt<uint16_t>(bytes, 107, 3);  // user major version
    PutAt<uint16_t>(bytes, 109, 14);  // user minor version
    PutAt<int32_t>(bytes, 112, FVersion >= 4 ? FLastBlobSignature : 0);
    const size_t size = FVersion <= 2 ? 265 : 768;
    for (size_t i = 0; i < FFields.size(); ++i) {
      TOldBytes field(size, 0);
      const TOldTestField& old = FFields[i];
      PutAt<uint16_t>(field, 0, static_cast<uint16_t>(i + 1));
      PutShortText(field, 2, old.Name, 30);
      PutShortText(field, 33, "Feld " + old.Name, 50);
      field[84] = old.Type;
      field[85] = old.SubType;
      field[86] = old.Length;
      field[87] = old.Decimals;
      const size_t texts = FVersion <= 2 ? 92 : 94;
      if (FVersion <= 2) {
        PutAt<uint16_t>(field, 88, static_cast<uint16_t>(FOffsets[i]));
      } else {
        field[89] = old.Decimals;
        PutAt<uint16_t>(field, 90, static_cast<uint16_t>(FOffsets[i]));
        if (FVersion >= 4) field[93] = old.Type == fldString ? 2 : 0;  // upper case
      }
      PutShortText(field, texts, old.Minimum, 50);
      PutShortText(field, texts + 51, old.Maximum, 50);
      PutShortText(field, texts + 102, old.Default, 50);
      field.resize(size);
      bytes.insert(bytes.end(), field.begin(), field.end());
    }
    // The free chain of deleted records, in file order.
    std::vector<TOldBytes> records = FRecords;
    int32_t next = 0;
    for (size_t i = records.size(); i-- > 0;) {
      if (records[i][0] != 1) continue;
      PutAt<int32_t>(records[i], 1, next);
      next = static_cast<int32_t>(i + 1);
    }
    for (const TOldBytes& record : records) bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
  }

  TOldBytes IndexFile() const {
    const bool shortLayout = FVersion <= 2;
    TOldBytes bytes(shortLayout ? 2560 : 4096, 0);
    PutAt<int32_t>(bytes, 0, 11);  // update stamp
    bytes[13] = static_cast<uint8_t>(Indexes.empty() ? 0 : Indexes.size() - 1);
    const size_t size = shortLayout ? 76 : 120;
    for (size_t slot = 0; slot < Indexes.size(); ++slot) {
      const TOldIndexSpec& index = Indexes[slot];
      const size_t at = 14 + slot * size;
      PutShortText(bytes, at, index.Name, 30);
      if (shortLayout) {
        bytes[at + 31] = 99;  // a key size the upgrade must not trust
        bytes[at + 32] = index.Descending;
        bytes[at + 33] = index.CaseInsensitive;
        bytes[at + 34] = index.Unique;
        bytes[at + 35] = static_cast<uint8_t>(index.Fields.size());
        for (size_t i = 0; i < index.Fields.size(); ++i) PutAt<uint16_t>(bytes, at + 36 + 2 * i, index.Fields[i]);
      } else {
        PutAt<uint16_t>(bytes, at + 31, 999);
        bytes[at + 33] = index.Descending;
        bytes[at + 34] = index.CaseInsensitive;
        bytes[at + 35] = index.Unique;
        bytes[at + 36] = index.Compression;
        bytes[at + 37] = static_cast<uint8_t>(index.Fields.size());
        for (size_t i = 0; i < index.Fields.size(); ++i) PutAt<uint16_t>(bytes, at + 54 + 2 * i, index.Fields[i]);
      }
    }
    if (!shortLayout) {
      bytes[3978] = AutoPrimary ? 1 : 0;
      bytes[3891] = static_cast<uint8_t>(TextFields.size());
      for (size_t i = 0; i < TextFields.size(); ++i) PutAt<uint16_t>(bytes, 3908 + 2 * i, TextFields[i]);
      if (!TextPageNumbers.empty()) {
        PutAt<int32_t>(bytes, 3950, TextPageNumbers.front());
        const int32_t last = *std::max_element(TextPageNumbers.begin(), TextPageNumbers.end());
        bytes.resize(static_cast<size_t>(last + 1) * 4096, 0);
        for (size_t i = 0; i < TextPageNumbers.size(); ++i) {
          const size_t at = static_cast<size_t>(TextPageNumbers[i]) * 4096;
          std::memcpy(bytes.data() + at, TextPages[i].data(), 4096);
          PutAt<int32_t>(bytes, at + 7, i + 1 < TextPageNumbers.size() ? TextPageNumbers[i + 1] : 0);
        }
      }
    }
    return bytes;
  }

  TOldBytes BlobFile() const {
    TOldBytes bytes(512, 0);
    PutAt<int32_t>(bytes, 0, 5);
    PutAt<int32_t>(bytes, 9, FFreeBlock);
    PutAt<int32_t>(bytes, 13, Reference(static_cast<int32_t>(FBlocks.size()) + 1));
    for (const TOldBytes& block : FBlocks) bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
  }

  // Writes Folder + Name + ".dat", ".idx" (when there are indexes) and
  // ".blb" (when there are BLOB fields).
  void Write(const std::string& Folder, const std::string& Name) const {
    WriteFileBytes(Folder + Name + ".dat", DataFile());
    if (!Indexes.empty()) WriteFileBytes(Folder + Name + ".idx", IndexFile());
    if (BlobFieldCount() > 0) WriteFileBytes(Folder + Name + ".blb", BlobFile());
  }

 private:
  size_t OldSize(const TOldTestField& Field) const {
    switch (Field.Type) {
      case fldInteger: return Field.SubType == fstAutoInc ? 4 : 5;
      case fldBlob: return FVersion <= 3 ? 5 : 9;
      case fldBcd: return FVersion <= 4 ? 9 : 35;
      case fldString: return Field.Length + 2u;
      case fldDate:
      case fldTime: return 5;
      case fldBoolean:
      case fldSmallInt:
      case fldWord: return 3;
      default: return 9;  // float, timestamp, largeint
    }
  }
  size_t BlobFieldCount() const {
    return static_cast<size_t>(
        std::count_if(FFields.begin(), FFields.end(), [](const TOldTestField& F) { return F.Type == fldBlob; }));
  }

  uint8_t FVersion;
  std::vector<TOldTestField> FFields;
  int32_t FBlockSize;
  std::vector<size_t> FOffsets;
  size_t FRecordLength = 0;
  std::vector<TOldBytes> FRecords;
  std::vector<TOldBytes> FBlocks;
  int32_t FFreeBlock = 0;
  int32_t FLastBlobSignature = 0;
  int32_t FLastID = 0;
};

}  // namespace kelvor::testing
