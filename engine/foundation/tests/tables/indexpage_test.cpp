// Index pages: the packed entry layouts of every compression mode pinned byte
// by byte, pack/unpack round trips on random keys up to the page capacity,
// the compressed-size invariant, entry editing, and corrupt or random images
// refused with KELVOR_INDEXCORRUPT without reading past the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "indexfile_fixture.h"

namespace kelvor {
namespace indexpage_test {
namespace {

using testing::Hex;
using testing::Image;

// NewPage and FreshPage both work on this one slot, so each NewPage call replaces the settings
// that later FreshPage calls pick up.
constexpr uint8_t Slot = 1;

// Shared setup for the tests below. NewPage stores a definition in slot 1 and makes a page for it,
// Append fills the page, Pack turns it into an image, and FreshPage makes the reader that unpacks
// the image. An image holds no key size or mode, so the reader depends on slot 1 still having the
// settings the image was written with. Finish the FreshPage calls for one definition before
// calling NewPage with another.
class IndexPage : public ::testing::Test {
 protected:
  // Slot 1 gets these key settings; the page is initialised for it.
  std::unique_ptr<TPage> NewPage(uint16_t AKeySize, bool Unique, uint8_t Mode, uint8_t Type,
                                 bool NoStatistics = false) {
    TIndexDefinition definition{};
    definition.IndexName.Set("Test");
    definition.KeySize = AKeySize;
    definition.KeyUnique = Unique ? 1 : 0;
    definition.KeyCompressionType = Mode;
    definition.NoKeyStatistics = NoStatistics ? 1 : 0;
    // The settings must be in File before Initialize, which is given nothing but the slot number
    // to find them by.
    File.SetIndexDefinition(Slot, definition);
    auto page = std::make_unique<TPage>(File);
    page->Initialize(Slot);
    page->SetPageType(Type);
    return page;
  }
  // A page initialised for slot 1 as it stands.
  std::unique_ptr<TPage> FreshPage() {
    auto page = std::make_unique<TPage>(File);
    page->Initialize(Slot);
    return page;
  }
  // Adds one entry behind the last. InsertKey takes the position by reference, inserts after it
  // and moves it to the new entry: on a page of 2 entries, position goes in as 2 and comes back as
  // 3. The calls after it rely on that updated value. The size adjustment comes last because it
  // accounts for a key already in place.
  void Append(TPage& Page, const std::vector<uint8_t>& Key, int32_t Number, int32_t Lower = 0) {
    int32_t position = Page.NumberOfKeys();
    Page.InsertKey(Key.data(), position);
    Page.SetRecordNumber(position, Number);
    Page.SetLowerKeyCount(position, Lower);
    Page.AdjustCompressedSize(position, TPage::scInserted);
  }
  // Packed into a buffer holding other bytes: every byte of the image is the
  // page's own (the cache's write buffer carries the pages written before).
  std::vector<uint8_t> Pack(TPage& Page) {
    std::vector<uint8_t> image(static_cast<size_t>(Table.PageSize), 0xA5);
    Page.Write(image.data());
    return image;
  }
  // Entries are numbered from 1. The counts are compared first so that the loop cannot ask B for
  // an entry it lacks. A failed ASSERT leaves only this helper, so the calling test carries on
  // after it.
  static void ExpectSameEntries(const TPage& A, const TPage& B) {
    ASSERT_EQ(A.NumberOfKeys(), B.NumberOfKeys());
    for (int32_t i = 1; i <= A.NumberOfKeys(); ++i) {
      ASSERT_EQ(Hex(A.GetKey(i), A.KeySize()), Hex(B.GetKey(i), B.KeySize())) << "entry " << i;
      ASSERT_EQ(A.GetRecordNumber(i), B.GetRecordNumber(i)) << "entry " << i;
      ASSERT_EQ(A.GetLowerKeyCount(i), B.GetLowerKeyCount(i)) << "entry " << i;
    }
  }

