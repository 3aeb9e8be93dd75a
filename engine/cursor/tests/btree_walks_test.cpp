// The shape of the B-tree under single inserts and deletes (root leaf, root
// split, new first keys, freed leaves, root collapse), the seeks and ranges
// at their edges, and damaged pages: a child pointing back up the tree, an
// entry count past the page, a link to a page of the wrong kind or outside
// the file are refused with KELVOR_INDEXCORRUPT by every walk, never followed, and leave no
// page in use.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cursortables.h"
#include "foundation/engine/errors.h"

namespace kelvor {
namespace btree_walks_test {
namespace {

using testing::AppendRecord;
using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

enum : uint16_t { fNr = 1, fText };
enum : uint8_t { sNr = 1, sText };

class BTreeWalkTest : public TCursorTest {
 protected:
  // Integer keys (112 to a leaf at page size 1024) and 100-character text
  // keys (9 to a page).
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Baum", TableParams({{"Nr", fldInteger}, {"Text", fldString, 100}},
                                    {{"Nr", {fNr}}, {"Text", {fText}}}, 1024));
    FCursor = Open("Baum", true);
  }
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }
  std::vector<uint8_t> KeyOf(uint8_t Slot, int32_t Value) {
    TRecordImage image(*FCursor);
    image.SetInteger(fNr, Value).SetString(fText, testing::NumberText(Value));
    FCursor->SwitchIndexPos(Slot);
    std::vector<uint8_t> key(FCursor->KeySize());
    FCursor->GetKeyValues(image.Data(), key.data());
    return key;
  }
  // A record with Value, its keys in both indexes.
  int32_t Add(int32_t Value) {
    TRecordImage image(*FCursor);
    image.SetInteger(fNr, Value).SetString(fText, testing::NumberText(Value));
    const int32_t record = AppendRecord(*FCursor, image);
    for (uint8_t slot : {sNr, sText}) FCursor->InsertKey(KeyOf(slot, Value).data(), record);
    return record;
  }
  void Remove(int32_t Value) {
    for (uint8_t slot : {sNr, sText}) FCursor->RemoveIndexKey(KeyOf(slot, Value).data());
    FCursor->DecTableRecordCount();
  }
  void RemoveNr(int32_t Value) { FCursor->RemoveIndexKey(KeyOf(sNr, Value).data()); }
  // Refreshes the range bounds of Slot after the table grew or shrank.
  void Use(uint8_t Slot) {
    FCursor->SwitchIndexPos(Slot);
    FCursor->ClearRange();
    FCursor->RefreshRangeBounds();
  }
  TPinnedPage Page(int32_t Number) {
    TPinnedPage page;
    EXPECT_TRUE(FCursor->Access().FetchPage(FCursor->IndexPos(), Number, page, false));
    return page;
  }
  int32_t FreePageHead() {
    TIndexHeader header{};
    FCursor->GetIndexHeader(header);
    return header.NextFreePage;
  }
  bool NoPageHeld() const { return testing::NoIndexPageHeld(*FCursor); }

  std::unique_ptr<TLocalCursor> FCursor;
};

