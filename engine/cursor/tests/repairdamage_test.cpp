// Random damage and the repair: a table with a field of every type, four
// keyed indexes, a full-text index, memo and binary BLOB values (some of
// them spanning several blocks) and deleted records is damaged at random
// (bit flips, zeroed and 0xFF ranges, files cut short or extended, absurd
// header fields, a full-text stop word's stored length, a full-text leaf's
// right neighbour), then repaired. A repair either mends the table or, where
// the damage left the definitions or a file header past understanding,
// fails and leaves the three files as they were. After a mend verify finds
// nothing, every row reads in every index in both directions with all its
// values, text searches walk every leaf of the full-text index, a row can
// be added, and every row whose bytes (record and BLOB
// blocks) the damage did not touch reads as before: its values, or its
// stored bytes where the field definitions took the damage.
//
// A second run damages the BLOB blocks' headers and the records more often
// and reads the table through a cursor before each repair: after the repair
// verify finds nothing, every row that read before reads the same values,
// and every BLOB value that read whole before reads the same bytes.
//
// KELVOR_REPAIR_DAMAGE_SEED and KELVOR_REPAIR_DAMAGE_ROUNDS choose the runs;
// by default short ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/fulltext/textkey.h"
#include "cursortables.h"
#include "foundation/engine/textwords.h"
#include "foundation/text/bcd.h"

namespace kelvor {
namespace repairdamage_test {
namespace {

using namespace testing;
using TBytes = std::vector<uint8_t>;

enum : uint16_t {
  fNr = 1,
  fName,
  fTag,
  fNotiz,
  fAktiv,
  fKlein,
  fBetrag,
  fPreis,
  fRoh,
  fZeit,
  fStempel,
  fWort,
  fBild,
  fVar,
  fGross,
  fLfd,
  kFieldCount = fLfd
};
constexpr int32_t kRows = 48;
constexpr int32_t kDeleted[] = {7, 19, 33};
constexpr int32_t kShrunk[] = {21, 39};
constexpr int32_t kEmptied[] = {9, 27};
constexpr size_t kBlockSize = 512;

int64_t EnvNumber(const char* Name, int64_t Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && std::atoll(value) > 0 ? std::atoll(value) : Default;
}

// One row as text per field: "NULL", or the value's bytes.
using TRow = std::vector<std::string>;

// A half-open byte range of one of the table's files.
struct TRange {
  std::string Extension;
  size_t From = 0;
  size_t To = 0;
  bool Overlaps(const std::string& OtherExtension, size_t OtherFrom, size_t OtherTo) const {
    return Extension == OtherExtension && From < OtherTo && OtherFrom < To;
  }
};

struct TPristineRecord {
  bool Live = false;
  TRow Values;
  TBytes Stored;  // the record's bytes after its 25-byte header
  std::vector<int32_t> Blocks;
};

std::string Hex(const TBytes& Bytes) {
  std::ostringstream out;
  for (uint8_t b : Bytes) out << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
  return out.str();
}

class RepairDamageTest : public TCursorTest {
 protected:
  static constexpr const char* kName = "Schaden";