  // Members are constructed in declaration order and destroyed in reverse. File is built from
  // Table, so Table has to stay above it.
  testing::TInitializedEngine Engine;
  testing::TFakeIndexTable Table;
  TIndexFile File{Table};
};

// ---- Layouts ------------------------------------------------------------------

struct TLayoutCase {
  const char* Name;
  uint16_t KeySize;
  bool Unique;
  uint8_t Mode;
  uint8_t Type;
  bool NoStatistics;
  std::vector<std::vector<uint8_t>> Keys;
  // Record numbers paired with Keys by index, so both lists need the same length.
  std::vector<int32_t> Numbers;
  // Hex text with multi-byte numbers in little-endian order. The 13 header bytes are the page
  // type, a 2-byte entry count, two 4-byte page numbers of which the second is the right one, and
  // the 2-byte compressed size.
  const char* Expected;  // header and entries
};

TEST_F(IndexPage, EntryLayoutsArePinnedByteByByte) {
  // The compressed size counts entry bytes without the header. In "duplicates" the first entry
  // takes 1 count byte, 4 key bytes and a 4-byte number, 9 in all. The second shares 2 bytes and
  // takes 1 + 2 + 4 = 7, so the field is 16, stored as 1000. In "both" the entries take 12 and 10
  // bytes, giving 22, stored as 1600. Uncompressed leaves and the internal page leave the field 0,
  // the latter although its mode is kcBoth.
  const std::vector<TLayoutCase> cases = {
      {"leaf, no compression", 3, true, kcNone, ptLeaf, false,
       {{0x61, 0x62, 0x63}, {0x61, 0x62, 0x64}}, {1, 2},
       "02" "0200" "00000000" "07000000" "0000"
       "616263" "01000000" "616264" "02000000"},
      {"duplicates", 4, true, kcDuplicates, ptRootLeaf, false,
       {{0x61, 0x62, 0x63, 0}, {0x61, 0x62, 0x64, 0}}, {1, 2},
       "03" "0200" "00000000" "07000000" "1000"
       "00" "61626300" "01000000" "02" "6400" "02000000"},
      {"trailing zeros, unique", 4, true, kcTrailingZeros, ptLeaf, false,
       {{0x61, 0, 0, 0}, {0x62, 0x63, 0, 0}}, {1, 2},
       "02" "0200" "00000000" "07000000" "0d00"
       "03" "61" "01000000" "02" "6263" "02000000"},
      {"trailing zeros, record ID appended", 7, false, kcTrailingZeros, ptLeaf, false,
       {{0x61, 0, 0, 1, 0, 0, 0}}, {1},
       "02" "0100" "00000000" "07000000" "0a00"
       "02" "61" "01000000" "01000000"},
      {"both, record ID appended", 7, false, kcBoth, ptLeaf, false,
       {{0x61, 0x62, 0, 5, 0, 0, 0}, {0x61, 0x62, 0, 6, 0, 0, 0}}, {5, 6},
       // The second key shares 3 bytes, leaving fewer than 5: the unique
       // layout, with no trailing count.
       "02" "0200" "00000000" "07000000" "1600"
       "00" "01" "6162" "05000000" "05000000" "03" "00" "06000000" "06000000"},
      {"internal with key statistics", 2, true, kcBoth, ptInternal, false,
       {{0x61, 0x62}}, {3},
       "01" "0100" "00000000" "07000000" "0000"
       "6162" "03000000" "0a000000"},
      {"root without key statistics", 2, true, kcNone, ptRoot, true,
       {{0x61, 0x62}}, {3},
       "00" "0100" "00000000" "07000000" "0000"
       "6162" "03000000"},
  };
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto page = NewPage(c.KeySize, c.Unique, c.Mode, c.Type, c.NoStatistics);
    page->SetRightNumber(7);
    // The lower-key count of 10 reaches the image only in the internal case with statistics, as
    // 0a000000. Leaf entries and the root without statistics have no such field.
    for (size_t i = 0; i < c.Keys.size(); ++i) Append(*page, c.Keys[i], c.Numbers[i], 10);
    const std::vector<uint8_t> image = Pack(*page);
    const std::vector<uint8_t> expected = Image(image.size(), {{0, c.Expected}});
    // The whole page is compared, not just the header and entries, so leftover filler from Pack
    // behind the last entry fails here.
    EXPECT_EQ(Hex(image.data(), image.size()), Hex(expected.data(), expected.size()));

    auto back = FreshPage();
    ASSERT_TRUE(back->Read(image.data()));
    ExpectSameEntries(*page, *back);
    EXPECT_EQ(back->RightNumber(), 7);
    // Loading an image is not an edit, so the page must not come out marked for writing back.
    EXPECT_FALSE(back->IsDirty());
  }
}

TEST_F(IndexPage, RawPagesCarryTheirWholeAreaAndEmptyPagesOnlyTheirHeader) {
  auto raw = NewPage(0, false, kcNone, ptRaw);
  raw->AllocateBuffer();
  ASSERT_EQ(raw->Size(), Table.PageSize - kPageHeaderSize);
  // Since 13 is odd, the pattern runs through all 256 byte values before repeating, so a shifted
  // or truncated copy does not compare equal.
  for (int32_t i = 0; i < raw->Size(); ++i) raw->RawData()[i] = static_cast<uint8_t>(i * 13);
  raw->SetRightNumber(9);
  const std::vector<uint8_t> image = Pack(*raw);
  EXPECT_EQ(image[0], ptRaw);
  EXPECT_EQ(0, std::memcmp(image.data() + kPageHeaderSize, raw->RawData(), raw->Size()));
  auto back = FreshPage();
  ASSERT_TRUE(back->Read(image.data()));
  EXPECT_TRUE(back->IsRaw());
  EXPECT_EQ(back->RightNumber(), 9);
  EXPECT_EQ(0, std::memcmp(back->RawData(), raw->RawData(), raw->Size()));

  // A freed page keeps its type with no entries; nothing behind its header.
  auto freed = NewPage(8, true, kcBoth, ptLeaf);
  freed->SetRightNumber(4);
  const std::vector<uint8_t> empty = Pack(*freed);
  // Thirteen header bytes: type 02, no entries, a zero page number, right number 4 and compressed
  // size 0.
  const std::vector<uint8_t> expected = Image(empty.size(), {{0, "02000000000000040000000000"}});
  EXPECT_EQ(Hex(empty.data(), empty.size()), Hex(expected.data(), expected.size()));
}

// ---- Round trips on random keys -------------------------------------------------

// Random sorted keys from a small alphabet with runs of zeros at the end, so
// that both counts are exercised; non-unique keys end in a record ID.
std::vector<std::vector<uint8_t>> RandomKeys(std::mt19937& Random, int32_t Count, int32_t KeySize,
                                             bool Unique) {
  std::vector<std::vector<uint8_t>> keys;
  // Bytes available for key content. A non-unique key gives its last 4 to the record ID, so
  // KeySize must be at least 4 there. A size of 5 leaves one content byte.
  const int32_t body = Unique ? KeySize : KeySize - 4;
  for (int32_t i = 0; i < Count; ++i) {
    std::vector<uint8_t> key(static_cast<size_t>(KeySize), 0);
    // The + 1 makes the full length possible as well as 0, so keys without a zero run and keys
    // with an all-zero body both turn up.
    const int32_t used = static_cast<int32_t>(Random() % static_cast<uint32_t>(body + 1));
    // The literal holds the four bytes 0, 1, 'a' and 'b'. With so few values neighbours often
    // share a prefix, and a zero drawn at the end lengthens the zero run.
    for (int32_t b = 0; b < used; ++b) key[static_cast<size_t>(b)] = "\0\1ab"[Random() % 4];
    if (!Unique) {
      // About a third of the IDs are zero. Such an ID directly follows the body's zero run, which
      // shows whether the trailing count stops at the record ID.
      const uint32_t id = Random() % 3 == 0 ? 0 : Random();
      std::memcpy(key.data() + body, &id, 4);
    }
    keys.push_back(key);
  }
  // Sorting puts keys with common prefixes next to each other, which is what the duplicate count
  // feeds on. Equal keys are not removed, so an entry may share its whole key with the one before
  // it.
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST_F(IndexPage, PackThenUnpackGivesTheSameEntriesInEveryModeUpToCapacity) {
  std::mt19937 random(20261212);
  const int32_t area = Table.PageSize - kPageHeaderSize;
  // Counting through the modes relies on the kc constants being consecutive from kcNone to kcBoth.
  for (uint8_t mode = kcNone; mode <= kcBoth; ++mode) {
    for (bool unique : {true, false}) {
      // Size 5 leaves one content byte before a record ID, while 254 and 300 lie at and above the
      // largest count a single entry can store.
      for (uint16_t keySize : {5, 6, 9, 40, 254, 300}) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " unique " << unique
                                          << " key size " << keySize);
        auto page = NewPage(keySize, unique, mode, ptLeaf);
        // Fill until one more entry would overflow the page.
        const auto keys = RandomKeys(random, 2000, keySize, unique);
        size_t next = 0;
        while (next < keys.size()) {
          Append(*page, keys[next], static_cast<int32_t>(random()));
          if (page->PageDataOverflowed()) {
            int32_t last = page->NumberOfKeys();
            // The size has to be adjusted while the entry is still there, because its cost depends
            // on its own key and on the key before it. After DeleteKey neither could be worked out
            // from the page.
            page->AdjustCompressedSize(last, TPage::scDeleting);
            page->DeleteKey(last);
            break;
          }
          ++next;
        }
        ASSERT_FALSE(page->PageDataOverflowed());
        if (mode == kcNone) {
          EXPECT_EQ(page->NumberOfKeys(), page->MaximumKeys());
        } else {
          // Full to the byte: the next entry would not have fitted.
          const uint16_t incremental = page->CompressedSize();
          page->CalcCompressedSize();
          EXPECT_EQ(page->CompressedSize(), incremental) << "invariant kept while inserting";
          EXPECT_LE(page->CompressedSize(), area);
        }
        const std::vector<uint8_t> image = Pack(*page);
        auto back = FreshPage();
        ASSERT_TRUE(back->Read(image.data()));
        ExpectSameEntries(*page, *back);
        EXPECT_EQ(back->CompressedSize(), page->CompressedSize());
        // Packing the unpacked page gives the same image.
        EXPECT_EQ(Pack(*back), image);
      }
    }
  }
}

// The largest keys: a non-unique key of 4106 bytes with its 4-byte record
// number fills a 4110-byte key buffer. Every mode packs and unpacks them, at
// capacity, without a byte read or written outside the buffers (sanitizers).
TEST_F(IndexPage, LargestKeysRoundTripInEveryMode) {
  std::mt19937 random(4110);
  // Set before any page is made. The largest uncompressed entry is 4110 + 4 = 4114 bytes. The
  // 16371 bytes behind the header hold three of them (12342), while a fourth would need 16456.
  Table.PageSize = 16384;
  for (uint8_t mode = kcNone; mode <= kcBoth; ++mode) {
    for (bool unique : {true, false}) {
      // The two limits differ by the 4-byte record ID, which is part of the key size for
      // non-unique keys.
      const uint16_t keySize = unique ? kMaxIndexKeyLength : kMaxKeyBufferSize;
      SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " unique " << unique);
      auto page = NewPage(keySize, unique, mode, ptLeaf);
      const auto keys = RandomKeys(random, 40, keySize, unique);
      for (const auto& key : keys) {
        Append(*page, key, static_cast<int32_t>(random() % 100000 + 1));
        if (page->PageDataOverflowed()) {
          int32_t last = page->NumberOfKeys();
          page->AdjustCompressedSize(last, TPage::scDeleting);
          page->DeleteKey(last);
          break;
        }
      }
      ASSERT_FALSE(page->PageDataOverflowed());
      // The prefix count only matters from the second entry on, so one entry would not exercise
      // it.
      ASSERT_GE(page->NumberOfKeys(), 2);
      const std::vector<uint8_t> image = Pack(*page);
      auto back = FreshPage();
      ASSERT_TRUE(back->Read(image.data()));
      ExpectSameEntries(*page, *back);
      EXPECT_EQ(Pack(*back), image);
    }
  }
}

