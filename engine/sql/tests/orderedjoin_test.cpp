// Joined results whose ORDER BY an index of the first table gives: the
// driver is read in that index's order (backward for DESC over an ascending
// index) and the rows come out as the sorted result has them. Each case is
// compared with the same join driven from another table, which must sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cursor/facade/localcursor.h"
#include "selectrows.h"
#include "sql/execute/resultrows.h"

namespace orderedjoin_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

using TRows = std::vector<TRow>;

// Rows whose key column (Key) is equal keep no order among themselves that
// the query defines: each run of equal keys is put in text order, so two
// results compare on the order the query asks for and on their rows.
TRows TiesSorted(TRows Rows, size_t Key) {
  auto from = Rows.begin();
  while (from != Rows.end()) {
    auto to = std::find_if(from, Rows.end(), [&](const TRow& Row) { return Row[Key] != (*from)[Key]; });
    std::sort(from, to);
    from = to;
  }
  return Rows;
}

// Resources 0 to 8 ("r") and users 0 to 6 ("u") for the bookings to join.
class TBookingJoinTest : public TSelectTest {
 protected:
  void MakeResourcesAndUsers() {
    TRows resources;
    for (int32_t r = 0; r < 9; ++r) resources.push_back({std::to_string(r), "Raum " + std::to_string(r)});
    MakeTable("r", {{"rid", false, true}, {"name", true}}, resources);
    TRows users;
    for (int32_t u = 0; u < 7; ++u) users.push_back({std::to_string(u), "Benutzer " + std::to_string(u)});
    MakeTable("u", {{"uid", false, true}, {"name", true}}, users);
  }
};

class TOrderedJoinTest : public TBookingJoinTest {
 protected:
  void SetUp() override {
    TSelectTest::SetUp();
    // Bookings: id, start (ties: three to a start, some NULL), resource,
    // user (resource 9 and user 7 have no partner row).
    TRows bookings;
    for (int32_t id = 1; id <= 300; ++id) {
      bookings.push_back({std::to_string(id), id % 29 == 0 ? "NULL" : std::to_string((id * 37 % 300) / 3),
                          std::to_string(id % 10), std::to_string(id % 8)});
    }
    const std::vector<TJoinColumn> indexed = {{"id", false, true}, {"s", false, true}, {"r"}, {"u"}};
    const std::vector<TJoinColumn> plain = {{"id", false, true}, {"s"}, {"r"}, {"u"}};
    MakeTable("bi", indexed, bookings);
    MakeTable("bn", plain, bookings);
    MakeTable("be", indexed, {});
    MakeTable("bo", indexed, {{"1", "5", "1", "1"}});
    // The same bookings by user and start alone.
    MakeTable("bc", {{"id", false, true}, {"s"}, {"r"}, {"u"}}, bookings);
    Change("CREATE INDEX bc_us ON bc (u, s)");
    MakeResourcesAndUsers();
  }
};

struct TOrderedCase {
  const char* Name;
  const char* Table;  // the bookings table
  const char* Join;   // JOIN or LEFT JOIN for the user
  const char* Order;  // DESC or ASC
  const char* Where;  // a WHERE clause or ""
  bool InOrder;       // the driver's index gives the order
};

TEST_F(TOrderedJoinTest, AJoinReadInIndexOrderGivesTheSortedRows) {
  const TOrderedCase cases[] = {
      {"indexed, descending", "bi", "JOIN", "DESC", "", true},
      {"indexed, ascending", "bi", "JOIN", "ASC", "", true},
      {"indexed, partners missing kept", "bi", "LEFT JOIN", "DESC", "", true},
      {"indexed, with a condition", "bi", "JOIN", "DESC", "WHERE b.id > 40 AND r.name <> 'Raum 3'", true},
      {"without the index", "bn", "JOIN", "DESC", "", false},
      {"empty", "be", "JOIN", "DESC", "", true},
      {"one row", "bo", "JOIN", "DESC", "", true},
      {"user and start, the user bound", "bc", "JOIN", "DESC", "WHERE b.u = 3", true},
      {"user and start, bound, ascending", "bc", "JOIN", "ASC", "WHERE b.id > 40 AND 3 = b.u", true},
      {"user and start, bound, partners missing kept", "bc", "LEFT JOIN", "DESC", "WHERE b.u = 7", true},
      {"user and start, no rows for the value", "bc", "JOIN", "DESC", "WHERE b.u = 42", true},
      {"user and start, a range binds nothing", "bc", "JOIN", "DESC", "WHERE b.u >= 3 AND b.u <= 3", false},
      {"user and start, an OR binds nothing", "bc", "JOIN", "DESC", "WHERE b.u = 3 OR b.u = 4", false},
      {"user and start, unbound", "bc", "JOIN", "DESC", "", false},
  };
  for (const TOrderedCase& each : cases) {
    SCOPED_TRACE(each.Name);
    const std::string columns = "SELECT b.id, b.s, r.name, u.name, b.u FROM ";
    const std::string tail = std::string(" ") + each.Where + " ORDER BY b.s " + each.Order;
    const std::string userJoin = std::string(" ") + each.Join + " u ON b.u=u.uid";
    const TRows rows = Select(columns + each.Table + " b JOIN r ON b.r=r.rid" + userJoin + tail);
    Run(true);
    EXPECT_EQ(Plan.find("produced in order") != std::string::npos, each.InOrder) << Plan.c_str();
    EXPECT_EQ(Run(), rows);
    // Driven by the resources, as declared: the order comes from sorting.
    const TRows sorted =
        Select(columns + "r JOIN " + each.Table + " b ON b.r=r.rid" + userJoin + tail + " NOJOINOPTIMIZE");
    Run(true);
    EXPECT_EQ(Plan.find("produced in order"), std::string::npos);
    ASSERT_EQ(rows.size(), sorted.size());
    EXPECT_EQ(TiesSorted(rows, 1), TiesSorted(sorted, 1));
  }
}

