// Query execution: plain, grouped, distinct and single-row results, TOP,
// HAVING, the set operations and IN sub-selects, run from statement text
// on small tables, each result read back whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cursor/base/fieldvalues.h"
#include "cursor/facade/localcursor.h"
#include "selectrows.h"

namespace selectexecution_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

using TRows = std::vector<TRow>;

class TSelectExecutionTest : public TSelectTest {
 protected:
  void SetUp() override {
    TSelectTest::SetUp();
    // id is indexed; g groups; x has a NULL; s has equal values.
    MakeTable("t", {{"id", false, true}, {"g", false, false}, {"x", false, false}, {"s", true, false}},
              {{"1", "1", "10", "b"}, {"2", "1", "20", "a"}, {"3", "2", "NULL", "c"}, {"4", "2", "40", "a"},
               {"5", "3", "50", "d"}});
    MakeTable("u", {{"k", false, false}, {"s", true, false}},
              {{"1", "a"}, {"2", "a"}, {"3", "b"}, {"4", "z"}});
    MakeTable("e", {{"x", false, false}}, {});
  }
};

struct TCase {
  const char* Text;
  TRows Rows;
};

TEST_F(TSelectExecutionTest, ResultsOfEachKind) {
  const TCase cases[] = {
      // Plain rows, WHERE on an indexed and a non-indexed column, ORDER BY either way.
      {"SELECT id, s FROM t WHERE x > 15", {{"2", "a"}, {"4", "a"}, {"5", "d"}}},
      {"SELECT s FROM t WHERE id >= 4", {{"a"}, {"d"}}},
      {"SELECT id, s FROM t ORDER BY s DESC, id", {{"5", "d"}, {"3", "c"}, {"1", "b"}, {"2", "a"}, {"4", "a"}}},
      {"SELECT id, x * 2 AS y FROM t WHERE id < 4", {{"1", "20"}, {"2", "40"}, {"3", "NULL"}}},
      // Grouped rows come out in group order; COUNT(x) skips the NULL, COUNT(*) does not.
      {"SELECT g, COUNT(*), COUNT(x), SUM(x), MIN(s), MAX(s) FROM t GROUP BY g",
       {{"1", "2", "2", "30", "a", "b"}, {"2", "2", "1", "40", "a", "c"}, {"3", "1", "1", "50", "d", "d"}}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) > 1", {{"1", "2"}, {"2", "2"}}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) < 2", {{"3", "1"}}},
      {"SELECT g, SUM(x) + 1 FROM t GROUP BY g ORDER BY 2 DESC", {{"3", "51"}, {"2", "41"}, {"1", "31"}}},
      // One grouped row; AVG of integers divides as integers; STDDEV of one value is 0.
      {"SELECT COUNT(*), SUM(x), AVG(x), MIN(x), MAX(x) FROM t", {{"5", "120", "30", "10", "50"}}},
      {"SELECT STDDEV(x) FROM t WHERE id = 1", {{"0"}}},
      {"SELECT LIST(s) FROM t WHERE id <= 3", {{"b,a,c"}}},
      {"SELECT COUNT(*) FROM t WHERE x IS NULL", {{"1"}}},
      // Aggregates on an empty table, and over no candidate row.
      {"SELECT COUNT(*), SUM(x), MIN(x), COUNT(x) FROM e", {{"0", "NULL", "NULL", "0"}}},
      {"SELECT COUNT(*), AVG(x) FROM t WHERE id > 100", {{"0", "NULL"}}},
      // DISTINCT and TOP.
      {"SELECT DISTINCT s FROM t", {{"b"}, {"a"}, {"c"}, {"d"}}},
      {"SELECT DISTINCT g FROM t WHERE g > 1", {{"2"}, {"3"}}},
      {"SELECT id FROM t TOP 2", {{"1"}, {"2"}}},
      {"SELECT id, s FROM t ORDER BY s TOP 3", {{"2", "a"}, {"4", "a"}, {"1", "b"}}},
      {"SELECT id, s FROM t ORDER BY s TOP 1", {{"2", "a"}}},
      {"SELECT id FROM t ORDER BY id DESC TOP 2", {{"5"}, {"4"}}},
      {"SELECT g, COUNT(*) FROM t GROUP BY g TOP 2", {{"1", "2"}, {"2", "2"}}},
      {"SELECT id FROM t TOP 0", {}},
      // The set operations, with and without ALL.
      // The plain forms keep no duplicates, the ALL forms count them.
      {"SELECT s FROM u UNION SELECT s FROM t WHERE id < 4", {{"a"}, {"b"}, {"z"}, {"c"}}},
      {"SELECT s FROM u WHERE k = 4 UNION ALL SELECT s FROM t WHERE id < 3", {{"z"}, {"b"}, {"a"}}},
      {"SELECT s FROM u INTERSECT SELECT s FROM t", {{"a"}, {"b"}}},
      {"SELECT s FROM u INTERSECT ALL SELECT s FROM t", {{"a"}, {"a"}, {"b"}}},
      {"SELECT s FROM u WHERE k > 1 INTERSECT ALL SELECT s FROM t WHERE id = 2", {{"a"}}},
      {"SELECT s FROM u EXCEPT SELECT s FROM t WHERE id = 2", {{"b"}, {"z"}}},
      {"SELECT s FROM u EXCEPT ALL SELECT s FROM t", {{"z"}}},
      {"SELECT k FROM u UNION SELECT id FROM t WHERE id > 3 UNION ALL SELECT 7 FROM e",
       {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}},
      // IN sub-selects, live and canned.
      {"SELECT k FROM u WHERE s IN (SELECT s FROM t WHERE g = 1)", {{"1"}, {"2"}, {"3"}}},
      {"SELECT k FROM u WHERE s NOT IN (SELECT s FROM t)", {{"4"}}},
      {"SELECT id FROM t WHERE s IN (SELECT DISTINCT s FROM u WHERE k > 2)", {{"1"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      EXPECT_EQ(Select(c.Text), c.Rows);
      EXPECT_EQ(Statement().RowsAffected(), static_cast<int32_t>(c.Rows.size()));
    } catch (const std::exception& E) {
      ADD_FAILURE() << E.what();
    }
  }
}

// Rows read in the reverse of their descending order go in before every
// row so far, over many index pages: the order comes out descending with
// NULLs last, equal values in the order the rows were read (by id), and
// ascending orders of the same rows keep their ties in that order too.
TEST_F(TSelectExecutionTest, DescendingOrderOverRowsReadInAscendingOrder) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::pair<int32_t, int32_t>> values;  // v (-1: NULL), id
  for (int32_t id = 1; id <= 900; ++id) {
    const int32_t v = id % 97 == 0 ? -1 : id / 7;
    rows.push_back({std::to_string(id), v < 0 ? "NULL" : std::to_string(v), "w" + std::to_string(id % 5)});
    values.push_back({v, id});
  }
  MakeTable("w", {{"id", false, true}, {"v", false, false}, {"s", true, false}}, rows);
  const auto expect = [&](bool Descending) {
    auto sorted = values;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& A, const auto& B) {
      return Descending ? A.first > B.first : A.first < B.first;
    });
    TRows result;
    for (const auto& [v, id] : sorted)
      result.push_back({v < 0 ? "NULL" : std::to_string(v), std::to_string(id), "w" + std::to_string(id % 5)});
    return result;
  };
  EXPECT_EQ(Select("SELECT v, id, s FROM w ORDER BY v DESC"), expect(true));
  EXPECT_EQ(Select("SELECT v, id, s FROM w ORDER BY v"), expect(false));
  // Through the index on id, read backwards and forwards.
  EXPECT_EQ(Select("SELECT id FROM w WHERE id > 890 ORDER BY id DESC"),
            (TRows{{"900"}, {"899"}, {"898"}, {"897"}, {"896"}, {"895"}, {"894"}, {"893"}, {"892"}, {"891"}}));
}