TEST_F(IndexPage, CompressedLeavesHoldMoreThanTheirEntryCapacity) {
  auto page = NewPage(40, true, kcBoth, ptLeaf);
  std::vector<uint8_t> key(40, 0);
  int32_t count = 0;
  while (!page->PageDataOverflowed()) {
    // The first byte runs from 1 to 200 and never equals the previous key's, so no prefix is
    // shared. With the second byte 0, an entry is two counts, one key byte and a 4-byte number, 7
    // bytes. So 144 entries take 1008 of the 1011 bytes, and the 145th overflows.
    key[0] = static_cast<uint8_t>(count % 200 + 1);
    key[1] = static_cast<uint8_t>(count / 200);
    Append(*page, key, count++);
  }
  // The loop ends with the overflowing entry still on the page, so count - 1 entries fitted.
  // Uncompressed, at 44 bytes each, 22 would fill the area.
  EXPECT_GT(count - 1, page->MaximumKeys());
  // One over the byte limit: packing refuses rather than writing past the page.
  EXPECT_EQ(ErrorOf([&] { Pack(*page); }), KELVOR_INDEXCORRUPT);
  auto full = NewPage(40, true, kcNone, ptLeaf);
  // The <= is deliberate: it adds one entry more than the page may hold. Capacity does not depend
  // on key order, so the same key serves for all of them.
  for (int32_t i = 0; i <= full->MaximumKeys(); ++i) Append(*full, key, i);
  EXPECT_TRUE(full->PageDataOverflowed());
  EXPECT_EQ(ErrorOf([&] { Pack(*full); }), KELVOR_INDEXCORRUPT);
}