// The table the ORDER BY columns are of drives a result made as read when
// every join is inner, wherever it is written; an equality on a column joined to its index's
// first field binds that field too. Each case is compared with the same
// query read as declared (NOJOINOPTIMIZE), which must sort.
TEST_F(TOrderedJoinTest, TheOrderTableDrivesAnInnerJoinWhereverItIsWritten) {
  struct TCase {
    const char* Name;
    const char* From;  // FROM ... WHERE ..., the bookings named b
    const char* Order;
    bool InOrder;
  };
  const TCase cases[] = {
      {"written second", "u JOIN bi b ON u.uid=b.u JOIN r ON b.r=r.rid", "DESC", true},
      {"written last", "r JOIN u ON r.rid=u.uid JOIN bi b ON b.u=u.uid", "ASC", true},
      {"carried equality", "u JOIN bc b ON u.uid=b.u JOIN r ON b.r=r.rid WHERE u.uid = 3", "DESC", true},
      {"carried equality, more conditions",
       "u JOIN bc b ON b.u=u.uid JOIN r ON b.r=r.rid WHERE r.name <> 'Raum 2' AND 4 = u.uid", "ASC", true},
      {"carried equality, no rows for the value", "u JOIN bc b ON u.uid=b.u JOIN r ON b.r=r.rid WHERE u.uid = 42",
       "DESC", true},
      {"its own equality", "u JOIN bc b ON u.uid=b.u JOIN r ON b.r=r.rid WHERE b.u = 5", "DESC", true},
      {"carried from a range: nothing", "u JOIN bc b ON u.uid=b.u JOIN r ON b.r=r.rid WHERE u.uid >= 3 AND u.uid <= 3",
       "DESC", false},
      {"an outer join left alone", "u JOIN bi b ON u.uid=b.u LEFT JOIN r ON b.r=r.rid", "DESC", false},
      {"carried across an outer join: nothing",
       "u LEFT JOIN bc b ON u.uid=b.u LEFT JOIN r ON b.r=r.rid WHERE u.uid = 3", "DESC", false},
  };
  for (const TCase& each : cases) {
    SCOPED_TRACE(each.Name);
    const std::string text = std::string("SELECT b.id, b.s, r.name, u.name FROM ") + each.From + " ORDER BY b.s " +
                             each.Order;
    const TRows rows = Select(text);
    // Made whole at once, the declared driver reads and the rows are sorted.
    Run(true);
    EXPECT_EQ(Plan.find("produced in order"), std::string::npos) << Plan.c_str();
    Run(true, true);
    EXPECT_EQ(Plan.find("produced in order") != std::string::npos, each.InOrder) << Plan.c_str();
    EXPECT_EQ(TiesSorted(Run(false, true), 1), TiesSorted(rows, 1));
    const TRows sorted = Select(text + " NOJOINOPTIMIZE");
    Run(true);
    EXPECT_EQ(Plan.find("produced in order"), std::string::npos);
    ASSERT_EQ(rows.size(), sorted.size());
    EXPECT_EQ(TiesSorted(rows, 1), TiesSorted(sorted, 1));
  }
}

