// Adding, filling and dropping indexes, the dump and space reports of a
// tree, and the index file put back when a build fails or is stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/btree/treebuild.h"
#include "cursortables.h"
#include "foundation/engine/engineerror.h"
#include "foundation/os/os.h"

namespace kelvor {
namespace indexbuild_test {
namespace {

using testing::InsertRecord;
using testing::TableParams;
using testing::TCursorTest;
using testing::TIndexSetup;
using testing::TRecordImage;
using TBytes = std::vector<uint8_t>;

constexpr uint16_t kNumber = 1;
constexpr uint16_t kName = 2;
constexpr uint16_t kCity = 3;

// A key with the record it points to, as navigation in an index shows it.
struct TEntry {
  TBytes Key;
  int32_t Record;
  bool operator==(const TEntry&) const = default;
};

class IndexBuildTest : public TCursorTest {
 protected:
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }
  static TTableCreateParams Params(const std::vector<TIndexSetup>& Indexes, int32_t PageSize = 1024) {
    return TableParams({{"Nummer", fldInteger}, {"Name", fldString, 40}, {"Ort", fldString, 20}}, Indexes, PageSize);
  }
  static TIndexDefinition Definition(const char* Name, std::vector<uint16_t> Fields, bool Unique,
                                     uint8_t Compression = kcNone) {
    TIndexDefinition definition{};
    definition.IndexName.Set(Name);
    definition.KeyUnique = Unique ? 1 : 0;
    definition.KeyCompressionType = Compression;
    for (size_t i = 0; i < Fields.size(); ++i) definition.KeyFields[i] = Fields[i];
    return definition;
  }
  int32_t Insert(int32_t Number, const std::string& Name, const std::string& City) {
    TRecordImage image(*FCursor);
    image.SetInteger(kNumber, Number).SetString(kName, Name).SetString(kCity, City);
    return InsertRecord(*FCursor, image);
  }
  // The entries of a slot in index order.
  std::vector<TEntry> Entries(TLocalCursor& Cursor, uint8_t Slot) {
    Cursor.SetIndexPos(Slot);
    std::vector<TEntry> entries;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(nullptr) == 0) {
      const uint8_t* key = Cursor.CurrentKey();
      entries.push_back({TBytes(key, key + Cursor.KeySize()), Cursor.PhysicalRecordNumber()});
    }
    return entries;
  }
  // Every page of the slot's tree is consistent and it holds Count keys (an
  // empty tree has no root).
  void ExpectSound(TLocalCursor& Cursor, uint8_t Slot, int64_t Count) {
    Cursor.SetIndexPos(Slot);
    TLocalCursor::TReadScope read(Cursor);
    if (Count == 0) {
      EXPECT_EQ(Cursor.ActiveRootPage(), 0) << int(Slot);
      return;
    }
    EXPECT_TRUE(Cursor.VerifyIndexPage(Cursor.ActiveRootPage(), nullptr, Count)) << int(Slot);
  }
  // What a table's files hold, without the header fields every header write
  // changes (stamps, times, the dirty mark): the data file's records, the
  // index header from its version to its root pages, and the index
  // definitions and pages.
  std::vector<TBytes> TableFiles(const std::string& Name) {
    const TBytes data = ReadFileBytes(FFolder + Name + ".dat");
    const TBytes index = ReadFileBytes(FFolder + Name + ".idx");
    const size_t records = static_cast<size_t>(FCursor->DataTable()->RecordSize()) * 3;
    return {TBytes(data.end() - static_cast<std::ptrdiff_t>(std::min(records, data.size())), data.end()),
            TBytes(index.begin() + 8, index.begin() + 290), TBytes(index.begin() + kIndexHeaderSize, index.end())};
  }

