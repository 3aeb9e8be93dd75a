// Field lookups by name through the names' keys answer as a walk comparing
// every name would: plain names that share a length or their first eight
// bytes, case, names the collation compares (accents, blanks), a name given
// twice, and names that match nothing.
#include "foundation/database/fieldnamekeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace fieldnamekeys_test {
namespace {

std::vector<TFieldDefinition> Fields(const std::vector<std::string>& Names) {
  std::vector<TFieldDefinition> fields(Names.size());
  for (size_t i = 0; i < Names.size(); ++i) fields[i].FieldName.Set(Names[i]);
  return fields;
}

TEST(FieldNameKeysTest, FindsWhatTheWalkOverEveryNameFinds) {
  // Windows-1252: "Größe", "Straße", "Maß Nr".
  const std::vector<TFieldDefinition> fields =
      Fields({"BuchungsID", "RessourceID", "Start", "Ende", "PlannerKeyA", "PlannerKeyB", "Gr\xF6\xDF\x65",
              "Stra\xDF\x65", "Ma\xDF Nr", "START", "_x1", "9a", ""});
  TFieldNameKeys keys;
  keys.Build(fields);
  ASSERT_TRUE(keys.Built());
  struct TCase {
    const char* Name;
    uint16_t Position;
  };
  const TCase cases[] = {
      {"Start", 3},        {"start", 3},       {"STARt", 3},
      {"Star", 0},         {"Started", 0},     {"ende", 4},
      {"PlannerKeyB", 6},  {"plannerkeya", 5}, {"PlannerKey", 0},
      {"PlannerKeyAB", 0}, {"ressourceid", 2}, {"_X1", 11},
      {"9A", 12},          {"", 13},           {"Fehlt", 0},
      {"ma\xDF nr", 9},    {"Ma\xDF", 0},      {"gr\xD6\xDF\x65", 7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(keys.Find(fields, c.Name), FindFieldNameInOrder(fields, c.Name));
    EXPECT_EQ(keys.Find(fields, c.Name), c.Position);
  }
  // Names only the collation compares are asked of every name, in order.
  for (const char* name : {"Strasse", "STRASSE", "Gr\xF6sse", "Stra\xDF\x65 ", "Ma\xDF  Nr"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(keys.Find(fields, name), FindFieldNameInOrder(fields, name));
  }
}

TEST(FieldNameKeysTest, KeysOfOtherFieldsAreNotUsed) {
  const std::vector<TFieldDefinition> fields = Fields({"Nr", "Name"});
  TFieldNameKeys none;
  EXPECT_EQ(none.Find(fields, "name"), 2);
  TFieldNameKeys fewer;
  fewer.Build(Fields({"Nr"}));
  EXPECT_EQ(fewer.Find(fields, "NAME"), 2);
}

}  // namespace
}  // namespace fieldnamekeys_test
}  // namespace kelvor