// One booking user's rows by a ? marker bound to a value run after run,
// on the bookings' own column and carried from the users': each run reads
// that user's key range in order and gives the rows the resources' read,
// sorted, gives for the value.
TEST_F(TOrderedJoinTest, AMarkerBindingTheIndexFirstFieldReadsEachValueInOrder) {
  const std::string columns = "SELECT b.id, b.s, r.name FROM ";
  const std::string tail = " ORDER BY b.s DESC";
  const std::string shapes[] = {"bc b JOIN r ON b.r=r.rid WHERE b.u = ",
                                "u JOIN bc b ON u.uid=b.u JOIN r ON b.r=r.rid WHERE u.uid = "};
  for (const std::string& shape : shapes) {
    SCOPED_TRACE(shape);
    Statement().SetWantLiveResult(false);
    Statement().SetMaxNumOfRows(-1);
    Statement().PrepareStatement(columns + shape + "?" + tail);
    TFieldDefinition marker{};
    marker.DataType = fldInteger;
    marker.DataSize = 4;
    const TFieldDefinition* markers[] = {&marker};
    // The last run writes no plan, as a program's runs do.
    const int32_t users[] = {3, 5, 42, 3};
    for (const int32_t& user : users) {
      SCOPED_TRACE(user);
      const bool planned = &user != &users[3];
      std::array<uint8_t, 5> value{1};
      std::memcpy(&value[1], &user, sizeof user);
      Statement().ExecuteStatement(Result, 1, markers, value.data(), Plan,
                                   {.GeneratePlan = planned, .RowsAsRead = true});
      if (planned) {
        EXPECT_NE(Plan.find("produced in order"), std::string::npos) << Plan.c_str();
      }
      const TRows rows = CursorRows(*Result);
      const TRows expected = SelectRows(*FDatabase, columns + "r JOIN bc b ON b.r=r.rid WHERE b.u = " +
                                                        std::to_string(user) + tail + " NOJOINOPTIMIZE");
      EXPECT_EQ(TiesSorted(rows, 1), TiesSorted(expected, 1));
      EXPECT_EQ(rows.empty(), user == 42);
    }
  }
}

// A large bookings table for the results made as read: a start for every
// booking (a few share one), each with a resource and a user.
class TRowsAsReadTest : public TBookingJoinTest {
 protected:
  static constexpr int32_t kBookings = 3000;
  static constexpr const char* kQuery =
      "SELECT b.id, b.s, r.name, u.name FROM bi b JOIN r ON b.r=r.rid JOIN u ON b.u=u.uid ORDER BY b.s DESC";

  void SetUp() override {
    TSelectTest::SetUp();
    TRows bookings;
    for (int32_t id = 1; id <= kBookings; ++id) {
      bookings.push_back({std::to_string(id), std::to_string(id * 7919 % kBookings / 2), std::to_string(id % 9),
                          std::to_string(id % 7)});
    }
    MakeTable("bi", {{"id", false, true}, {"s", false, true}, {"r"}, {"u"}}, bookings);
    MakeResourcesAndUsers();
  }

  // Runs kQuery with its rows made as read; Result is its cursor.
  void RunAsRead() {
    Statement().SetWantLiveResult(false);
    Statement().SetMaxNumOfRows(-1);
    Statement().PrepareStatement(kQuery);
    Statement().ExecuteStatement(Result, 0, {}, nullptr, Plan, {.RowsAsRead = true});
  }
  // The rows the result's table holds now, counted without making more.
  int32_t RowsMade() { return static_cast<TLocalCursor*>(Result)->TLocalCursor::TotalRecordCount(); }
  // The next Count rows from where the cursor stands (fewer at the end).
  TRows ReadOn(int32_t Count) {
    TRows rows;
    std::vector<uint8_t> record(Result->RecordSize());
    while (Count-- > 0 && Result->GetNextRecord(record.data()) == 0) {
      TRow row;
      for (uint16_t i = 1; i <= Result->FieldCount(); ++i)
        row.push_back(FieldText(*Result, Result->GetFieldDefinition(i), record.data()));
      rows.push_back(std::move(row));
    }
    return rows;
  }
  TRows Whole() { return SelectRows(*FDatabase, kQuery); }
};

TEST_F(TRowsAsReadTest, ReadingTheFirstRowsMakesOnlyAChunkAndReadingOnGivesTheSortedRows) {
  const TRows whole = Whole();
  ASSERT_EQ(whole.size(), size_t{kBookings});
  RunAsRead();
  ASSERT_TRUE(RowsPending(Result));
  const TRows first = ReadOn(30);
  EXPECT_LT(RowsMade(), kBookings / 4);
  EXPECT_TRUE(RowsPending(Result));
  TRows rows = first;
  for (TRows more = ReadOn(500); !more.empty(); more = ReadOn(500)) rows.insert(rows.end(), more.begin(), more.end());
  EXPECT_FALSE(RowsPending(Result));
  EXPECT_EQ(TiesSorted(rows, 1), TiesSorted(whole, 1));
  EXPECT_EQ(Statement().RowsAffected(), kBookings);
  // Read again from the start, and backward from the end: the same rows.
  EXPECT_EQ(CursorRows(*Result), rows);
}

TEST_F(TRowsAsReadTest, AResultLeftWithRowsToComeGoesWithItsStatement) {
  for (const bool again : {true, false}) {
    RunAsRead();
    EXPECT_EQ(ReadOn(10).size(), 10u);
    ASSERT_TRUE(RowsPending(Result));
    if (again) {
      // Run again: the new run's rows, from the start.
      Statement().ExecuteStatement(Result, 0, {}, nullptr, Plan, {.RowsAsRead = true});
      EXPECT_EQ(TiesSorted(CursorRows(*Result), 1), TiesSorted(Whole(), 1));
    }
  }
  // The fixture frees the statement with rows still to come.
}

