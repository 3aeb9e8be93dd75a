// Prepared joins and counts whose WHERE equalities bind an index's leading
// key fields, run again and again with new marker values (other types,
// NULL, values without rows) and with rows added and deleted between runs:
// each run's rows are those of the same query written so that no index can
// answer it, whether the rows are made as read or made whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "selectrows.h"
#include "sql/model/resultcursor.h"

namespace boundreaddiff_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

using TRows = std::vector<TRow>;

// Marker values of a run, laid out as ExecuteStatement takes them.
class TMarkers {
 public:
  template <class TValue>
  TMarkers& Add(uint8_t Type, TValue Value, bool Null = false) {
    auto d = std::make_unique<TFieldDefinition>();
    std::memset(d.get(), 0, sizeof(TFieldDefinition));
    d->DataType = Type;
    d->DataSize = sizeof(Value);
    d->Offset = static_cast<uint16_t>(FBuffer.size());
    FBuffer.resize(FBuffer.size() + 1 + sizeof(Value));
    FBuffer[d->Offset] = Null ? 0 : 1;
    std::memcpy(&FBuffer[d->Offset + 1u], &Value, sizeof(Value));
    FDefinitions.push_back(std::move(d));
    return *this;
  }
  uint16_t Count() const { return static_cast<uint16_t>(FDefinitions.size()); }
  std::vector<const TFieldDefinition*> Pointers() const {
    std::vector<const TFieldDefinition*> pointers;
    for (const auto& d : FDefinitions) pointers.push_back(d.get());
    return pointers;
  }
  uint8_t* Buffer() { return FBuffer.data(); }

 private:
  std::vector<std::unique_ptr<TFieldDefinition>> FDefinitions;
  std::vector<uint8_t> FBuffer;
};

// Rows equal in the order column (the second) put in text order: two
// results then compare on the order the query asks for and on their rows.
TRows Sorted(TRows Rows) {
  auto from = Rows.begin();
  while (from != Rows.end()) {
    auto to = std::find_if(from, Rows.end(), [&](const TRow& Row) { return Row[1] != (*from)[1]; });
    std::sort(from, to);
    from = to;
  }
  return Rows;
}

// Text with each c(column) as the bare column (Bare), or as an expression
// no index answers.
std::string Written(std::string Text, bool Bare) {
  for (size_t at; (at = Text.find("c(")) != std::string::npos;) {
    const size_t end = Text.find(')', at);
    const std::string column = Text.substr(at + 2, end - at - 2);
    Text.replace(at, end - at + 1, Bare ? column : "(" + column + " + 0)");
  }
  return Text;
}

class TBoundReadDiffTest : public TSelectTest {
 protected:
  void SetUp() override {
    TSelectTest::SetUp();
    TRows resources;
    for (int32_t r = 0; r < 9; ++r) resources.push_back({std::to_string(r), "Raum " + std::to_string(r)});
    MakeTable("r", {{"rid", false, true}, {"name", true}}, resources);
    TRows users;
    for (int32_t u = 0; u < 7; ++u) users.push_back({std::to_string(u), "Benutzer " + std::to_string(u)});
    MakeTable("u", {{"uid", false, true}, {"name", true}}, users);
  }
  // Bookings Name: id, start s, end e, resource r, user u, NULLs among
  // them; indexes (u, s), (r, s DESC), e and s (NoStats: the last three
  // keep no key counts).
  void MakeBookings(int32_t Count, const std::string& Name = "bc", bool NoStats = false) {
    TRows bookings;
    for (int32_t id = 1; id <= Count; ++id) bookings.push_back(Booking(id));
    MakeTable(Name, {{"id", false, true}, {"s"}, {"e"}, {"r"}, {"u"}}, bookings);
    const std::string stats = NoStats ? " NOKEYSTATS" : "";
    Change("CREATE INDEX " + Name + "_us ON " + Name + " (u, s)");
    Change("CREATE INDEX " + Name + "_rs ON " + Name + " (r, s DESC)" + stats);
    Change("CREATE INDEX " + Name + "_e ON " + Name + " (e DESC)" + stats);
    Change("CREATE INDEX " + Name + "_s ON " + Name + " (s)" + stats);
  }
  static TRow Booking(int32_t Id) {
    const int32_t s = Id * 7919 % 5000;
    return {std::to_string(Id), Id % 31 == 0 ? "NULL" : std::to_string(s),
            Id % 37 == 0 ? "NULL" : std::to_string(s + Id % 5),
            Id % 41 == 0 ? "NULL" : std::to_string(Id % 9), Id % 43 == 0 ? "NULL" : std::to_string(Id % 7)};
  }
  // Booking Id added to Table and the booking DeleteId deleted from it.
  void AddAndDelete(const std::string& Table, int32_t Id, int32_t DeleteId) {
    const TRow added = Booking(Id);
    Change("INSERT INTO " + Table + " VALUES (" + added[0] + ", " + added[1] + ", " + added[2] + ", " +
           added[3] + ", " + added[4] + ")");
    Change("DELETE FROM " + Table + " WHERE id = " + std::to_string(DeleteId));
  }
  // Text run on a statement of its own with Markers.
  TRows Expected(const std::string& Text, TMarkers& Markers) {
    TQueryStatement statement(*FDatabase);
    statement.SetWantLiveResult(false);
    statement.SetMaxNumOfRows(-1);
    statement.PrepareStatement(Text);
    TDataCursor* result = nullptr;
    AnsiString plan;
    const auto pointers = Markers.Pointers();
    statement.ExecuteStatement(result, Markers.Count(), pointers, Markers.Buffer(), plan);
    return result != nullptr ? CursorRows(*result) : TRows{};
  }
  // Text prepared on the statement under test, its result canned and whole.
  void Prepare(const std::string& Text) {
    Statement().SetWantLiveResult(false);
    Statement().SetMaxNumOfRows(-1);
    Statement().PrepareStatement(Text);
  }
  // The prepared statement run with Markers.
  TRows RunWith(TMarkers& Markers, bool AsRead) {
    const auto pointers = Markers.Pointers();
    Statement().ExecuteStatement(Result, Markers.Count(), pointers, Markers.Buffer(), Plan,
                                 {.RowsAsRead = AsRead});
    return CursorRows(*Result);
  }
};