TEST_F(IndexPage, InternalPagesRoundTripAtCapacityWithAndWithoutStatistics) {
  std::mt19937 random(7);
  for (bool noStatistics : {false, true}) {
    auto page = NewPage(12, true, kcBoth, ptInternal, noStatistics);
    // Internal entries are stored uncompressed even under kcBoth, so MaximumKeys is the exact
    // limit here. Leaves in that mode are limited by bytes instead.
    const auto keys = RandomKeys(random, page->MaximumKeys(), 12, true);
    for (const auto& key : keys) Append(*page, key, static_cast<int32_t>(random() % 1000 + 1), 17);
    EXPECT_FALSE(page->PageDataOverflowed());
    EXPECT_EQ(page->TotalLowerKeyCount(), noStatistics ? 0 : 17 * page->NumberOfKeys());
    auto back = FreshPage();
    // The image is a temporary destroyed at the end of this statement, so the comparison after it
    // needs a page that keeps no pointer into the image.
    ASSERT_TRUE(back->Read(Pack(*page).data()));
    ExpectSameEntries(*page, *back);
    // One entry past MaximumKeys tips the page over, which shows that the loop above really filled
    // it.
    Append(*page, keys[0], 1);
    EXPECT_TRUE(page->PageDataOverflowed());
  }
}

// A bottom-up build's append gives the entries, counts and image an insert
// at the end with its record number, lower-key count and size adjustment
// gives, and refuses the entry where that insert would overflow the page;
// an empty page takes any entry.
TEST_F(IndexPage, AppendedEntriesMatchInsertsAtTheEndUpToCapacity) {
  std::mt19937 random(515);
  for (uint8_t mode = kcNone; mode <= kcBoth; ++mode) {
    for (bool unique : {true, false}) {
      for (uint16_t keySize : {5, 9, 40, 300}) {
        for (uint8_t type : {uint8_t{ptLeaf}, uint8_t{ptInternal}}) {
          SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " unique " << unique << " key size "
                                            << keySize << " type " << int(type));
          auto inserted = NewPage(keySize, unique, mode, type);
          auto appended = NewPage(keySize, unique, mode, type);
          const auto keys = RandomKeys(random, 2000, keySize, unique);
          size_t next = 0;
          for (; next < keys.size(); ++next) {
            const auto number = static_cast<int32_t>(random());
            const auto lower = static_cast<int32_t>(random() % 50);
            Append(*inserted, keys[next], number, lower);
            const bool overflowed = inserted->PageDataOverflowed();
            // The insert route takes the entry first and reports the overflow afterwards, while
            // AppendEntry has to refuse it up front and leave the page as it was. The result is
            // therefore compared with the negated overflow.
            ASSERT_EQ(appended->AppendEntry(keys[next].data(), number, lower), !overflowed) << next;
            if (overflowed) break;
          }
          // Proves the loop ended on an overflow and did not run out of keys. Otherwise the delete
          // below would remove an entry both pages share, and keys[next] would lie past the end.
          ASSERT_LT(next, keys.size());
          int32_t last = inserted->NumberOfKeys();
          inserted->AdjustCompressedSize(last, TPage::scDeleting);
          inserted->DeleteKey(last);
          ExpectSameEntries(*inserted, *appended);
          EXPECT_EQ(appended->CompressedSize(), inserted->CompressedSize());
          EXPECT_EQ(Pack(*appended), Pack(*inserted));
          auto empty = NewPage(keySize, unique, mode, type);
          // The key just refused by the full page goes onto an empty one, so the refusal was about
          // room and not about the key.
          EXPECT_TRUE(empty->AppendEntry(keys[next].data(), 1, 0));
          EXPECT_EQ(empty->NumberOfKeys(), 1);
        }
      }
    }
  }
}