  void SetUp() override {
    TCursorTest::SetUp();
    TTableCreateParams params = TableParams({{"Nr", fldInteger},
                                             {"Name", fldString, 30},
                                             {"Tag", fldDate},
                                             {"Notiz", fldBlob, 0, fstMemo},
                                             {"Aktiv", fldBoolean},
                                             {"Klein", fldSmallInt},
                                             {"Betrag", fldFloat},
                                             {"Preis", fldBcd},
                                             {"Roh", fldBytes, 6},
                                             {"Zeit", fldTime},
                                             {"Stempel", fldTimestamp},
                                             {"Wort", fldWord},
                                             {"Bild", fldBlob, 0, fstGraphic},
                                             {"Var", fldVarBytes, 10},
                                             {"Gross", fldLargeInt},
                                             {"Lfd", fldInteger, 0, fstAutoInc}},
                                            {{"", {fNr}},
                                             {"ByName", {fName}, {}, false, true},
                                             {"ByDay", {fTag, fKlein}, {false, true}, false},
                                             {"ByGross", {fGross}},
                                             {"ByBetrag", {fBetrag}, {}, false},
                                             {"ByZeit", {fZeit, fWort}, {true, false}, false}});
    params.IndexDefinitions.resize(kIndexSlotCount);
    TIndexDefinition& text = params.IndexDefinitions[kTextIndexSlot];
    MakeEmptyTextIndex(text);
    text.KeyFieldCount = 2;
    text.KeyFields[0] = fName;
    text.KeyFields[1] = fNotiz;
    CreateTable(kName, params);
    {
      auto cursor = Open(kName, true);
      for (int32_t i = 1; i <= kRows; ++i) AddRow(*cursor, i);
      for (int32_t nr : kDeleted) DeleteRow(*cursor, nr);
      // Values that shrank keep their blocks behind the last one written;
      // emptied ones keep their chain.
      for (int32_t nr : kShrunk) SetMemo(*cursor, nr, MemoOf(nr).substr(0, 600));
      for (int32_t nr : kEmptied) SetMemo(*cursor, nr, "");
      // The default parameters stored in their chain of pages.
      TLocaleStringList words;
      TCharSet space{};
      TCharSet include{};
      GetDefaultTextIndexParams(words, space, include);
      cursor->SetTextIndexParams(&words, space, include);
    }
    for (const char* extension : {".dat", ".idx", ".blb"})
      FPristine[extension] = ReadFileBytes(File(extension));
    CapturePristine();
  }

  std::string File(const std::string& Extension) const { return Path(std::string(kName) + Extension); }

  static void AddRow(TLocalCursor& Cursor, int32_t I) {
    TRecordImage image(Cursor);
    image.SetInteger(fNr, I).SetString(fName,
                                       "Gast" + std::to_string(I % 11) + " Zimmer " + std::to_string(I));
    image.Set<int32_t>(fTag, 738000 + I % 9);
    image.Set<uint16_t>(fAktiv, I % 2);
    image.Set<int16_t>(fKlein, static_cast<int16_t>(I * 13 - 300));
    image.Set<double>(fBetrag, I * 1.25);
    image.Set(fPreis, CurrencyToBcdValue(2, int64_t{I} * 12345));
    image.Set<uint64_t>(fRoh, 0x010203040506ULL * static_cast<uint64_t>(I));
    image.Set<int32_t>(fZeit, I * 60000);
    image.Set<double>(fStempel, 738000.0 * 86400000.0 + I);
    image.Set<uint16_t>(fWort, static_cast<uint16_t>(I * 1000));
    if (I % 5 != 0) image.Set<uint64_t>(fVar, 0x0A0B0C0D0E0F1011ULL + static_cast<uint64_t>(I));
    image.Set<int64_t>(fGross, int64_t{I} * 1000000007);
    const std::string memo = MemoOf(I);
    const std::string picture = PictureOf(I);
    for (const auto& [field, value] : {std::pair{fNotiz, &memo}, std::pair{fBild, &picture}}) {
      if (value->empty()) continue;
      int32_t size = 0;
      Cursor.OpenBlob(field, image.Data(), bmReadWrite, size, {.UsePhysicalFields = true});
      Cursor.PutBlob(field, image.Data(), 0, value->data(), static_cast<int32_t>(value->size()), true);
    }
    Cursor.AppendRecord(image.Data());
    Cursor.FreeAllBlobs(true);
  }
  // Every block of every value holds bytes of its own: a chain running into
  // another value's block never reads whole by chance.
  static std::string MemoOf(int32_t I) {
    if (I % 4 == 0) return {};
    std::string text = "Notiz " + std::to_string(I);
    while (text.size() < static_cast<size_t>(I % 3 == 0 ? 40 * I : 10))
      text += " wort" + std::to_string(I) + "." + std::to_string(text.size());
    return text;
  }
  static std::string PictureOf(int32_t I) {
    std::string bytes(static_cast<size_t>(I * 37 % 1300), '\0');
    std::minstd_rand random(static_cast<uint32_t>(I));
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
  }
  // Row Nr, made the cursor's current record (locked with Lock).
  static TBytes FindRow(TLocalCursor& Cursor, int32_t Nr, bool Lock) {
    Cursor.SetIndexPos(kPrimaryIndexSlot);
    TRecordImage key(Cursor);
    key.SetInteger(fNr, Nr);
    EXPECT_TRUE(Cursor.Find(false, key.Data(), 1, false, 0, nullptr));
    TBytes record(Cursor.RecordSize());
    EXPECT_EQ(Cursor.GetCurrentRecord(record.data(), Lock), 0);
    return record;
  }
  // Row Nr's memo set to Text (emptied for "").
  static void SetMemo(TLocalCursor& Cursor, int32_t Nr, const std::string& Text) {
    TBytes record = FindRow(Cursor, Nr, true);
    int32_t size = 0;
    Cursor.OpenBlob(fNotiz, record.data(), bmReadWrite, size);
    Cursor.TruncateBlob(fNotiz, record.data(), 0, false);
    if (!Text.empty())
      Cursor.PutBlob(fNotiz, record.data(), 0, Text.data(), static_cast<int32_t>(Text.size()), false);
    Cursor.ModifyRecord(record.data());
    Cursor.FreeAllBlobs(true);
  }
  static void DeleteRow(TLocalCursor& Cursor, int32_t Nr) {
    TBytes record = FindRow(Cursor, Nr, false);
    Cursor.DeleteRecord(record.data(), true);
  }