TEST_F(TRowsAsReadTest, WhatNeedsTheWholeResultMakesItFirstAndKeepsThePlace) {
  const TRows whole = Whole();
  struct TNeed {
    const char* Name;
    std::function<void(TDataCursor&)> Use;
  };
  const TNeed needs[] = {
      {"record count", [](TDataCursor& C) { EXPECT_EQ(C.RecordCount(), kBookings); }},
      {"record number", [](TDataCursor& C) { EXPECT_TRUE(C.SetToRecordNumber(kBookings - 1)); }},
      {"rows affected", [this](TDataCursor&) { EXPECT_EQ(Statement().RowsAffected(), kBookings); }},
      {"locate",
       [&whole](TDataCursor& C) {
         std::vector<uint8_t> wanted(C.RecordSize());
         std::vector<uint8_t> found(C.RecordSize());
         C.InitRecord(wanted.data());
         const int32_t id = std::stoi(whole[2500][0]);
         C.PutField(1, wanted.data(), &id);
         TDataCursor::TKeyFields fields{};
         fields[0] = 1;
         EXPECT_TRUE(C.Locate(1, fields, wanted.data(), false, 0, found.data()));
         EXPECT_EQ(FieldText(C, C.GetFieldDefinition(1), found.data()), whole[2500][0]);
       }},
  };
  for (const TNeed& need : needs) {
    SCOPED_TRACE(need.Name);
    RunAsRead();
    const TRows first = ReadOn(10);
    ASSERT_TRUE(RowsPending(Result));
    need.Use(*Result);
    EXPECT_FALSE(RowsPending(Result));
    EXPECT_EQ(RowsMade(), kBookings);
    const TRows all = CursorRows(*Result);
    EXPECT_EQ(TiesSorted(all, 1), TiesSorted(whole, 1));
    EXPECT_EQ(first, TRows(all.begin(), all.begin() + 10));
  }
  // The place is kept: reading on after the count goes on from the tenth row.
  RunAsRead();
  const TRows first = ReadOn(10);
  Result->RecordCount();
  const TRows next = ReadOn(5);
  const TRows all = CursorRows(*Result);
  EXPECT_EQ(next, TRows(all.begin() + 10, all.begin() + 15));
}

TEST_F(TRowsAsReadTest, ARowMovedOrAddedBetweenChunksNeitherRepeatsNorVanishes) {
  RunAsRead();
  TRows rows = ReadOn(20);
  ASSERT_EQ(rows.size(), 20u);
  // A row already read moves to the far end, one not yet read moves to the
  // front (among the rows read), and a new one comes in the middle.
  const std::string movedBack = rows[3][0];
  Change("UPDATE bi SET s = -1 WHERE id = " + movedBack);
  const TRows whole = Whole();
  const std::string movedFront = whole[2000][0];
  Change("UPDATE bi SET s = 99999 WHERE id = " + movedFront);
  Change("INSERT INTO bi VALUES (" + std::to_string(kBookings + 1) + ", 700, 1, 1)");
  for (TRows more = ReadOn(400); !more.empty(); more = ReadOn(400)) rows.insert(rows.end(), more.begin(), more.end());
  std::vector<int32_t> ids;
  for (const TRow& row : rows) ids.push_back(std::stoi(row[0]));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a row came twice";
  // Every row that stayed where it was, the moved one read before it moved
  // and the new one are there; the row moved into the part already read is not.
  EXPECT_EQ(ids.size(), size_t{kBookings});
  EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), kBookings + 1));
  EXPECT_FALSE(std::binary_search(ids.begin(), ids.end(), std::stoi(movedFront)));
  // The rows come in the order of their starts as read.
  for (size_t i = 1; i < rows.size(); ++i) {
    if (rows[i][0] == movedBack || rows[i - 1][0] == movedBack) continue;
    EXPECT_GE(std::stoi(rows[i - 1][1]), std::stoi(rows[i][1])) << i;
  }
}

// A row deleted after it was read frees its record; a new row inserted
// afterwards takes that record over, and since its start lies in the part
// not yet read it comes like any other new row there.
TEST_F(TRowsAsReadTest, ARowInsertedIntoTheRecordOfADeletedReadRowComes) {
  RunAsRead();
  TRows rows = ReadOn(20);
  ASSERT_EQ(rows.size(), 20u);
  Change("DELETE FROM bi WHERE id = " + rows[3][0]);
  const int32_t added = kBookings + 1;
  Change("INSERT INTO bi VALUES (" + std::to_string(added) + ", 700, 1, 1)");
  for (TRows more = ReadOn(400); !more.empty(); more = ReadOn(400)) rows.insert(rows.end(), more.begin(), more.end());
  std::vector<int32_t> ids;
  for (const TRow& row : rows) ids.push_back(std::stoi(row[0]));
  std::sort(ids.begin(), ids.end());
  EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), added)) << "the new row came not";
  EXPECT_EQ(ids.size(), size_t{kBookings} + 1);
}