// A page emptied by deletes keeps its memory with the old entries' bytes in
// it: appends after that give the image appends to a fresh page give.
TEST_F(IndexPage, AppendsToAnEmptiedPageMatchAFreshPage) {
  std::mt19937 random(62);
  for (uint8_t mode : {uint8_t{kcNone}, uint8_t{kcBoth}}) {
    SCOPED_TRACE(int(mode));
    auto reused = NewPage(9, false, mode, ptLeaf);
    auto fresh = NewPage(9, false, mode, ptLeaf);
    const auto old = RandomKeys(random, 30, 9, false);
    // Thirty entries of at most 15 bytes (two counts, 9 key bytes, a 4-byte number) need 450 of
    // 1011 bytes, so none of these appends may be refused.
    for (const auto& key : old)
      ASSERT_TRUE(reused->AppendEntry(key.data(), static_cast<int32_t>(random()), 0));
    // The loop has no step of its own: DeleteKey takes last by reference and moves it back by one,
    // ending at 0 when the page is empty.
    for (int32_t last = reused->NumberOfKeys(); last > 0;) {
      reused->AdjustCompressedSize(last, TPage::scDeleting);
      reused->DeleteKey(last);
    }
    // Twenty keys after thirty leave old bytes in memory behind the last new entry, and those must
    // not show in the image.
    const auto keys = RandomKeys(random, 20, 9, false);
    for (size_t i = 0; i < keys.size(); ++i) {
      ASSERT_TRUE(reused->AppendEntry(keys[i].data(), static_cast<int32_t>(i + 1), 0));
      ASSERT_TRUE(fresh->AppendEntry(keys[i].data(), static_cast<int32_t>(i + 1), 0));
    }
    ExpectSameEntries(*fresh, *reused);
    EXPECT_EQ(Pack(*reused), Pack(*fresh));
  }
}

// ---- The compressed-size invariant under edits -----------------------------------

TEST_F(IndexPage, IncrementalCompressedSizeMatchesRecountAfterRandomInsertsAndDeletes) {
  std::mt19937 random(99);
  for (uint8_t mode : {kcDuplicates, kcTrailingZeros, kcBoth}) {
    for (bool unique : {true, false}) {
      auto page = NewPage(12, unique, mode, ptLeaf);
      const auto keys = RandomKeys(random, 300, 12, unique);
      for (int32_t step = 0; step < 400; ++step) {
        if (page->NumberOfKeys() > 0 && random() % 3 == 0) {
          int32_t at = static_cast<int32_t>(random() % page->NumberOfKeys()) + 1;
          // The entry after the deleted one gets a new predecessor, so its shared prefix can
          // change as well. The adjustment has to cover both entries, not just subtract the
          // deleted one.
          page->AdjustCompressedSize(at, TPage::scDeleting);
          page->DeleteKey(at);
        } else {
          // InsertKey inserts after the given position, so 0 puts the key in front of the first
          // entry and the entry count puts it behind the last.
          int32_t at = static_cast<int32_t>(random() % (page->NumberOfKeys() + 1u));
          // Keys land at random positions without regard to order, so neighbours may share
          // anything from nothing to the whole key.
          page->InsertKey(keys[random() % keys.size()].data(), at);
          page->AdjustCompressedSize(at, TPage::scInserted);
        }
        // Checked after each step, so a failure names the edit that broke the count. Nothing here
        // stops at the page limit, so the running size has to stay right on an overflowed page
        // too.
        const uint16_t incremental = page->CompressedSize();
        page->CalcCompressedSize();
        ASSERT_EQ(page->CompressedSize(), incremental)
            << "mode " << int(mode) << " unique " << unique << " step " << step;
      }
      if (!page->PageDataOverflowed()) {
        const std::vector<uint8_t> image = Pack(*page);
        uint16_t packed;
        // Offset 11 is the type byte, the 2-byte entry count and the two 4-byte page numbers: 1 +
        // 2 + 4 + 4.
        std::memcpy(&packed, image.data() + 11, 2);
        EXPECT_EQ(packed, page->CompressedSize());
      }
    }
  }
}
// The shared-prefix and trailing-zero counts of a compressed leaf's entries,
// for prefixes and zero runs ending on each side of every 8-byte boundary and
// past the 254-byte limit: byte by byte over the key, as stored.
TEST_F(IndexPage, CompressionCountsAtEveryLength) {
  // A plain reference version of the counts, built from the key bytes alone so that it shares no
  // code with the page.
  const auto expected = [](const std::vector<uint8_t>& Previous, const std::vector<uint8_t>& Key, bool Unique,
                           int32_t& Duplicates, int32_t& Trailing) {
    const int32_t size = static_cast<int32_t>(Key.size());
    Duplicates = 0;
    while (Duplicates < std::min(size, 254) &&
           Previous[static_cast<size_t>(Duplicates)] == Key[static_cast<size_t>(Duplicates)])
      ++Duplicates;
    // The zero run ends before a non-unique key's record ID.
    const int32_t end = Unique ? size : size - 4;
    // Zeros are counted only behind the shared prefix, so no byte is left out twice. The result
    // turns negative when the prefix reaches into the record ID, and the next condition keeps that
    // case away from the loop.
    const int32_t room = std::min(end - Duplicates, 254);
    Trailing = 0;
    // A non-unique key needs at least 5 unshared bytes, the 4-byte ID and one of content, to have
    // a zero count. At key size 20, a prefix of 15 leaves 5 bytes and up to one zero, while a
    // prefix of 16 leaves 4 and the count stays 0.
    if (Unique ? room > 0 : size - Duplicates >= 5)
      while (Trailing < room && Key[static_cast<size_t>(end - 1 - Trailing)] == 0) ++Trailing;
  };
  for (const uint16_t keySize : {uint16_t{20}, uint16_t{300}}) {
    for (const bool unique : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "key size " << keySize << " unique " << unique);
      // Single steps up to 40, then strides of 37. For 300-byte keys this reaches 262 and 299,
      // where the stored prefix is capped at 254.
      for (int32_t same = 0; same <= keySize; same += same < 40 ? 1 : 37) {
        for (int32_t zeros = 0; zeros <= keySize; zeros += zeros < 40 ? 3 : 41) {
          std::vector<uint8_t> previous(keySize, 7);
          std::vector<uint8_t> key(keySize, 7);
          if (same < keySize) key[static_cast<size_t>(same)] = 8;
          const int32_t end = unique ? keySize : keySize - 4;
          // The zeros are written last and may cover the 8 or start before it, so same and zeros
          // are not always the resulting counts. With size 20, unique, same 15 and zeros 9, bytes
          // 11 to 19 become zero: 11 shared bytes and 9 trailing. That is why the expected values
          // are taken from the finished keys.
          for (int32_t i = std::max(0, end - zeros); i < end; ++i) key[static_cast<size_t>(i)] = 0;
          auto page = NewPage(keySize, unique, kcBoth, ptLeaf);
          ASSERT_TRUE(page->AppendEntry(previous.data(), 1, 0));
          ASSERT_TRUE(page->AppendEntry(key.data(), 2, 0));
          int32_t duplicates = 0;
          int32_t trailing = 0;
          expected(previous, key, unique, duplicates, trailing);
          EXPECT_EQ(page->GetDuplicateCount(2), duplicates) << same << " " << zeros;
          EXPECT_EQ(page->GetTrailingCount(2), trailing) << same << " " << zeros;
        }
      }
    }
  }
}