TEST_F(BTreeWalkTest, RootLeafSplitsIntoANewRootAndCollapsesBack) {
  Add(500);
  FCursor->SwitchIndexPos(sNr);
  const int32_t first = FCursor->ActiveRootPage();
  EXPECT_EQ(Page(first)->PageType(), ptRootLeaf);
  EXPECT_EQ(Page(first)->NumberOfKeys(), 1);
  for (int32_t v = 501; v < 500 + 113; ++v) Add(v);  // 113 keys: one more than a leaf holds
  FCursor->SwitchIndexPos(sNr);
  const int32_t root = FCursor->ActiveRootPage();
  ASSERT_NE(root, first);
  TPinnedPage top = Page(root);
  EXPECT_EQ(top->PageType(), ptRoot);
  ASSERT_EQ(top->NumberOfKeys(), 2);
  const int32_t left = top->GetRecordNumber(1);
  const int32_t right = top->GetRecordNumber(2);
  EXPECT_EQ(left, first);
  EXPECT_EQ(top->GetLowerKeyCount(1), 57);  // (113 + 1) / 2 stay on the left
  EXPECT_EQ(top->GetLowerKeyCount(2), 56);
  EXPECT_EQ(Page(left)->PageType(), ptLeaf);
  EXPECT_EQ(Page(left)->RightNumber(), right);
  EXPECT_EQ(Page(right)->LeftNumber(), left);
  EXPECT_EQ(0, std::memcmp(top->GetKey(2), Page(right)->GetKey(1), FCursor->KeySize()));
  top.Release();

  // A key below every other one becomes the first entry and the first separator.
  Add(1);
  FCursor->SwitchIndexPos(sNr);
  EXPECT_EQ(0, std::memcmp(Page(root)->GetKey(1), KeyOf(sNr, 1).data(), FCursor->KeySize()));
  EXPECT_EQ(0, std::memcmp(Page(left)->GetKey(1), KeyOf(sNr, 1).data(), FCursor->KeySize()));
  // Deleting it carries the next key up again.
  RemoveNr(1);
  FCursor->SwitchIndexPos(sNr);
  EXPECT_EQ(0, std::memcmp(Page(root)->GetKey(1), KeyOf(sNr, 500).data(), FCursor->KeySize()));

  // Emptying the right leaf: its sibling is untouched until the leaf is
  // gone, then the leaf goes to the free chain and the root hands over.
  const int32_t leftCount = Page(left)->NumberOfKeys();
  for (int32_t v = 500 + 112; v >= 500 + 57; --v) {
    FCursor->SwitchIndexPos(sNr);
    EXPECT_EQ(Page(left)->NumberOfKeys(), leftCount);
    RemoveNr(v);
  }
  FCursor->SwitchIndexPos(sNr);
  EXPECT_EQ(FCursor->ActiveRootPage(), left);
  EXPECT_EQ(Page(left)->PageType(), ptRootLeaf);
  EXPECT_EQ(Page(left)->RightNumber(), 0);
  EXPECT_EQ(FreePageHead(), root);  // the old root, freed after the right leaf
  EXPECT_EQ(Page(root)->RightNumber(), right);
  // The last key out empties the tree.
  for (int32_t v = 500; v < 500 + 57; ++v) RemoveNr(v);
  FCursor->SwitchIndexPos(sNr);
  EXPECT_EQ(FCursor->ActiveRootPage(), 0);
  EXPECT_EQ(FreePageHead(), left);
  EXPECT_TRUE(NoPageHeld());
}