// The driver records a result made as read has made, known by place and
// record ID: first kept one by one, then (past a few thousand) in an array
// by place; the same answers on both sides of the change, newest first as
// a backward read marks them.
TEST(TDriverRecordsMadeTest, RecordsAreKnownByPlaceAndIDBeforeAndAfterTheArrayTakesOver) {
  TDriverRecordsMade made;
  constexpr int32_t kNewest = 30000;
  const auto check = [&](int32_t Oldest) {
    for (const int32_t record : {kNewest, Oldest, (kNewest + Oldest) / 2}) {
      EXPECT_TRUE(made.Made(record, record + 7)) << record;
      EXPECT_FALSE(made.Made(record, record + 8)) << record << ": another row in that place";
    }
    for (const int32_t record : {Oldest - 1, 1, kNewest + 1, 0, -1})
      EXPECT_FALSE(made.Made(record, record + 7)) << record;
  };
  for (int32_t record = kNewest; record > kNewest - 100; --record) made.Mark(record, record + 7);
  check(kNewest - 99);
  for (int32_t record = kNewest - 100; record > 10; --record) made.Mark(record, record + 7);
  check(11);
  made.Mark(kNewest, 5);  // a new row took over a deleted one's place
  EXPECT_TRUE(made.Made(kNewest, 5));
  EXPECT_FALSE(made.Made(kNewest, kNewest + 7));
  made.Mark(0, 3);
  EXPECT_FALSE(made.Made(0, 3));
}

// Joined results made as read whose driver's index order is not the order
// the result table keeps: a later chunk's rows are put into the result by
// its own index, before the rows already read, where reading on never finds
// them. Each test reads the result made as read to its end, as a grid
// scrolling down reads it, and compares it with the whole result.
//
// These tests keep faults found in review from coming back: where the
// driver's index does not give the result's order, the result is sorted.
class TRowsAsReadOrderTest : public TBookingJoinTest {
 protected:
  // Well above the first chunk of a result made as read (200 rows).
  static constexpr int32_t kBookings = 3000;

  void SetUp() override {
    TSelectTest::SetUp();
    MakeResourcesAndUsers();
  }