TEST_F(IndexPage, EntryEditingAndCounts) {
  auto page = NewPage(4, true, kcNone, ptInternal);
  const std::vector<uint8_t> a{1, 0, 0, 0}, b{2, 0, 0, 0}, c{3, 0, 0, 0};
  Append(*page, a, 10, 5);
  Append(*page, c, 30, 7);
  int32_t at = 1;
  // Inserting after entry 1 puts b between a and c and moves c from entry 2 to entry 3.
  page->InsertKey(b.data(), at);
  EXPECT_EQ(at, 2);
  page->SetRecordNumber(at, 20);
  page->SetLowerKeyCount(at, 6);
  EXPECT_EQ(page->GetKey(2)[0], 2);
  // The count covers the entries in front of the position and leaves out the entry itself: 5 + 6 =
  // 11. The total adds the last entry's 7.
  EXPECT_EQ(page->GetPageKeyCount(3), 11);
  EXPECT_EQ(page->TotalLowerKeyCount(), 18);
  // Positions before the first entry count nothing, those past the last
  // count every entry.
  EXPECT_EQ(page->GetPageKeyCount(1), 0);
  EXPECT_EQ(page->GetPageKeyCount(0), 0);
  EXPECT_EQ(page->GetPageKeyCount(4), 18);
  EXPECT_EQ(page->GetPageKeyCount(99), 18);
  page->IncLowerKeyCount(1);
  page->DecLowerKeyCount(3);
  EXPECT_EQ(page->GetLowerKeyCount(1), 6);
  EXPECT_EQ(page->GetLowerKeyCount(3), 6);
  at = 3;
  page->DeleteKey(at);
  // Deleting the last entry leaves the position on its predecessor, so at is valid for the
  // shortened page.
  EXPECT_EQ(at, 2);
  EXPECT_EQ(page->NumberOfKeys(), 2);
  // Entries exposed again start zero, whatever the memory held.
  page->SetNumberOfKeys(3);
  // Entry 3 held key c and record number 30 until the delete, so a count that was merely raised
  // would bring those back.
  EXPECT_EQ(page->GetRecordNumber(3), 0);
  EXPECT_EQ(page->GetKey(3)[0], 0);
  // Positions outside the page are refused, never read.
  EXPECT_EQ(ErrorOf([&] { page->GetKey(0); }), KELVOR_INDEXCORRUPT);
  EXPECT_EQ(ErrorOf([&] { page->GetRecordNumber(4); }), KELVOR_INDEXCORRUPT);
  // On a page of 3 entries an insert may follow positions 0 to 3, so 5 would leave a gap.
  int32_t past = 5;
  EXPECT_EQ(ErrorOf([&] { page->InsertKey(a.data(), past); }), KELVOR_INDEXCORRUPT);
  // A damaged definition's key size never sizes entry memory past a buffer.
  auto huge = NewPage(UINT16_MAX, true, kcNone, ptLeaf);
  // The keys alone would take 65535 * 65535 = 4294836225 bytes, more than a signed 32-bit size can
  // express, so the product must not be used unchecked. The count staying 0 shows the refusal came
  // before any change.
  EXPECT_EQ(ErrorOf([&] { huge->SetNumberOfKeys(UINT16_MAX); }), KELVOR_INDEXCORRUPT);
  EXPECT_EQ(huge->NumberOfKeys(), 0);

  // This also gives slot 1 its 4-byte key size back, which the copy made by FreshPage further down
  // depends on.
  auto leaf = NewPage(4, true, kcNone, ptLeaf);
  EXPECT_EQ(leaf->GetRecordNumber(1), 0) << "an empty page answers 0";
  EXPECT_EQ(leaf->GetLowerKeyCount(1), 0);
  Append(*leaf, a, 1);
  Append(*leaf, b, 2);
  // A leaf entry stands for exactly one key, whatever lower count was passed in. Append handed
  // over 0 here, and the answer is still 1.
  EXPECT_EQ(leaf->GetLowerKeyCount(2), 1);
  EXPECT_EQ(leaf->GetPageKeyCount(2), 1);
  EXPECT_EQ(leaf->TotalLowerKeyCount(), 2);

  auto copy = FreshPage();
  copy->Copy(*leaf);
  ExpectSameEntries(*leaf, *copy);
  EXPECT_EQ(copy->PageType(), ptLeaf);
}

