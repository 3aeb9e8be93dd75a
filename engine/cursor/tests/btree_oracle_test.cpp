// The B-tree against an ordered model: random inserts and deletes of records
// whose keys go into five indexes at once (a unique integer key; non-unique,
// case-insensitive, compressed strings in the German phone-book order; a
// descending integer with an ascending string, both with NULLs; keys so long
// that a page holds two or three; an index without key statistics), at index
// page size 1024 and at the default 4096. After every batch, and again after
// the files were closed and opened, each tree must verify, hold exactly the
// model's keys in its order in both directions, and find every sampled key
// with its sequence number, by number, nearest, and inside a key range.
// The unique index takes its keys with the check on the insert's descent.
//
// Fixed seeds; KELVOR_ORACLE_SEEDS and KELVOR_ORACLE_OPS raise the number of
// seeds and of operations per batch for longer runs by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cursortables.h"

namespace kelvor {
namespace btree_oracle_test {
namespace {

using testing::AppendRecord;
using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

constexpr int32_t kGermanPhoneBook = 0x10407;
enum : uint16_t { fNr = 1, fName, fGroup, fLong1, fLong2, fLong3 };
enum : uint8_t { sNr = 1, sName, sMix, sLong, sNoStat, kSlots = sNoStat };

int EnvCount(const char* Name, int Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : Default;
}

struct TEntry {
  std::vector<uint8_t> Key;
  int32_t Record;
};

struct TLiveRecord {
  int32_t Record;
  std::vector<uint8_t> Image;
};

class BTreeOracleTest : public TCursorTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  int32_t PageSize() const { return GetParam(); }

  void MakeTable(const std::string& Name) {
    // Nearly the longest key the index checks allow (a third of the page
    // area), in three string fields since one holds at most 512 characters.
    const uint16_t longLength = static_cast<uint16_t>((PageSize() - kPageHeaderSize) / 9 - 2);
    CreateTable(Name, TableParams({{"Nr", fldInteger},
                                       {"Name", fldString, 40},
                                       {"Gruppe", fldInteger},
                                       {"Lang1", fldString, longLength},
                                       {"Lang2", fldString, longLength},
                                       {"Lang3", fldString, longLength}},
                                      {{"Nr", {fNr}},
                                       {"Name", {fName}, {}, false, true, kcBoth},
                                       {"Mix", {fGroup, fName}, {true, false}, false},
                                       {"Lang", {fLong1, fLong2, fLong3}, {}, false},
                                       {"NoStat", {fNr}, {}, false, false, kcNone, true}},
                                      PageSize(), kGermanPhoneBook));
    FCursor = Open(Name, true);
  }
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }

  std::vector<uint8_t> KeyIn(uint8_t Slot, const uint8_t* Image) {
    FCursor->SwitchIndexPos(Slot);
    std::vector<uint8_t> key(FCursor->KeySize());
    FCursor->GetKeyValues(Image, key.data());
    return key;
  }
  // Model order of slot Slot (the cursor's comparison, checked on its own by
  // the key tests; here the tree is on trial).
  bool Before(uint8_t Slot, const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    FCursor->SwitchIndexPos(Slot);
    return FCursor->CompareKeyBuffers(A.data(), B.data(), FCursor->KeySize()) < 0;
  }

  std::string RandomName() {
    static const char* stems[] = {"m\xFCller", "Meier", "MEYER", "\xC4rger", "Adler", "affe", "Zander",
                                  "stra\xDF" "e", "\xD6hler", "ober", "Becker", "b\xE4" "cker"};
    std::string name = stems[FRandom() % std::size(stems)];
    if (FRandom() % 2) name += std::to_string(FRandom() % 50);
    return name;
  }

