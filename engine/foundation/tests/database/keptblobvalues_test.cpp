// The small BLOB values a result table keeps beside its rows: keys that no
// signature can be, the size limits, values settled by a record write, and
// keys starting again after a clear.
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