// ---- Corrupt images ---------------------------------------------------------------

struct TCorruptCase {
  const char* Name;
  uint16_t KeySize;
  bool Unique;
  uint8_t Mode;
  const char* Image;  // header and entries
  // True for counts exactly at the key size: they leave no key bytes to store but are still valid,
  // which pins the limit as inclusive.
  bool Accepted;
};

TEST_F(IndexPage, CorruptImagesAreRefusedWithoutReadingPastThePage) {
  // Page area of a 1024-byte page: 1011 bytes.
  const std::vector<TCorruptCase> cases = {
      {"duplicate count above the key size", 4, true, kcDuplicates,
       "02" "0100" "00000000" "00000000" "0500" "05" "01000000", false},
      {"duplicate count equal to the key size", 4, true, kcDuplicates,
       "02" "0100" "00000000" "00000000" "0500" "04" "01000000", true},
      {"trailing count above the key size", 4, true, kcTrailingZeros,
       "02" "0100" "00000000" "00000000" "0500" "05" "01000000", false},
      {"trailing count equal to the key size", 4, true, kcTrailingZeros,
       "02" "0100" "00000000" "00000000" "0500" "04" "01000000", true},
      {"trailing count reaching into the record ID", 9, false, kcTrailingZeros,
       "02" "0100" "00000000" "00000000" "0900" "06" "0200000001000000", false},
      {"both counts above the key size together", 4, true, kcBoth,
       "02" "0200" "00000000" "00000000" "0d00" "0000" "61626364" "01000000" "0302" "01000000",
       false},
      {"more uncompressed entries than the page holds", 100, true, kcNone,
       "02" "0b00" "00000000" "00000000" "0000", false},
      {"more internal entries than the page holds", 100, true, kcNone,
       "01" "0a00" "00000000" "00000000" "0000", false},
      {"compressed entries running past the page", 100, true, kcDuplicates,
       "02" "0a00" "00000000" "00000000" "0000", false},
      {"entry count beyond what count bytes allow", 4, true, kcBoth,
       "02" "ff00" "00000000" "00000000" "0000", false},
      {"compressed size beyond the page", 4, true, kcBoth,
       "02" "0100" "00000000" "00000000" "f403" "0000" "61626364" "01000000", false},
      {"unknown page type", 4, true, kcNone, "07" "0000" "00000000" "00000000" "0000", false},
      {"key size beyond any key", 5000, true, kcNone,
       "02" "0100" "00000000" "00000000" "0000", false},
  };
  // How some images break the limits: 11 leaf entries of 104 bytes need 1144 of 1011 bytes, and 10
  // internal entries of 108 need 1080. With both counts and a 4-byte number an entry takes at
  // least 6 bytes, so 255 of them need 1530. A size field of f403 is 1012, one byte too many. With
  // a 9-byte non-unique key only 5 bytes precede the ID, so a trailing count of 6 is refused.
  for (const TCorruptCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Called only to put the case's definition into slot 1; the returned page is dropped. The page
    // under test comes from FreshPage.
    NewPage(c.KeySize, c.Unique, c.Mode, ptLeaf);
    // The image is exactly one page on the heap, so a read past it shows.
    std::vector<uint8_t> image = Image(static_cast<size_t>(Table.PageSize), {{0, c.Image}});
    if (std::string_view(c.Name) == "compressed entries running past the page") {
      // Ten entries of 105 bytes do not fit 1011 bytes.
      std::fill(image.begin() + kPageHeaderSize, image.end(), 0x41);
      // An entry here is 1 count byte, 100 key bytes and a 4-byte number. A zero count at each
      // multiple of 105 makes the entries valid one by one, so only the tenth, ending at 1050,
      // gives the image away.
      for (int32_t i = 0; i < 10; ++i) image[kPageHeaderSize + i * 105] = 0;
    }
    auto page = FreshPage();
    if (c.KeySize < 10) {
      // A page with content keeps it when a read is refused.
      page->SetPageType(ptLeaf);
      page->SetNumberOfKeys(1);
      // Read turns a dirty page away with false, so without this the corrupt image would not be
      // tested at all.
      page->SetIsDirty(false);
    }
    const uint16_t error = ErrorOf([&] { page->Read(image.data()); });
    if (c.Accepted) {
      EXPECT_EQ(error, 0);
    } else {
      EXPECT_EQ(error, KELVOR_INDEXCORRUPT);
      if (c.KeySize < 10) {
        // The entry set up before the read is still there, so a refused image must not leave the
        // page half replaced.
        EXPECT_EQ(page->NumberOfKeys(), 1);
      }
    }
  }
}

