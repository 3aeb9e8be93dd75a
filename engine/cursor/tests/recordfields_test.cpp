// A cursor's logical field definitions on their own: a list shared with
// other cursors stays as built when one cursor takes a list of its own;
// lookups by position, number and name; the computed-field flag follows the
// trees set on computed fields; dropping the definitions keeps the record's
// size and count for the open that follows, clearing keeps nothing.
#include "cursor/records/recordfields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/tests/testsupport.h"

namespace kelvor {
namespace recordfields_test {
namespace {

std::shared_ptr<TSharedFieldList> BuiltList() {
  auto list = std::make_shared<TSharedFieldList>();
  list->Fields = {MakeField("Name", fldString, 20), MakeField("Anzahl", fldInteger),
                  MakeField("Summe", fldInteger)};
  for (size_t i = 0; i < list->Fields.size(); ++i) list->Fields[i].FieldNum = static_cast<uint16_t>(i + 1);
  list->Fields[2].ExpressionField = 1;
  list->HasDefaultValues = true;
  list->Positions.AutoInc = {2};
  return list;
}

TEST(RecordFields, AListOfItsOwnLeavesTheSharedListAsBuilt) {
  const std::shared_ptr<const TSharedFieldList> shared = BuiltList();
  TRecordFields first;
  TRecordFields second;
  first.Share(shared);
  second.Share(shared);
  EXPECT_EQ(first.Definitions().data(), second.Definitions().data());
  EXPECT_TRUE(first.HasDefaultValues());
  EXPECT_EQ(first.Positions().AutoInc, std::vector<uint16_t>{2});

  std::vector<TFieldDefinition> renamed(first.Definitions().begin(), first.Definitions().end());
  renamed[0].FieldName.Set("Titel");
  first.Own(std::move(renamed));
  EXPECT_NE(first.Definitions().data(), shared->Fields.data());
  ASSERT_NE(first.ByName("TITEL"), nullptr);
  EXPECT_EQ(first.ByName("Name"), nullptr);
  EXPECT_EQ(second.ByName("name"), &shared->Fields[0]);
  EXPECT_EQ(shared->Fields[0].FieldName.Get(), "Name");
  // A list of its own keeps what the shared one told about the table.
  EXPECT_TRUE(first.HasDefaultValues());
  EXPECT_EQ(first.Positions().AutoInc, std::vector<uint16_t>{2});
}

TEST(RecordFields, LookupsAnswerNothingOutsideTheFields) {
  TRecordFields fields;
  fields.Share(BuiltList());
  EXPECT_EQ(fields.ByPosition(0), nullptr);
  EXPECT_EQ(fields.ByPosition(4), nullptr);
  EXPECT_EQ(fields.ByNumber(4), nullptr);
  ASSERT_NE(fields.ByPosition(3), nullptr);
  EXPECT_EQ(fields.ByNumber(3), fields.ByPosition(3));
  EXPECT_EQ(fields.PositionOf(*fields.ByName("anzahl")), 2);
}

TEST(RecordFields, TheComputedFlagFollowsTreesOnComputedFields) {
  TRecordFields fields;
  fields.Share(BuiltList());
  EXPECT_FALSE(fields.SetExpression(4, std::make_unique<TExpToken>()));
  // A tree on a stored field computes nothing.
  ASSERT_TRUE(fields.SetExpression(2, std::make_unique<TExpToken>()));
  EXPECT_FALSE(fields.HasExpressionFields());
  ASSERT_TRUE(fields.SetExpression(3, std::make_unique<TExpToken>()));
  EXPECT_TRUE(fields.HasExpressionFields());
  EXPECT_NE(fields.Expression(3), nullptr);
  ASSERT_TRUE(fields.SetExpression(3, nullptr));
  EXPECT_FALSE(fields.HasExpressionFields());
  EXPECT_EQ(fields.Expression(9), nullptr);
}

TEST(RecordFields, DroppingKeepsTheRecordSizeClearingKeepsNothing) {
  TRecordFields fields;
  fields.SetCount(3);
  fields.SetRecordSize(40);
  fields.Share(BuiltList());
  ASSERT_TRUE(fields.SetExpression(3, std::make_unique<TExpToken>()));
  fields.DropDefinitions();
  EXPECT_TRUE(fields.Definitions().empty());
  EXPECT_EQ(fields.Expression(3), nullptr);
  EXPECT_EQ(fields.Count(), 3);
  EXPECT_EQ(fields.RecordSize(), 40);
  std::vector<uint8_t> record(48, 0xAB);
  fields.ClearRecord(record.data());
  EXPECT_EQ(std::count(record.begin(), record.begin() + 40, 0), 40);
  EXPECT_EQ(record[40], 0xAB);
  fields.Clear();
  EXPECT_EQ(fields.Count(), 0);
  EXPECT_EQ(fields.RecordSize(), 0);
  EXPECT_FALSE(fields.HasDefaultValues());
  EXPECT_TRUE(fields.Positions().AutoInc.empty());
}

}  // namespace
}  // namespace recordfields_test
}  // namespace kelvor