  std::unique_ptr<TLocalCursor> FCursor;
};

// Random records with duplicates of names (non-unique keys), some deleted so
// that physical order and insertion order differ.
struct TRandomRows {
  explicit TRandomRows(uint32_t Seed) : Random(Seed) {}
  std::string Name() {
    static const char* const names[] = {"Meier", "M\xFCller", "Schulz", "Wei\xDF", "Abel", "Zander", "Otto"};
    return std::string(names[Random() % 7]) + std::to_string(Random() % 40);
  }
  std::mt19937 Random;
};

TEST_F(IndexBuildTest, BuildingGivesTheKeysInsertingOneByOneGives) {
  const std::vector<TIndexSetup> indexes = {{"ByName", {kName, kCity}, {}, false},
                                           {"ByNumber", {kNumber}, {true}, true, false, kcBoth}};
  CreateTable("Built", Params({}));
  CreateTable("Grown", Params(indexes));
  auto built = Open("Built", true);
  FCursor = Open("Grown", true);
  TRandomRows rows(7);
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < 600; ++i) {
    const std::string name = rows.Name();
    const std::string city = i % 3 == 0 ? "" : "Ort" + std::to_string(i % 11);
    std::swap(built, FCursor);
    const int32_t a = Insert(i * 7, name, city);
    std::swap(built, FCursor);
    const int32_t b = Insert(i * 7, name, city);
    ASSERT_EQ(a, b);
    numbers.push_back(a);
    // Every fifth step deletes an earlier record in both tables.
    if (i % 5 == 4) {
      const int32_t gone = numbers[rows.Random() % numbers.size()];
      numbers.erase(std::find(numbers.begin(), numbers.end(), gone));
      testing::DeleteRecord(*built, gone);
      testing::DeleteRecord(*FCursor, gone);
    }
  }
  std::vector<int32_t> progress;
  built->SetProgressCallback(&progress, [](void* Data, uint16_t Percent) {
    static_cast<std::vector<int32_t>*>(Data)->push_back(Percent);
  });
  TIndexDefinition byName = Definition("ByName", {kName, kCity}, false);
  built->AddSecondaryIndex(byName);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i] - progress[i - 1], 1);
  EXPECT_EQ(int(byName.KeySize), 42 + 22 + 4);
  EXPECT_EQ(int(byName.KeyFieldCount), 2);
  TIndexDefinition byNumber = Definition("ByNumber", {kNumber}, true, kcBoth);
  byNumber.KeyDescendingFields[0] = 1;
  built->AddSecondaryIndex(byNumber);
  EXPECT_EQ(built->IndexPos(), kPrimaryIndexSlot);
  EXPECT_TRUE(built->IsBOF());

  for (uint8_t slot : {uint8_t(1), uint8_t(2)}) {
    const std::vector<TEntry> expected = Entries(*FCursor, slot);
    EXPECT_EQ(expected.size(), numbers.size());
    EXPECT_EQ(Entries(*built, slot), expected) << int(slot);
    ExpectSound(*built, slot, static_cast<int64_t>(numbers.size()));
    ExpectSound(*FCursor, slot, static_cast<int64_t>(numbers.size()));
  }
  // And after the table was closed and opened again.
  built.reset();
  built = Open("Built");
  EXPECT_EQ(Entries(*built, 1), Entries(*FCursor, 1));
  ExpectSound(*built, 2, static_cast<int64_t>(numbers.size()));
}