TEST_F(BTreeWalkTest, SeeksAtTheEdgesOfTheTreeAndOfARange) {
  for (int32_t v = 10; v <= 400; v += 10) Add(v);  // 40 keys
  Use(sText);
  // Nearest above every key: the last key, EOF, not found.
  EXPECT_FALSE(FCursor->SeekKey(KeyOf(sText, 999).data(), true, false));
  EXPECT_TRUE(FCursor->IsEOF());
  EXPECT_EQ(FCursor->SequenceNumber(), 40);
  // Nearest below every key: the first key.
  EXPECT_FALSE(FCursor->SeekKey(KeyOf(sText, 1).data(), true, false));
  EXPECT_FALSE(FCursor->IsBOF() || FCursor->IsEOF());
  EXPECT_EQ(FCursor->SequenceNumber(), 1);
  // Between two keys: the one above.
  EXPECT_FALSE(FCursor->SeekKey(KeyOf(sText, 155).data(), true, false));
  EXPECT_EQ(FCursor->SequenceNumber(), 16);
  // Without Nearest a missing key leaves the cursor where it was.
  EXPECT_FALSE(FCursor->SeekKey(KeyOf(sText, 255).data(), false, false));
  EXPECT_EQ(FCursor->SequenceNumber(), 16);
  EXPECT_TRUE(FCursor->SeekKey(KeyOf(sText, 250).data(), false, false));
  EXPECT_EQ(FCursor->SequenceNumber(), 25);

  // The range 100..200.
  FCursor->StoreRangeBegin(KeyOf(sText, 100).data());
  FCursor->StoreRangeEnd(KeyOf(sText, 200).data());
  FCursor->MarkRangeInEffect();
  FCursor->RefreshRangeBounds();
  EXPECT_EQ(FCursor->RecordCount(), 11);
  EXPECT_FALSE(FCursor->SeekKey(KeyOf(sText, 50).data(), true, false));  // below the range: its first
  EXPECT_EQ(FCursor->RecordNumber(), 1);
  EXPECT_EQ(FCursor->SequenceNumber(), 10);
  EXPECT_FALSE(FCursor->SeekKey(KeyOf(sText, 199).data(), true, false));
  EXPECT_EQ(FCursor->SequenceNumber(), 20);
  FCursor->SeekSequenceNumber(3);
  EXPECT_EQ(FCursor->SequenceNumber(), 12);
  FCursor->SeekSequenceNumber(12);
  EXPECT_TRUE(FCursor->IsEOF());
  FCursor->SeekSequenceNumber(0);
  EXPECT_TRUE(FCursor->IsBOF());
  // Stepping past the range's end stays on its last record with EOF.
  FCursor->GotoLastRecord();
  FCursor->MoveRecords(1);
  EXPECT_TRUE(FCursor->IsEOF());
  EXPECT_EQ(FCursor->SequenceNumber(), 20);
  // Its records as a bit set.
  TDataBitmap bits;
  bits.SetBitCount(FCursor->PhysicalRecordsUsed());
  TLeafSpot spot;
  TTreeSearch search(FCursor->TreeContext());
  ASSERT_TRUE(search.DescendLowBound(KeyOf(sText, 100).data(), spot));
  FCursor->RangeBounds().SetRangeBitsOfPage(spot, bits, KeyOf(sText, 200).data());
  EXPECT_EQ(bits.TotalBitsSet(), 11);
  EXPECT_TRUE(bits.BitSet(10) && bits.BitSet(20) && !bits.BitSet(9) && !bits.BitSet(21));
  spot.Page.Release();
  // A range whose begin lies above its end holds nothing.
  FCursor->StoreRangeBegin(KeyOf(sText, 300).data());
  FCursor->RefreshRangeBounds();
  EXPECT_EQ(FCursor->RecordCount(), 0);
  EXPECT_TRUE(NoPageHeld());
}

TEST_F(BTreeWalkTest, RestoringTheCrackKeepsACursorBeforeTheFirstRecord) {
  for (int32_t v = 1; v <= 30; ++v) Add(v);
  Use(sNr);
  FCursor->SetToBegin();
  ASSERT_TRUE(FCursor->IsBOF());
  EXPECT_TRUE(FCursor->SeekKey(KeyOf(sNr, 1).data(), true, true));
  EXPECT_TRUE(FCursor->IsBOF());
  FCursor->SetToBegin();
  EXPECT_TRUE(FCursor->SeekKey(KeyOf(sNr, 5).data(), true, true));
  EXPECT_FALSE(FCursor->IsBOF());
  EXPECT_EQ(FCursor->SequenceNumber(), 5);
  FCursor->SetToEnd();
  ASSERT_TRUE(FCursor->IsEOF());
  EXPECT_TRUE(FCursor->SeekKey(KeyOf(sNr, 30).data(), true, true));
  EXPECT_TRUE(FCursor->IsEOF());
}

TEST_F(BTreeWalkTest, ReadAheadFollowsRunsOfConsecutiveRecords) {
  for (int32_t v = 1; v <= 20; ++v) Add(v);
  Add(1000);  // record 21
  Use(sNr);
  FCursor->SeekKey(KeyOf(sNr, 5).data(), false, false);
  EXPECT_EQ(FCursor->PlanReadAhead(8, rdForward), 8);
  EXPECT_EQ(FCursor->PlanReadAhead(8, rdBackward), 5);
  FCursor->SeekKey(KeyOf(sNr, 18).data(), false, false);
  EXPECT_EQ(FCursor->PlanReadAhead(16, rdForward), 4);  // 18, 19, 20, 1000 is record 21
  EXPECT_EQ(FCursor->TotalReadAheads(), 3);
}

