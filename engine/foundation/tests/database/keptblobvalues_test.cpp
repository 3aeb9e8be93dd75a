// The small BLOB values a result table keeps beside its rows: keys that no
// signature can be, the size limits, values settled by a record write, the
// record that owns a value until it is retired, and keys starting again
// after a clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "foundation/database/keptblobvalues.h"

namespace keptblobvalues_test {
namespace {

using namespace kelvor;

std::string Text(std::span<const uint8_t> Bytes) { return {Bytes.begin(), Bytes.end()}; }

TEST(KeptBlobValues, KeysFindTheirValuesAndNothingElse) {
  TKeptBlobValues values;
  EXPECT_TRUE(values.Empty());
  const std::string first("a\0b", 3);
  const int32_t one = values.Add(first.data(), first.size());
  const int32_t two = values.Add("zwei", 4);
  EXPECT_EQ(one, -1);
  EXPECT_EQ(two, -2);
  std::span<const uint8_t> found;
  ASSERT_TRUE(values.Find(one, found));
  EXPECT_EQ(Text(found), first);
  ASSERT_TRUE(values.Find(two, found));
  EXPECT_EQ(Text(found), "zwei");
  // Signatures (0 and up) and keys not handed out name nothing.
  for (const int32_t key : {0, 1, 2, -3, INT32_MIN}) EXPECT_FALSE(values.Find(key, found)) << key;

  // Only the values added since the last record write are new to it.
  EXPECT_TRUE(values.Unsettled(one));
  values.Settle();
  EXPECT_FALSE(values.Unsettled(one));
  EXPECT_FALSE(values.Unsettled(two));
  const int32_t three = values.Add("drei", 4);
  EXPECT_TRUE(values.Unsettled(three));
  EXPECT_FALSE(values.Unsettled(1));
  EXPECT_FALSE(values.Unsettled(-4));

  // Emptied with its table: the keys start again and the old ones are gone.
  values.Clear();
  EXPECT_TRUE(values.Empty());
  EXPECT_FALSE(values.Find(two, found));
  EXPECT_EQ(values.Add("neu", 3), -1);
  EXPECT_TRUE(values.Unsettled(-1));
  ASSERT_TRUE(values.Find(-1, found));
  EXPECT_EQ(Text(found), "neu");
}

// A value is owned by the record, record ID and field it was written into,
// and only while it is new to that write; retiring it (or all) leaves it
// findable but owned by nothing, and a clear drops the owners with the
// values.
TEST(KeptBlobValues, AValueIsOwnedByItsRecordUntilRetired) {
  TKeptBlobValues values;
  const int32_t one = values.Add("eins", 4);
  const int32_t two = values.Add("zwei", 4);
  EXPECT_FALSE(values.OwnedBy(one, 1, 10, 20));
  values.Own(one, 1, 10, 20);
  values.Own(two, 2, 11, 20);
  values.Settle();
  // Settled values take no new owner.
  values.Own(one, 3, 12, 20);
  struct TCase {
    int32_t Key, Number, RecordID;
    uint16_t Offset;
    bool Owned;
  };
  const TCase cases[] = {
      {one, 1, 10, 20, true},        {two, 2, 11, 20, true},  {one, 3, 12, 20, false},
      {one, 2, 10, 20, false},       {one, 1, 11, 20, false}, {one, 1, 10, 29, false},
      {-3, 1, 10, 20, false},        {1, 1, 10, 20, false},   {one, 0, 10, 20, false},
      {INT32_MIN, 1, 10, 20, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(values.OwnedBy(c.Key, c.Number, c.RecordID, c.Offset), c.Owned) << c.Key << " " << c.Number;

  for (const int32_t key : {0, 5, -3, INT32_MIN}) values.Retire(key);  // names no value: nothing happens
  EXPECT_TRUE(values.OwnedBy(one, 1, 10, 20));
  values.Retire(one);
  EXPECT_FALSE(values.OwnedBy(one, 1, 10, 20));
  EXPECT_TRUE(values.OwnedBy(two, 2, 11, 20));
  std::span<const uint8_t> found;
  ASSERT_TRUE(values.Find(one, found));
  EXPECT_EQ(Text(found), "eins");
  values.RetireAll();
  EXPECT_FALSE(values.OwnedBy(two, 2, 11, 20));

  // A value added after a retirement is owned as before; a clear forgets it.
  const int32_t three = values.Add("drei", 4);
  values.Own(three, 3, 12, 20);
  EXPECT_TRUE(values.OwnedBy(three, 3, 12, 20));
  values.Clear();
  EXPECT_FALSE(values.OwnedBy(three, 3, 12, 20));
  const int32_t again = values.Add("neu", 3);
  EXPECT_FALSE(values.OwnedBy(again, 1, 10, 20));
}

TEST(KeptBlobValues, OnlySmallValuesWhileTheTableKeepsLittle) {
  TKeptBlobValues values;
  EXPECT_FALSE(values.Fits(0));
  EXPECT_TRUE(values.Fits(1));
  EXPECT_TRUE(values.Fits(TKeptBlobValues::kMaxValueBytes));
  EXPECT_FALSE(values.Fits(TKeptBlobValues::kMaxValueBytes + 1));
  const std::string large(TKeptBlobValues::kMaxValueBytes, 'x');
  size_t kept = 0;
  while (values.Fits(large.size())) {
    values.Add(large.data(), large.size());
    kept += large.size();
  }
  EXPECT_LE(kept, TKeptBlobValues::kMaxBytes);
  EXPECT_GT(kept + large.size(), TKeptBlobValues::kMaxBytes);
  EXPECT_FALSE(values.Fits(1));
  values.Clear();
  EXPECT_TRUE(values.Fits(large.size()));
}

}  // namespace
}  // namespace keptblobvalues_test