  // Every field of a record buffer as text; BLOB values read whole.
  static TRow ValuesOf(TLocalCursor& Cursor, uint8_t* Record) {
    TRow row;
    for (uint16_t field = 1; field <= kFieldCount; ++field) {
      const TFieldDefinition& definition = *Cursor.GetPhysicalFieldDefinition(field);
      if (definition.DataType == fldBlob) {
        int32_t size = 0;
        Cursor.OpenBlob(field, Record, bmRead, size);
        std::string value(static_cast<size_t>(size), '\0');
        int32_t read = 0;
        if (size > 0) Cursor.GetBlob(field, Record, 0, value.data(), size, read, false);
        Cursor.FreeBlob(field, Record);
        row.push_back(value);
        continue;
      }
      std::string value(definition.DataSize + 64u, '\0');
      bool blank = false;
      Cursor.GetField(field, Record, value.data(), blank);
      row.push_back(blank ? std::string("NULL") : value.substr(0, definition.DataSize));
    }
    return row;
  }

  static TBytes StoredRecord(TLocalCursor& Cursor, int32_t Number) {
    TPinnedRecord record;
    if (!Cursor.FetchRecord(Number, false, rdNone, record, false)) return {};
    return TBytes(record->Buffer(), record->Buffer() + Cursor.PhysicalRecordSize());
  }

  void CapturePristine() {
    auto cursor = Open(kName, true);
    FHeaderSize = 512 + 768 * static_cast<size_t>(cursor->PhysicalFieldCount());
    FRecordLength = cursor->PhysicalRecordSize();
    FPageSize = static_cast<size_t>(cursor->DataTable()->IndexFile().IOBlockSize());
    FTextParamPage = cursor->Access().TextParamRootPage();
    ASSERT_GT(FTextParamPage, 0);
    CaptureTextLeaves(*cursor);
    for (int32_t number = 1; number <= cursor->Access().PhysicalRecordsUsed(); ++number) {
      TBytes stored = StoredRecord(*cursor, number);
      TPristineRecord record;
      record.Live = IsLiveRecordStatus(GetRecordStatus(stored.data()));
      record.Stored.assign(stored.begin() + KELVOR_RECORD_HEADER_SIZE, stored.end());
      if (record.Live) record.Values = ValuesOf(*cursor, stored.data());
      for (uint16_t field : {fNotiz, fBild}) {
        int32_t block =
            recordbytes::LoadInt32(stored.data() + cursor->GetPhysicalFieldDefinition(field)->Offset + 1);
        while (block != 0 && record.Blocks.size() < 1000) {
          record.Blocks.push_back(block);
          TPinnedBlock pinned;
          ASSERT_TRUE(cursor->FetchBlock(block, false, 1, pinned));
          block = pinned->NextNumber();
        }
      }
      FRecords.push_back(std::move(record));
    }
  }

