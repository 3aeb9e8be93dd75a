// Storage access through the table: the record buffer's byte layout, the
// free chains of records, index pages and BLOB blocks (their order, and heads
// that would hand out a slot in use), and the read-ahead plans.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "cursor/base/recordbytes.h"
#include "cursor/storage/readahead.h"
#include "cursortables.h"
#include "foundation/engine/errors.h"

namespace kelvor {
namespace storage_test {
namespace {

using testing::AppendRecord;
using testing::InsertRecord;
using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

TEST(RecordBytesTest, HeaderFieldsSitAtTheirOffsets) {
  uint8_t record[40] = {};
  PutRecordStatus(record, rsDeleted);
  PutRecordNo(record, 0x01020304);
  PutRecordID(record, 0x0A0B0C0D);
  TMD5Digest hash{};
  for (int i = 0; i < 16; ++i) reinterpret_cast<uint8_t*>(&hash)[i] = static_cast<uint8_t>(0xF0 + i);
  PutRecordHash(record, hash);
  TFieldDefinition blob{};
  blob.Offset = 25;
  PutBlobSignature(blob, record, 0x11223344);
  const uint8_t expected[] = {1,    0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4,
                              0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0,    0,    0,
                              0,    0,    0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(0, std::memcmp(record, expected, sizeof expected));
  EXPECT_EQ(GetRecordStatus(record), rsDeleted);
  EXPECT_EQ(GetRecordNo(record), 0x01020304);
  EXPECT_EQ(GetRecordID(record), 0x0A0B0C0D);
  EXPECT_TRUE(MD5DigestEqual(GetRecordHash(record), hash));
  EXPECT_EQ(GetBlobSignature(blob, record), 0x11223344);
}

TEST(ReadAheadTest, BlobBlocksForTheRestOfAValue) {
  EXPECT_EQ(BlobBlocksNeeded(0, 0, 512), 1);
  EXPECT_EQ(BlobBlocksNeeded(494, 0, 512), 1);
  EXPECT_EQ(BlobBlocksNeeded(495, 0, 512), 2);
  EXPECT_EQ(BlobBlocksNeeded(1000, 1000, 512), 1);
  EXPECT_EQ(BlobBlocksNeeded(1000, 10, 512), 3);
  EXPECT_EQ(BlobBlocksNeeded(int64_t{1} << 40, 0, 64), INT32_MAX);
}

TEST(ReadAheadTest, PhysicalPlanBridgesShortGapsOnly) {
  TDataBitmap visit;
  visit.SetBitCount(100);
  const auto setRun = [&](int32_t From, int32_t To) {
    for (int32_t n = From; n <= To; ++n) visit.SetBit(n);
  };
  // 10..14 visited, a gap of 6 (15..20), 21..40 visited.
  setRun(10, 14);
  setRun(21, 40);
  EXPECT_EQ(PlanPhysicalReadAhead(visit, 10, 16, 1), 16);
  // Backward from 25 the same gap is crossed as well.
  EXPECT_EQ(PlanPhysicalReadAhead(visit, 25, 16, 2), 10);
  // A gap of 7 (50..56) stops the plan.
  visit.ClearBits();
  setRun(45, 49);
  setRun(57, 70);
  EXPECT_EQ(PlanPhysicalReadAhead(visit, 45, 16, 1), 5);
  // The count is the limit, and the end of the set.
  EXPECT_EQ(PlanPhysicalReadAhead(visit, 57, 4, 1), 4);
  EXPECT_EQ(PlanPhysicalReadAhead(visit, 68, 16, 1), 3);
}

TEST(ReadAheadTest, PlanOverFewRecordsOfALargeTableEqualsTheBitWalk) {
  // The same records visited, once as words and once kept as a list.
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    TDataBitmap list;
    TDataBitmap words;
    const int32_t count = TDataBitmap::kSparseMinBits + static_cast<int32_t>(random() % 3000);
    list.SetBitCount(count);
    words.SetBitCount(count);
    words.SetBits();
    std::vector<int32_t> visited;
    for (int32_t n = 1 + static_cast<int32_t>(random() % 20); n <= count; n += 1 + static_cast<int32_t>(random() % 40)) {
      visited.push_back(n);
      // Now and then a run, now and then a gap just at the limit.
      if (random() % 4 == 0 && n + 1 <= count) visited.push_back(++n);
    }
    if (static_cast<int64_t>(visited.size()) > count / 32) visited.resize(static_cast<size_t>(count / 32));
    list.SetBitsOf(visited);
    for (int32_t n = 1; n <= count; ++n)
      if (!list.BitSet(n)) words.ClearBit(n);
    ASSERT_TRUE(list.Sparse());
    ASSERT_FALSE(words.Sparse());
    for (int probe = 0; probe < 50; ++probe) {
      const int32_t current = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(count));
      const int32_t plan = 1 + static_cast<int32_t>(random() % 64);
      for (const uint8_t direction : {uint8_t{1}, uint8_t{2}}) {
        ASSERT_EQ(PlanPhysicalReadAhead(list, current, plan, direction),
                  PlanPhysicalReadAhead(words, current, plan, direction))
            << "from " << current << " plan " << plan << " direction " << int{direction};
      }
    }
  }
}

class FreeChainTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Kette", TableParams({{"Nr", fldInteger}, {"Text", fldString, 200}, {"Memo", fldBlob, 0, fstMemo}},
                                     {{"", {1}}, {"ByText", {2}, {}, false}}, 1024));
    FCursor = Open("Kette", true);
  }
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }
  int32_t Append(int32_t Number) {
    TRecordImage image(*FCursor);
    image.SetInteger(1, Number).SetString(2, "Text " + std::to_string(Number));
    return InsertRecord(*FCursor, image);
  }
  void Free(int32_t Number) {
    TPinnedRecord record;
    ASSERT_TRUE(FCursor->FetchRecord(Number, false, rdNone, record, false));
    FCursor->FreeRecordSlot(*record);
  }
  uint8_t StatusOf(int32_t Number) {
    TPinnedRecord record;
    EXPECT_TRUE(FCursor->FetchRecord(Number, false, rdNone, record, false));
    return record->Status();
  }
  // Takes a slot and writes it back live, as an insert does.
  int32_t Take() {
    TPinnedRecord record;
    FCursor->NewRecordSlot(record);
    record->SetStatus(rsActive);
    return record->Number();
  }
  // The heads as the file headers hold them (copied out of the packed headers).
  int32_t RecordHead() {
    TDataHeader header{};
    FCursor->DataTable()->GetDataHeader(header);
    return header.NextFreeRecord;
  }
  int32_t PageHead() {
    TIndexHeader header{};
    FCursor->DataTable()->GetIndexHeader(header);
    return header.NextFreePage;
  }

  std::unique_ptr<TLocalCursor> FCursor;
};