// A value for one marker run after run: its type, and NULL.
struct TValue {
  const char* Name;
  uint8_t Type;
  int64_t Number;
  bool Null;
};

void AddValue(TMarkers& Markers, const TValue& Value) {
  switch (Value.Type) {
    case fldSmallInt: Markers.Add(fldSmallInt, static_cast<int16_t>(Value.Number), Value.Null); break;
    case fldLargeInt: Markers.Add(fldLargeInt, static_cast<int64_t>(Value.Number), Value.Null); break;
    case fldFloat: Markers.Add(fldFloat, static_cast<double>(Value.Number), Value.Null); break;
    default: Markers.Add(fldInteger, static_cast<int32_t>(Value.Number), Value.Null); break;
  }
}

const TValue kValues[] = {
    {"integer 3", fldInteger, 3, false},   {"integer 5", fldInteger, 5, false},
    {"NULL", fldInteger, 0, true},         {"integer 3 again", fldInteger, 3, false},
    {"smallint 4", fldSmallInt, 4, false}, {"largeint 3", fldLargeInt, 3, false},
    {"float 2", fldFloat, 2, false},       {"no rows", fldInteger, 42, false},
    {"integer 6", fldInteger, 6, false},
};

// Joins bound by a marker on the driver's own column or carried from a
// joined one, over ascending and descending keys.
TEST_F(TBoundReadDiffTest, PreparedBoundJoinsGiveTheRowsOfTheUnindexedQueryRunAfterRun) {
  MakeBookings(3000);
  const char* const queries[] = {
      "SELECT b.id, b.s, r.name FROM bc b JOIN r ON b.r=r.rid WHERE c(b.u) = ? ORDER BY b.s DESC",
      "SELECT b.id, b.s, r.name FROM bc b JOIN r ON b.r=r.rid WHERE c(b.u) = ? ORDER BY b.s",
      "SELECT b.id, b.s, u.name FROM bc b LEFT JOIN u ON b.u=u.uid WHERE c(b.r) = ? ORDER BY b.s DESC",
      "SELECT b.id, b.s, u.name FROM bc b JOIN u ON b.u=u.uid WHERE c(b.r) = ? ORDER BY b.s",
      "SELECT b.id, b.s, r.name FROM u JOIN bc b ON u.uid=b.u JOIN r ON b.r=r.rid WHERE c(u.uid) = ? "
      "ORDER BY b.s DESC",
      "SELECT b.id, b.s, r.name FROM r JOIN bc b ON b.r=r.rid WHERE c(r.rid) = ? ORDER BY b.s",
      "SELECT b.id, b.s, r.name FROM bc b JOIN r ON b.r=r.rid WHERE c(b.u) = ? AND b.s > 1000 "
      "ORDER BY b.s DESC",
      "SELECT b.id, b.s, u.name FROM bc b RIGHT JOIN u ON b.u=u.uid WHERE c(b.u) = ? ORDER BY b.s DESC",
  };

  int32_t next = 3001;
  for (const char* query : queries) {
    for (const bool asRead : {true, false}) {
      SCOPED_TRACE(std::string(query) + (asRead ? ", made as read" : ", made whole"));
      Prepare(Written(query, true));
      for (const TValue& value : kValues) {
        SCOPED_TRACE(value.Name);
        TMarkers markers;
        AddValue(markers, value);
        const TRows rows = RunWith(markers, asRead);
        TMarkers again;
        AddValue(again, value);
        EXPECT_EQ(Sorted(rows), Sorted(Expected(Written(query, false) + " NOJOINOPTIMIZE", again)));
        // Rows come and go between runs.
        AddAndDelete("bc", next, next * 13 % 3000 + 1);
        ++next;
      }
    }
  }
}