// The sort of a build's keys that compare as bytes puts them in byte order,
// equal keys in record order, for keys shorter than eight bytes, of exactly
// eight, and longer ones whose first eight bytes tie while later bytes
// differ (the first bytes above 0x7F, as every sign and order must see them).
TEST(BuildKeysSort, KeysComparingAsBytesSortByBytesThenRecord) {
  for (const size_t keySize : {size_t{3}, size_t{8}, size_t{12}}) {
    TKeyDefinition definition;
    definition.KeySize = static_cast<uint16_t>(keySize);
    ASSERT_TRUE(definition.PlainBytes);
    const TKeyComparer comparer(definition);
    TBuildKeys keys(comparer, keySize);
    std::mt19937 random(11);
    std::vector<std::pair<TBytes, int32_t>> expected;
    for (int32_t number = 1; number <= 400; ++number) {
      TBytes key(keySize);
      // Few distinct values per byte: heads tie often, and whole keys too.
      for (uint8_t& byte : key) byte = static_cast<uint8_t>(0x7E + random() % 4);
      expected.emplace_back(key, number);
    }
    std::shuffle(expected.begin(), expected.end(), random);
    for (const auto& [key, number] : expected) keys.Add(key.data(), number);
    keys.Sort();
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(keys.Count(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(TBytes(keys.Key(i), keys.Key(i) + keySize), expected[i].first) << keySize << " at " << i;
      ASSERT_EQ(keys.Number(i), expected[i].second) << keySize << " at " << i;
    }
  }
}

// Appends that leave the primary index to one build afterwards give the
// entries appends with their keys give: keys arriving in order, strictly
// against it, with ties in the first field either way, and shuffled; a
// secondary index is kept meanwhile as usual.
TEST_F(IndexBuildTest, APrimaryIndexFilledAfterTheAppendsHasTheAppendsKeys) {
  struct TArrival {
    const char* Name;
    int32_t (*Number)(int32_t I);
  };
  const TArrival arrivals[] = {
      {"ascending", [](int32_t I) { return I; }},
      {"descending", [](int32_t I) { return 1000 - I; }},
      {"ascending ties", [](int32_t I) { return I / 4; }},
      {"descending ties", [](int32_t I) { return 1000 - I / 4; }},
      {"shuffled", [](int32_t I) { return I * 37 % 101; }},
  };
  int32_t table = 0;
  for (const TArrival& arrival : arrivals) {
    for (const bool descendingKey : {false, true}) {
      SCOPED_TRACE(std::string(arrival.Name) + (descendingKey ? " into a descending key" : ""));
      const std::vector<TIndexSetup> indexes = {{"", {kNumber, kName}, {descendingKey, false}, true, false, kcBoth},
                                               {"ByCity", {kCity}, {}, false}};
      const std::string grownName = "Grown" + std::to_string(table);
      const std::string builtName = "Built" + std::to_string(table++);
      CreateTable(grownName, Params(indexes));
      CreateTable(builtName, Params(indexes));
      auto built = Open(builtName, true);
      FCursor = Open(grownName, true);
      // Appends through the cursor, the unique check left out as a result's are.
      const auto append = [](TLocalCursor& Cursor, int32_t Number, const std::string& Name, const std::string& City) {
        TRecordImage image(Cursor);
        image.SetInteger(kNumber, Number).SetString(kName, Name).SetString(kCity, City);
        Cursor.AppendRecord(image.Data(), {.RefreshFilter = false, .SkipKeyChecks = true});
      };
      built->DeferPrimaryKeys();
      for (int32_t i = 0; i < 700; ++i) {
        const int32_t number = arrival.Number(i);
        // Each key its own, as a result row's key ends with its record ID.
        const std::string name = "N" + std::to_string(i);
        append(*built, number, name, "Ort" + std::to_string(i % 9));
        append(*FCursor, number, name, "Ort" + std::to_string(i % 9));
      }
      EXPECT_TRUE(built->PrimaryKeysDeferred());
      built->FinishDeferredPrimaryKeys();
      EXPECT_FALSE(built->PrimaryKeysDeferred());
      for (uint8_t slot : {uint8_t(0), uint8_t(1)}) {
        EXPECT_EQ(Entries(*built, slot), Entries(*FCursor, slot)) << int(slot);
        ExpectSound(*built, slot, 700);
      }
      // The built tree takes further appends as any other.
      append(*built, 5, "N2", "Ort");
      append(*FCursor, 5, "N2", "Ort");
      EXPECT_EQ(Entries(*built, 0), Entries(*FCursor, 0));
      built.reset();
      FCursor.reset();
    }
  }
}

// The keys the appends keep for the build are those of the records in the
// table: an append refused part way (a duplicate in a unique secondary
// index, after the primary key was made) leaves none, and a table emptied
// and filled again under a new wait builds from its new records alone, with
// the memory of the last keys, also when they are many. The same with the
// triggers suppressed, as a result's cursor has them (its appends skip the
// trigger frame and leave the range bounds to the build).
TEST_F(IndexBuildTest, APrimaryIndexFilledAfterAppendsHoldsTheRecordsKeptOnly) {
  const std::vector<TIndexSetup> indexes = {{"", {kNumber, kName}, {false, false}, true, false, kcBoth},
                                            {"ByCity", {kCity}, {}, true}};
  CreateTable("Grown", Params(indexes));
  CreateTable("Built", Params(indexes));
  auto built = Open("Built", true);
  FCursor = Open("Grown", true);
  const auto append = [](TLocalCursor& Cursor, int32_t Number, const std::string& Name,
                         const std::string& City) {
    TRecordImage image(Cursor);
    image.SetInteger(kNumber, Number).SetString(kName, Name).SetString(kCity, City);
    Cursor.AppendRecord(image.Data(), {.RefreshFilter = false});
  };
  for (const auto& [count, quiet] : {std::pair{300, false}, std::pair{2500, false}, std::pair{40, false},
                                     std::pair{300, true}, std::pair{2500, true}, std::pair{40, true}}) {
    SCOPED_TRACE(std::to_string(count) + (quiet ? " without triggers" : ""));
    built->SetSuppressTriggers(quiet);
    built->EmptyTable();
    FCursor->EmptyTable();
    built->DeferPrimaryKeys();
    for (int32_t i = 0; i < count; ++i) {
      const int32_t number = (i * 7919 + count) % 1009;
      const std::string name = "N" + std::to_string(i);
      append(*built, number, name, "Ort" + std::to_string(i));
      append(*FCursor, number, name, "Ort" + std::to_string(i));
      if (i % 97 == 5) {
        // The city is taken: refused after the primary key was made.
        EXPECT_THROW(append(*built, 3, "Doppelt", "Ort" + std::to_string(i)), EKELVOREngineError);
        EXPECT_THROW(append(*FCursor, 3, "Doppelt", "Ort" + std::to_string(i)), EKELVOREngineError);
      }
    }
    built->FinishDeferredPrimaryKeys();
    EXPECT_EQ(built->TotalRecordCount(), count);
    EXPECT_EQ(built->RecordCount(), count);
    for (uint8_t slot : {uint8_t(0), uint8_t(1)}) {
      EXPECT_EQ(Entries(*built, slot), Entries(*FCursor, slot)) << int(slot);
      ExpectSound(*built, slot, count);
    }
  }
  built.reset();
}

// A temporary result's appends while its primary keys wait (its own table,
// held alone, triggers off) store what a table's ordinary appends store:
// the same record bytes (record IDs, hashes, numbers), keys and count, with
// a memo field that is NULL and one that names another table's chain (no
// value of its own, as in any insert). A stale handle in a memo field is
// refused before anything is written, the next append taking the slot.
TEST_F(IndexBuildTest, AnUnsharedResultsAppendsStoreWhatOrdinaryAppendsStore) {
  constexpr uint16_t kNote = 4;
  const TTableCreateParams params =
      TableParams({{"Nummer", fldInteger},
                   {"Name", fldString, 40},
                   {"Ort", fldString, 20},
                   {"Notiz", fldBlob, 0, fstMemo}},
                  {{"", {kNumber, kName}, {true, false}, true, false, kcBoth}}, 1024);
  CreateTable("Quelle", params);
  CreateTable("Grown", params);
  CreateTable("Built", params);
  // A record whose memo field names a chain of Quelle.
  TBytes foreign;
  {
    auto source = Open("Quelle", true);
    TRecordImage image(*source);
    image.SetInteger(kNumber, 1).SetString(kName, "Q");
    const std::string text(900, 'q');
    int32_t size = 0;
    source->OpenBlob(kNote, image.Data(), bmReadWrite, size);
    source->PutBlob(kNote, image.Data(), 0, text.data(), static_cast<int32_t>(text.size()), false);
    source->AppendRecord(image.Data());
    source->FreeAllBlobs(true);
    foreign.resize(source->RecordSize());
    source->SetToBegin();
    ASSERT_EQ(source->GetNextRecord(foreign.data()), 0);
    ASSERT_GT(recordbytes::LoadInt32(foreign.data() + source->GetFieldDefinition(kNote).Offset + 1), 0);
  }
  FCursor = Open("Grown", true);
  auto built = std::make_unique<TLocalCursor>(*FDatabase);
  built->SetTableName("Built");
  built->SetExclusive(true);
  built->SetTemporary(true);
  built->SetResultSet(true);
  built->SetSuppressTriggers(true);
  built->OpenCursor();
  built->DeferPrimaryKeys();
  const uint16_t noteOffset = built->GetFieldDefinition(kNote).Offset;
  const auto append = [&](TLocalCursor& Cursor, int32_t I) {
    TBytes record;
    if (I % 5 == 3) {
      record = foreign;
    } else {
      record.assign(Cursor.RecordSize(), 0);
      Cursor.InitRecord(record.data());
    }
    TRecordImage image(Cursor);
    std::memcpy(image.Data(), record.data(), std::min<size_t>(record.size(), Cursor.PhysicalRecordSize()));
    image.SetInteger(kNumber, I * 7 % 23).SetString(kName, "N" + std::to_string(I)).SetString(kCity, "Ort");
    Cursor.AppendRecord(image.Data(), {.RefreshFilter = false, .SkipKeyChecks = true, .SkipAutoInc = true});
  };
  for (int32_t i = 0; i < 60; ++i) {
    append(*built, i);
    append(*FCursor, i);
    if (i % 17 == 4) {
      for (TLocalCursor* cursor : {built.get(), FCursor.get()}) {
        TRecordImage image(*cursor);
        image.SetInteger(kNumber, 99).SetString(kName, "Stale");
        image.Data()[noteOffset] = 1;
        recordbytes::StoreInt32(image.Data() + noteOffset + 1, -5);
        try {
          cursor->AppendRecord(image.Data(),
                               {.RefreshFilter = false, .SkipKeyChecks = true, .SkipAutoInc = true});
          ADD_FAILURE() << "a stale handle was written";
        } catch (const EKELVOREngineError& E) {
          EXPECT_EQ(E.ErrorCode(), KELVOR_INVALIDBLOBHANDLE);
        }
      }
    }
  }
  built->FinishDeferredPrimaryKeys();
  EXPECT_EQ(built->TotalRecordCount(), 60);
  EXPECT_EQ(FCursor->TotalRecordCount(), 60);
  EXPECT_EQ(Entries(*built, 0), Entries(*FCursor, 0));
  ExpectSound(*built, 0, 60);
  const auto records = [](TLocalCursor& Cursor) {
    std::vector<TBytes> all;
    TBytes record(Cursor.RecordSize());
    Cursor.SetIndexPos(0);
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) all.push_back(record);
    return all;
  };
  const std::vector<TBytes> stored = records(*built);
  EXPECT_EQ(stored, records(*FCursor));
  ASSERT_EQ(stored.size(), 60u);
  for (const TBytes& record : stored) {
    EXPECT_EQ(record[noteOffset], 0);
    EXPECT_EQ(recordbytes::LoadInt32(record.data() + noteOffset + 1), 0);
  }
  built.reset();
}