TEST_F(FreeChainTest, RecordSlotsAreFreedAndTakenBackLastFirst) {
  for (int32_t i = 1; i <= 3; ++i) Append(i);
  Free(2);
  EXPECT_EQ(RecordHead(), 2);
  {
    TPinnedRecord record;
    ASSERT_TRUE(FCursor->FetchRecord(2, false, rdNone, record, false));
    EXPECT_EQ(record->Status(), rsDeleted);
    EXPECT_EQ(record->NextFreeNumber(), 0);  // the chain was empty
  }
  Free(3);
  EXPECT_EQ(RecordHead(), 3);
  EXPECT_EQ(Take(), 3);
  EXPECT_EQ(Take(), 2);
  EXPECT_EQ(RecordHead(), 0);
  // An empty chain: the next slot extends the file.
  EXPECT_EQ(Take(), 4);
  EXPECT_EQ(FCursor->PhysicalRecordsUsed(), 4);
  // A taken slot carries its own number in bytes 1 to 4.
  TPinnedRecord record;
  FCursor->NewRecordSlot(record);
  EXPECT_EQ(record->OriginalNumber(), 5);
}

TEST_F(FreeChainTest, CachedUpdatesCursorsDoNotChainDeletedSlots) {
  for (int32_t i = 1; i <= 2; ++i) Append(i);
  FCursor->SetCachedUpdates(true);
  Free(1);
  EXPECT_EQ(StatusOf(1), rsDeleted);
  EXPECT_EQ(RecordHead(), 0);
}