  // Bookings "bc": a start for each (a few share one), a resource and a
  // user, with the index (u, s).
  void MakeBookingsByUser() {
    TRows bookings;
    for (int32_t id = 1; id <= kBookings; ++id) {
      bookings.push_back({std::to_string(id), std::to_string(id * 7919 % kBookings / 2), std::to_string(id % 9),
                          std::to_string(id % 7)});
    }
    MakeTable("bc", {{"id", false, true}, {"s"}, {"r"}, {"u"}}, bookings);
    Change("CREATE INDEX bc_us ON bc (u, s)");
  }
  // Text's rows asked to be made as read, read on from the start to the
  // end. AsRead: whether they are (the driver's index gives the order), or
  // the result is made whole and sorted.
  TRows ReadAsMade(const std::string& Text, bool AsRead) {
    Statement().SetWantLiveResult(false);
    Statement().SetMaxNumOfRows(-1);
    Statement().PrepareStatement(Text);
    Statement().ExecuteStatement(Result, 0, {}, nullptr, Plan, {.RowsAsRead = true});
    EXPECT_EQ(RowsPending(Result), AsRead) << "the result is made as read";
    return ReadToEnd();
  }
  // Result's rows read on from its start to its end.
  TRows ReadToEnd() {
    TRows rows;
    std::vector<uint8_t> record(Result->RecordSize());
    Result->SetToBegin();
    while (Result->GetNextRecord(record.data()) == 0) {
      TRow row;
      for (uint16_t i = 1; i <= Result->FieldCount(); ++i) {
        const TFieldDefinition& field = Result->GetFieldDefinition(i);
        if (field.Hidden == 0) row.push_back(FieldText(*Result, field, record.data()));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
};

// Fault: the driver's text index orders under its table's locale, the
// result table under the query's (a LOCALE clause, or the first table's
// when the ORDER BY table drives from further back). The index was taken
// for the order all the same (engine/sql/prepare/preparesteps.cpp,
// OrderByIndexOf compared fields, directions and case, not the locale), and
// reading the result made as read lost every row of a later chunk that
// the result's locale puts before the rows already read: 1,000 (900 with
// the driver's own locale) of 3,000 come. The whole result (made at once)
// is right.
TEST_F(TRowsAsReadOrderTest, ATextOrderUnderAnotherLocaleThanTheDriversIndexGivesEveryRow) {
  // Names beginning with upper and lower case letters and umlauts: their
  // byte order and the German order differ.
  const char* starts[] = {"A", "a", "\xC4", "\xE4", "B", "b", "Z", "z", "\xDC", "\xFC", "O", "\xF6"};
  TRows names;
  for (int32_t id = 1; id <= kBookings; ++id) {
    names.push_back(
        {std::to_string(id), std::string(starts[id % 12]) + std::to_string(id * 7919 % 500), std::to_string(id % 9)});
  }
  // "bt" under the engine's byte order, "bg" the same rows under German.
  MakeTable("bt", {{"id", false, true}, {"name", true, true}, {"r"}}, names);
  Change("CREATE TABLE bg (id INTEGER, name VARCHAR(20), r INTEGER, PRIMARY KEY (id) LOCALE CODE 1031)");
  Change("CREATE INDEX bg_name ON bg (name)");
  Change("INSERT INTO bg SELECT id, name, r FROM bt");
  struct TCase {
    const char* Name;
    const char* Query;
    bool AsRead;  // the index collates as the result: made as read
  };
  const TCase cases[] = {
      {"the query's locale",
       "SELECT b.id, b.name, r.name FROM bt b JOIN r ON b.r=r.rid ORDER BY b.name LOCALE CODE 1031", false},
      {"the ORDER BY table drives, the first table's locale",
       "SELECT b.id, b.name, r.name FROM r JOIN bg b ON b.r=r.rid ORDER BY b.name", false},
      {"the query's locale is the index's",
       "SELECT b.id, b.name, r.name FROM bg b JOIN r ON b.r=r.rid ORDER BY b.name LOCALE CODE 1031", true},
      {"the ORDER BY table drives, the first table's locale is the index's",
       "SELECT b.id, b.name, r.name FROM r JOIN bt b ON b.r=r.rid ORDER BY b.name", true},
  };
  for (const TCase& each : cases) {
    SCOPED_TRACE(each.Name);
    const TRows whole = SelectRows(*FDatabase, each.Query);
    ASSERT_EQ(whole.size(), size_t{kBookings});
    const TRows read = ReadAsMade(each.Query, each.AsRead);
    EXPECT_EQ(read.size(), whole.size());
    EXPECT_EQ(TiesSorted(read, 1), TiesSorted(whole, 1));
  }
}

// Fault: `column = TRUE` on an integer column holds for every value but 0
// (a boolean against an integer compares zero or not), yet the column was
// taken as bound to one value (engine/sql/prepare/preparesteps.cpp,
// BoundFields checked the column's type, not the constant's), so the index
// (u, s) was read for ORDER BY s: the driver's rows come user by user, not
// by start. The whole result is sorted and right; made as read, reading on
// finds 429 of its 2,572 rows.
TEST_F(TRowsAsReadOrderTest, AnIntegerColumnEqualToTrueBindsNoOneKey) {
  MakeBookingsByUser();
  const std::string text =
      "SELECT b.id, b.s, r.name FROM bc b JOIN r ON b.r=r.rid WHERE b.u = TRUE ORDER BY b.s DESC";
  const TRows sorted = SelectRows(*FDatabase, "SELECT b.id, b.s, r.name FROM r JOIN bc b ON b.r=r.rid "
                                              "WHERE b.u = TRUE ORDER BY b.s DESC NOJOINOPTIMIZE");
  ASSERT_EQ(sorted.size(), size_t{kBookings - kBookings / 7});
  EXPECT_EQ(TiesSorted(SelectRows(*FDatabase, text), 1), TiesSorted(sorted, 1)) << "made at once";
  const TRows read = ReadAsMade(text, false);
  EXPECT_EQ(read.size(), sorted.size());
  EXPECT_EQ(TiesSorted(read, 1), TiesSorted(sorted, 1));
}

// A value that compares with a whole number column as zero or not holds
// none of its keys: neither its own equality, nor one carried over a join,
// nor a ? marker given a boolean binds the index (u, s) or (r, s) for
// ORDER BY s, and the result is sorted; a whole number binds it, and the
// rows are made as read. Each gives the rows the resources' read, sorted,
// gives.
TEST_F(TRowsAsReadOrderTest, ABooleanValueBindsNoKeyOfAWholeNumberColumn) {
  MakeBookingsByUser();
  Change("CREATE INDEX bc_rs ON bc (r, s)");
  const std::string columns = "SELECT b.id, b.s, r.name FROM ";
  const std::string tail = " ORDER BY b.s DESC";
  const auto sorted = [&](const std::string& Where) {
    return SelectRows(*FDatabase, columns + "r JOIN bc b ON b.r=r.rid " + Where + tail + " NOJOINOPTIMIZE");
  };
  struct TCase {
    const char* Name;
    const char* From;
    const char* Where;
    bool AsRead;
  };
  const TCase cases[] = {
      {"carried", "r JOIN bc b ON b.r=r.rid ", "WHERE r.rid = TRUE", false},
      {"carried, a whole number", "r JOIN bc b ON b.r=r.rid ", "WHERE r.rid = 3", true},
      {"its own, a whole number", "bc b JOIN r ON b.r=r.rid ", "WHERE b.u = 3", true},
  };
  for (const TCase& each : cases) {
    SCOPED_TRACE(each.Name);
    const TRows expected = sorted(each.Where);
    const TRows read = ReadAsMade(columns + each.From + each.Where + tail, each.AsRead);
    EXPECT_EQ(read.size(), expected.size());
    EXPECT_EQ(TiesSorted(read, 1), TiesSorted(expected, 1));
  }
  // A ? marker on the bookings' user: a boolean, then a whole number, then
  // a boolean again, on one prepared statement.
  Statement().SetWantLiveResult(false);
  Statement().SetMaxNumOfRows(-1);
  Statement().PrepareStatement(columns + "bc b JOIN r ON b.r=r.rid WHERE b.u = ?" + tail);
  struct TValue {
    uint8_t DataType;
    int32_t Value;
    const char* Where;
    bool AsRead;
  };
  for (const TValue& each : {TValue{fldBoolean, 1, "WHERE b.u = TRUE", false},
                             TValue{fldInteger, 3, "WHERE b.u = 3", true},
                             TValue{fldBoolean, 1, "WHERE b.u = TRUE", false}}) {
    SCOPED_TRACE(each.Where);
    TFieldDefinition marker{};
    marker.DataType = each.DataType;
    marker.DataSize = each.DataType == fldBoolean ? 2 : 4;
    const TFieldDefinition* markers[] = {&marker};
    std::array<uint8_t, 5> value{1};
    std::memcpy(&value[1], &each.Value, marker.DataSize);
    Statement().ExecuteStatement(Result, 1, markers, value.data(), Plan, {.RowsAsRead = true});
    EXPECT_EQ(RowsPending(Result), each.AsRead) << "the result is made as read";
    const TRows read = ReadToEnd();
    const TRows expected = sorted(each.Where);
    EXPECT_EQ(read.size(), expected.size());
    EXPECT_EQ(TiesSorted(read, 1), TiesSorted(expected, 1));
  }
}

// Results made as read asked for their end: the last rows are made from
// there, reading back makes the rows before them chunk by chunk, and every
// row comes exactly where reading the result on from its start puts it
// (equal starts too, three bookings to a start, some without one).
class TRowsFromTheEndTest : public TBookingJoinTest {
 protected:
  static constexpr int32_t kBookings = 3000;
  // Well above what asking for the end makes (a first chunk and the rest of
  // its last start), well below every result read here.
  static constexpr int32_t kFewRows = 300;

  void SetUp() override {
    TSelectTest::SetUp();
    TRows bookings;
    for (int32_t id = 1; id <= kBookings; ++id) {
      bookings.push_back({std::to_string(id), id % 97 == 0 ? "NULL" : std::to_string(id * 7919 % kBookings / 3),
                          std::to_string(id % 9), std::to_string(id % 7)});
    }
    MakeTable("bt", {{"id", false, true}, {"s", false, true}, {"r"}, {"u"}}, bookings);
    Change("CREATE INDEX bt_us ON bt (u, s)");
    // Two names for each resource but 4, which has none.
    TRows names;
    for (int32_t r = 0; r < 9; ++r) {
      if (r == 4) continue;
      for (const char* name : {"Nord", "Sued"}) names.push_back({std::to_string(r), name + std::to_string(r)});
    }
    MakeTable("rn", {{"rid", false, true}, {"name", true}}, names);
    MakeResourcesAndUsers();
  }

  void RunAsRead(const std::string& Text) {
    Statement().SetWantLiveResult(false);
    Statement().SetMaxNumOfRows(-1);
    Statement().PrepareStatement(Text);
    Statement().ExecuteStatement(Result, 0, {}, nullptr, Plan, {.RowsAsRead = true});
  }
  int32_t RowsMade() { return static_cast<TLocalCursor*>(Result)->TLocalCursor::TotalRecordCount(); }
  TRow RowOf(std::vector<uint8_t>& Record) {
    TRow row;
    for (uint16_t i = 1; i <= Result->FieldCount(); ++i)
      row.push_back(FieldText(*Result, Result->GetFieldDefinition(i), Record.data()));
    return row;
  }
  // Every row from where the cursor stands, reading on (Back: back).
  TRows ReadAll(bool Back) {
    TRows rows;
    std::vector<uint8_t> record(Result->RecordSize());
    while ((Back ? Result->GetPriorRecord(record.data()) : Result->GetNextRecord(record.data())) == 0)
      rows.push_back(RowOf(record));
    return rows;
  }
};

TEST_F(TRowsFromTheEndTest, TheEndIsMadeFromThereAndReadingBackGivesTheRowsInReverse) {
  struct TCase {
    const char* Name;
    const char* Query;
  };
  const TCase cases[] = {
      {"descending, read backward",
       "SELECT b.id, b.s, r.name, u.name FROM bt b JOIN r ON b.r=r.rid JOIN u ON b.u=u.uid ORDER BY b.s DESC"},
      {"ascending", "SELECT b.id, b.s, r.name FROM bt b JOIN r ON b.r=r.rid ORDER BY b.s"},
      {"two rows joined to most bookings",
       "SELECT b.id, b.s, n.name FROM bt b JOIN rn n ON b.r=n.rid JOIN u ON b.u=u.uid ORDER BY b.s DESC"},
      {"left join, some without a partner",
       "SELECT b.id, b.s, n.name FROM bt b LEFT JOIN rn n ON b.r=n.rid JOIN u ON b.u=u.uid ORDER BY b.s"},
      {"a condition on the joined table",
       "SELECT b.id, b.s, r.name FROM bt b JOIN r ON b.r=r.rid WHERE r.rid <> 2 ORDER BY b.s DESC"},
      {"within one user's key", "SELECT b.id, b.s, r.name FROM bt b JOIN r ON b.r=r.rid WHERE b.u = 3 ORDER BY b.s DESC"},
      {"the user first, the bookings drive",
       "SELECT b.s, b.id, r.name, u.uid FROM u JOIN bt b ON u.uid=b.u JOIN r ON b.r=r.rid WHERE u.uid = 5 "
       "ORDER BY b.s DESC"},
  };
  for (const TCase& each : cases) {
    SCOPED_TRACE(each.Name);
    RunAsRead(each.Query);
    ASSERT_TRUE(RowsPending(Result));
    const TRows forward = ReadAll(false);
    ASSERT_GT(forward.size(), size_t{kFewRows});

    RunAsRead(each.Query);
    Result->SetToEnd();
    EXPECT_TRUE(RowsPending(Result));
    EXPECT_LT(RowsMade(), kFewRows) << "asking for the end makes the last rows alone";
    std::vector<uint8_t> record(Result->RecordSize());
    EXPECT_EQ(Result->GetNextRecord(record.data()), KELVOR_EOF) << "the end is the result's";
    EXPECT_TRUE(RowsPending(Result));
    const TRows back = ReadAll(true);
    EXPECT_EQ(back, TRows(forward.rbegin(), forward.rend()));
    EXPECT_FALSE(RowsPending(Result));
    EXPECT_EQ(Result->RecordCount(), static_cast<int32_t>(forward.size()));
    EXPECT_EQ(Statement().RowsAffected(), static_cast<int32_t>(forward.size()));
    EXPECT_EQ(CursorRows(*Result), forward);
  }
}

TEST_F(TRowsFromTheEndTest, AfterTheEndTheCountTheStartAndTheFirstRowsAreRight) {
  const std::string text =
      "SELECT b.id, b.s, n.name FROM bt b JOIN rn n ON b.r=n.rid JOIN u ON b.u=u.uid ORDER BY b.s DESC";
  RunAsRead(text);
  const TRows forward = ReadAll(false);
  std::vector<uint8_t> record(Result->RecordSize());

  // The count makes every row before the end's and keeps the place there.
  RunAsRead(text);
  Result->SetToEnd();
  EXPECT_EQ(Result->RecordCount(), static_cast<int32_t>(forward.size()));
  EXPECT_FALSE(RowsPending(Result));
  ASSERT_EQ(Result->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(RowOf(record), forward.back());
  EXPECT_EQ(CursorRows(*Result), forward);

  // The start after the end makes the first rows again, from there.
  RunAsRead(text);
  Result->SetToEnd();
  ASSERT_EQ(Result->GetPriorRecord(record.data()), 0);
  Result->SetToBegin();
  EXPECT_TRUE(RowsPending(Result));
  ASSERT_EQ(Result->GetNextRecord(record.data()), 0);
  EXPECT_EQ(RowOf(record), forward.front());
  EXPECT_LT(RowsMade(), kFewRows);
  TRows rows{RowOf(record)};
  const TRows rest = ReadAll(false);
  rows.insert(rows.end(), rest.begin(), rest.end());
  EXPECT_EQ(rows, forward);

  // Part-way back from the end, a search makes the rest and finds the booking.
  RunAsRead(text);
  Result->SetToEnd();
  for (int32_t i = 0; i < 500; ++i) ASSERT_EQ(Result->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(RowOf(record), forward[forward.size() - 500]);
  EXPECT_TRUE(RowsPending(Result));
  TDataCursor::TKeyFields fields{};
  fields[0] = 1;
  std::vector<uint8_t> found(Result->RecordSize());
  EXPECT_TRUE(Result->Locate(1, fields, record.data(), false, 0, found.data()));
  EXPECT_EQ(RowOf(found)[0], forward[forward.size() - 500][0]);
  EXPECT_FALSE(RowsPending(Result));
  EXPECT_EQ(CursorRows(*Result), forward);
}

}  // namespace
}  // namespace orderedjoin_test