// Appends while the primary keys wait leave the headers' update stamps to
// the build: once it is done, each file's stamp has moved, so whatever
// compares them sees the change.
TEST_F(IndexBuildTest, TheStampsMoveOnceTheWaitingKeysAreIn) {
  CreateTable("Waiting", Params({{"", {kNumber, kName}, {false, false}, true, false, kcBoth}}));
  FCursor = Open("Waiting", true);
  for (const int32_t count : {0, 1, 30}) {
    SCOPED_TRACE(count);
    FCursor->EmptyTable();
    const TDataTable& table = *FCursor->DataTable();
    const int32_t data = table.LastDataUpdateStamp();
    const int32_t index = table.LastIndexUpdateStamp();
    FCursor->DeferPrimaryKeys();
    for (int32_t i = 0; i < count; ++i) {
      TRecordImage image(*FCursor);
      image.SetInteger(kNumber, count - i).SetString(kName, "N" + std::to_string(i));
      FCursor->AppendRecord(image.Data(), {.RefreshFilter = false, .SkipKeyChecks = true});
    }
    FCursor->FinishDeferredPrimaryKeys();
    EXPECT_NE(table.LastDataUpdateStamp(), data);
    EXPECT_NE(table.LastIndexUpdateStamp(), index);
    EXPECT_EQ(FCursor->TotalRecordCount(), count);
    ExpectSound(*FCursor, 0, count);
  }
}