// COUNT(*) over AND chains several indexes give ranges for, with deleted
// records in the table, run again with new values, NULL among them.
TEST_F(TBoundReadDiffTest, PreparedCountsGiveTheCountOfTheUnindexedConditionRunAfterRun) {
  MakeBookings(3000);
  MakeBookings(3000, "bk", true);
  Change("DELETE FROM bc WHERE id > 2000 AND id < 2300");
  Change("DELETE FROM bk WHERE id > 2000 AND id < 2300");
  struct TCase {
    const char* Condition;
    std::vector<std::vector<TValue>> Runs;
  };
  const TValue i3{"3", fldInteger, 3, false}, i1{"1", fldInteger, 1, false}, n{"NULL", fldInteger, 0, true};
  const TValue s4900{"4900", fldInteger, 4900, false}, s100{"100", fldInteger, 100, false};
  const TValue s4990{"4990", fldInteger, 4990, false}, s10{"10", fldInteger, 10, false};
  const TValue l3{"large 3", fldLargeInt, 3, false}, f4990{"float 4990", fldFloat, 4990, false};
  const TCase cases[] = {
      {"c(r) = ? AND c(s) < ? AND c(e) > ?",
       {{i3, s4990, s4900},
        {i3, s100, s10},
        {i1, s4990, s10},
        {n, s4990, s4900},
        {i3, n, s4900},
        {i3, s4990, n},
        {l3, s4990, s4900},
        {i3, f4990, s4900},
        {i3, s4990, s4900}}},
      {"c(u) = ? AND c(s) >= ? AND c(s) <= ?",
       {{i3, s10, s100}, {i3, s100, s10}, {i3, n, s100}, {i3, s4900, s4990}, {l3, s4900, s4990}}},
      {"c(s) > ? AND c(e) < ?", {{s4900, s4990}, {s10, s100}, {n, s100}, {s10, s4990}, {s4990, s10}}},
      {"c(e) >= ? AND c(r) = ?", {{s4990, i3}, {s4990, n}, {s10, i1}, {f4990, i3}}},
      {"c(s) BETWEEN ? AND ? AND c(u) = ?",
       {{s10, n, i3}, {n, s100, i3}, {s10, s100, i3}, {s100, s10, i3}, {s10, s100, n}}},
      {"c(u) = ? AND c(s) BETWEEN ? AND ?",
       {{i3, s10, n}, {i3, n, s4990}, {i3, s4900, s4990}, {n, s10, s4990}}},
      {"c(e) BETWEEN ? AND ? AND c(s) > ?", {{s4900, n, s10}, {s4900, s4990, s10}, {n, s4990, s4900}}},
  };
  int32_t next = 3001;
  for (const std::string table : {"bc", "bk"}) {
    for (const TCase& each : cases) {
      SCOPED_TRACE(table + ": " + each.Condition);
      Prepare("SELECT COUNT(*) FROM " + table + " WHERE " + Written(each.Condition, true));
      for (const auto& run : each.Runs) {
        std::string values;
        TMarkers markers;
        TMarkers again;
        for (const TValue& value : run) {
          values += std::string(value.Name) + " ";
          AddValue(markers, value);
          AddValue(again, value);
        }
        SCOPED_TRACE(values);
        EXPECT_EQ(
            RunWith(markers, false),
            Expected("SELECT COUNT(*) FROM " + table + " WHERE " + Written(each.Condition, false), again));
        AddAndDelete(table, next, next * 17 % 2000 + 1);
        ++next;
      }
    }
  }
}

