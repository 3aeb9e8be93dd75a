// A join on a whole unique key of its inner table finds each outer row's
// inner row by one descent: a hit, a miss, an outer NULL key, a LEFT JOIN
// without a match, the same inner row for consecutive outer rows, a
// compound key in either operand order, text keys under the German phone
// book, and a key that is not unique (the range of several rows) beside
// them. Each inner join gives the rows, in the same order, of its twin read
// through the join filter's bit set (a WHERE condition true for every inner
// row adds a second filter to the inner table). A prepared join run again,
// and a join prepared anew for each run while its inner table stays open
// (the lookups an earlier statement's reads made kept with the table), read
// the inner rows as they are now.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "selectrows.h"
#include "cursor/facade/localcursor.h"

namespace joinuniquekey_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

class TJoinUniqueKeyTest : public TSelectTest {
 protected:
  void SetUp() override {
    TSelectTest::SetUp();
    for (const char* text : {
             "CREATE TABLE benutzer (id INTEGER, name VARCHAR(20), PRIMARY KEY (id))",
             "INSERT INTO benutzer VALUES (1, 'Anna')",
             "INSERT INTO benutzer VALUES (2, 'Bernd')",
             "INSERT INTO benutzer VALUES (3, 'Clara')",
             "CREATE TABLE raum (haus INTEGER, nr INTEGER, name VARCHAR(20), PRIMARY KEY (haus, nr))",
             "INSERT INTO raum VALUES (1, 1, 'R11')",
             "INSERT INTO raum VALUES (1, 2, 'R12')",
             "INSERT INTO raum VALUES (2, 1, 'R21')",
             "INSERT INTO raum VALUES (2, 2, 'R22')",
             "CREATE TABLE wort (w VARCHAR(20), n INTEGER, PRIMARY KEY (w) LOCALE CODE 66567)",
             "INSERT INTO wort VALUES ('Apfel', 1)",
             "INSERT INTO wort VALUES ('\xC4pfel', 2)",
             "INSERT INTO wort VALUES ('\xFC" "ber', 3)",
             "INSERT INTO wort VALUES ('Ufer', 4)",
             // The outer rows: user 2 twice in a row, a NULL user, user 9 missing.
             "CREATE TABLE buchung (nr INTEGER, uid INTEGER, haus INTEGER, raum INTEGER, wort VARCHAR(20), "
             "LOCALE CODE 66567)",
             "CREATE INDEX ByUid ON buchung (uid)",
             "INSERT INTO buchung VALUES (1, 2, 1, 1, 'Apfel')",
             "INSERT INTO buchung VALUES (2, 2, 1, 2, '\xC4pfel')",
             "INSERT INTO buchung VALUES (3, NULL, 2, NULL, NULL)",
             "INSERT INTO buchung VALUES (4, 9, 9, 9, 'Birne')",
             "INSERT INTO buchung VALUES (5, 1, 1, 1, '\xFC" "ber')",
             "INSERT INTO buchung VALUES (6, 3, 2, 2, 'Ufer')",
             "INSERT INTO buchung VALUES (7, 3, 2, 2, 'apfel')",
         })
      Change(text);
  }
};

struct TCase {
  const char* Select;  // ends before its WHERE
  const char* Twin;    // a WHERE true for every inner row; nullptr: none (an outer join)
  std::vector<TRow> Rows;
};