  // The full-text index's leaves left to right, and the last word of each.
  void CaptureTextLeaves(TLocalCursor& Cursor) {
    TTableAccess& access = Cursor.Access();
    TPinnedPage page;
    ASSERT_TRUE(access.FetchPage(kTextIndexSlot, access.RootPage(kTextIndexSlot), page, false));
    while (!page->IsLeaf()) {
      const int32_t child = page->GetRecordNumber(1);
      page.Release();
      ASSERT_TRUE(access.FetchPage(kTextIndexSlot, child, page, false));
    }
    while (FTextLeaves.size() < 10000) {
      FTextLeaves.push_back(page->Number());
      const uint8_t* key = page->GetKey(page->NumberOfKeys());
      const auto field = static_cast<uint16_t>(key[1] << 8 | key[2]);
      const char* word = reinterpret_cast<const char*>(key + kTextKeyWordOffset);
      FLeafWords.emplace_back(field, std::string(word, strnlen(word, kTextKeyWordBytes)));
      const int32_t right = page->RightNumber();
      if (right == 0) break;
      page.Release();
      ASSERT_TRUE(access.FetchPage(kTextIndexSlot, right, page, false));
    }
    // A leaf to skip lies between two others.
    ASSERT_GE(FTextLeaves.size(), 3u);
  }
  size_t PageAt(int32_t Number) const {
    return static_cast<size_t>(kIndexFileHeaderSize) + static_cast<size_t>(Number - 1) * FPageSize;
  }

  // ---- Damage ------------------------------------------------------------------------------------

  struct TDamage {
    std::string Text;
    std::vector<TRange> Touched;
  };

  // Where a damage may leave a table past understanding: a file's header, the
  // field definitions, the index definitions.
  bool Structural(const TRange& Range) const {
    const size_t limit = Range.Extension == ".dat"   ? FHeaderSize
                         : Range.Extension == ".idx" ? static_cast<size_t>(kIndexFileHeaderSize)
                                                     : kBlockSize;
    return Range.From < limit;
  }

  TDamage Damage(std::mt19937_64& Random, std::map<std::string, TBytes>& Files) {
    static const char* const kExtensions[] = {".dat", ".idx", ".blb"};
    const std::string extension = kExtensions[Random() % 3];
    TBytes& file = Files[extension];
    // Headers and definitions are hit more often than their share of the bytes.
    const size_t span = Random() % 3 == 0 ? std::min<size_t>(file.size(), FHeaderSize + 1024) : file.size();
    const size_t at = Random() % span;
    TDamage damage;
    std::ostringstream text;
    switch (Random() % 8) {
      case 0: {  // bits flipped
        const int flips = 1 + static_cast<int>(Random() % 8);
        text << flips << " bits flipped near " << at;
        for (int i = 0; i < flips; ++i) {
          const size_t byte = std::min(file.size() - 1, at + Random() % 64);
          file[byte] ^= static_cast<uint8_t>(1u << (Random() % 8));
          damage.Touched.push_back({extension, byte, byte + 1});
        }
        break;
      }
      case 1:
      case 2: {  // a zeroed or 0xFF range
        const uint8_t fill = Random() % 2 == 0 ? 0x00 : 0xFF;
        const size_t to = std::min(file.size(), at + 1 + Random() % 300);
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(at),
                  file.begin() + static_cast<std::ptrdiff_t>(to), fill);
        text << "bytes " << at << " to " << to << " set to " << int(fill);
        damage.Touched.push_back({extension, at, to});
        break;
      }
      case 3: {  // cut short
        const size_t size = file.size() - 1 - Random() % std::min<size_t>(file.size() - 1, 3000);
        text << "cut to " << size << " of " << file.size();
        damage.Touched.push_back({extension, size, file.size()});
        file.resize(size);
        break;
      }
      case 4: {  // extended
        const size_t extra = 1 + Random() % 2000;
        const bool zeros = Random() % 2 == 0;
        text << "extended by " << extra << (zeros ? " zeros" : " random bytes");
        for (size_t i = 0; i < extra; ++i) file.push_back(zeros ? 0 : static_cast<uint8_t>(Random()));
        break;
      }
      case 6: {  // the full-text parameters' first stop word longer than a page, or negative
        const int64_t lengths[] = {INT32_MAX, INT32_MIN, -1,
                                   static_cast<int64_t>(FPageSize) - kPageHeaderSize + 1, 0x10000};
        const int64_t length = lengths[Random() % std::size(lengths)];
        const size_t offset = PageAt(FTextParamPage) + kPageHeaderSize + 4;
        TBytes& index = Files[".idx"];
        if (offset + 4 > index.size()) return Damage(Random, Files);
        for (size_t i = 0; i < 4; ++i) index[offset + i] = static_cast<uint8_t>(length >> (8 * i));
        damage.Touched.push_back({".idx", offset, offset + 4});
        damage.Text = ".idx: first stop word's length set to " + std::to_string(length);
        return damage;
      }
      case 7: {  // a full-text leaf's right neighbour past the next leaf, none, or itself
        const size_t leaf = Random() % (FTextLeaves.size() - 2);
        const int32_t choices[] = {FTextLeaves[leaf + 2 + Random() % (FTextLeaves.size() - leaf - 2)], 0,
                                   FTextLeaves[leaf]};
        const int32_t right = choices[Random() % std::size(choices)];
        const size_t offset = PageAt(FTextLeaves[leaf]) + offsetof(TPageHeader, RightNumber);
        TBytes& index = Files[".idx"];
        if (offset + 4 > index.size()) return Damage(Random, Files);
        for (size_t i = 0; i < 4; ++i) index[offset + i] = static_cast<uint8_t>(right >> (8 * i));
        damage.Touched.push_back({".idx", offset, offset + 4});
        damage.Text = ".idx: right neighbour of full-text leaf " + std::to_string(FTextLeaves[leaf]) +
                      " set to " + std::to_string(right);
        return damage;
      }
      default: {  // an absurd header field
        struct TField {
          size_t Offset;
          size_t Size;
        };
        static const TField kData[] = {{25, 4}, {29, 4}, {33, 4}, {37, 4}, {41, 4},
                                       {45, 2}, {47, 2}, {49, 2}, {55, 4}};
        static const TField kBlob[] = {{25, 4}, {29, 4}};
        static const TField kIndex[] = {{25, 4}, {29, 4}, {33, 1}, {34, 4}, {38, 4}, {158, 4}};
        const TField field = extension == ".dat"   ? kData[Random() % std::size(kData)]
                             : extension == ".blb" ? kBlob[Random() % std::size(kBlob)]
                                                   : kIndex[Random() % std::size(kIndex)];
        static const int64_t kAbsurd[] = {0, -1, 1, 2, INT32_MAX, INT32_MIN, 0x7FFF, 0xFFFF, 65535 * 3};
        const int64_t value = Random() % 2 == 0 ? kAbsurd[Random() % std::size(kAbsurd)]
                                                : static_cast<int64_t>(static_cast<int32_t>(Random()));
        text << "header field at " << field.Offset << " set to " << value;
        for (size_t i = 0; i < field.Size; ++i)
          file[field.Offset + i] = static_cast<uint8_t>(value >> (8 * i));
        damage.Touched.push_back({extension, field.Offset, field.Offset + field.Size});
        break;
      }
    }
    damage.Text = extension + ": " + text.str();
    return damage;
  }