TEST_F(TSelectExecutionTest, ARunTwiceGivesTheSameResult) {
  for (const char* text : {"SELECT id FROM t WHERE x > 15 AND id < 5", "SELECT g, SUM(x) FROM t GROUP BY g",
                           "SELECT DISTINCT s FROM t", "SELECT id, s FROM t ORDER BY s TOP 2",
                           "SELECT k FROM u WHERE s IN (SELECT s FROM t WHERE g = 1)",
                           "SELECT s FROM u EXCEPT ALL SELECT s FROM t"}) {
    SCOPED_TRACE(text);
    const TRows first = Select(text);
    EXPECT_EQ(Run(), first);
    EXPECT_EQ(Run(true), first);
  }
}

// Long IN lists in an AND chain (the optimiser counts each item's keys)
// give the rows short ones do: repeated and absent items, IN and NOT IN on
// one column, IN on an indexed and a non-indexed column.
TEST_F(TSelectExecutionTest, LongInListsInAnAndChainGiveTheRowsOfShortOnes) {
  std::string absent;
  for (int i = 0; i < 6000; ++i) absent += std::to_string(100 + i % 3000) + ", ";
  const TCase cases[] = {
      {"id IN (2, 4, 2, 5) AND x > 15", {{"2"}, {"4"}, {"5"}}},
      {"id IN (2, 5) AND id NOT IN (4, 5) AND x > 15", {{"2"}}},
      {"x IN (10, 40) AND id IN (1, 2, 4) AND g >= 0", {{"1"}, {"4"}}},
  };
  for (const TCase& test : cases) {
    std::string text = test.Text;
    for (size_t at = text.find(" IN ("); at != std::string::npos; at = text.find(" IN (", at + 1))
      text.insert(at + 5, absent);
    SCOPED_TRACE(test.Text);
    EXPECT_EQ(Select("SELECT id FROM t WHERE " + std::string(test.Text) + " ORDER BY id"), test.Rows);
    EXPECT_EQ(Select("SELECT id FROM t WHERE " + text + " ORDER BY id"), test.Rows);
  }
}