  void Insert() {
    TRecordImage image(*FCursor);
    image.SetInteger(fNr, static_cast<int32_t>(FRandom() % 100000) - 50000);
    if (FRandom() % 10 == 0) image.SetNull(fNr);
    if (FRandom() % 8 != 0) image.SetString(fName, RandomName());
    if (FRandom() % 6 != 0) image.SetInteger(fGroup, static_cast<int32_t>(FRandom() % 7));
    std::string text(static_cast<size_t>(FRandom() % 40), 'x');
    for (char& c : text) c = static_cast<char>('a' + FRandom() % 3);
    image.SetString(fLong1, "gemeinsamer Anfang");
    image.SetString(fLong2, text);
    if (FRandom() % 2) image.SetString(fLong3, text + text);
    InsertImage(image);
  }

  // Keys that fall with I in the numbers (each insert goes in before every
  // key of its tree) and in the descending group (ten at a time equal,
  // kept in record order); one name and one long key for all (equal keys:
  // each goes in after every other).
  void InsertFalling(int32_t I) {
    TRecordImage image(*FCursor);
    image.SetInteger(fNr, 100000 - I);
    image.SetString(fName, "Meier");
    image.SetInteger(fGroup, I / 10);
    image.SetString(fLong1, "gemeinsamer Anfang");
    InsertImage(image);
  }

  void InsertImage(TRecordImage& Image) {
    Image.SetID(FCursor->NextRecordID());
    // The unique index refuses a number it holds already, on the insert's
    // own descent, and leaves its tree as it was (the next check shows it).
    const auto unique = KeyIn(sNr, Image.Data());
    if (FCursor->IndexKeyExists(unique.data())) {
      EXPECT_FALSE(FCursor->InsertUniqueKey(unique.data(), FModel[sNr].front().Record));
      return;
    }
    const int32_t record = AppendRecord(*FCursor, Image);
    for (uint8_t slot = 1; slot <= kSlots; ++slot) {
      auto key = KeyIn(slot, Image.Data());
      if (slot == sNr)
        ASSERT_TRUE(FCursor->InsertUniqueKey(key.data(), record));
      else
        FCursor->InsertKey(key.data(), record);
      if (slot == sLong) FLongDepth = std::max<int32_t>(FLongDepth, FCursor->CurIndexLevel());
      if (slot == sNr) FNrDepth = std::max<int32_t>(FNrDepth, FCursor->CurIndexLevel());
      auto& model = FModel[slot];
      auto at = std::upper_bound(model.begin(), model.end(), key,
                                 [&](const std::vector<uint8_t>& K, const TEntry& E) { return Before(slot, K, E.Key); });
      model.insert(at, TEntry{std::move(key), record});
    }
    FLive.push_back({record, std::vector<uint8_t>(Image.Data(), Image.Data() + FCursor->PhysicalRecordSize())});
  }

  void Delete() {
    if (FLive.empty()) return;
    const size_t victim = FRandom() % FLive.size();
    const TLiveRecord live = FLive[victim];
    FLive.erase(FLive.begin() + static_cast<std::ptrdiff_t>(victim));
    for (uint8_t slot = 1; slot <= kSlots; ++slot) {
      const auto key = KeyIn(slot, live.Image.data());
      FCursor->RemoveIndexKey(key.data());
      auto& model = FModel[slot];
      const auto at = std::find_if(model.begin(), model.end(),
                                   [&](const TEntry& E) { return E.Record == live.Record; });
      ASSERT_NE(at, model.end());
      model.erase(at);
    }
    TPinnedRecord record;
    ASSERT_TRUE(FCursor->FetchRecord(live.Record, false, rdNone, record, false));
    FCursor->FreeRecordSlot(*record);
    FCursor->DecTableRecordCount();
  }

  // Keys and records of the tree from the first entry on (or from the last).
  std::vector<TEntry> Scan(bool Forward) {
    std::vector<TEntry> seen;
    Forward ? FCursor->GotoFirstRecord() : FCursor->GotoLastRecord();
    while (!(FCursor->IsBOF() && FCursor->IsEOF())) {
      const uint8_t* key = FCursor->CurrentKey();
      seen.push_back({std::vector<uint8_t>(key, key + FCursor->KeySize()), FCursor->PhysicalRecordNumber()});
      FCursor->MoveRecords(Forward ? 1 : -1);
      if (Forward ? FCursor->IsEOF() : FCursor->IsBOF()) break;
    }
    if (!Forward) std::reverse(seen.begin(), seen.end());
    return seen;
  }