// A built tree has full pages where inserts leave half-full ones: it must
// take further inserts (splitting full pages), deletes (merging) and seeks
// as the grown tree does, at sizes around a page's capacity.
TEST_F(IndexBuildTest, ABuiltTreeTakesInsertsDeletesAndSeeksAsAGrownOne) {
  const std::vector<TIndexSetup> indexes = {{"ByName", {kName}, {}, false},
                                           {"ByNumber", {kNumber}, {true}, true, false, kcBoth}};
  // A 1024-byte page holds 21 ByName entries (42 + 4 key bytes, 4 for the record).
  for (const int32_t count : {0, 1, 21, 22, 43, 500}) {
    SCOPED_TRACE(count);
    const std::string built = "Built" + std::to_string(count);
    const std::string grown = "Grown" + std::to_string(count);
    CreateTable(built, Params({}));
    CreateTable(grown, Params(indexes));
    auto other = Open(built, true);
    FCursor = Open(grown, true);
    TRandomRows rows(static_cast<uint32_t>(count));
    std::map<int32_t, int32_t> numbers;  // record -> its Nummer
    const auto both = [&](int32_t Number, const std::string& Name) {
      std::swap(other, FCursor);
      const int32_t a = Insert(Number, Name, "");
      std::swap(other, FCursor);
      EXPECT_EQ(Insert(Number, Name, ""), a);
      numbers[a] = Number;
    };
    for (int32_t i = 0; i < count; ++i) both(i * 3, rows.Name());
    TIndexDefinition byName = Definition("ByName", {kName}, false);
    other->AddSecondaryIndex(byName);
    TIndexDefinition byNumber = Definition("ByNumber", {kNumber}, true, kcBoth);
    byNumber.KeyDescendingFields[0] = 1;
    other->AddSecondaryIndex(byNumber);
    for (uint8_t slot : {uint8_t(1), uint8_t(2)}) {
      EXPECT_EQ(Entries(*other, slot), Entries(*FCursor, slot)) << int(slot);
      ExpectSound(*other, slot, count);
    }
    // Keys between and around the built ones, then every third record gone.
    for (int32_t i = 0; i < 60; ++i) both(i * 3 + 1 + (i % 2) * 1000, rows.Name());
    const int32_t total = count + 60;
    int32_t deleted = 0;
    for (int32_t number = 1; number <= total; number += 3, ++deleted) {
      testing::DeleteRecord(*other, number);
      testing::DeleteRecord(*FCursor, number);
    }
    for (uint8_t slot : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
      EXPECT_EQ(Entries(*other, slot), Entries(*FCursor, slot)) << int(slot);
      ExpectSound(*other, slot, total - deleted);
    }
    // A seek finds each remaining number, and none of the deleted ones.
    other->SetIndexPos(2);
    for (const auto& [record, number] : numbers) {
      TRecordImage image(*other);
      image.SetInteger(kNumber, number);
      const bool gone = record % 3 == 1;
      EXPECT_EQ(other->Find(false, image.Data(), 1, false, 0, nullptr), !gone) << number;
      if (!gone) {
        EXPECT_EQ(other->PhysicalRecordNumber(), record);
      }
    }
    other.reset();
    FCursor.reset();
  }
}

TEST_F(IndexBuildTest, ADeclaredPrimaryIndexReplacesTheAutomaticOneAndFreesItsPages) {
  CreateTable("Kunden", Params({}));
  FCursor = Open("Kunden", true);
  for (int32_t i = 0; i < 300; ++i) Insert(1000 - i, "N" + std::to_string(i), "");
  const int32_t pagesBefore = FCursor->PhysicalPagesUsed();
  TIndexDefinition primary = Definition("", {kNumber}, true);
  FCursor->AddPrimaryIndex(primary);
  EXPECT_FALSE(FCursor->AutoPrimaryIndex());
  // The new tree took the automatic one's pages from the free chain.
  EXPECT_EQ(FCursor->PhysicalPagesUsed(), pagesBefore);
  std::vector<TEntry> entries = Entries(*FCursor, 0);
  ASSERT_EQ(entries.size(), 300u);
  EXPECT_EQ(entries.front().Record, 300);
  ExpectSound(*FCursor, 0, 300);

  // Dropped again (by the empty name): the automatic index, rebuilt over all records.
  FCursor->DeleteIndex("");
  EXPECT_TRUE(FCursor->AutoPrimaryIndex());
  entries = Entries(*FCursor, 0);
  ASSERT_EQ(entries.size(), 300u);
  EXPECT_EQ(entries.front().Record, 1);
  ExpectSound(*FCursor, 0, 300);
  EXPECT_EQ(FCursor->PhysicalPagesUsed(), pagesBefore);
}