  void WriteFiles(const std::map<std::string, TBytes>& Files) {
    for (const auto& [extension, bytes] : Files) WriteFileBytes(File(extension), bytes);
  }

  // A repair (VerifyOnly false) or a verify: its code, 0 when it ran
  // through, and its log lines.
  uint16_t Repair(bool VerifyOnly, bool& Sound, std::vector<std::string>& Lines) {
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName(kName);
    cursor.SetExclusive(true);
    cursor.SetLogCallback(&Lines, [](void* Client, const AnsiString& Line) {
      static_cast<std::vector<std::string>*>(Client)->push_back(Line);
    });
    return ErrorOf([&] { Sound = cursor.RepairTable({.VerifyOnly = VerifyOnly}); });
  }

  // A refused repair wrote nothing: the files hold Files.
  void ExpectFiles(const std::map<std::string, TBytes>& Files) {
    for (const auto& [extension, bytes] : Files)
      EXPECT_TRUE(ReadFileBytes(File(extension)) == bytes) << extension << " was written";
  }

  // ---- After a mend ----------------------------------------------------------------------------------

  // Verify finds nothing.
  void ExpectSound() {
    bool sound = false;
    std::vector<std::string> lines;
    EXPECT_EQ(Repair(true, sound, lines), 0);
    EXPECT_TRUE(sound) << ::testing::PrintToString(lines);
  }