TEST_F(FreeChainTest, ADamagedRecordChainNeverHandsOutALiveRecord) {
  for (int32_t i = 1; i <= 3; ++i) Append(i);
  TDataFile& data = FCursor->DataTable()->DataFile();
  // The head names a live record.
  data.SetNextFreeRecordNumber(1);
  EXPECT_EQ(ErrorOf([&] { Take(); }), KELVOR_FILECORRUPT);
  EXPECT_EQ(RecordHead(), 1);
  EXPECT_EQ(StatusOf(1), rsActive);
  // The head lies outside the file.
  data.SetNextFreeRecordNumber(99);
  EXPECT_EQ(ErrorOf([&] { Take(); }), KELVOR_HEADERCORRUPT);
  EXPECT_EQ(FCursor->PhysicalRecordsUsed(), 3);
  // A deleted record that links to itself.
  data.SetNextFreeRecordNumber(0);
  Free(2);
  {
    TPinnedRecord record;
    ASSERT_TRUE(FCursor->FetchRecord(2, false, rdNone, record, false));
    record->SetNextFreeNumber(2);
  }
  EXPECT_EQ(ErrorOf([&] { Take(); }), KELVOR_FILECORRUPT);
  EXPECT_EQ(RecordHead(), 2);
  // A loop through two records ends where it comes back to the one taken.
  {
    TPinnedRecord record;
    ASSERT_TRUE(FCursor->FetchRecord(2, false, rdNone, record, false));
    record->SetNextFreeNumber(0);
  }
  Free(3);
  {
    TPinnedRecord record;
    ASSERT_TRUE(FCursor->FetchRecord(2, false, rdNone, record, false));
    record->SetNextFreeNumber(3);
  }
  EXPECT_EQ(Take(), 3);
  EXPECT_EQ(Take(), 2);
  EXPECT_EQ(ErrorOf([&] { Take(); }), KELVOR_FILECORRUPT);
  EXPECT_EQ(StatusOf(3), rsActive);
}

TEST_F(FreeChainTest, IndexPagesAreFreedToTheHeadAndTakenBack) {
  for (int32_t i = 1; i <= 30; ++i) Append(i);
  FCursor->SwitchIndexPos(1);
  const int32_t used = FCursor->PhysicalPagesUsed();
  ASSERT_GT(used, 3);
  EXPECT_EQ(PageHead(), 0);
  // Two fresh pages, freed one after the other.
  int32_t first = 0;
  int32_t second = 0;
  {
    TPinnedPage page;
    FCursor->NewIndexPage(page);
    first = page->Number();
    TPinnedPage other;
    FCursor->NewIndexPage(other);
    second = other->Number();
    EXPECT_EQ(first, used + 1);
    EXPECT_EQ(second, used + 2);
    int32_t pos = 0;
    page->SetPageType(ptLeaf);
    page->InsertKey(std::vector<uint8_t>(FCursor->KeySize(), 7).data(), pos);
    FCursor->FreeIndexPage(*page);
    EXPECT_EQ(page->NumberOfKeys(), 0);
    EXPECT_EQ(page->RightNumber(), 0);
    EXPECT_EQ(page->PageType(), ptLeaf);  // a freed page keeps its type
    FCursor->FreeIndexPage(*other);
    EXPECT_EQ(other->RightNumber(), first);
  }
  EXPECT_EQ(PageHead(), second);
  TPinnedPage taken;
  FCursor->NewIndexPage(taken);
  EXPECT_EQ(taken->Number(), second);
  EXPECT_EQ(PageHead(), first);
  taken.Release();
  FCursor->NewIndexPage(taken);
  EXPECT_EQ(taken->Number(), first);
  EXPECT_EQ(PageHead(), 0);
  taken.Release();
  FCursor->NewIndexPage(taken);
  EXPECT_EQ(taken->Number(), used + 3);
}