TEST_F(IndexBuildTest, DroppingTheMiddleIndexKeepsTheOthersTrees) {
  CreateTable("Drei", Params({{"A", {kName}, {}, false}, {"B", {kCity}, {}, false}, {"C", {kNumber}}}));
  FCursor = Open("Drei", true);
  for (int32_t i = 0; i < 200; ++i) Insert(i, "Name" + std::to_string(i % 17), "Ort" + std::to_string(i % 5));
  const std::vector<TEntry> a = Entries(*FCursor, 1);
  const std::vector<TEntry> c = Entries(*FCursor, 3);
  FCursor->SetIndexName("C");
  FCursor->DeleteIndex(" b ");
  EXPECT_EQ(FCursor->IndexCount(), 2);
  EXPECT_EQ(FCursor->IndexPos(), kPrimaryIndexSlot);
  EXPECT_EQ(FCursor->GetIndexDefinition(2).IndexName.Get(), "C");
  EXPECT_EQ(Entries(*FCursor, 1), a);
  EXPECT_EQ(Entries(*FCursor, 2), c);
  ExpectSound(*FCursor, 2, 200);
  // The dropped tree's pages are free: a new index of the same size reuses them.
  const int32_t pages = FCursor->PhysicalPagesUsed();
  TIndexDefinition again = Definition("B", {kCity}, false);
  FCursor->AddSecondaryIndex(again);
  EXPECT_EQ(FCursor->PhysicalPagesUsed(), pages);

  FCursor->DeleteAllIndexes();
  EXPECT_EQ(FCursor->IndexCount(), 0);
  EXPECT_TRUE(FCursor->AutoPrimaryIndex());
  ExpectSound(*FCursor, 0, 200);

  EXPECT_EQ(ErrorOf([&] { FCursor->DeleteIndex("Nichts"); }), KELVOR_INVALIDINDEXNAME);
}

// A cursor keeps its index keys' definitions from one insert to the next:
// once an index is dropped (the next slot's definition moves down) or added,
// its following inserts keep every tree as a table made that way does.
TEST_F(IndexBuildTest, InsertsAfterAnIndexIsDroppedOrAddedKeepEveryTreeInStep) {
  CreateTable("Drei", Params({{"A", {kName}, {}, false}, {"B", {kCity}, {}, false}, {"C", {kNumber}}}));
  CreateTable("Zwei", Params({{"A", {kName}, {}, false}, {"C", {kNumber}}}));
  auto other = Open("Zwei", true);
  FCursor = Open("Drei", true);
  const auto both = [&](int32_t From, int32_t To) {
    for (int32_t i = From; i < To; ++i) {
      const std::string name = "Name" + std::to_string((i * 7) % 23);
      const std::string city = "Ort" + std::to_string(i % 5);
      std::swap(other, FCursor);
      const int32_t a = Insert(i, name, city);
      std::swap(other, FCursor);
      EXPECT_EQ(Insert(i, name, city), a);
    }
  };
  both(0, 150);
  FCursor->DeleteIndex("B");
  both(150, 300);
  // The secondary slots first: each cursor then switches to every slot.
  for (uint8_t slot : {uint8_t(1), uint8_t(2), uint8_t(0)}) {
    EXPECT_EQ(Entries(*FCursor, slot), Entries(*other, slot)) << int(slot);
    ExpectSound(*FCursor, slot, 300);
  }
  TIndexDefinition byCity = Definition("B", {kCity}, false);
  FCursor->AddSecondaryIndex(byCity);
  other->AddSecondaryIndex(byCity);
  both(300, 400);
  for (uint8_t slot : {uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(0)}) {
    EXPECT_EQ(Entries(*FCursor, slot), Entries(*other, slot)) << int(slot);
    ExpectSound(*FCursor, slot, 400);
  }
  other.reset();
}

TEST_F(IndexBuildTest, RefusalsComeBeforeAnythingChanges) {
  CreateTable("Klein", Params({}));
  FCursor = Open("Klein");
  TIndexDefinition definition = Definition("X", {kName}, true);
  EXPECT_EQ(ErrorOf([&] { FCursor->AddSecondaryIndex(definition); }), KELVOR_NEEDEXCLACCESS);
  FCursor.reset();
  FCursor = Open("Klein", true);
  TIndexDefinition empty = Definition("Leer", {}, true);
  EXPECT_EQ(ErrorOf([&] { FCursor->AddSecondaryIndex(empty); }), KELVOR_INVALIDKEY);
  // A third of a 1024-byte page's area is 337 bytes.
  CreateTable("Breit", TableParams({{"Text", fldString, 400}}, {}, 1024));
  FCursor.reset();
  FCursor = Open("Breit", true);
  TIndexDefinition wide = Definition("Breit", {1}, true);
  EXPECT_EQ(ErrorOf([&] { FCursor->AddSecondaryIndex(wide); }), KELVOR_INVALIDKEY);
  EXPECT_EQ(FCursor->IndexCount(), 0);

}

TEST_F(IndexBuildTest, TheIndexFilesOwnChecksComeAfterTheBackupWhichIsPutBack) {
  CreateTable("Kunden", Params({{"ByName", {kName}}}));
  FCursor = Open("Kunden", true);
  Insert(1, "a", "b");
  FCursor->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
  const TBytes before = ReadFileBytes(FFolder + "Kunden.idx");
  TIndexDefinition twice = Definition("BYNAME", {kCity}, true);
  EXPECT_EQ(ErrorOf([&] { FCursor->AddSecondaryIndex(twice); }), KELVOR_INDEXEXISTS);
  TIndexDefinition primary = Definition("", {kNumber}, true);
  FCursor->AddPrimaryIndex(primary);
  TIndexDefinition again = Definition("", {kName}, true);
  EXPECT_EQ(ErrorOf([&] { FCursor->AddPrimaryIndex(again); }), KELVOR_PRIMARYKEYREDEFINE);
  EXPECT_EQ(FCursor->IndexCount(), 1);
  EXPECT_EQ(FCursor->GetIndexDefinition(0).KeyFields[0], kNumber);
  EXPECT_FALSE(std::filesystem::exists(FFolder + "Kunden.ibk"));
  ExpectSound(*FCursor, 0, 1);
  ExpectSound(*FCursor, 1, 1);
  EXPECT_NE(ReadFileBytes(FFolder + "Kunden.idx"), before);
}