  void CheckSlot(uint8_t Slot) {
    SCOPED_TRACE("slot " + std::to_string(Slot));
    FCursor->SwitchIndexPos(Slot);
    FCursor->ClearRange();
    FCursor->RefreshRangeBounds();
    const auto& model = FModel[Slot];
    const int32_t count = static_cast<int32_t>(model.size());
    const bool counts = Slot != sNoStat;
    ASSERT_EQ(FCursor->RecordCount(), count);
    if (count == 0) {
      EXPECT_EQ(FCursor->ActiveRootPage(), 0);
      FCursor->GotoFirstRecord();
      EXPECT_TRUE(FCursor->IsBOF() && FCursor->IsEOF());
      return;
    }
    ASSERT_TRUE(FCursor->VerifyIndexPage(FCursor->ActiveRootPage(), nullptr, count));
    for (bool forward : {true, false}) {
      const auto seen = Scan(forward);
      ASSERT_EQ(seen.size(), model.size()) << (forward ? "forward" : "backward");
      for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i].Key, model[i].Key) << "entry " << i;
        ASSERT_EQ(seen[i].Record, model[i].Record) << "entry " << i;
      }
    }
    for (int sample = 0; sample < 12; ++sample) {
      const int32_t rank = static_cast<int32_t>(FRandom() % model.size());
      const TEntry& entry = model[static_cast<size_t>(rank)];
      ASSERT_TRUE(FCursor->SeekKey(entry.Key.data(), false, false));
      EXPECT_EQ(FCursor->PhysicalRecordNumber(), entry.Record);
      if (counts) {
        EXPECT_EQ(FCursor->SequenceNumber(), rank + 1);
        FCursor->SeekSequenceNumber(rank + 1);
        ASSERT_NE(FCursor->CurrentKey(), nullptr);
        EXPECT_EQ(0, std::memcmp(FCursor->CurrentKey(), entry.Key.data(), entry.Key.size()));
      }
      // Nearest: a key just above this one lands on the next entry, or on
      // the last one with EOF.
      std::vector<uint8_t> above = entry.Key;
      for (size_t i = above.size(); i-- > 0;) {
        if (above[i] != 0xFF) {
          ++above[i];
          break;
        }
        above[i] = 0;
      }
      const auto next = std::lower_bound(model.begin(), model.end(), above,
                                         [&](const TEntry& E, const std::vector<uint8_t>& K) { return Before(Slot, E.Key, K); });
      const bool exact = FCursor->SeekKey(above.data(), true, false);
      if (next == model.end()) {
        EXPECT_FALSE(exact);
        EXPECT_TRUE(FCursor->IsEOF());
        EXPECT_EQ(FCursor->PhysicalRecordNumber(), model.back().Record);
      } else {
        EXPECT_EQ(FCursor->PhysicalRecordNumber(), next->Record);
      }
    }
    if (!counts) return;
    // A range between two sampled keys.
    size_t low = FRandom() % model.size();
    size_t high = FRandom() % model.size();
    if (low > high) std::swap(low, high);
    FCursor->StoreRangeBegin(model[low].Key.data());
    FCursor->StoreRangeEnd(model[high].Key.data());
    FCursor->MarkRangeInEffect();
    FCursor->RefreshRangeBounds();
    EXPECT_EQ(FCursor->RecordCount(), static_cast<int32_t>(high - low + 1));
    FCursor->GotoFirstRecord();
    EXPECT_EQ(FCursor->PhysicalRecordNumber(), model[low].Record);
    FCursor->GotoLastRecord();
    EXPECT_EQ(FCursor->PhysicalRecordNumber(), model[high].Record);
    FCursor->ClearRange();
  }

  void CheckAll(const std::string& When) {
    SCOPED_TRACE(When);
    for (uint8_t slot = 1; slot <= kSlots; ++slot) {
      CheckSlot(slot);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  std::mt19937 FRandom;
  std::unique_ptr<TLocalCursor> FCursor;
  std::vector<TEntry> FModel[kSlots + 1];
  std::vector<TLiveRecord> FLive;
  int32_t FLongDepth = 0;
  int32_t FNrDepth = 0;
};

TEST_P(BTreeOracleTest, RandomInsertsAndDeletesKeepEveryTreeEqualToTheModel) {
  const int seeds = EnvCount("KELVOR_ORACLE_SEEDS", 2);
  const int ops = EnvCount("KELVOR_ORACLE_OPS", 90);
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (page size " + std::to_string(PageSize()) + ")");
    FCursor.reset();
    for (auto& model : FModel) model.clear();
    FLive.clear();
    FLongDepth = 0;
    int32_t peakPages = 0;
    FRandom.seed(static_cast<uint32_t>(seed));
    MakeTable("Orakel" + std::to_string(seed));
    // Growing, then mixed, then shrinking to nothing and growing again.
    const int insertPercent[] = {100, 80, 60, 40, 20, 0, 100};
    for (size_t batch = 0; batch < std::size(insertPercent); ++batch) {
      for (int op = 0; op < ops; ++op) {
        if (static_cast<int>(FRandom() % 100) < insertPercent[batch])
          Insert();
        else
          Delete();
        ASSERT_FALSE(HasFatalFailure());
      }
      if (insertPercent[batch] == 0) {
        peakPages = FCursor->PhysicalPagesUsed();
        while (!FLive.empty()) Delete();
      }
      CheckAll("batch " + std::to_string(batch));
      if (HasFatalFailure()) return;
    }
    // The long keys made a deep tree, and the pages freed while shrinking
    // were taken again while growing.
    EXPECT_GE(FLongDepth, 4);
    EXPECT_LE(FCursor->PhysicalPagesUsed(), peakPages);
    FCursor->FlushBuffers();
    FCursor->CloseCursor();
    FCursor->OpenCursor();
    CheckAll("after reopening");
    if (HasFatalFailure()) return;
  }
}

