// The active index's key on its own, loaded from a table's slot definitions
// as a remote cursor loads it: record keys, bookmark sizes and their order
// are the local cursor's for the same slot (a unique and a non-unique,
// case-insensitive index, and physical order); range bounds without a
// buffer lie below and above every key, and a bound over the first field of
// a non-unique index leaves the record ID open.
#include "cursor/keys/activekey.h"

#include <gtest/gtest.h>

#include <vector>

#include "cursortables.h"
#include "foundation/engine/dataengine.h"
#include "foundation/text/locales.h"

namespace kelvor {
namespace activekey_test {
namespace {

using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

class ActiveKeyTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Schluessel", TableParams({{"Nr", fldInteger}, {"Name", fldString, 12}},
                                          {{"", {1}}, {"NameIdx", {2}, {}, false, true}}));
    FCursor = Open("Schluessel", true);
  }
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }
  // The key of the cursor's slot, loaded as a remote cursor loads it.
  void Load(TActiveKey& Key, uint8_t Slot) {
    Key.Load(
        Slot, FCursor->GetIndexDefinition(Slot), FCursor->LocaleID(),
        [this](uint16_t FieldNum) { return FCursor->GetPhysicalFieldDefinition(FieldNum); }, [] { ADD_FAILURE(); });
  }
  std::vector<uint8_t> Image(int32_t ID, int32_t Number, const std::string& Name) {
    TRecordImage image(*FCursor);
    image.SetID(ID).SetInteger(1, Number).SetString(2, Name);
    return {image.Data(), image.Data() + FCursor->PhysicalRecordSize()};
  }
  const TLocaleCharMap& CharMap() {
    return Engine().LocaleList().GetLocaleCharMap(FCursor->LocaleID());
  }

  std::unique_ptr<TLocalCursor> FCursor;
};

TEST_F(ActiveKeyTest, KeysAndBookmarksAreTheLocalCursorsForTheSameSlot) {
  const std::vector<uint8_t> first = Image(1, 20, "meier");
  const std::vector<uint8_t> second = Image(2, 10, "Meier");
  for (const uint8_t slot : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(int(slot));
    FCursor->SwitchIndexPos(slot);
    TActiveKey key;
    Load(key, slot);
    EXPECT_EQ(key.Slot(), slot);
    ASSERT_EQ(key.BookmarkSize(), FCursor->BookmarkSize());
    std::vector<uint8_t> ours(key.BookmarkSize());
    std::vector<uint8_t> theirs(key.BookmarkSize());
    std::vector<uint8_t> other(key.BookmarkSize());
    key.RecordKey(first.data(), FCursor->PhysicalRecordSize(), ours.data());
    FCursor->GetKeyValues(first.data(), theirs.data());
    EXPECT_EQ(ours, theirs);
    key.RecordKey(second.data(), FCursor->PhysicalRecordSize(), other.data());
    EXPECT_EQ(key.CompareBookmarks(ours.data(), other.data()),
              FCursor->CompareBookmarks(ours.data(), other.data()));
    EXPECT_EQ(key.CompareBookmarks(other.data(), ours.data()),
              FCursor->CompareBookmarks(other.data(), ours.data()));
  }
  TActiveKey physical;
  physical.Clear(kNoIndexSlot);
  FCursor->SwitchIndexPos(kNoIndexSlot);
  EXPECT_TRUE(physical.Physical());
  EXPECT_EQ(physical.BookmarkSize(), FCursor->BookmarkSize());
  const int32_t three = 3;
  const int32_t twelve = 12;
  EXPECT_LT(physical.CompareBookmarks(reinterpret_cast<const uint8_t*>(&three),
                                      reinterpret_cast<const uint8_t*>(&twelve)),
            0);
}

TEST_F(ActiveKeyTest, RangeBoundsEncloseTheirKeys) {
  TActiveKey key;
  Load(key, 1);
  const std::vector<uint8_t> record = Image(7, 1, "Schulz");
  TKeyBuffer own{};
  key.RecordKey(record.data(), FCursor->PhysicalRecordSize(), own.data());
  TKeyBuffer low{};
  TKeyBuffer high{};
  key.RangeKey(CharMap(), FCursor->PhysicalRecordSize(), false, nullptr, 0, false, low);
  key.RangeKey(CharMap(), FCursor->PhysicalRecordSize(), false, nullptr, 0, true, high);
  EXPECT_LT(key.CompareBookmarks(low.data(), own.data()), 0);
  EXPECT_GT(key.CompareBookmarks(high.data(), own.data()), 0);
  // The name bound of a non-unique index: every record ID of the name lies
  // between its low and high forms.
  key.RangeKey(CharMap(), FCursor->PhysicalRecordSize(), false, record.data(), 1, false, low);
  key.RangeKey(CharMap(), FCursor->PhysicalRecordSize(), false, record.data(), 1, true, high);
  EXPECT_LT(key.CompareBookmarks(low.data(), own.data()), 0);
  EXPECT_GT(key.CompareBookmarks(high.data(), own.data()), 0);
  const std::vector<uint8_t> later = Image(8, 1, "Schulze");
  TKeyBuffer beyond{};
  key.RecordKey(later.data(), FCursor->PhysicalRecordSize(), beyond.data());
  EXPECT_LT(key.CompareBookmarks(high.data(), beyond.data()), 0);
}

}  // namespace
}  // namespace activekey_test
}  // namespace kelvor