// ---- Damaged pages ----------------------------------------------------------------------------

TEST_F(BTreeWalkTest, VerifyFindsEntriesWithoutALiveRecordOfTheirKey) {
  std::vector<int32_t> records;
  for (int32_t v = 1; v <= 40; ++v) records.push_back(Add(v));
  const auto verified = [&] {
    bool sound = true;
    for (uint8_t slot : {sNr, sText}) {
      Use(slot);
      sound = FCursor->VerifyIndexPage(FCursor->ActiveRootPage(), nullptr, 40) && sound;
    }
    return sound;
  };
  // The record of 7 gets another key behind the indexes' back, as a torn
  // flush or a reused slot leaves it.
  const auto rewrite = [&](int32_t Value) {
    TPinnedRecord record;
    ASSERT_TRUE(FCursor->FetchRecord(records[6], false, rdNone, record, false));
    TRecordImage image(*FCursor);
    image.SetInteger(fNr, Value).SetString(fText, testing::NumberText(Value)).SetID(GetRecordID(record->Buffer()));
    record->CopyBuffer(image.Data());
  };
  EXPECT_TRUE(verified());
  rewrite(700);
  EXPECT_FALSE(verified());
  rewrite(7);
  EXPECT_TRUE(verified());
  // The record freed while its keys stay.
  {
    TPinnedRecord record;
    ASSERT_TRUE(FCursor->FetchRecord(records[6], false, rdNone, record, false));
    FCursor->FreeRecordSlot(*record);
  }
  EXPECT_FALSE(verified());
  EXPECT_TRUE(NoPageHeld());
}

class DamagedTreeTest : public BTreeWalkTest {
 protected:
  // A three-level text index of 300 keys (9 to a page).
  void SetUp() override {
    BTreeWalkTest::SetUp();
    for (int32_t v = 1; v <= 300; ++v) Add(v);
    Use(sText);
    TPinnedPage root = Page(FCursor->ActiveRootPage());
    FRoot = root->Number();
    FRootEntries = root->NumberOfKeys();
    FLastChild = root->GetRecordNumber(FRootEntries);
    ASSERT_FALSE(Page(FLastChild)->IsLeaf());
    FPages = FCursor->PhysicalPagesUsed();
  }
  // Every walk that passes the last child of the root must stop with KELVOR_INDEXCORRUPT.
  void ExpectWalksRefused() {
    Use(sText);
    const std::vector<uint8_t> last = KeyOf(sText, 300);
    const std::vector<uint8_t> above = KeyOf(sText, 999);
    const std::vector<std::pair<const char*, std::function<void()>>> walks = {
        {"SeekKey", [&] { FCursor->SeekKey(last.data(), false, false); }},
        {"SeekKey nearest", [&] { FCursor->SeekKey(above.data(), true, false); }},
        {"SeekExactKey", [&] { FCursor->SeekExactKey(last.data()); }},
        {"FindKeyInTree", [&] { FCursor->FindKeyInTree(last.data()); }},
        {"FindKeyForRecord", [&] { FCursor->FindKeyForRecord(last.data(), 300); }},
        {"GotoLastRecord", [&] { FCursor->GotoLastRecord(); }},
        {"SeekSequenceNumber", [&] { FCursor->SeekSequenceNumber(299); }},
        {"RefreshRangeBounds",
         [&] {
           FCursor->StoreRangeBegin(KeyOf(sText, 290).data());
           FCursor->StoreRangeEnd(above.data());
           FCursor->MarkRangeInEffect();
           FCursor->RefreshRangeBounds();
         }},
        {"VerifyIndexPage", [&] { FCursor->VerifyIndexPage(FRoot, nullptr, 300); }},
        {"AddIndexKey", [&] { FCursor->AddIndexKey(above.data(), 1); }},
        {"RemoveIndexKey", [&] { FCursor->RemoveIndexKey(last.data()); }},
    };
    for (const auto& [name, walk] : walks) {
      FCursor->ClearRange();
      EXPECT_EQ(ErrorOf(walk), KELVOR_INDEXCORRUPT) << name;
      EXPECT_TRUE(NoPageHeld()) << name;
      EXPECT_EQ(FCursor->PhysicalPagesUsed(), FPages) << name;
    }
  }
  void PointLastChildAt(int32_t Number) {
    TPinnedPage root = Page(FRoot);
    root->SetRecordNumber(FRootEntries, Number);
  }