TEST_F(IndexPage, ReadsFollowTheCacheProtocol) {
  auto page = NewPage(4, true, kcNone, ptLeaf);
  Append(*page, {1, 2, 3, 4}, 1);
  const std::vector<uint8_t> image = Pack(*page);
  auto held = FreshPage();
  held->SetIsDirty(true);
  EXPECT_FALSE(held->Read(image.data()));
  held->SetIsDirty(false);
  held->IncUseCount();
  EXPECT_FALSE(held->Read(image.data()));
  held->DecUseCount();
  // Unlike the dirty flag and the use count, the read flag lasts for one call: Read answers false
  // and clears it, and the next Read loads the image.
  held->SetReadFlag(true);
  EXPECT_FALSE(held->Read(image.data()));
  EXPECT_FALSE(held->ReadFlag());
  EXPECT_TRUE(held->Read(image.data()));
  EXPECT_EQ(held->NumberOfKeys(), 1);
}

TEST_F(IndexPage, EncryptedPagesAreCipheredAsWholeBlocks) {
  Table.Cipher = true;
  auto page = NewPage(4, true, kcBoth, ptLeaf);
  Append(*page, {1, 2, 0, 0}, 1);
  const std::vector<uint8_t> image = Pack(*page);
  // The type is the first header byte, so a changed value shows that the header is ciphered
  // together with the entries.
  EXPECT_NE(image[0], ptLeaf);
  auto back = FreshPage();
  ASSERT_TRUE(back->Read(image.data()));
  ExpectSameEntries(*page, *back);
}

// ---- Random input ---------------------------------------------------------------

TEST_F(IndexPage, RandomAndMutatedImagesGiveErrorsNeverCrashes) {
  std::mt19937 random(1234567);
  int32_t accepted = 0;
  for (int32_t iteration = 0; iteration < 6000; ++iteration) {
    const uint8_t mode = static_cast<uint8_t>(random() % 5);  // 4: not a mode
    const bool unique = random() % 2 == 0;
    const uint16_t keySize = static_cast<uint16_t>(random() % 3 == 0 ? random() % 5000 : random() % 40);
    const uint8_t type = static_cast<uint8_t>(random() % 6);
    auto page = NewPage(keySize, unique, mode, type, random() % 2 == 0);
    std::vector<uint8_t> image(static_cast<size_t>(Table.PageSize));
    // Sizes from 5 up leave RandomKeys a content byte before the record ID. Sizes below 100 with
    // at most 7 keys stay under 1011 bytes even at 107 per internal entry, so Pack cannot refuse
    // the page before it is mutated.
    if (iteration % 2 == 0 && keySize >= 5 && keySize < 100 && mode <= kcBoth) {
      // A valid page, then a few bytes changed.
      page->SetPageType(random() % 2 == 0 ? ptLeaf : ptInternal);
      const auto keys = RandomKeys(random, static_cast<int32_t>(random() % 8), keySize, unique);
      for (const auto& key : keys) Append(*page, key, static_cast<int32_t>(random()));
      image = Pack(*page);
      const int32_t mutations = static_cast<int32_t>(random() % 4) + 1;
      for (int32_t m = 0; m < mutations; ++m) {
        // Half of the changes hit the 13 header bytes, where the entry count and sizes are. The
        // rest fall in the first 200 bytes, where small pages have their entries.
        const size_t at = random() % 2 == 0 ? random() % kPageHeaderSize : random() % 200;
        image[at] = static_cast<uint8_t>(random());
      }
    } else {
      for (uint8_t& byte : image) byte = static_cast<uint8_t>(random());
      if (random() % 2 == 0) image[0] = static_cast<uint8_t>(random() % 4);
      // Byte 2 is the high byte of the entry count, so clearing it keeps the count below 256.
      // Fully random counts would mostly be refused before an entry is looked at.
      if (random() % 2 == 0) image[2] = 0;  // plausible entry counts
    }
    auto target = FreshPage();
    const uint16_t readError = ErrorOf([&] { target->Read(image.data()); });
    ASSERT_TRUE(readError == 0 || readError == KELVOR_INDEXCORRUPT) << readError;
    if (readError != 0) continue;
    ++accepted;
    // What was accepted packs again or is refused, within the page.
    std::vector<uint8_t> again(static_cast<size_t>(Table.PageSize));
    // An accepted image may still hold odd contents, so a refusal to write it is fine. Any other
    // error fails the test.
    const uint16_t writeError = ErrorOf([&] { target->Write(again.data()); });
    ASSERT_TRUE(writeError == 0 || writeError == KELVOR_INDEXCORRUPT) << writeError;
  }
  // Guards against an empty test: if Read refused nearly everything, the write path above would
  // hardly run.
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace indexpage_test
}  // namespace kelvor