TEST_F(TJoinUniqueKeyTest, FindsTheRowsOfTheFiltersBitSet) {
  const std::vector<TCase> cases = {
      {"SELECT b.nr, u.name FROM buchung b JOIN benutzer u ON b.uid = u.id",
       "u.id > 0",
       {{"1", "Bernd"}, {"2", "Bernd"}, {"5", "Anna"}, {"6", "Clara"}, {"7", "Clara"}}},
      {"SELECT b.nr, u.name FROM buchung b LEFT OUTER JOIN benutzer u ON u.id = b.uid",
       nullptr,
       {{"1", "Bernd"}, {"2", "Bernd"}, {"3", "NULL"}, {"4", "NULL"}, {"5", "Anna"}, {"6", "Clara"}, {"7", "Clara"}}},
      {"SELECT b.nr, r.name FROM buchung b JOIN raum r ON b.haus = r.haus AND b.raum = r.nr",
       "r.haus > 0",
       {{"1", "R11"}, {"2", "R12"}, {"5", "R11"}, {"6", "R22"}, {"7", "R22"}}},
      {"SELECT b.nr, r.name FROM buchung b LEFT OUTER JOIN raum r ON r.nr = b.raum AND r.haus = b.haus",
       nullptr,
       {{"1", "R11"}, {"2", "R12"}, {"3", "NULL"}, {"4", "NULL"}, {"5", "R11"}, {"6", "R22"}, {"7", "R22"}}},
      {"SELECT b.nr, w.n FROM buchung b JOIN wort w ON b.wort = w.w",
       "w.n > 0",
       {{"1", "1"}, {"2", "2"}, {"5", "3"}, {"6", "4"}}},
      // Two joins from one table, each on a unique key.
      {"SELECT b.nr, u.name, r.name FROM buchung b JOIN benutzer u ON b.uid = u.id "
       "JOIN raum r ON b.haus = r.haus AND b.raum = r.nr",
       "u.id > 0 AND r.haus > 0",
       {{"1", "Bernd", "R11"}, {"2", "Bernd", "R12"}, {"5", "Anna", "R11"}, {"6", "Clara", "R22"},
        {"7", "Clara", "R22"}}},
      // Not unique: the range of each user's bookings.
      {"SELECT u.name, b.nr FROM benutzer u JOIN buchung b ON u.id = b.uid",
       "b.nr > 0",
       {{"Anna", "5"}, {"Bernd", "1"}, {"Bernd", "2"}, {"Clara", "6"}, {"Clara", "7"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Select);
    const std::string text = c.Select;
    EXPECT_EQ(Select(text + " NOJOINOPTIMIZE"), c.Rows);
    // Prepared and run again: the join filter kept from the last run.
    EXPECT_EQ(Run(), c.Rows);
    if (c.Twin != nullptr) {
      EXPECT_EQ(Select(text + " WHERE " + c.Twin + " NOJOINOPTIMIZE"), c.Rows);
    }
  }
}

// The rows the last run read for an outer key serve no later run: the inner
// row changed or was deleted in between.
TEST_F(TJoinUniqueKeyTest, ARunAgainReadsTheInnerRowsAsTheyAreNow) {
  EXPECT_EQ(Select("SELECT b.nr, u.name FROM buchung b JOIN benutzer u ON b.uid = u.id WHERE b.nr > 5 NOJOINOPTIMIZE"),
            (std::vector<TRow>{{"6", "Clara"}, {"7", "Clara"}}));
  Change("UPDATE benutzer SET name = 'Carla' WHERE id = 3");
  EXPECT_EQ(Run(), (std::vector<TRow>{{"6", "Carla"}, {"7", "Carla"}}));
  Change("DELETE FROM benutzer WHERE id = 3");
  EXPECT_EQ(Run(), std::vector<TRow>{});
  Change("INSERT INTO benutzer VALUES (3, 'Cora')");
  EXPECT_EQ(Run(), (std::vector<TRow>{{"6", "Cora"}, {"7", "Cora"}}));
}

// Statements prepared each time while another cursor holds the inner tables
// open, so that each statement's reads find what the one before read: each
// reads the inner rows as they are now after other statements inserted,
// changed and deleted them, inside a transaction and after its rollback,
// and after the table was emptied, restructured, or dropped and made again
// with the same name (another process's commit: datachangeprocess_test).
TEST_F(TJoinUniqueKeyTest, JoinsPreparedEachTimeReadTheInnerRowsAsTheyAreNow) {
  const std::string users =
      "SELECT b.nr, u.name FROM buchung b JOIN benutzer u ON b.uid = u.id NOJOINOPTIMIZE";
  const std::string words = "SELECT b.nr, w.n FROM buchung b JOIN wort w ON b.wort = w.w NOJOINOPTIMIZE";
  std::vector<std::unique_ptr<TDataCursor>> held;
  const auto hold = [&] {
    for (const char* name : {"benutzer", "wort"}) {
      held.push_back(std::make_unique<TLocalCursor>(*FDatabase));
      held.back()->SetTableName(name);
      held.back()->OpenCursor();
    }
  };
  // Each statement twice: the second finds the first's lookups.
  const auto expectUsers = [&](const std::vector<TRow>& Rows) {
    EXPECT_EQ(SelectRows(*FDatabase, users), Rows);
    EXPECT_EQ(SelectRows(*FDatabase, users), Rows);
  };
  hold();
  expectUsers({{"1", "Bernd"}, {"2", "Bernd"}, {"5", "Anna"}, {"6", "Clara"}, {"7", "Clara"}});
  // Text keys under the German phone book.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(SelectRows(*FDatabase, words),
              (std::vector<TRow>{{"1", "1"}, {"2", "2"}, {"5", "3"}, {"6", "4"}}));
  }
  ASSERT_NE(held[0]->DataTable()->ReadMemo(), nullptr);  // the lookups are kept with the table
  Change("UPDATE wort SET n = 5 WHERE w = '\xC4pfel'");
  EXPECT_EQ(SelectRows(*FDatabase, words),
            (std::vector<TRow>{{"1", "1"}, {"2", "5"}, {"5", "3"}, {"6", "4"}}));

  Change("UPDATE benutzer SET name = 'Carla' WHERE id = 3");
  expectUsers({{"1", "Bernd"}, {"2", "Bernd"}, {"5", "Anna"}, {"6", "Carla"}, {"7", "Carla"}});
  Change("DELETE FROM benutzer WHERE id = 2");
  expectUsers({{"5", "Anna"}, {"6", "Carla"}, {"7", "Carla"}});
  Change("INSERT INTO benutzer VALUES (2, 'Berta')");
  expectUsers({{"1", "Berta"}, {"2", "Berta"}, {"5", "Anna"}, {"6", "Carla"}, {"7", "Carla"}});
  Change("START TRANSACTION");
  Change("UPDATE benutzer SET name = 'Cleo' WHERE id = 3");
  expectUsers({{"1", "Berta"}, {"2", "Berta"}, {"5", "Anna"}, {"6", "Cleo"}, {"7", "Cleo"}});
  Change("ROLLBACK");
  expectUsers({{"1", "Berta"}, {"2", "Berta"}, {"5", "Anna"}, {"6", "Carla"}, {"7", "Carla"}});

  // What needs the table alone: the other cursors let go of it first.
  held.clear();
  Change("EMPTY TABLE benutzer");
  hold();
  expectUsers({});
  Change("INSERT INTO benutzer VALUES (3, 'Dora')");
  expectUsers({{"6", "Dora"}, {"7", "Dora"}});
  held.clear();
  Change("ALTER TABLE benutzer ADD COLUMN neu INTEGER AT 1");
  hold();
  expectUsers({{"6", "Dora"}, {"7", "Dora"}});
  held.clear();
  Change("DROP TABLE benutzer");
  Change("CREATE TABLE benutzer (id INTEGER, name VARCHAR(20), PRIMARY KEY (id))");
  Change("INSERT INTO benutzer VALUES (3, 'Emil')");
  hold();
  expectUsers({{"6", "Emil"}, {"7", "Emil"}});
}

}  // namespace
}  // namespace joinuniquekey_test