// More driver records than the made-records store keeps one by one: rows
// made as read past the switch to its array, rows moved between chunks.
TEST_F(TBoundReadDiffTest, ALargeBoundResultMadeAsReadGivesEveryRowOnce) {
  TRows bookings;
  for (int32_t id = 1; id <= 24000; ++id)
    bookings.push_back({std::to_string(id), std::to_string(id * 7919 % 24000), std::to_string(id % 3),
                        std::to_string(id % 9), std::to_string(id % 2)});
  MakeTable("bc", {{"id", false, true}, {"s"}, {"e"}, {"r"}, {"u"}}, bookings);
  Change("CREATE INDEX bc_us ON bc (u, s)");
  const std::string query =
      "SELECT b.id, b.s, r.name FROM bc b JOIN r ON b.r=r.rid WHERE b.u = ? ORDER BY b.s DESC";
  Prepare(query);
  TMarkers markers;
  markers.Add(fldInteger, int32_t{1});
  const auto pointers = markers.Pointers();
  Statement().ExecuteStatement(Result, markers.Count(), pointers, markers.Buffer(), Plan,
                               {.RowsAsRead = true});
  ASSERT_TRUE(RowsPending(Result));
  TRows rows;
  std::vector<uint8_t> record(Result->RecordSize());
  Result->SetToBegin();
  int32_t read = 0;
  while (Result->GetNextRecord(record.data()) == 0) {
    TRow row;
    for (uint16_t i = 1; i <= Result->FieldCount(); ++i) {
      const TFieldDefinition& field = Result->GetFieldDefinition(i);
      if (field.Hidden == 0) row.push_back(FieldText(*Result, field, record.data()));
    }
    rows.push_back(row);
    // Now and then a row read moves further on in the order: it must not
    // come again.
    if (++read % 997 == 0) {
      Change("UPDATE bc SET s = -" + std::to_string(read) + " WHERE id = " + row[0]);
    }
  }
  std::vector<int32_t> ids;
  for (const TRow& row : rows) ids.push_back(std::stoi(row[0]));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a row came twice";
  EXPECT_EQ(ids.size(), 12000u);
}

// Two bound key fields, one own and one carried, and equalities repeated
// with other values, run with pairs of values.
TEST_F(TBoundReadDiffTest, TwoBoundFieldsAndRepeatedEqualitiesGiveTheRowsOfTheUnindexedQuery) {
  MakeBookings(3000);
  Change("CREATE INDEX bc_rus ON bc (r, u, s DESC, id)");
  const char* queries[] = {
      "SELECT b.id, b.s, u.name FROM bc b JOIN u ON b.u=u.uid WHERE c(b.r) = ? AND c(u.uid) = ? ORDER BY b.s DESC, b.id",
      "SELECT b.id, b.s, u.name FROM bc b JOIN u ON b.u=u.uid WHERE c(b.u) = ? AND c(b.u) = ? ORDER BY b.s",
      "SELECT b.id, b.s, u.name FROM bc b JOIN u ON b.u=u.uid WHERE c(b.u) = ? AND c(u.uid) = ? ORDER BY b.s DESC",
      "SELECT b.id, b.s, u.name FROM bc b JOIN u ON b.u=u.uid WHERE c(b.r) = ? AND c(b.u) = ? ORDER BY b.s, b.id DESC",
  };
  const TValue pairs[][2] = {
      {{"3", fldInteger, 3, false}, {"3", fldInteger, 3, false}},
      {{"3", fldInteger, 3, false}, {"5", fldInteger, 5, false}},
      {{"2", fldInteger, 2, false}, {"NULL", fldInteger, 0, true}},
      {{"large 4", fldLargeInt, 4, false}, {"4", fldInteger, 4, false}},
      {{"4", fldInteger, 4, false}, {"small 4", fldSmallInt, 4, false}},
      {{"6", fldInteger, 6, false}, {"6", fldInteger, 6, false}},
  };
  for (const char* query : queries) {
    for (const bool asRead : {true, false}) {
      SCOPED_TRACE(std::string(query) + (asRead ? ", made as read" : ", made whole"));
      Prepare(Written(query, true));
      for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair[0].Name) + ", " + pair[1].Name);
        TMarkers markers;
        AddValue(markers, pair[0]);
        AddValue(markers, pair[1]);
        TMarkers again;
        AddValue(again, pair[0]);
        AddValue(again, pair[1]);
        const TRows rows = RunWith(markers, asRead);
        EXPECT_EQ(Sorted(rows), Sorted(Expected(Written(query, false) + " NOJOINOPTIMIZE", again)));
      }
    }
  }
}

}  // namespace
}  // namespace boundreaddiff_test