  // Every row in every index, both ways, with all its values.
  void ExpectEveryRowReads() {
    auto cursor = Open(kName);
    const int32_t count = cursor->TotalRecordCount();
    TBytes record(cursor->RecordSize());
    for (int32_t slot = 0; slot <= cursor->IndexCount(); ++slot) {
      SCOPED_TRACE("index " + std::to_string(slot));
      cursor->SetIndexPos(static_cast<uint8_t>(slot));
      int32_t forward = 0;
      int32_t backward = 0;
      EXPECT_EQ(ErrorOf([&] {
                  cursor->SetToBegin();
                  while (cursor->GetNextRecord(record.data()) == 0) {
                    ValuesOf(*cursor, record.data());
                    ++forward;
                  }
                  cursor->SetToEnd();
                  while (cursor->GetPriorRecord(record.data()) == 0) ++backward;
                }),
                0);
      EXPECT_EQ(forward, count);
      EXPECT_EQ(backward, count);
    }
  }

  // A text search for the last word of each leaf of the full-text index
  // walks on into the next leaf: every search runs through.
  void ExpectTextSearchesRun() {
    auto cursor = Open(kName);
    TBytes record(cursor->RecordSize());
    for (const auto& [field, word] : FLeafWords) {
      const std::string name = field == fName ? "Name" : "Notiz";
      // A damaged definition may have left the field another name.
      const TFieldDefinition* definition = cursor->GetPhysicalFieldDefinition(field);
      if (definition == nullptr || definition->FieldName.Get() != name) continue;
      const std::string text = "TEXTSEARCH('" + word + "' IN " + name + ") = TRUE";
      EXPECT_EQ(ErrorOf([&] {
                  const TFilterHandle filter = cursor->AddFilter(nullptr, text, nullptr, nullptr);
                  cursor->ActivateFilter(filter);
                  cursor->SetToBegin();
                  while (cursor->GetNextRecord(record.data()) == 0) {
                  }
                  cursor->DropFilter(filter);
                }),
                0)
          << text;
    }
  }

  // Every live row the damage did not touch holds what it held.
  void ExpectUntouchedRows(const TDamage& Damage) {
    const bool definitions =
        std::any_of(Damage.Touched.begin(), Damage.Touched.end(),
                    [&](const TRange& Range) { return Range.Overlaps(".dat", 512, FHeaderSize); });
    auto cursor = Open(kName, true);
    for (size_t i = 0; i < FRecords.size(); ++i) {
      const TPristineRecord& pristine = FRecords[i];
      if (!pristine.Live) continue;
      const size_t from = FHeaderSize + i * FRecordLength;
      bool touched = false;
      for (const TRange& range : Damage.Touched) {
        touched = touched || range.Overlaps(".dat", from, from + FRecordLength);
        for (int32_t block : pristine.Blocks) {
          const size_t at = kBlockSize * static_cast<size_t>(block);
          touched = touched || range.Overlaps(".blb", at, at + kBlockSize);
        }
      }
      if (touched) continue;
      SCOPED_TRACE("physical record " + std::to_string(i + 1));
      TBytes stored = StoredRecord(*cursor, static_cast<int32_t>(i + 1));
      ASSERT_EQ(stored.size(), FRecordLength);
      EXPECT_TRUE(IsLiveRecordStatus(GetRecordStatus(stored.data())));
      if (definitions) {
        EXPECT_EQ(Hex(TBytes(stored.begin() + KELVOR_RECORD_HEADER_SIZE, stored.end())),
                  Hex(pristine.Stored));
      } else {
        EXPECT_TRUE(ValuesOf(*cursor, stored.data()) == pristine.Values);
      }
    }
  }