TEST_F(IndexBuildTest, DumpTextOfOnePageAndOfATree) {
  CreateTable("Dump", Params({}));
  FCursor = Open("Dump", true);
  TIndexDefinition byCity = Definition("ByCity", {kCity}, true);
  FCursor->AddSecondaryIndex(byCity);
  EXPECT_EQ(FCursor->DumpIndex(1), "");
  Insert(1, "a", "Bonn");
  Insert(2, "b", "Aachen");
  const std::string rule(30, '=');
  const int32_t root = FCursor->DataTable()->IndexFile().GetRootPageNumber(1);
  EXPECT_EQ(FCursor->DumpIndex(1), "\r\n\r\nRoot/External Page # " + std::to_string(root) + "\r\n" + rule +
                                       "\r\nKey Count: 2\r\nTotal Page Size: 0\r\n" + rule + "\r\n" +
                                       "\x01"
                                       "Aachen\r\n\r\nRow/Page Pointer: 2\r\n\r\n"
                                       "\x01"
                                       "Bonn\r\n\r\nRow/Page Pointer: 1\r\n\r\n");

  // Many keys: one root, internal pages counted by the statistics, leaves
  // holding every key.
  for (int32_t i = 3; i < 400; ++i) Insert(i, "n", "Ort" + std::to_string(i));
  const std::string dump = FCursor->DumpIndex(1);
  const auto count = [&](const std::string& Title) {
    size_t n = 0;
    for (size_t at = dump.find(Title); at != std::string::npos; at = dump.find(Title, at + 1)) ++n;
    return static_cast<int32_t>(n);
  };
  int32_t internalCount = 0, internalSpace = 0, externalCount = 0, externalSpace = 0, keys = 0;
  FCursor->GetIndexSpaceStats(1, internalCount, internalSpace, externalCount, externalSpace, keys);
  EXPECT_EQ(dump.rfind("\r\n\r\nRoot Page # ", 0), 0u);
  EXPECT_EQ(count("Root Page # ") + count("Internal Page # "), internalCount);
  EXPECT_EQ(count("External Page # "), externalCount);
  EXPECT_EQ(count("Row/Page Pointer: "), keys + internalSpace / (22 + 8));
  EXPECT_EQ(keys, 399);
  EXPECT_EQ(externalSpace, keys * (22 + 4));
  int32_t freeInternal = 0, freeInternalSpace = 0, freeExternal = 0, freeExternalSpace = 0;
  FCursor->GetIndexFreeSpaceStats(1, freeInternal, freeInternalSpace, freeExternal, freeExternalSpace);
  const int32_t area = 1024 - 13;
  EXPECT_EQ(freeInternal, internalCount);
  EXPECT_EQ(freeExternal, externalCount);
  EXPECT_EQ(freeExternalSpace, externalCount * area - externalSpace);
  EXPECT_EQ(freeInternalSpace, internalCount * area - internalSpace);
}

// Three records, two of them with equal names, and a unique index on names.
class KeyViolationTest : public IndexBuildTest {
 protected:
  void SetUp() override {
    IndexBuildTest::SetUp();
    CreateTable("Paare", Params({{"ByCity", {kCity}, {}, false}}));
    FCursor = Open("Paare", true);
    Insert(1, "Meier", "Bonn");
    Insert(2, "Schulz", "Köln");
    Insert(3, "Meier", "Ulm");
    FCursor->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    FBefore = TableFiles("Paare");
  }
  void AddUniqueByName() {
    TIndexDefinition definition = Definition("ByName", {kName}, true);
    FCursor->AddSecondaryIndex(definition, {.SuppressKeyViolation = FSuppress});
  }
  // The table's files as before, and a fresh open sees the old indexes.
  void ExpectUnchanged() {
    FCursor->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    EXPECT_EQ(TableFiles("Paare"), FBefore);
    EXPECT_FALSE(std::filesystem::exists(FFolder + "Paare.ibk"));
    FCursor.reset();
    FCursor = Open("Paare");
    EXPECT_EQ(FCursor->IndexCount(), 1);
    EXPECT_EQ(FCursor->TotalRecordCount(), 3);
    ExpectSound(*FCursor, 1, 3);
  }

  std::vector<TBytes> FBefore;
  bool FSuppress = false;
};

TEST_F(KeyViolationTest, WithoutCallbackOrSuppressionTheViolationIsRaisedAndTheIndexFilePutBack) {
  EXPECT_EQ(ErrorOf([&] { AddUniqueByName(); }), KELVOR_KEYVIOL);
  EXPECT_EQ(FCursor->IndexCount(), 1);
  ExpectUnchanged();
}