  int32_t FRoot = 0;
  int32_t FRootEntries = 0;
  int32_t FLastChild = 0;
  int32_t FPages = 0;
};

TEST_F(DamagedTreeTest, AChildPointingAtAnAncestorIsNeverFollowed) {
  // The last internal page's last child names that internal page itself.
  {
    TPinnedPage internal = Page(FLastChild);
    internal->SetRecordNumber(internal->NumberOfKeys(), FLastChild);
  }
  ExpectWalksRefused();
}

TEST_F(DamagedTreeTest, AChildPointingAtTheRootIsNeverFollowed) {
  PointLastChildAt(FRoot);
  ExpectWalksRefused();
}

TEST_F(DamagedTreeTest, LinksToPagesOfTheWrongKindOrOutsideTheFileAreRefused) {
  // A raw page, a free page, a page of the other index, a page past the end.
  int32_t raw = 0;
  int32_t loose = 0;
  {
    TPinnedPage page;
    FCursor->NewRawPage(page);
    raw = page->Number();
    TPinnedPage other;
    FCursor->NewIndexPage(other);
    loose = other->Number();
    FCursor->FreeIndexPage(*other);
  }
  FPages = FCursor->PhysicalPagesUsed();
  FCursor->SwitchIndexPos(sNr);
  const int32_t otherIndex = FCursor->ActiveRootPage();
  FCursor->SwitchIndexPos(sText);
  for (const int32_t target : {raw, loose, otherIndex, FPages + 1, FPages + 50}) {
    SCOPED_TRACE("page " + std::to_string(target));
    PointLastChildAt(target);
    ExpectWalksRefused();
  }
}

TEST_F(DamagedTreeTest, AnEntryCountPastThePageIsRefusedWhenTheFileIsRead) {
  FCursor->FlushBuffers();
  FCursor->CloseCursor();
  {
    TEngineFile file(Engine());
    file.SetFileName(FFolder + "Baum.idx");
    file.OpenFile();
    const uint16_t count = 200;  // nine entries fit
    EXPECT_GE(file.Seek(kIndexFileHeaderSize + static_cast<int64_t>(FLastChild - 1) * 1024 + 1, 0), 0);
    file.Write(&count, sizeof count);
  }
  FCursor->OpenCursor();
  ExpectWalksRefused();
}

TEST_F(DamagedTreeTest, AWrongRootOrABrokenLeafChainStopsTheWalk) {
  // A leaf whose right link points at itself ends a scan.
  Use(sText);
  FCursor->GotoFirstRecord();
  const int32_t firstLeaf = FCursor->CurrentPage()->Number();
  {
    TPinnedPage leaf = Page(firstLeaf);
    leaf->SetRightNumber(firstLeaf);
  }
  const auto scan = [&] {
    FCursor->GotoFirstRecord();
    while (!FCursor->IsEOF()) FCursor->MoveRecords(1);
  };
  EXPECT_EQ(ErrorOf(scan), KELVOR_INDEXCORRUPT);
  EXPECT_TRUE(NoPageHeld());
  // A root that is not of a root's kind.
  {
    TPinnedPage root = Page(FRoot);
    root->SetPageType(ptInternal);
  }
  EXPECT_EQ(ErrorOf([&] { FCursor->GotoFirstRecord(); }), KELVOR_INDEXCORRUPT);
  EXPECT_EQ(ErrorOf([&] { FCursor->AddIndexKey(KeyOf(sText, 5000).data(), 1); }), KELVOR_INDEXCORRUPT);
  EXPECT_TRUE(NoPageHeld());
}

}  // namespace
}  // namespace btree_walks_test
}  // namespace kelvor