  // Damage where the values live: a field of a BLOB block's header (a link,
  // a length, a signature, a total) or bits of a record, more often than
  // the bytes' share; else any damage.
  TDamage ValueDamage(std::mt19937_64& Random, std::map<std::string, TBytes>& Files) {
    std::vector<int32_t> blocks;
    for (const TPristineRecord& record : FRecords) blocks.insert(blocks.end(), record.Blocks.begin(), record.Blocks.end());
    TDamage damage;
    std::ostringstream text;
    switch (Random() % 4) {
      case 0:
      case 1: {
        if (blocks.empty()) return Damage(Random, Files);
        struct THeaderField {
          const char* Name;
          size_t Offset;
          size_t Size;
        };
        static const THeaderField kFields[] = {{"previous block", offsetof(TBlockHeader, PrevNumber), 4},
                                               {"next block", offsetof(TBlockHeader, NextNumber), 4},
                                               {"length", offsetof(TBlockHeader, Length), 2},
                                               {"signature", offsetof(TBlockHeader, Signature), 4},
                                               {"total length", offsetof(TBlockHeader, TotalLength), 4}};
        const int32_t block = blocks[Random() % blocks.size()];
        const THeaderField& field = kFields[Random() % std::size(kFields)];
        const int64_t values[] = {0,
                                  1,
                                  2,
                                  -1,
                                  blocks[Random() % blocks.size()],
                                  static_cast<int64_t>(Random() % 600),
                                  static_cast<int64_t>(static_cast<int32_t>(Random()))};
        const int64_t value = values[Random() % std::size(values)];
        const size_t at = kBlockSize * static_cast<size_t>(block) + field.Offset;
        TBytes& file = Files[".blb"];
        if (at + field.Size > file.size()) return Damage(Random, Files);
        for (size_t i = 0; i < field.Size; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
        text << ".blb: " << field.Name << " of block " << block << " set to " << value;
        damage.Touched.push_back({".blb", at, at + field.Size});
        break;
      }
      case 2: {
        TBytes& file = Files[".dat"];
        const size_t record = Random() % FRecords.size();
        const int flips = 1 + static_cast<int>(Random() % 4);
        text << ".dat: " << flips << " bits flipped in physical record " << record + 1;
        for (int i = 0; i < flips; ++i) {
          const size_t byte = FHeaderSize + record * FRecordLength + Random() % FRecordLength;
          file[byte] ^= static_cast<uint8_t>(1u << (Random() % 8));
          damage.Touched.push_back({".dat", byte, byte + 1});
        }
        break;
      }
      default:
        return Damage(Random, Files);
    }
    damage.Text = text.str();
    return damage;
  }

  // What a reader gets of each live record of the table, by physical record
  // number: the values of its other fields when they all read, and each BLOB
  // value that reads whole (as it was written).
  struct TReadRow {
    std::optional<TRow> Values;
    std::map<uint16_t, std::string> WholeValues;
  };
  std::map<int32_t, TReadRow> ReadRows() {
    std::map<int32_t, TReadRow> rows;
    std::unique_ptr<TLocalCursor> cursor;
    if (ErrorOf([&] { cursor = Open(kName); }) != 0 || cursor->PhysicalFieldCount() != kFieldCount) return rows;
    for (int32_t number = 1; number <= cursor->Access().PhysicalRecordsUsed() && number <= 4 * kRows; ++number) {
      TBytes stored;
      if (ErrorOf([&] { stored = StoredRecord(*cursor, number); }) != 0 || stored.empty() ||
          !IsLiveRecordStatus(GetRecordStatus(stored.data())))
        continue;
      TReadRow row;
      TRow values;
      bool read = true;
      for (uint16_t field = 1; field <= kFieldCount; ++field) {
        const TFieldDefinition& definition = *cursor->GetPhysicalFieldDefinition(field);
        if (definition.DataType != fldBlob) {
          std::string value(definition.DataSize + 64u, '\0');
          bool blank = false;
          read = read && ErrorOf([&] { cursor->GetField(field, stored.data(), value.data(), blank); }) == 0;
          values.push_back(blank ? std::string("NULL") : value.substr(0, definition.DataSize));
          continue;
        }
        std::string value;
        const uint16_t code = ErrorOf([&] {
          int32_t size = 0;
          cursor->OpenBlob(field, stored.data(), bmRead, size);
          value.resize(static_cast<size_t>(size));
          int32_t got = 0;
          if (size > 0) cursor->GetBlob(field, stored.data(), 0, value.data(), size, got, false);
          cursor->FreeBlob(field, stored.data());
        });
        const size_t index = static_cast<size_t>(number - 1);
        if (code == 0 && index < FRecords.size() && FRecords[index].Live &&
            FRecords[index].Values[field - 1u] == value)
          row.WholeValues[field] = value;
      }
      if (read) row.Values = values;
      rows[number] = std::move(row);
    }
    return rows;
  }

  std::map<std::string, TBytes> FPristine;
  std::vector<TPristineRecord> FRecords;
  size_t FHeaderSize = 0;
  size_t FRecordLength = 0;
  size_t FPageSize = 0;
  int32_t FTextParamPage = 0;
  std::vector<int32_t> FTextLeaves;
  // The field and word of each leaf's last key, leaf by leaf.
  std::vector<std::pair<uint16_t, std::string>> FLeafWords;
};

TEST_F(RepairDamageTest, RandomDamageIsMendedOrRefusedWithoutLoss) {
  const uint64_t seed = static_cast<uint64_t>(EnvNumber("KELVOR_REPAIR_DAMAGE_SEED", 20260601));
  const int64_t rounds = EnvNumber("KELVOR_REPAIR_DAMAGE_ROUNDS", 24);
  std::mt19937_64 random(seed);
  int32_t mended = 0;
  for (int64_t round = 0; round < rounds && !HasFailure(); ++round) {
    std::map<std::string, TBytes> files = FPristine;
    const TDamage damage = Damage(random, files);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ": " + damage.Text);
    WriteFiles(files);

    bool sound = false;
    std::vector<std::string> lines;
    const uint16_t code = Repair(false, sound, lines);
    if (code != 0) {
      // Refused: only damage where the table's structure lives may be past
      // a repair, and a refused repair writes nothing.
      EXPECT_TRUE(std::any_of(damage.Touched.begin(), damage.Touched.end(), [&](const TRange& Range) {
        return Structural(Range);
      })) << ::testing::PrintToString(lines);
      ExpectFiles(files);
      continue;
    }
    ++mended;
    ExpectSound();
    ExpectEveryRowReads();
    ExpectTextSearchesRun();
    ExpectUntouchedRows(damage);
    auto cursor = Open(kName);
    EXPECT_EQ(ErrorOf([&] { AddRow(*cursor, 1000 + static_cast<int32_t>(round)); }), 0);
  }
  EXPECT_GT(mended, 0);
}

TEST_F(RepairDamageTest, RandomDamageKeepsWhatReadBeforeTheRepair) {
  const uint64_t seed = static_cast<uint64_t>(EnvNumber("KELVOR_REPAIR_DAMAGE_SEED", 20261216));
  const int64_t rounds = EnvNumber("KELVOR_REPAIR_DAMAGE_ROUNDS", 40);
  std::mt19937_64 random(seed);
  int32_t mended = 0;
  int32_t wholeValues = 0;
  for (int64_t round = 0; round < rounds && !HasFailure(); ++round) {
    std::map<std::string, TBytes> files = FPristine;
    // One damage or two.
    TDamage damage = ValueDamage(random, files);
    if (random() % 3 == 0) {
      const TDamage second = ValueDamage(random, files);
      damage.Text += "; " + second.Text;
      damage.Touched.insert(damage.Touched.end(), second.Touched.begin(), second.Touched.end());
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ": " + damage.Text);
    WriteFiles(files);
    const std::map<int32_t, TReadRow> before = ReadRows();
    // The repair starts from the damaged files as they were written.
    WriteFiles(files);

    bool sound = false;
    std::vector<std::string> lines;
    if (Repair(false, sound, lines) != 0) {
      ExpectFiles(files);
      continue;
    }
    ++mended;
    ExpectSound();
    ExpectTextSearchesRun();
    const std::map<int32_t, TReadRow> after = ReadRows();
    for (const auto& [number, row] : before) {
      SCOPED_TRACE("physical record " + std::to_string(number));
      // A record whose (damaged) key another record holds in a unique index
      // leaves the table, named in the log.
      const std::string removed = "Error rebuilding index keys for physical record # " + std::to_string(number) + " (";
      if (std::any_of(lines.begin(), lines.end(), [&](const std::string& Line) { return Line.rfind(removed, 0) == 0; }))
        continue;
      const auto found = after.find(number);
      ASSERT_NE(found, after.end()) << ::testing::PrintToString(lines);
      if (row.Values) {
        EXPECT_TRUE(found->second.Values == row.Values) << ::testing::PrintToString(lines);
      }
      for (const auto& [field, value] : row.WholeValues) {
        ++wholeValues;
        const auto kept = found->second.WholeValues.find(field);
        EXPECT_TRUE(kept != found->second.WholeValues.end() && kept->second == value)
            << "field " << field << " no longer reads whole: " << ::testing::PrintToString(lines);
      }
    }
  }
  EXPECT_GT(mended, 0);
  EXPECT_GT(wholeValues, 0);
}

}  // namespace
}  // namespace repairdamage_test
}  // namespace kelvor