TEST_F(KeyViolationTest, SuppressionRemovesTheSecondRecord) {
  FSuppress = true;
  AddUniqueByName();
  EXPECT_EQ(FCursor->TotalRecordCount(), 2);
  EXPECT_EQ(Entries(*FCursor, 2).size(), 2u);
  // The removed record's keys left the other indexes too.
  ExpectSound(*FCursor, 0, 2);
  ExpectSound(*FCursor, 1, 2);
  EXPECT_EQ(Entries(*FCursor, 1).size(), 2u);
}

struct TLossReport {
  bool Continue = true;
  std::vector<std::pair<int, std::string>> Seen;
};

void ReportLoss(void* Data, uint8_t Cause, const AnsiString& Context, bool& Continue, bool&) {
  auto& report = *static_cast<TLossReport*>(Data);
  report.Seen.emplace_back(Cause, Context);
  Continue = report.Continue;
}

TEST_F(KeyViolationTest, TheCallbackDecides) {
  TLossReport stop{false, {}};
  FCursor->SetDataLostCallback(&stop, ReportLoss);
  AddUniqueByName();
  EXPECT_EQ(stop.Seen, (std::vector<std::pair<int, std::string>>{{dlKeyViolation, "ByName"}}));
  EXPECT_EQ(FCursor->IndexCount(), 1);
  FCursor->SetDataLostCallback(nullptr, nullptr);
  ExpectUnchanged();

  TLossReport go;
  FCursor.reset();
  FCursor = Open("Paare", true);
  FCursor->SetDataLostCallback(&go, ReportLoss);
  AddUniqueByName();
  EXPECT_EQ(go.Seen.size(), 1u);
  EXPECT_EQ(FCursor->IndexCount(), 2);
  EXPECT_EQ(FCursor->TotalRecordCount(), 2);
  ExpectSound(*FCursor, 2, 2);
}

TEST_F(KeyViolationTest, AReadFailingPartWayPutsTheIndexFileBack) {
  // The records must come from the file during the build.
  FCursor->FreeBuffers();
  const int64_t lastRecord = FCursor->DataFileSize() - FCursor->DataTable()->RecordSize();
  const int32_t recordSize = FCursor->DataTable()->RecordSize();
  bool failed = false;
  {
    TOSHooks hooks;
    hooks.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t Position, int32_t Count) {
      if (Transfer == TFileTransfer::Read && !failed && Position == lastRecord && Count == recordSize) {
        failed = true;
        return TFileFault{5, -1};
      }
      return TFileFault{};
    };
    TOSHooksScope scope(hooks);
    TIndexDefinition definition = Definition("ByNumber", {kNumber}, true);
    EXPECT_ANY_THROW(FCursor->AddSecondaryIndex(definition));
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(FCursor->IndexCount(), 1);
  ExpectUnchanged();
}

// The disk full at any one write of a build (the backup copy, the new
// index, the end of the backup): the build fails and leaves the table as it
// was, with no index backup beside it; past the last write it is built.
TEST_F(KeyViolationTest, AFullDiskAtAnyWriteLeavesNoIndexBackup) {
  bool built = false;
  for (int failing = 1; !built && failing < 200; ++failing) {
    SCOPED_TRACE("write " + std::to_string(failing) + " fails");
    int writes = 0;
    uint16_t code = 0;
    {
      TOSHooksScope scope(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
        return TFileFault{Transfer == TFileTransfer::Write && ++writes == failing ? oserr::DiskFull : 0};
      }});
      TIndexDefinition definition = Definition("ByNumber", {kNumber}, true);
      code = ErrorOf([&] { FCursor->AddSecondaryIndex(definition); });
    }
    built = code == 0;
    if (built) break;
    ExpectUnchanged();
    FCursor.reset();
    FCursor = Open("Paare", true);
  }
  EXPECT_TRUE(built);
  EXPECT_EQ(FCursor->IndexCount(), 2);
  EXPECT_FALSE(std::filesystem::exists(FFolder + "Paare.ibk"));
}

// Records a build leaves out go only after the index backup has ended: when
// ending it fails, the old index comes back over a table that still holds
// every record it names.
TEST_F(KeyViolationTest, AFailureEndingTheBackupLosesNoRecord) {
  bool failed = false;
  {
    TOSHooks hooks;
    hooks.NameFault = [&](TNameChange Change, const AnsiString& Name) {
      if (Change != TNameChange::Remove || failed || !Name.ends_with(".ibk")) return 0;
      failed = true;
      return 5;
    };
    TOSHooksScope scope(hooks);
    FSuppress = true;
    EXPECT_ANY_THROW(AddUniqueByName());
  }
  EXPECT_TRUE(failed);
  FCursor.reset();
  FCursor = Open("Paare");
  EXPECT_EQ(FCursor->IndexCount(), 1);
  EXPECT_EQ(FCursor->TotalRecordCount(), 3);
  ExpectSound(*FCursor, 0, 3);
  ExpectSound(*FCursor, 1, 3);
}

}  // namespace
}  // namespace indexbuild_test
}  // namespace kelvor