TEST_F(TSelectExecutionTest, LiveResultsAreTheTablesOwnCursor) {
  const TRows live = Select("SELECT id, s FROM t WHERE x > 15", true);
  EXPECT_TRUE(Statement().IsLiveResult());
  EXPECT_EQ(live, (TRows{{"2", "a"}, {"4", "a"}, {"5", "d"}}));
  EXPECT_EQ(Run(), live);
  // Live and canned results give the same rows.
  for (const char* text : {"SELECT * FROM t", "SELECT id, s FROM t WHERE s = 'a'", "SELECT id FROM t ORDER BY id",
                           "SELECT id, x + 1 FROM t WHERE id BETWEEN 2 AND 4"}) {
    SCOPED_TRACE(text);
    const TRows canned = Select(text, false);
    EXPECT_EQ(Select(text, true), canned);
  }
}

// A merge partner that needs nothing copied is read through its table's own
// cursor, filtered by its WHERE.
TEST_F(TSelectExecutionTest, MergePartnersAreLiveWhereNothingMustBeCopied) {
  const auto partnerLive = [&] { return Statement().DataQuery()->MergeQueries.front()->Prepared.LiveResult; };
  EXPECT_EQ(Select("SELECT s FROM u EXCEPT SELECT s FROM t WHERE id = 2"), (TRows{{"b"}, {"z"}}));
  EXPECT_TRUE(partnerLive());
  EXPECT_EQ(Select("SELECT s FROM u UNION SELECT DISTINCT s FROM t WHERE id < 4"), (TRows{{"a"}, {"b"}, {"z"}, {"c"}}));
  EXPECT_FALSE(partnerLive());
}

TEST_F(TSelectExecutionTest, TheRowLimitStopsTheRun) {
  Statement().SetWantLiveResult(false);
  Statement().PrepareStatement("SELECT id FROM t");
  Statement().SetMaxNumOfRows(2);
  EXPECT_EQ(Run(), (TRows{{"1"}, {"2"}}));
}

TEST_F(TSelectExecutionTest, TheUserCanStopTheRun) {
  int calls = 0;
  struct TStop {
    static void Progress(void* Data, uint16_t, bool& Abort) {
      ++*static_cast<int*>(Data);
      Abort = true;
    }
  };
  Statement().SetAbortProgressCallback(&calls, &TStop::Progress);
  Statement().SetMaxNumOfRows(-1);
  Statement().PrepareStatement("SELECT id FROM t");
  EXPECT_LT(Run().size(), 5u);
  EXPECT_EQ(calls, 1);
}