TEST_P(BTreeOracleTest, FallingKeysGoInBeforeEveryKey) {
  FRandom.seed(7);
  MakeTable("Fallend");
  for (int32_t i = 0; i < 1500; ++i) {
    InsertFalling(i);
    ASSERT_FALSE(HasFatalFailure());
  }
  // The numbers' tree grew a level above its leaves.
  EXPECT_GE(FNrDepth, 2);
  CheckAll("falling keys");
}

// Keys in runs find their place by the ends of the leaf the last key went
// to; keys between others must still go where a full search puts them.
// Rising, then falling numbers, then rising ones interleaved with numbers
// between earlier keys (each leaving the last insert's leaf behind), with
// numbers already held offered right after a run passed them: the unique
// index refuses each on its insert's descent.
TEST_P(BTreeOracleTest, KeysInRunsAndBetweenThemKeepEveryTreeEqualToTheModel) {
  FRandom.seed(11);
  MakeTable("Folgen");
  const auto insert = [&](int32_t Nr) {
    TRecordImage image(*FCursor);
    image.SetInteger(fNr, Nr);
    image.SetString(fName, RandomName());
    image.SetInteger(fGroup, Nr % 7);
    image.SetString(fLong1, "gemeinsamer Anfang");
    image.SetString(fLong2, std::to_string(Nr));
    InsertImage(image);
    ASSERT_FALSE(HasFatalFailure());
  };
  const auto held = [&] { return FModel[sNr].size(); };
  for (int32_t i = 0; i < 300; ++i) insert(2 * i);
  size_t before = held();
  for (int32_t nr : {598, 0, 300}) insert(nr);
  EXPECT_EQ(held(), before);
  for (int32_t i = 1; i <= 300; ++i) insert(-2 * i);
  before = held();
  for (int32_t nr : {-600, 598, -2}) insert(nr);
  EXPECT_EQ(held(), before);
  for (int32_t i = 0; i < 300; ++i) {
    insert(1000 + i);
    insert(2 * i + 1);
  }
  before = held();
  for (int32_t nr : {1299, 599, 1}) insert(nr);
  EXPECT_EQ(held(), before);
  EXPECT_EQ(held(), 1200u);
  EXPECT_GE(FNrDepth, 2);
  CheckAll("keys in runs");
}