TEST_F(FreeChainTest, ADamagedPageChainIsRefusedAndChangesNothing) {
  for (int32_t i = 1; i <= 30; ++i) Append(i);
  FCursor->SwitchIndexPos(1);
  TIndexFile& index = FCursor->DataTable()->IndexFile();
  const int32_t used = FCursor->PhysicalPagesUsed();
  const int32_t root = FCursor->ActiveRootPage();
  const auto take = [&] {
    TPinnedPage page;
    FCursor->NewIndexPage(page);
  };
  // A page in use by a tree, a root, a page past the end.
  for (const int32_t head : {root == 1 ? 2 : 1, root, used + 5}) {
    index.SetNextFreePageNumber(head);
    EXPECT_EQ(ErrorOf(take), KELVOR_INDEXCORRUPT) << head;
    EXPECT_EQ(PageHead(), head);
    EXPECT_EQ(FCursor->PhysicalPagesUsed(), used);
  }
  // A free page that links to itself.
  int32_t loose = 0;
  {
    TPinnedPage page;
    index.SetNextFreePageNumber(0);
    FCursor->NewIndexPage(page);
    loose = page->Number();
    FCursor->FreeIndexPage(*page);
    page->SetRightNumber(loose);
  }
  EXPECT_EQ(ErrorOf(take), KELVOR_INDEXCORRUPT);
  EXPECT_EQ(PageHead(), loose);
  EXPECT_TRUE(FCursor->VerifyIndexPage(FCursor->ActiveRootPage(), nullptr, FCursor->TotalRecordCount()));
}

TEST_F(FreeChainTest, BlobBlocksComeFromTheFreeChainThenTheEnd) {
  {
    TPinnedBlock block;
    for (int32_t expected = 1; expected <= 4; ++expected) {
      FCursor->NewBlobBlock(block);
      EXPECT_EQ(block->Number(), expected);
      EXPECT_TRUE(block->IsDirty());
    }
  }
  // Blocks 2 and 4 chained as free (the engine itself never frees blocks,
  // older files may hold such a chain).
  TBlobFile& blob = FCursor->DataTable()->BlobFile();
  const auto link = [&](int32_t Number, int32_t Next) {
    TPinnedBlock block;
    ASSERT_TRUE(FCursor->FetchBlock(Number, false, 1, block));
    block->SetNextNumber(Next);
  };
  link(2, 4);
  link(4, 0);
  blob.SetNextFreeBlockNumber(2);
  TPinnedBlock block;
  FCursor->NewBlobBlock(block);
  EXPECT_EQ(block->Number(), 2);
  FCursor->NewBlobBlock(block);
  EXPECT_EQ(block->Number(), 4);
  FCursor->NewBlobBlock(block);
  EXPECT_EQ(block->Number(), 5);
  block.Release();
  // A chain that loops, or leaves the file, is refused before any block is reused.
  link(1, 3);
  link(3, 1);
  blob.SetNextFreeBlockNumber(1);
  const auto headOf = [&] {
    TBlobHeader header{};
    blob.GetHeader(header);
    return header.NextFreeBlock;
  };
  EXPECT_EQ(ErrorOf([&] { FCursor->NewBlobBlock(block); }), KELVOR_MEMOCORRUPT);
  EXPECT_EQ(headOf(), 1);
  link(3, 77);
  EXPECT_EQ(ErrorOf([&] { FCursor->NewBlobBlock(block); }), KELVOR_MEMOCORRUPT);
  EXPECT_EQ(headOf(), 1);
  EXPECT_EQ(FCursor->PhysicalBlocksUsed(), 5);
}

}  // namespace
}  // namespace storage_test
}  // namespace kelvor