// A WHERE condition answered record by record is a pass over the whole
// table before the first row: the abort-progress callback is asked during
// that pass, and a stop there ends the run at once, with no rows. The next
// run builds its filters afresh (the stopped one was half built) and finds
// every row; asking without stopping changes nothing.
TEST_F(TSelectExecutionTest, TheUserCanStopTheRunInsideAFilterPass) {
  std::vector<std::vector<std::string>> rows;
  for (int id = 1; id <= 3000; ++id) {
    const bool hit = id == 700 || id == 1500 || id == 2900;
    rows.push_back(
        {std::to_string(id), std::to_string(id % 4 + 1), (hit ? "Lang " : "kurz ") + std::to_string(id)});
  }
  MakeTable("big", {{"id", false, true}, {"k", false, false}, {"s", true, false}}, rows);
  TLocalCursor watch(*FDatabase);
  watch.SetTableName("big");
  watch.OpenCursor();
  struct TStop {
    const TDataTable* Table = nullptr;
    int StopAt = 0;  // 0: never
    int Calls = 0;
    int32_t ReadAtFirst = -1;
    int32_t Read() const { return Table->DataCacheHits() + Table->DataCacheMisses(); }
    static void Progress(void* Data, uint16_t, bool& Abort) {
      auto& self = *static_cast<TStop*>(Data);
      if (self.Calls++ == 0) self.ReadAtFirst = self.Read();
      Abort = self.Calls == self.StopAt;
    }
  };
  const struct {
    const char* Text;
    bool AsRead;
    TRows Rows;
  } cases[] = {
      {"SELECT id FROM big WHERE POSITION('lang' IN LOWER(s)) > 0", false, {{"700"}, {"1500"}, {"2900"}}},
      {"SELECT b.id, u.s FROM big b JOIN u ON b.k = u.k WHERE POSITION('lang' IN LOWER(b.s)) > 0 "
       "ORDER BY b.id DESC",
       true,
       {{"2900", "a"}, {"1500", "a"}, {"700", "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Statement().SetWantLiveResult(false);
    Statement().SetMaxNumOfRows(-1);
    Statement().PrepareStatement(c.Text);
    TStop stop{.Table = watch.DataTable(), .StopAt = 2};
    Statement().SetAbortProgressCallback(&stop, &TStop::Progress);
    const int32_t before = stop.Read();
    EXPECT_EQ(Run(false, c.AsRead), TRows{});
    EXPECT_TRUE(Statement().Aborted());
    EXPECT_EQ(stop.Calls, 2);
    EXPECT_LT(stop.ReadAtFirst - before, 3000);
    Statement().SetAbortProgressCallback(nullptr, nullptr);
    EXPECT_EQ(Run(false, c.AsRead), c.Rows);
    EXPECT_FALSE(Statement().Aborted());
    TStop asking{.Table = watch.DataTable()};
    Statement().SetAbortProgressCallback(&asking, &TStop::Progress);
    EXPECT_EQ(Run(false, c.AsRead), c.Rows);
    EXPECT_GT(asking.Calls, 2);
    Statement().SetAbortProgressCallback(nullptr, nullptr);
  }
}

// The percentages a canned run reports rise by the session's step over the
// rows of the table that drives (its filters applied, after the join
// ordering) and end with 100; a step of 0 reports every candidate row.
TEST_F(TSelectExecutionTest, ProgressRisesTo100) {
  struct TCase {
    const char* Text;
    uint16_t Steps;  // the session's progress steps: 20 is 5 %, 2 is 50 %, 200 is 0 %
    std::vector<uint16_t> Reported;
  } cases[] = {
      {"SELECT id FROM t", 20, {20, 40, 60, 80, 100}},
      {"SELECT id FROM t", 2, {60, 100}},
      {"SELECT id FROM t WHERE id >= 2", 20, {25, 50, 75, 100}},
      // u (4 rows) drives; t.s = 'c' and 'd' have no match.
      {"SELECT t.id FROM t, u WHERE t.s = u.s", 20, {25, 50, 75, 100}},
      // t drives: its rows 'a' have two candidates each, 'c' and 'd' none.
      {"SELECT t.id FROM t, u WHERE t.s = u.s NOJOINOPTIMIZE", 20, {20, 40, 60, 100}},
      {"SELECT t.id FROM t, u WHERE t.s = u.s NOJOINOPTIMIZE", 200, {20, 40, 40, 60, 60, 100}},
      {"SELECT x FROM e", 20, {100}},
  };
  struct TProgress {
    static void Record(void* Data, uint16_t Percent, bool&) {
      static_cast<std::vector<uint16_t>*>(Data)->push_back(Percent);
    }
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::vector<uint16_t> reported;
    FSession->SetProgress(c.Steps);
    Statement().SetAbortProgressCallback(&reported, &TProgress::Record);
    Select(c.Text);
    EXPECT_EQ(reported, c.Reported);
  }
}

// IN (SELECT ...) compares without regard to case when both sides are the
// same UPPER or LOWER, the outer one of a single column.
TEST_F(TSelectExecutionTest, SubSelectsMatchCaselessUnderUpperAndLower) {
  MakeTable("m", {{"s", true, false}}, {{"A"}, {"B"}, {"q"}});
  struct TCase {
    const char* Text;
    TRows Rows;
    bool Caseless;
  } cases[] = {
      {"SELECT k FROM u WHERE UPPER(s) IN (SELECT UPPER(s) FROM m)", {{"1"}, {"2"}, {"3"}}, true},
      {"SELECT k FROM u WHERE LOWER(s) IN (SELECT LOWER(s) AS x FROM m WHERE s <> 'q')", {{"1"}, {"2"}, {"3"}}, true},
      {"SELECT k FROM u WHERE UPPER(s) NOT IN (SELECT UPPER(s) FROM m)", {{"4"}}, true},
      {"SELECT k FROM u WHERE s IN (SELECT s FROM m)", {}, false},
      {"SELECT k FROM u WHERE LOWER(s) IN (SELECT UPPER(s) FROM m)", {}, false},
      {"SELECT k FROM u WHERE UPPER(s) IN (SELECT s FROM m)", {{"1"}, {"2"}, {"3"}}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Select(c.Text), c.Rows);
    const TDataCursor& subResult = *Statement().DataQuery()->SubQueries.at(0)->ResultTable();
    ASSERT_EQ(subResult.Filters().Count(), 1);
    EXPECT_EQ(subResult.Filters().At(0).FilterTokens()->CaseInsensitive, c.Caseless);
  }
}

// A sub-select ordered by an index of its table gives the table's own cursor
// as its result: the filter on it tests the selected column on either road.
TEST_F(TSelectExecutionTest, SubSelectsTestTheirSelectedColumnLiveOrCopied) {
  auto execute = [&](const std::string& Text) {
    TQueryStatement statement(*FDatabase);
    statement.PrepareStatement(Text);
    TDataCursor* result = nullptr;
    AnsiString plan;
    statement.ExecuteStatement(result, 0, {}, nullptr, plan);
  };
  MakeTable("o", {{"a"}}, {{"1"}, {"2"}, {"19"}, {"38"}, {"100"}});
  // w and f as they are, wi and fi with an index on b; f and fi hold b as a float.
  for (const char* name : {"w", "wi"})
    MakeTable(name, {{"a"}, {"b", false, name[1] == 'i'}}, {{"1", "19"}, {"2", "38"}});
  for (const std::string name : {"f", "fi"}) {
    execute("CREATE TABLE " + name + " (a INTEGER, b FLOAT)");
    execute("INSERT INTO " + name + " VALUES (1, 19)");
    execute("INSERT INTO " + name + " VALUES (2, 38)");
  }
  execute("CREATE INDEX fi_b ON fi (b)");
  for (const std::string table : {"w", "wi", "f", "fi"}) {
    SCOPED_TRACE(table);
    const bool live = table.size() == 2;
    const std::string sub = "(SELECT b FROM " + table + ")";
    EXPECT_EQ(Select("SELECT a FROM o WHERE a IN " + sub), (TRows{{"19"}, {"38"}}));
    EXPECT_EQ(Statement().DataQuery()->SubQueries.at(0)->Prepared.LiveResult, live);
    EXPECT_EQ(Select("SELECT a FROM o WHERE a NOT IN " + sub), (TRows{{"1"}, {"2"}, {"100"}}));
    EXPECT_EQ(Select("SELECT a FROM o WHERE a + 1 IN (SELECT b + 1 FROM " + table + ")"),
              (TRows{{"19"}, {"38"}}));
  }
}

TEST_F(TSelectExecutionTest, SelectIdentity) {
  FSession->SetSessionLastAutoInc(42);
  EXPECT_EQ(Select("SELECT @@IDENTITY"), (TRows{{"42"}}));
}

// A plain text column is copied into the result as the field write stores
// a value: at most its size - 1 characters up to the terminator, trailing
// blanks cut unless the column holds fixed characters, zeros behind, NULL
// when nothing is left. The source bytes are written raw, so that they hold
// what the field write would never leave (blanks, bytes after the terminator).
TEST_F(TSelectExecutionTest, TextColumnsCopiedAsTheFieldWriteStoresThem) {
  Change("CREATE TABLE w (n INTEGER, v VARCHAR(6), c CHAR(6))");
  // The field bytes behind the not-null byte (a string of 6 has 7).
  const std::string raws[] = {
      std::string("ab  \0\0\0", 7), std::string("abc\0yz\0", 7),  "abcdefg", std::string("   \0\0\0\0", 7),
      std::string(7, '\0'),          std::string(" a \0\0\0\0", 7), "a     ",
  };
  {
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName("w");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    int32_t n = 0;
    for (const std::string& raw : raws) {
      cursor.InitRecord(record.data());
      ++n;
      cursor.PutField(1, record.data(), &n);
      for (uint16_t field = 2; field <= 3; ++field) {
        const TFieldDefinition& definition = cursor.GetFieldDefinition(field);
        ASSERT_EQ(int{definition.DataSize}, 7);
        record[definition.Offset] = 1;
        std::memcpy(record.data() + definition.Offset + 1, raw.data(), 7);
      }
      cursor.AppendRecord(record.data(), {.RefreshFilter = false});
    }
    // A NULL whose bytes are not zeros.
    cursor.InitRecord(record.data());
    ++n;
    cursor.PutField(1, record.data(), &n);
    for (uint16_t field = 2; field <= 3; ++field)
      std::memcpy(record.data() + cursor.GetFieldDefinition(field).Offset + 1, "xyz", 3);
    cursor.AppendRecord(record.data(), {.RefreshFilter = false});
  }
  Select("SELECT n, v, c FROM w ORDER BY n");
  ASSERT_NE(Result, nullptr);
  std::vector<uint8_t> row(Result->RecordSize());
  Result->SetToBegin();
  size_t count = 0;
  while (Result->GetNextRecord(row.data()) == 0) {
    const bool isNull = count == std::size(raws);
    ++count;
    for (uint16_t field = 2; field <= 3; ++field) {
      const TFieldDefinition& definition = Result->GetFieldDefinition(field);
      std::vector<uint8_t> expected(row.size(), 0);
      const std::string raw = isNull ? std::string(7, '\0') : raws[count - 1];
      WriteFieldValue(definition, expected.data(), isNull ? nullptr : raw.data(), false, 0);
      const auto at = static_cast<std::ptrdiff_t>(definition.Offset);
      EXPECT_TRUE(
          std::equal(row.begin() + at, row.begin() + at + definition.DataSize + 1, expected.begin() + at))
          << "row " << count << " field " << field;
    }
  }
  EXPECT_EQ(count, std::size(raws) + 1);
  // Spelled out for the blank and terminator rules.
  EXPECT_EQ(CursorRows(*Result), (TRows{{"1", "ab", "ab  "},
                                        {"2", "abc", "abc"},
                                        {"3", "abcdef", "abcdef"},
                                        {"4", "NULL", "   "},
                                        {"5", "NULL", "NULL"},
                                        {"6", " a", " a "},
                                        {"7", "a", "a     "},
                                        {"8", "NULL", "NULL"}}));
}

}  // namespace
}  // namespace selectexecution_test