// Keys of the longest size the index checks allow leave two entries per
// page. Records inserted with such keys in falling order (each key before
// every other) and in rising order, through the table's own record insert,
// into a unique, a non-unique and a compressed index: every tree holds all
// keys in order both ways, and its depth stays logarithmic.
TEST_P(BTreeOracleTest, LongestKeysInOneDirectionKeepTheTreeShallow) {
  enum : uint16_t { fId = 1, fText1, fText2, fText3 };
  const uint16_t longLength = static_cast<uint16_t>((PageSize() - kPageHeaderSize) / 9 - 2);
  const int32_t count = 3000;
  for (const bool falling : {true, false}) {
    SCOPED_TRACE(falling ? "falling" : "rising");
    const std::string name = falling ? "Fallend" : "Steigend";
    CreateTable(name, TableParams({{"Nr", fldInteger},
                                   {"Text1", fldString, longLength},
                                   {"Text2", fldString, longLength},
                                   {"Text3", fldString, longLength}},
                                  {{"Nr", {fId}},
                                   {"Eindeutig", {fText1, fText2, fText3}},
                                   {"Mehrfach", {fText1, fText2, fText3}, {}, false},
                                   {"Gepackt", {fText1, fText2, fText3}, {}, false, false, kcBoth}},
                                  PageSize()));
    FCursor = Open(name, true);
    // Each text starts with the number; letters that do not repeat follow,
    // so that the compressed index's keys stay nearly as long.
    uint32_t noise = 1;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t value = falling ? count - i : i + 1;
      TRecordImage image(*FCursor);
      image.SetInteger(fId, value);
      for (uint16_t field = fText1; field <= fText3; ++field) {
        char number[8];
        std::snprintf(number, sizeof number, "%06d", value);
        std::string text(number);
        while (text.size() < longLength) {
          noise = noise * 1103515245u + 12345u;
          text += static_cast<char>('a' + (noise >> 16) % 26);
        }
        image.SetString(field, text);
      }
      FCursor->AppendRecord(image.Data(), {.RefreshFilter = false});
    }
    // Slot 1 is the number's index; the long keys' follow.
    for (uint8_t slot = 2; slot <= 4; ++slot) {
      SCOPED_TRACE("slot " + std::to_string(slot));
      FCursor->SwitchIndexPos(slot);
      ASSERT_EQ(FCursor->RecordCount(), count);
      ASSERT_TRUE(FCursor->VerifyIndexPage(FCursor->ActiveRootPage(), nullptr, count));
      const auto forward = Scan(true);
      const auto backward = Scan(false);
      ASSERT_EQ(forward.size(), static_cast<size_t>(count));
      ASSERT_EQ(backward.size(), forward.size());
      for (size_t i = 0; i < forward.size(); ++i) {
        ASSERT_EQ(forward[i].Key, backward[i].Key) << "entry " << i;
        if (i > 0) {
          ASSERT_LT(FCursor->CompareKeyBuffers(forward[i - 1].Key.data(), forward[i].Key.data(), FCursor->KeySize()), 0)
              << "entry " << i;
        }
      }
      // The depth shows on a descent that keeps its path: the first key
      // taken out and put back.
      FCursor->RemoveIndexKey(forward.front().Key.data());
      const int32_t depth = FCursor->CurIndexLevel();
      FCursor->InsertKey(forward.front().Key.data(), forward.front().Record);
      // Two entries a page at worst half filled: about one level per
      // doubling of the keys.
      EXPECT_LE(depth, std::bit_width(static_cast<uint32_t>(count)) + 1);
    }
    FCursor.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(PageSizes, BTreeOracleTest, ::testing::Values(1024, 4096),
                         [](const ::testing::TestParamInfo<int32_t>& Info) {
                           return "Page" + std::to_string(Info.param);
                         });

}  // namespace
}  // namespace btree_oracle_test
}  // namespace kelvor
