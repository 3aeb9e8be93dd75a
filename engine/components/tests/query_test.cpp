// The query component on real tables: scripts with quotes and comments,
// prepared statements run with new values, live and canned results (a
// canned one read-only), a parameter carrying a table's or a result's rows,
// the master's row as parameters, the error actions of a script run, and the
// database component's Execute, transfers over the result, and the
// provider's answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "tabletest.h"
#include "components/query/query.h"
#include "foundation/base/md5.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/stream.h"
#include "platform/data/core/texts.h"
#include "platform/data/db/defs.h"
#include "platform/data/db/datasource.h"
#include "platform/data/db/field.h"
#include "sql/model/dataquery.h"
#include "sql/statement/querystatement.h"

namespace kelvor::components::testing {
namespace query_test {
namespace {

using platform::TField;

// Fixture for the whole suite. Each test starts with two new, empty tables in the "Daten"
// database: Raum (rooms) and Buchung (bookings that name a room by number, with a start Von and an
// end Bis). Tests take queries from NewQuery, which the fixture owns, and call Fill when they need
// the standard rows.
class TQueryTest : public TTableTest {
 protected:
  void SetUp() override {
    TTableTest::SetUp();
    Sql("CREATE TABLE Raum (Nr INTEGER, Name VARCHAR(30), PRIMARY KEY (Nr))");
    Sql("CREATE TABLE Buchung (Nr INTEGER, Raum INTEGER, Von INTEGER, Bis INTEGER, Titel VARCHAR(40), "
        "PRIMARY KEY (Nr))");
  }
  void TearDown() override {
    // The queries are destroyed while the base fixture is still up. Left to the member's own
    // destructor they would outlive TearDown, and with it the database they may still hold
    // prepared or open.
    FQueries.clear();
    TTableTest::TearDown();
  }

  // A query on "Daten" with SQL as its text.
  TKELVORQuery& NewQuery(const QString& SQL) {
    // The vector holds pointers, not queries, so a reference handed out earlier stays valid when a
    // later NewQuery makes the vector grow. Tests rely on this when they keep two or three queries
    // side by side.
    FQueries.push_back(std::make_unique<TKELVORQuery>(nullptr));
    FQueries.back()->SetDatabaseName(QStringLiteral("Daten"));
    FQueries.back()->SetSQLText(SQL);
    return *FQueries.back();
  }
  // Room 1 has bookings 10 and 11, room 2 has booking 12, and room 3 has none. Many expected lists
  // below follow from this, so a changed row here changes them too.
  void Fill() {
    Sql("INSERT INTO Raum VALUES (1, 'Saal')");
    Sql("INSERT INTO Raum VALUES (2, 'Keller')");
    Sql("INSERT INTO Raum VALUES (3, 'Dach')");
    Sql("INSERT INTO Buchung VALUES (10, 1, 8, 10, 'Chor')");
    Sql("INSERT INTO Buchung VALUES (11, 1, 12, 14, 'Yoga')");
    Sql("INSERT INTO Buchung VALUES (12, 2, 9, 11, 'Skat')");
  }

  // Owns the queries that NewQuery hands out until TearDown clears them.
  std::vector<std::unique_ptr<TKELVORQuery>> FQueries;
};

// ---- Scripts --------------------------------------------------------------------------------------

TEST_F(TQueryTest, AScriptRunsEveryStatementAndOpensTheLastSelect) {
  // Four statements, with semicolons placed where they must not split: in a string, in both kinds
  // of comment and in a quoted column name. The ':x' in the UPDATE stands inside a string, so it
  // is text and no parameter.
  TKELVORQuery& query = NewQuery(QStringLiteral(
      "INSERT INTO Raum VALUES (1, 'A;B'); -- a comment; with a semicolon\n"
      "/* a block; comment */ INSERT INTO Raum VALUES (:Nr, 'it''s; \"fine\"');\n"
      "UPDATE Raum SET Name = Name + ':x' WHERE Nr = :Nr;\n"
      "SELECT Nr, Name AS \"Na;me\" FROM Raum ORDER BY Nr"));
  EXPECT_EQ(query.ParamCount(), 0) << "the first statement has no parameters";
  // The later statements' parameter is given when they ask for it.
  int asked = 0;
  // Fires for the INSERT and the UPDATE that contain :Nr, and not for the first INSERT or the
  // SELECT, hence the two calls expected below. A script's later parameters exist only once their
  // statement's turn has come, so this handler is the place to set them.
  query.OnGetParams = [&](QObject*) {
    ++asked;
    query.ParamByName(QStringLiteral("Nr"))->SetAsInteger(2);
  };
  int before = 0, after = 0;
  // Before and after fire once per statement, so the count of four also proves that the script was
  // split into exactly four pieces.
  query.BeforeExecute = [&](QObject*) { ++before; };
  query.AfterExecute = [&](QObject*) { ++after; };
  query.ExecSQL();
  ASSERT_TRUE(query.Active());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(before, 4);
  EXPECT_EQ(after, 4);
  // The second row shows the whole path of a value: 'it''s; "fine"' is stored with one apostrophe,
  // and the UPDATE on Nr 2 then appends ":x". Row 1 is untouched because the parameter was 2.
  EXPECT_EQ(Column(query, QStringLiteral("Na;me")),
            (std::vector<QString>{QStringLiteral("A;B"), QStringLiteral("it's; \"fine\":x")}));
  EXPECT_EQ(query.SQLStatementType(), TSQLStatementType::stSelect) << "the last statement stays prepared";
  EXPECT_TRUE(query.Text().startsWith(QStringLiteral("INSERT INTO Raum VALUES (1, 'A;B')")))
      << "the text is the first statement's again: " << query.Text().toStdString();
  EXPECT_EQ(query.ParamCount(), 0);
  // The last SELECT keeps its statement and its hold on the database for as long as the result is
  // open. Closing must release both, as nobody called Prepare.
  query.Close();
  EXPECT_EQ(query.Database(), nullptr) << "closing gave the database back";
  EXPECT_EQ(query.StmtHandle(), nullptr);

  // Create, insert, select and drop: the last statement is no SELECT.
  TKELVORQuery& other = NewQuery(QStringLiteral(
      "CREATE TABLE Tmp (n INTEGER);\nINSERT INTO Tmp VALUES (1);\nINSERT INTO Tmp SELECT n + 1 FROM Tmp;\n"
      "INSERT INTO Tmp SELECT n + 2 FROM Tmp;\nSELECT * FROM Tmp;\nDROP TABLE Tmp;\n"));
  other.ExecSQL();
  EXPECT_FALSE(other.Active());
  EXPECT_EQ(other.Database(), nullptr);
  // The count adds up over the script. The first INSERT gives 1, the next copies 1 row (2 in the
  // table), the next copies 2 (4 in the table), and the SELECT reads those 4, which makes 8.
  // CREATE and DROP add nothing.
  EXPECT_EQ(other.RowsAffected(), 1 + 1 + 2 + 4) << "the SELECT counts its rows";
  EXPECT_FALSE(NewTable(QStringLiteral("Tmp")).Exists());
}

TEST_F(TQueryTest, ErrorsNameTheLineInsideTheScriptAndEmptyTextIsRefused) {
  // The misspelt statement is the first line of its own piece but the third line of the script,
  // and the message must give the script's line. The INSERT before it has already run by then, so
  // its row stays.
  TKELVORQuery& query = NewQuery(QStringLiteral("INSERT INTO Raum VALUES (1, 'a');\n\nSELEKT * FROM Raum"));
  const QString error = ErrorOf([&] { query.ExecSQL(); });
  EXPECT_TRUE(error.contains(QStringLiteral("line 3"))) << error.toStdString();
  EXPECT_EQ(CountRows(*FDaten->Handle(), "Raum"), 1);
  EXPECT_EQ(query.Database(), nullptr);

  TKELVORQuery& empty = NewQuery(QString());
  EXPECT_EQ(ErrorOf([&] { empty.ExecSQL(); }), QStringLiteral("No SQL statement available"));
  // Prepare and ExecSQL refuse a missing text with the same message.
  EXPECT_EQ(ErrorOf([&] { empty.Prepare(); }), QStringLiteral("No SQL statement available"));
  EXPECT_EQ(empty.Database(), nullptr) << "a failed prepare holds nothing";
}

// ---- Preparing and parameters -------------------------------------------------------------------------

TEST_F(TQueryTest, APreparedStatementRunsManyTimesWithNewValues) {
  TKELVORQuery& insert = NewQuery(QStringLiteral("INSERT INTO Buchung VALUES (:Nr, :Raum, :Von, :Bis, :Titel)"));
  // The parameters are known as soon as the text is set, before Prepare.
  ASSERT_EQ(insert.ParamCount(), 5);
  insert.Prepare();
  // Kept to compare after every run. The same pointer means that the statement was run again and
  // not prepared anew.
  TQueryStatement* statement = insert.StmtHandle();
  ASSERT_NE(statement, nullptr);
  EXPECT_EQ(insert.SQLStatementType(), TSQLStatementType::stInsert);
  EXPECT_EQ(insert.TableName(), QStringLiteral("Buchung"));
  // Gives bookings 100 to 104 in rooms 1, 2, 1, 2, 1, each one unit long, starting at 8 to 12. The
  // clash cases further down are worked out from these rows.
  for (int i = 0; i < 5; ++i) {
    insert.ParamByName(QStringLiteral("Nr"))->SetAsInteger(100 + i);
    insert.ParamByName(QStringLiteral("Raum"))->SetAsInteger(1 + i % 2);
    insert.ParamByName(QStringLiteral("Von"))->SetAsInteger(8 + i);
    insert.ParamByName(QStringLiteral("Bis"))->SetAsInteger(9 + i);
    insert.ParamByName(QStringLiteral("Titel"))->SetAsString(QStringLiteral("Termin %1").arg(i));
    insert.ExecSQL();
    EXPECT_EQ(insert.RowsAffected(), 1);
    EXPECT_EQ(insert.StmtHandle(), statement) << "prepared once";
  }
  EXPECT_NE(insert.Database(), nullptr) << "held while prepared";
  // An explicit Prepare holds the database across runs, unlike a plain ExecSQL, so it takes an
  // explicit UnPrepare to give it back.
  insert.UnPrepare();
  EXPECT_EQ(insert.Database(), nullptr);

  // The clash count: bookings of a room that overlap a time.
  TKELVORQuery& clash = NewQuery(QStringLiteral(
      "SELECT COUNT(*) AS Anzahl FROM Buchung WHERE Raum = :Raum AND Von < :Bis AND Bis > :Von"));
  // Two times overlap when each starts before the other ends. Both comparisons are strict, so a
  // booking that ends just when another starts is no clash.
  clash.Prepare();
  struct TCase {
    int Raum, Von, Bis, Expected;
  };
  // Room 1 is booked 8-9, 10-11 and 12-13, room 2 is booked 9-10 and 11-12. For room 1 from 9 to
  // 11, the booking 8-9 ends just at 9 and does not count, 10-11 does, and 12-13 starts too late,
  // which gives 1. For room 2 from 0 to 8 nothing has started yet, which gives 0.
  for (const TCase& c : {TCase{1, 8, 20, 3}, TCase{2, 9, 10, 1}, TCase{1, 9, 11, 1}, TCase{2, 0, 8, 0}}) {
    clash.ParamByName(QStringLiteral("Raum"))->SetAsInteger(c.Raum);
    clash.ParamByName(QStringLiteral("Von"))->SetAsInteger(c.Von);
    clash.ParamByName(QStringLiteral("Bis"))->SetAsInteger(c.Bis);
    clash.Open();
    EXPECT_EQ(clash.FieldByName(QStringLiteral("Anzahl"))->AsInteger(), c.Expected) << c.Raum << " " << c.Von;
    clash.Close();
  }
  // A delete by key.
  TKELVORQuery& remove = NewQuery(QStringLiteral("DELETE FROM Buchung WHERE Nr = ?"));
  // A question mark has no name, so the parameter is reached by its position, counted from 0.
  remove.Params().Items(0)->SetAsInteger(102);
  remove.ExecSQL();
  EXPECT_EQ(remove.RowsAffected(), 1);
  // Five bookings were inserted and number 102 is gone, so four remain.
  EXPECT_EQ(CountRows(*FDaten->Handle(), "Buchung"), 4);
}

// Each run of a prepared statement sends its own values only, in the block
// the query fills again for every run: texts shorter than the last run's,
// NULLs, and a run refused for a value that cannot be sent.
TEST_F(TQueryTest, EachRunOfAPreparedStatementSendsItsOwnValues) {
  Fill();
  TKELVORQuery& count =
      NewQuery(QStringLiteral("SELECT COUNT(*) AS Anzahl FROM Raum WHERE Name = :Name OR Nr = :Nr"));
  count.Prepare();
  // A NULL value still needs its type.
  count.ParamByName(QStringLiteral("Name"))->SetDataType(platform::TFieldType::ftString);
  count.ParamByName(QStringLiteral("Nr"))->SetDataType(platform::TFieldType::ftInteger);
  struct TCase {
    const char* Name;  // nullptr: NULL
    int Nr;            // 0: NULL
    int Expected;
  };
  // Sets both values, or clears them to NULL, then opens, compares the count and closes. It never
  // prepares again, so all the cases share one statement and one block of values.
  const auto run = [&](const TCase& c) {
    TKELVORParam& name = *count.ParamByName(QStringLiteral("Name"));
    TKELVORParam& nr = *count.ParamByName(QStringLiteral("Nr"));
    if (c.Name != nullptr)
      name.SetAsString(QString::fromUtf8(c.Name));
    else
      name.Clear();
    if (c.Nr != 0)
      nr.SetAsInteger(c.Nr);
    else
      nr.Clear();
    count.Open();
    EXPECT_EQ(count.FieldByName(QStringLiteral("Anzahl"))->AsInteger(), c.Expected)
        << (c.Name != nullptr ? c.Name : "NULL") << " " << c.Nr;
    count.Close();
  };
  // The order matters, because each case would give another count if something of the run before
  // stayed. "Kel" after "Keller" must find 0, where a leftover tail would find 1. NULL with 3
  // finds only Dach. "Saal" with 2 finds two rows, one for each side of the OR. NULL on both sides
  // then finds none, as a comparison with NULL is not true.
  for (const TCase& c : {TCase{"Keller", 0, 1}, TCase{"Kel", 0, 0}, TCase{nullptr, 3, 1}, TCase{"Saal", 2, 2},
                         TCase{nullptr, 0, 0}})
    run(c);
  // The value is refused when the query is opened, not when it is set, and the message names the
  // parameter.
  count.ParamByName(QStringLiteral("Nr"))->SetAsDate(2958466.0);  // 1 January 10000
  EXPECT_EQ(ErrorOf([&] { count.Open(); }), QStringLiteral("Ungültiger Wert für Feld 'Nr'"));
  EXPECT_FALSE(count.Active());
  // The refused run must leave nothing behind. Dach by name and room 1 by number give 2, with Nr
  // an integer again after the date.
  run({"Dach", 1, 2});
}

TEST_F(TQueryTest, ParametersOfEachTypeReachTheTableAndSelectRows) {
  Sql("CREATE TABLE Werte (s VARCHAR(20), i INTEGER, k SMALLINT, g LARGEINT, f FLOAT, m MONEY, "
      "n NUMERIC(10,2), b BOOLEAN, d DATE, t TIME, ts TIMESTAMP, memo MEMO, roh BLOB)");
  TKELVORQuery& insert = NewQuery(QStringLiteral(
      "INSERT INTO Werte VALUES (:s, :i, :k, :g, :f, :m, :n, :b, :d, :t, :ts, :memo, :roh)"));
  const double day = 45000;  // a day count of the form library
  insert.ParamByName(QStringLiteral("s"))->SetAsString(QStringLiteral("Grüße"));
  insert.ParamByName(QStringLiteral("i"))->SetAsInteger(-7);
  insert.ParamByName(QStringLiteral("k"))->SetAsSmallInt(12);
  // Beyond the range of 32 bits, so a value cut to an integer on its way would not be found again.
  insert.ParamByName(QStringLiteral("g"))->SetAsLargeInt(9000000000);
  insert.ParamByName(QStringLiteral("f"))->SetAsFloat(2.5);
  // The raw count is in ten-thousandths: 123450 stands for 12.345, which is what the field gives
  // back below. In the same way -45600 is -4.56, which fits the two decimals of n.
  insert.ParamByName(QStringLiteral("m"))->SetAsCurrency(platform::Currency{123450});
  insert.ParamByName(QStringLiteral("n"))->SetAsBCD(platform::Currency{-45600});
  insert.ParamByName(QStringLiteral("b"))->SetAsBoolean(true);
  insert.ParamByName(QStringLiteral("d"))->SetAsDate(day);
  // Times are fractions of a day, so 0.5 is noon, and the quarter added to the timestamp below is
  // six in the morning.
  insert.ParamByName(QStringLiteral("t"))->SetAsTime(0.5);
  insert.ParamByName(QStringLiteral("ts"))->SetAsDateTime(day + 0.25);
  insert.ParamByName(QStringLiteral("memo"))->SetAsMemo(QString(700, QLatin1Char('x')));
  insert.ParamByName(QStringLiteral("roh"))->SetAsBlob(QStringLiteral("roh"));
  insert.ExecSQL();

  // The conditions are joined with AND, so one value that was stored or compared differently from
  // how it was sent would leave the result empty. The memo and the blob take no part in the search
  // and are only read back afterwards.
  TKELVORQuery& select = NewQuery(QStringLiteral(
      "SELECT * FROM Werte WHERE s = :s AND i = :i AND k = :k AND g = :g AND f = :f AND m = :m AND n = :n "
      "AND b = :b AND d = :d AND t = :t AND ts = :ts"));
  // Takes over all thirteen values of the insert, although this text names just eleven of them.
  select.SetParams(insert.Params());
  select.Open();
  ASSERT_EQ(select.RecordCount(), 1);
  EXPECT_EQ(select.FieldByName(QStringLiteral("s"))->AsString(), QStringLiteral("Grüße"));
  EXPECT_EQ(select.FieldByName(QStringLiteral("g"))->AsLargeInt(), 9000000000);
  EXPECT_DOUBLE_EQ(select.FieldByName(QStringLiteral("m"))->AsFloat(), 12.345);
  EXPECT_DOUBLE_EQ(select.FieldByName(QStringLiteral("ts"))->AsDateTime(), day + 0.25);
  EXPECT_EQ(select.FieldByName(QStringLiteral("memo"))->AsString().size(), 700);
  EXPECT_EQ(select.FieldByName(QStringLiteral("roh"))->AsString(), QStringLiteral("roh"));
  select.Close();
  // The stored value is -7, so this one change is enough to find nothing. It also shows that the
  // other values stay set over a close.
  select.ParamByName(QStringLiteral("i"))->SetAsInteger(8);
  select.Open();
  EXPECT_EQ(select.RecordCount(), 0);
}

TEST_F(TQueryTest, SettingsReachThePreparedStatement) {
  Fill();
  TKELVORQuery& query = NewQuery(QStringLiteral("SELECT Nr FROM Buchung ORDER BY Nr"));
  query.Prepare();
  // Set after Prepare on purpose: the limit has to reach a statement that already exists. Of the
  // bookings 10, 11 and 12 the first two in the query's order remain.
  query.SetMaxRowCount(2);
  EXPECT_EQ(query.StmtHandle()->MaxNumOfRows(), 2);
  query.SetGeneratePlan(true);
  query.Open();
  EXPECT_EQ(Numbers(query, QStringLiteral("Nr")), (std::vector<int>{10, 11}));
  // The plan is there once the query has been opened with the setting on.
  EXPECT_FALSE(query.Plan().Text().isEmpty());
  query.Close();
  EXPECT_NE(query.Database(), nullptr) << "the prepared hold stays after closing";
  // Nothing is opened under the new name. The point is that a prepared query accepts the change at
  // all, and that it lets go of its old statement and database in doing so.
  EXPECT_EQ(ErrorOf([&] { query.SetDatabaseName(QStringLiteral("Anders")); }), QString())
      << "a name change unprepares first";
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.Database(), nullptr);
}

// A prepared query run again keeps the field definitions it read; a
// parameter of another type, definitions changed by hand, or a new text make
// the next open read them again.
TEST_F(TQueryTest, ARunAgainReadsTheFieldsAgainOnlyWhenTheyMayDiffer) {
  Fill();
  TKELVORQuery& query = NewQuery(QStringLiteral("SELECT Nr, Name FROM Raum WHERE Nr = :Nr"));
  query.Prepare();
  int reads = 0;
  // Counts how often the definitions report an update, which is how the test sees that they were
  // read anew.
  query.FieldDefs().OnUpdate = [&](QObject*) { ++reads; };
  // Whether the open read the definitions anew, and the row's name.
  const auto run = [&] {
    // Reset inside the lambda, just before the open, so updates caused by the test itself, such as
    // clearing the definitions or setting a new text, are not counted as a read.
    reads = 0;
    query.Open();
    const auto result = std::make_pair(reads > 0, query.FieldByName(QStringLiteral("Name"))->AsString());
    query.Close();
    return result;
  };
  query.ParamByName(QStringLiteral("Nr"))->SetAsInteger(1);
  EXPECT_EQ(run(), std::make_pair(true, QStringLiteral("Saal")));
  query.ParamByName(QStringLiteral("Nr"))->SetAsInteger(2);
  EXPECT_EQ(run(), std::make_pair(false, QStringLiteral("Keller"))) << "the same statement, the same types";
  // The number still finds room 3. What forces the new read is the type, which changes from
  // integer to float.
  query.ParamByName(QStringLiteral("Nr"))->SetAsFloat(3);
  EXPECT_EQ(run(), std::make_pair(true, QStringLiteral("Dach"))) << "a parameter of another type";
  query.FieldDefs().Clear();
  EXPECT_EQ(run(), std::make_pair(true, QStringLiteral("Dach"))) << "definitions cleared by hand";
  EXPECT_EQ(query.FieldDefs().Count(), 2);
  // No value is given again, yet the run finds Dach: the parameter Nr keeps its 3 over the change
  // of text because the new text names it too. The one column left shows that the definitions were
  // replaced and not added to.
  query.SetSQLText(QStringLiteral("SELECT Name FROM Raum WHERE Nr = :Nr"));
  query.Prepare();
  EXPECT_EQ(run(), std::make_pair(true, QStringLiteral("Dach"))) << "a new statement";
  EXPECT_EQ(query.FieldDefs().Count(), 1);
}

// A canned result computes a row's hash when it is read: the dataset's hash
// is the one the row's values give, and rows of other values differ.
TEST_F(TQueryTest, ACannedRowsHashIsThatOfItsValues) {
  Fill();
  TKELVORQuery& query = NewQuery(QStringLiteral("SELECT Nr, Name FROM Raum"));
  query.Open();
  // Without this the test would say nothing about hashes computed on reading.
  ASSERT_TRUE(query.Handle()->RowHashesDeferred());
  std::vector<QString> seen;
  for (; !query.Eof(); query.Next()) {
    const QString hash = query.RecordHash();
    const uint8_t* record = static_cast<TKELVORBaseDataSet&>(query).GetActiveRecordBuffer();
    // The cursor computes the hash from the same record's values, independent of the one the
    // dataset has just handed out. Both must agree as hex text.
    const TMD5Digest values = query.Handle()->CalcRecordHash(record);
    EXPECT_EQ(hash, QString::fromLatin1(MD5DigestToHex(values).c_str()));
    // The three rows differ in number and name, so a hash seen before would mean that it was taken
    // from another row or from an unfilled one.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), hash), 0);
    seen.push_back(hash);
  }
  EXPECT_EQ(seen.size(), 3u);
}

// The text edited line by line after a run, alone or inside an update
// bracket: the next run takes the lines as they are now.
TEST_F(TQueryTest, ATextEditedInItsListRunsAsEdited) {
  Fill();
  TKELVORQuery& query = NewQuery(QStringLiteral("SELECT Nr FROM Raum WHERE Nr = 1"));
  const auto run = [&] {
    query.Open();
    std::vector<QString> row;
    // Collects every column as text, so the comparison covers the shape of the result, one column
    // or two, as well as its values.
    for (TField* field : query.Fields()) row.push_back(field->AsString());
    query.Close();
    return row;
  };
  EXPECT_EQ(run(), (std::vector<QString>{QStringLiteral("1")}));
  // Replaces the first line of the list in place. Text ends each line with a line break, the last
  // one included, which is why the expected text is longer than the line put in.
  query.SQL().Put(0, QStringLiteral("SELECT Name FROM Raum WHERE Nr = 2"));
  EXPECT_EQ(query.SQL().Text(), QStringLiteral("SELECT Name FROM Raum WHERE Nr = 2\r\n"));
  EXPECT_EQ(run(), (std::vector<QString>{QStringLiteral("Keller")}));
  // Inside the bracket the list is empty for a moment and then holds half a statement. What counts
  // is the state after EndUpdate, when both lines together are the new text.
  query.SQL().BeginUpdate();
  query.SQL().Clear();
  query.SQL().Add(QStringLiteral("SELECT Nr, Name FROM Raum"));
  query.SQL().Add(QStringLiteral("WHERE Nr = 3"));
  query.SQL().EndUpdate();
  EXPECT_EQ(run(), (std::vector<QString>{QStringLiteral("3"), QStringLiteral("Dach")}));
  // The added line brings a parameter of its own, which must be found at once, before the next
  // open. Room 3 is called Dach, so asking for Saal in addition leaves no row.
  query.SQL().Add(QStringLiteral("AND Name = :Name"));
  query.ParamByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Saal"));
  query.Open();
  EXPECT_TRUE(query.IsEmpty()) << "the added line takes part";
  query.Close();
}

TEST_F(TQueryTest, APreparedQueryReopensWithoutTheFiltersOfItsLastOpening) {
  // The statement keeps its result cursor over a close; the dataset's
  // filters must not stay on it.
  Fill();
  // Both kinds of result go through the same steps, since a filter can sit in different places for
  // each: in the dataset for a canned result, on the cursor for a live one.
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    TKELVORQuery& query = NewQuery(QStringLiteral("SELECT Nr, Raum FROM Buchung ORDER BY Nr"));
    query.SetRequestLive(live);
    query.Prepare();
    query.SetFilterText(QStringLiteral("Raum = 1"));
    query.SetFiltered(true);
    query.Open();
    EXPECT_EQ(Numbers(query, QStringLiteral("Nr")), (std::vector<int>{10, 11}));
    query.Close();
    // Switched off while the query is closed, so the dataset has no open result to clear at that
    // moment. The next open has to come up without the old filter all the same.
    query.SetFiltered(false);
    query.Open();
    EXPECT_EQ(Numbers(query, QStringLiteral("Nr")), (std::vector<int>{10, 11, 12})) << "the text filter stayed";
    query.Close();

    // A record handler's filter, which calls back into the dataset.
    query.SetFilterText(QString());
    query.SetOnFilterRecord([](platform::TDataSet& DataSet, bool& Accept) {
      Accept = DataSet.FieldByName(QStringLiteral("Nr"))->AsInteger() == 12;
    });
    query.SetFiltered(true);
    query.Open();
    EXPECT_EQ(Numbers(query, QStringLiteral("Nr")), (std::vector<int>{12}));
    query.Close();
    query.SetFiltered(false);
    query.Open();
    EXPECT_EQ(Numbers(query, QStringLiteral("Nr")), (std::vector<int>{10, 11, 12})) << "the handler's filter stayed";
    query.Close();
    // Proves that all the openings above ran on the one prepared statement. Had it been prepared
    // again in between, a filter left on its cursor would not have shown.
    EXPECT_TRUE(query.Prepared());
  }
}

// A canned result's filters are asked row by row as the dataset reads, not
// built over every row when they go on; a live result's go to the cursor.
// Both answer alike: the rows each way, the count, record numbers, the
// searches and another text, for the text, the handler and both together.
TEST_F(TQueryTest, ACannedResultsFiltersAreAskedAsItsRowsAreRead) {
  Fill();
  // Adds sixty bookings spread evenly over the rooms by nr % 3 + 1: 20 goes to room 3, 21 to room
  // 1, 22 to room 2. The same formula builds the expected rows below, so the two must change
  // together.
  for (int nr = 20; nr < 80; ++nr)
    Sql("INSERT INTO Buchung VALUES (" + std::to_string(nr) + ", " + std::to_string(nr % 3 + 1) + ", 0, 0, 'X')");
  const auto handler = [](platform::TDataSet& DataSet, bool& Accept) {
    Accept = DataSet.FieldByName(QStringLiteral("Nr"))->AsInteger() % 2 == 0;
  };
  struct TCase {
    const char* Name;
    bool Text;
    bool Handler;
  };
  for (const TCase& filters : {TCase{"text", true, false}, TCase{"handler", false, true}, TCase{"both", true, true}}) {
    SCOPED_TRACE(filters.Name);
    // Fill's 10 and 11 in room 1, 12 in room 2, then 20 ... 79.
    std::vector<std::pair<int, int>> rows{{10, 1}, {11, 1}, {12, 2}};
    for (int nr = 20; nr < 80; ++nr) rows.emplace_back(nr, nr % 3 + 1);
    std::vector<int> expected;
    // Works out the expected numbers without the query. For the text alone they start 12, 22, 25,
    // 28, 31, 34, for the handler alone 10, 12, 20, 22, 24, 26, and for both 12, 22, 28, 34, 40,
    // 46.
    for (const auto& [nr, raum] : rows)
      if ((!filters.Text || raum == 2) && (!filters.Handler || nr % 2 == 0)) expected.push_back(nr);
    // One list of answers for the canned result and one for the live one, filled by the same steps
    // in the same order. The checks at the end pick answers by position, so a step added in the
    // middle moves every index after it.
    std::vector<std::vector<int>> answers[2];
    for (const bool live : {false, true}) {
      TKELVORQuery& query = NewQuery(QStringLiteral("SELECT Nr, Raum FROM Buchung ORDER BY Nr"));
      query.SetRequestLive(live);
      query.Open();
      ASSERT_EQ(query.Handle()->SourceTable(), live);
      const auto nr = [&] { return query.FieldByName(QStringLiteral("Nr"))->AsInteger(); };
      std::vector<std::vector<int>>& seen = answers[live ? 1 : 0];
      if (filters.Text) query.SetFilterText(QStringLiteral("Raum = 2"));
      if (filters.Handler) query.SetOnFilterRecord(handler);
      query.SetFiltered(true);
      EXPECT_EQ(query.Handle()->FiltersInEffect(), live) << "the cursor's bit sets only for the live result";
      seen.push_back({nr()});
      seen.push_back(Numbers(query, QStringLiteral("Nr")));
      std::vector<int> backwards;
      // Walks from the last row back to the first. The filter has to skip rows in this direction
      // too.
      for (query.Last(); !query.Bof(); query.Prior()) backwards.push_back(nr());
      seen.push_back(backwards);
      // While the filters are on, the count covers the passing rows only and the result is not
      // sequenced, which the 0 stands for.
      seen.push_back({query.RecordCount(), query.IsSequenced() ? 1 : 0});
      // Checked only by comparing both kinds of result, as the expected values below have no line
      // of their own for it.
      query.SetRecNo(3);
      seen.push_back({nr()});
      // Looks for the fifth passing row and then steps on, which must lead to the sixth and not
      // just to the next stored row. With the text filter that is 31 and then 34, although 32 and
      // 33 lie between them.
      const bool found = query.Locate(QStringLiteral("Nr"), platform::TVariant(expected[4]), {});
      const int at = nr();
      query.Next();
      seen.push_back({found ? 1 : 0, at, nr()});
      // Booking 21 is in room 1 and has an odd number, so each of the three filter settings drops
      // it. It exists in the table, yet Locate must not find it.
      seen.push_back({query.Locate(QStringLiteral("Nr"), platform::TVariant(21), {}) ? 1 : 0});
      const bool first = query.FindFirst();
      const bool next = query.FindNext();
      seen.push_back({first ? 1 : 0, next ? 1 : 0, nr()});
      if (filters.Text) {
        // Changes the text while the filter stays on, so the new condition has to take effect
        // without switching off and on. With both filters, the handler still applies to the rows
        // of room 3.
        query.SetFilterText(QStringLiteral("Raum = 3"));
        seen.push_back(Numbers(query, QStringLiteral("Nr")));
      }
      // Both answers after this are taken with the filter off, and must show the full result again
      // in the same way for both kinds.
      query.SetFiltered(false);
      seen.push_back({nr(), query.RecordCount()});
      seen.push_back(Numbers(query, QStringLiteral("Nr")));
      query.Close();
    }
    const std::vector<std::vector<int>>& canned = answers[0];
    ASSERT_GE(canned.size(), 9U);
    EXPECT_EQ(canned[0], std::vector<int>{expected.front()}) << "first after the switch";
    EXPECT_EQ(canned[1], expected);
    EXPECT_EQ(canned[2], std::vector<int>(expected.rbegin(), expected.rend()));
    EXPECT_EQ(canned[3], (std::vector<int>{static_cast<int>(expected.size()), 0}));
    EXPECT_EQ(canned[5], (std::vector<int>{1, expected[4], expected[5]}));
    EXPECT_EQ(canned[6], std::vector<int>{0}) << "a row the filters drop";
    EXPECT_EQ(canned[7], (std::vector<int>{1, 1, expected[1]}));
    // The lines above check the canned answers one by one against the worked-out list. This one
    // covers the rest, including the record number, the changed text and the state after switching
    // off.
    EXPECT_EQ(canned, answers[1]) << "as the cursor's bit sets answer";
  }
}

// Keeps a fault found in review from coming back: with the filters
// asked on read, BookmarkValid of a canned result set the cursor to the
// bookmark without asking them (engine/components/dataset/datasetfetch.cpp,
// TKELVORDataSet::BookmarkValid), so the bookmark of a row the filter drops
// was valid there, and GotoBookmark to it then failed; the same filter on a
// live result (the cursor's bit sets) answers not valid. Callers test a
// bookmark before going to it (the planner's walk puts its cursor back so).
TEST_F(TQueryTest, ABookmarkOfARowTheFilterDropsIsNotValid) {
  Fill();
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live);
    TKELVORQuery& query = NewQuery(QStringLiteral("SELECT Nr, Raum FROM Buchung ORDER BY Nr"));
    query.SetRequestLive(live);
    query.Open();
    query.Last();  // 12, room 2
    // Both bookmarks are taken before any filter is on, so both rows can be reached at that point.
    // Only the filter set afterwards tells them apart.
    const platform::TBookmark kept = query.GetBookmark();
    query.First();  // 10, room 1
    const platform::TBookmark dropped = query.GetBookmark();
    query.SetFilterText(QStringLiteral("Raum = 2"));
    query.SetFiltered(true);
    EXPECT_EQ(query.Handle()->FiltersInEffect(), live) << "asked on read only for the canned result";
    EXPECT_TRUE(query.BookmarkValid(kept));
    EXPECT_FALSE(query.BookmarkValid(dropped));
    EXPECT_FALSE(ErrorOf([&] { query.GotoBookmark(dropped); }).isEmpty());
    query.Close();
  }
}

// ---- Live and canned results --------------------------------------------------------------------------

TEST_F(TQueryTest, ALiveResultIsEditedThroughTheDatasetACannedOneIsNot) {
  Fill();
  TKELVORQuery& live = NewQuery(QStringLiteral("SELECT * FROM Raum WHERE Nr > 1"));
  live.SetRequestLive(true);
  // For a single SELECT, ExecSQL opens the result just as the last SELECT of a script does.
  live.ExecSQL();
  ASSERT_TRUE(live.Active());
  EXPECT_TRUE(live.ResultIsLive());
  EXPECT_TRUE(live.CanModify());
  live.First();
  live.Edit();
  live.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Gewölbe"));
  live.Post();
  live.Close();
  // Read through SQL and not through the dataset, so this shows that the edit went into the table
  // itself. Rows gives the stored bytes, where the umlaut is one byte.
  EXPECT_EQ(Rows("SELECT Name FROM Raum WHERE Nr = 2")[0][0], "Gew\xF6lbe");

  EXPECT_FALSE(live.ReadOnly());

  // No live result is asked for here, so the query gets a copy. Changing it could not reach the
  // table, and Edit has to fail.
  TKELVORQuery& canned = NewQuery(QStringLiteral("SELECT Nr, Name FROM Raum WHERE Nr > 1"));
  canned.Open();
  EXPECT_FALSE(canned.ResultIsLive());
  EXPECT_TRUE(canned.ReadOnly()) << "a copied result";
  EXPECT_FALSE(canned.CanModify());
  EXPECT_FALSE(ErrorOf([&] { canned.Edit(); }).isEmpty());
  EXPECT_EQ(canned.RecordCount(), 2);
  // Writes the copied rows as a new table, which the SQL on the next line can read at once. The
  // two rows are those with a number above 1.
  canned.SaveToTable(platform::FromAnsi(FFolder), QStringLiteral("Kopie"));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM Kopie")[0][0], "2");

  // A join is canned even when a live result is asked for.
  TKELVORQuery& join = NewQuery(QStringLiteral(
      "SELECT b.Titel, r.Name FROM Buchung b JOIN Raum r ON r.Nr = b.Raum ORDER BY b.Titel"));
  join.SetRequestLive(true);
  join.Open();
  EXPECT_FALSE(join.ResultIsLive());
  EXPECT_TRUE(join.ReadOnly());
  EXPECT_FALSE(join.CanModify());
  // In the order of the titles Chor, Skat, Yoga. Room 2 already has the name that the live edit
  // above gave it.
  EXPECT_EQ(Column(join, QStringLiteral("Name")),
            (std::vector<QString>{QStringLiteral("Saal"), QStringLiteral("Gewölbe"), QStringLiteral("Saal")}));
  // A live result later does not make the query writable again.
  join.Close();
  // The request for a live result is still set, and with a single table it is now granted. The
  // read-only state that came with the join stays nevertheless.
  join.SetSQLText(QStringLiteral("SELECT * FROM Raum"));
  join.Open();
  EXPECT_TRUE(join.ResultIsLive());
  EXPECT_TRUE(join.ReadOnly());
  EXPECT_FALSE(join.CanModify());
}

// A filter over a result made as read is asked row by row as the dataset
// reads: switching it on and off reads a screen's worth, not the whole
// result, and the rows are those the filter passes, latest first.
TEST_F(TQueryTest, AFilterOverAResultMadeAsReadReadsOnlyWhatTheScreenNeeds) {
  // The order by Von can then be taken from the index. Without one, the rows would have to be
  // sorted, and so all be made, before the first could be shown.
  Sql("CREATE INDEX Von_sx ON Buchung (Von)");
  Fill();
  // A thousand bookings whose start equals their number, so the expected starts can be worked out
  // directly. Room 2 gets those where nr % 3 is 1, the highest being 1099.
  for (int nr = 100; nr < 1100; ++nr) {
    Sql("INSERT INTO Buchung VALUES (" + std::to_string(nr) + ", " + std::to_string(nr % 3 + 1) + ", " +
        std::to_string(nr) + ", 0, 'B')");
  }
  TKELVORQuery& query = NewQuery(QStringLiteral(
      "SELECT b.Nr, b.Von, b.Raum FROM Buchung b JOIN Raum r ON b.Raum = r.Nr ORDER BY b.Von DESC"));
  query.Open();
  // The result table behind the dataset. RowsPending tells whether it still has rows to make,
  // which the dataset itself could not be asked without the risk of making them.
  TDataCursor& result = *query.StmtHandle()->DataQuery()->ResultTable();
  for (const bool handler : {false, true}) {
    if (handler) {
      query.SetFilterText(QString());
      query.SetOnFilterRecord([](platform::TDataSet& DataSet, bool& Accept) {
        Accept = DataSet.FieldByName(QStringLiteral("Raum"))->AsInteger() == 2;
      });
    } else {
      query.SetFilterText(QStringLiteral("Raum = 2"));
    }
    // The second pass neither reopens the query nor calls First, yet it expects the same twenty
    // rows. Switching the filter on therefore has to put the dataset back on the first passing
    // row.
    query.SetFiltered(true);
    int previous = 1000000;
    for (int i = 0; i < 20 && !query.Eof(); ++i, query.Next()) {
      EXPECT_EQ(query.FieldByName(QStringLiteral("Raum"))->AsInteger(), 2);
      const int von = query.FieldByName(QStringLiteral("Von"))->AsInteger();
      EXPECT_LT(von, previous);
      previous = von;
    }
    EXPECT_EQ(previous, 1099 - 19 * 3) << handler;  // 1099, 1096, ...: every third start
    // About a third of a thousand rows pass, and twenty were shown. If the filter had been built
    // over the whole result, nothing would be left to make here.
    EXPECT_TRUE(RowsPending(&result)) << handler;
    query.SetFiltered(false);
    EXPECT_TRUE(RowsPending(&result)) << handler;
    query.SetOnFilterRecord({});
  }
}

// A search over a result made as read stores the rows it shows, not the
// whole result: rows made after the filter came that it drops are never
// kept. Off again, or asked anew, the result is made again from its start:
// every row, in the same order as before.
TEST_F(TQueryTest, ASearchOverAResultMadeAsReadKeepsOnlyTheRowsItShows) {
  Sql("CREATE INDEX Von_sx ON Buchung (Von)");
  Fill();
  for (int nr = 100; nr < 2100; ++nr) {
    // Three hits spread over two thousand rows, one near each end and one in the middle, so the
    // search has to run through nearly the whole result to find them.
    const bool hit = nr == 150 || nr == 1000 || nr == 2000;
    Sql("INSERT INTO Buchung VALUES (" + std::to_string(nr) + ", " + std::to_string(nr % 3 + 1) + ", " +
        std::to_string(nr) + ", 0, '" + (hit ? "Lang" : "B") + "')");
  }
  // The 2000 bookings made here and the three from Fill.
  const int total = 2003;
  TKELVORQuery& query = NewQuery(QStringLiteral(
      "SELECT b.Nr, b.Von, b.Titel, r.Name FROM Buchung b JOIN Raum r ON b.Raum = r.Nr ORDER BY b.Von DESC"));
  // The handler reads this through a reference, so the test can change what is searched for
  // without setting a new handler.
  QString wanted;
  const auto shown = [&] {
    std::vector<int> starts;
    for (query.First(); !query.Eof(); query.Next())
      starts.push_back(query.FieldByName(QStringLiteral("Von"))->AsInteger());
    return starts;
  };
  for (const bool handler : {true, false}) {
    query.Open();
    // Taken afresh in each pass, after Open, because the query is closed at the end of the pass
    // before.
    TDataCursor& result = *query.StmtHandle()->DataQuery()->ResultTable();
    ASSERT_TRUE(RowsPending(&result));
    if (handler) {
      query.SetOnFilterRecord([&wanted](platform::TDataSet& DataSet, bool& Accept) {
        Accept = DataSet.FieldByName(QStringLiteral("Titel"))->AsString().contains(wanted, Qt::CaseInsensitive);
      });
      wanted = QStringLiteral("LANG");
    } else {
      query.SetFilterText(QStringLiteral("Titel = 'Lang'"));
    }
    query.SetFiltered(true);
    EXPECT_EQ(shown(), (std::vector<int>{2000, 1000, 150})) << handler;
    // The first chunk (made before the search) and the hits: nothing else.
    EXPECT_FALSE(RowsPending(&result));
    // Together with the line above this is the core of the test: the search has reached the end of
    // the rows, yet the table holds only a small part of the 2003.
    EXPECT_LT(result.TotalRecordCount(), 300) << handler;
    if (handler) {
      // The handler asked anew after a refresh: no hit, nothing more stored.
      wanted = QStringLiteral("Zzq");
      // The dataset cannot see that the handler's condition has changed. The refresh is what makes
      // it ask again, and rows that were dropped before and not kept have to be made anew for
      // that.
      query.Refresh();
      EXPECT_TRUE(shown().empty());
      EXPECT_LT(result.TotalRecordCount(), 300);
      wanted = QStringLiteral("b");
      query.Refresh();
      // Every "B": neither the first three nor the long ones.
      EXPECT_EQ(static_cast<int>(shown().size()), total - 6);
    }
    // Cleared: every row again, latest first, made as read.
    query.SetFiltered(false);
    // Rows are waiting again although the search had used them all up, so the result really has
    // been restarted and not just shown without its filter.
    EXPECT_TRUE(RowsPending(&result)) << handler;
    const std::vector<int> all = shown();
    ASSERT_EQ(static_cast<int>(all.size()), total) << handler;
    // Sorted when read from the back means falling from the front. The order after the restart
    // must be the one that the query asks for.
    EXPECT_TRUE(std::is_sorted(all.rbegin(), all.rend())) << handler;
    EXPECT_EQ(query.RowsAffected(), total) << handler;
    query.SetOnFilterRecord({});
    query.SetFilterText(QString());
    query.Close();
  }
}

TEST_F(TQueryTest, AJoinedResultInAnIndexsOrderIsMadeAsTheDatasetReadsIt) {
  Sql("CREATE INDEX Von_sx ON Buchung (Von)");
  Fill();
  // 13 bookings doubled six times, each copy with other starts.
  for (int nr = 100; nr < 110; ++nr) {
    Sql("INSERT INTO Buchung VALUES (" + std::to_string(nr) + ", " + std::to_string(nr % 3 + 1) + ", " +
        std::to_string(nr * 37 % 1000) + ", 0, 'B')");
  }
  // Each round copies the whole table with an offset of 2000, 4000 and so on up to 64000. The
  // first numbers and starts all lie below 1000, and each sum of these offsets is different, so no
  // key clashes and 13 rows become 832.
  for (int copy = 1; copy <= 6; ++copy) {
    Sql("INSERT INTO Buchung SELECT Nr + " + std::to_string((1 << copy) * 1000) + ", Raum, Von + " +
        std::to_string((1 << copy) * 1000) + ", Bis, Titel FROM Buchung");
  }
  const int total = 13 * 64;
  TKELVORQuery& query = NewQuery(QStringLiteral(
      "SELECT b.Nr, b.Von, r.Name FROM Buchung b JOIN Raum r ON b.Raum = r.Nr ORDER BY b.Von DESC"));
  query.Open();
  for (int i = 0; i < 30; ++i) query.Next();
  TDataCursor& result = *query.StmtHandle()->DataQuery()->ResultTable();
  // A screen's worth read: the rest waits, and the scroll bar does not count.
  EXPECT_TRUE(RowsPending(&result));
  EXPECT_FALSE(query.IsSequenced());
  // Remembered to show that counting, which has to run to the end of the rows, does not move the
  // dataset.
  const int von30 = query.FieldByName(QStringLiteral("Von"))->AsInteger();
  // Counting makes the rest; the dataset stays on its row.
  EXPECT_EQ(query.RecordCount(), total);
  EXPECT_FALSE(RowsPending(&result));
  EXPECT_TRUE(query.IsSequenced());
  EXPECT_EQ(query.FieldByName(QStringLiteral("Von"))->AsInteger(), von30);
  EXPECT_EQ(query.RowsAffected(), total);
  // Read again from the start: every row, latest first.
  query.Close();
  query.Open();
  int rows = 0;
  // Above the largest start, 996 plus the sum of all offsets, 126000, so the first comparison
  // holds.
  int previous = 1000000;
  for (query.First(); !query.Eof(); query.Next()) {
    const int von = query.FieldByName(QStringLiteral("Von"))->AsInteger();
    EXPECT_LE(von, previous);
    previous = von;
    ++rows;
  }
  EXPECT_EQ(rows, total);
  EXPECT_EQ(query.RowsAffected(), total);
  query.Last();
  // The smallest start is the 8 of booking 10, which was copied with higher values but is itself
  // unchanged.
  EXPECT_EQ(query.FieldByName(QStringLiteral("Von"))->AsInteger(), 8);

  // With a parameter, run again with another value: each run its own rows.
  TKELVORQuery& other = NewQuery(QStringLiteral(
      "SELECT b.Nr, b.Von FROM Buchung b JOIN Raum r ON b.Raum = r.Nr WHERE b.Raum <> :Raum ORDER BY b.Von DESC"));
  // Closes before setting the value, as the query is still open from the first room in the second
  // round. The rows of the first run must not show up in the second.
  for (const int room : {1, 2}) {
    other.Close();
    other.ParamByName(QStringLiteral("Raum"))->SetAsInteger(room);
    other.Open();
    EXPECT_TRUE(RowsPending(other.StmtHandle()->DataQuery()->ResultTable()));
    // The expected number comes from a plain count on the table, not from the join that is being
    // tested.
    const int expected = std::stoi(Rows("SELECT COUNT(*) FROM Buchung WHERE Raum <> " + std::to_string(room))[0][0]);
    int count = 0;
    for (other.First(); !other.Eof(); other.Next()) ++count;
    EXPECT_EQ(count, expected);
  }
}

// Something that saves itself to a stream without being a dataset.
class TPicture : public platform::TPersistent, public platform::IStreamPersist {
 public:
  QByteArray Bytes;
  void LoadFromStream(platform::TStream& Stream) override { Bytes = Stream.ReadAll(); }
  // Writes the bare bytes with no length or header, so what a parameter takes over can be compared
  // with Bytes directly.
  void SaveToStream(platform::TStream& Stream) override { Stream.WriteBuffer(Bytes.constData(), Bytes.size()); }
};

TEST_F(TQueryTest, AParameterTakesTheRowsOfATableOrAQueryResult) {
  Fill();
  TKELVORParams params;
  TKELVORParam& fromTable = *params.CreateParam(platform::TFieldType::ftUnknown, QStringLiteral("Tabelle"));
  TKELVORParam& fromQuery = *params.CreateParam(platform::TFieldType::ftUnknown, QStringLiteral("Abfrage"));
  // Goes by size and not by a terminating zero, since rows and pictures saved as bytes may contain
  // zeros.
  const auto bytesOf = [](const TKELVORParam& Param) {
    const std::string bytes = Param.Value().AsAnsiString();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  };

  // The table's rows, also while it is closed.
  TKELVORTable& raum = NewTable(QStringLiteral("Raum"));
  platform::TMemoryStream tableRows;
  raum.SaveToStream(tableRows);
  // The parameter starts with an unknown type. Assigning a dataset turns it into a blob with the
  // very bytes that SaveToStream writes, and leaves its name alone.
  fromTable.Assign(raum);
  EXPECT_EQ(fromTable.DataType(), platform::TFieldType::ftBlob);
  EXPECT_EQ(bytesOf(fromTable), tableRows.Bytes());
  EXPECT_EQ(fromTable.Name(), QStringLiteral("Tabelle"));

  TKELVORQuery& query = NewQuery(QStringLiteral("SELECT Nr, Name FROM Raum WHERE Nr > 1 ORDER BY Nr"));
  query.Open();
  platform::TMemoryStream resultRows;
  query.SaveToStream(resultRows);
  fromQuery.Assign(query);
  EXPECT_EQ(fromQuery.DataType(), platform::TFieldType::ftBlob);
  EXPECT_EQ(bytesOf(fromQuery), resultRows.Bytes());
  // The query leaves out room 1, so equal bytes would mean that the rows of the table were taken
  // instead of the result's.
  EXPECT_NE(bytesOf(fromQuery), bytesOf(fromTable));
  query.Close();

  // Read back: the values load into the emptied table.
  Sql("DELETE FROM Raum");
  raum.Assign(fromQuery);
  EXPECT_EQ(Rows("SELECT Nr, Name FROM Raum ORDER BY Nr"), (std::vector<TRow>{{"2", "Keller"}, {"3", "Dach"}}));
  // Emptied again because rooms 2 and 3 have just been loaded, and their keys would clash with the
  // same rows from the other parameter.
  Sql("DELETE FROM Raum");
  raum.Assign(fromTable);
  EXPECT_EQ(Rows("SELECT Nr, Name FROM Raum ORDER BY Nr"),
            (std::vector<TRow>{{"1", "Saal"}, {"2", "Keller"}, {"3", "Dach"}}));

  // Anything else that saves itself is a graphic.
  TPicture picture;
  // The length is given because of the zero byte in the middle: six letters, the zero and two more
  // bytes make nine. Without it the array would end at the zero.
  picture.Bytes = QByteArray("GIF89a\0\x81\xFF", 9);
  fromTable.Assign(picture);
  EXPECT_EQ(fromTable.DataType(), platform::TFieldType::ftGraphic);
  EXPECT_EQ(bytesOf(fromTable), picture.Bytes);
}

// ---- The master ----------------------------------------------------------------------------------------

TEST_F(TQueryTest, ADetailQueryFollowsTheMastersRow) {
  Fill();
  TKELVORTable& raum = NewTable(QStringLiteral("Raum"));
  platform::TDataSource source(nullptr);
  source.SetDataSet(&raum);
  TKELVORQuery& detail = NewQuery(QStringLiteral(
      "SELECT b.Titel, b.Von, r.Name FROM Buchung b JOIN Raum r ON r.Nr = b.Raum WHERE b.Raum = :Nr ORDER BY b.Von"));
  // The link works by name: the parameter :Nr takes its value from the master's field Nr.
  detail.SetDataSource(&source);
  raum.Open();
  detail.Open();
  EXPECT_EQ(Column(detail, QStringLiteral("Titel")), (std::vector<QString>{QStringLiteral("Chor"), QStringLiteral("Yoga")}));
  // Moving the master is all that happens here. The detail runs again by itself with the new room,
  // so the next line already reads other rows.
  raum.Next();
  EXPECT_EQ(Column(detail, QStringLiteral("Titel")), (std::vector<QString>{QStringLiteral("Skat")}));
  raum.Next();
  EXPECT_TRUE(detail.IsEmpty());
  EXPECT_FALSE(detail.ParamByName(QStringLiteral("Nr"))->Bound()) << "master values leave the parameter unbound";

  // A value given by hand wins over the master's.
  detail.ParamByName(QStringLiteral("Nr"))->SetAsInteger(2);
  raum.First();
  EXPECT_EQ(Column(detail, QStringLiteral("Titel")), (std::vector<QString>{QStringLiteral("Skat")}));

  std::vector<TField*> masterFields, detailFields;
  // Gives the master fields that feed the parameters, with the fields of the same name in the
  // detail. The list for the detail stays empty here because its SELECT does not include b.Nr.
  detail.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], raum.FieldByName(QStringLiteral("Nr")));
  EXPECT_TRUE(detailFields.empty()) << "the detail has no field Nr";

  platform::TDataSource own(nullptr);
  own.SetDataSet(&detail);
  EXPECT_EQ(ErrorOf([&] { detail.SetDataSource(&own); }), QStringLiteral("Circular data links are not allowed"));
  // The source is a local and is gone when the test ends, while the detail lives on until
  // TearDown. It must not keep a link to it.
  detail.SetDataSource(nullptr);
}

// ---- Errors of a script run ------------------------------------------------------------------------------

class TQueryErrorTest : public TQueryTest {
 protected:
  // Four statements; the third fails on the key of the first.
  TKELVORQuery& FailingThird() {
    return NewQuery(QStringLiteral(
        "INSERT INTO Raum VALUES (1, 'a');\nINSERT INTO Raum VALUES (2, 'b');\nINSERT INTO Raum VALUES (1, 'c');\n"
        "INSERT INTO Raum VALUES (4, 'd')"));
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    // Sorted by number but returned by name, so the position of a name tells which key its row
    // has. The retry test below depends on this.
    for (const TRow& row : Rows("SELECT Name, Nr FROM Raum ORDER BY Nr")) names.push_back(row[0]);
    return names;
  }
};

TEST_F(TQueryErrorTest, WithoutAHandlerTheErrorPassesAndTheScriptsTransactionGoesBack) {
  TKELVORQuery& plain = FailingThird();
  EXPECT_NE(EngineErrorOf([&] { plain.ExecSQL(); }), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"})) << "the statements before stay, the rest is not run";
  EXPECT_EQ(plain.ParamCount(), 0);
  EXPECT_EQ(plain.Database(), nullptr);

  Sql("DELETE FROM Raum");
  // Here the script opens the transaction itself, so the error has to undo it as well. The first
  // INSERT had succeeded, yet no row is left.
  TKELVORQuery& own = NewQuery(QStringLiteral(
      "START TRANSACTION;\nINSERT INTO Raum VALUES (1, 'a');\nINSERT INTO Raum VALUES (1, 'b');\nCOMMIT"));
  EXPECT_NE(EngineErrorOf([&] { own.ExecSQL(); }), 0);
  EXPECT_FALSE(FDaten->InTransaction());
  EXPECT_TRUE(Names().empty());

  // A transaction the database began is left to its owner.
  FDaten->StartTransaction();
  // The same error inside a transaction that was begun on the database, not by the script. The
  // failing run leaves it open, and the rollback by the test then also takes back the row that had
  // been inserted.
  TKELVORQuery& inner = NewQuery(QStringLiteral("INSERT INTO Raum VALUES (1, 'a');\nINSERT INTO Raum VALUES (1, 'b')"));
  EXPECT_NE(EngineErrorOf([&] { inner.ExecSQL(); }), 0);
  EXPECT_TRUE(FDaten->InTransaction());
  FDaten->Rollback();
  EXPECT_TRUE(Names().empty());
}

TEST_F(TQueryErrorTest, ContinueSkipsTheFailingStatement) {
  TKELVORQuery& query = FailingThird();
  int calls = 0;
  // The action comes in preset to continue, so a handler that leaves it alone skips the failing
  // statement and the script goes on.
  query.OnQueryError = [&](QObject*, const std::exception&, TAbortAction& Action) {
    ++calls;
    EXPECT_EQ(Action, TAbortAction::aaContinue);
  };
  query.ExecSQL();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(query.RowsAffected(), 3) << "only the statements that succeeded";
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "d"}));

  // The DELETE works and the SELECT names a table that does not exist. With the error skipped,
  // ExecSQL returns normally, so a caller has to look at Active to know whether there is a result.
  TKELVORQuery& select = NewQuery(QStringLiteral("DELETE FROM Raum WHERE Nr = 4;\nSELECT * FROM Nirgends"));
  select.OnQueryError = query.OnQueryError;
  select.ExecSQL();
  EXPECT_FALSE(select.Active()) << "a failing final SELECT leaves the dataset closed";
  EXPECT_EQ(select.Database(), nullptr);
  EXPECT_EQ(Names().size(), 2u);
}

TEST_F(TQueryErrorTest, RetryRunsTheStatementAgainFromItsStartAndAbortEndsTheRun) {
  TKELVORQuery& query = FailingThird();
  int calls = 0;
  query.OnQueryError = [&](QObject*, const std::exception&, TAbortAction& Action) {
    // The first answer moves the clashing row away and retries; the next
    // call starts at continue again, so a retry is never repeated by itself.
    EXPECT_EQ(Action, TAbortAction::aaContinue);
    if (++calls == 1) {
      // Clears the way for the third statement, which wants key 1. After the retry c has key 1, b
      // key 2, a key 3 and d key 4, which is the order expected below.
      Sql("UPDATE Raum SET Nr = 3 WHERE Nr = 1");
      Action = TAbortAction::aaRetry;
    }
  };
  query.ExecSQL();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b", "a", "d"}));

  Sql("DELETE FROM Raum");
  TKELVORQuery& again = FailingThird();
  calls = 0;
  again.OnQueryError = [&](QObject*, const std::exception&, TAbortAction& Action) {
    // Answers only once: the second call finds continue, not the retry of before.
    EXPECT_EQ(Action, TAbortAction::aaContinue);
    // Asks for a retry without removing the cause, so the statement fails again. The second call
    // leaves the preset continue, which ends the matter instead of looping.
    if (++calls == 1) Action = TAbortAction::aaRetry;
  };
  again.ExecSQL();
  EXPECT_EQ(calls, 2) << "the retried statement failed once more and was then skipped";
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "d"}));

  Sql("DELETE FROM Raum");
  TKELVORQuery& abort = NewQuery(QStringLiteral(
      "START TRANSACTION;\nINSERT INTO Raum VALUES (1, 'a');\nINSERT INTO Raum VALUES (1, 'b');\n"
      "INSERT INTO Raum VALUES (4, 'd');\nCOMMIT"));
  abort.OnQueryError = [&](QObject*, const std::exception&, TAbortAction& Action) { Action = TAbortAction::aaAbort; };
  // Abort raises EAbort and not the engine's error, so callers can tell a run that was stopped on
  // purpose from one that failed.
  EXPECT_THROW(abort.ExecSQL(), platform::EAbort);
  EXPECT_FALSE(FDaten->InTransaction());
  EXPECT_TRUE(Names().empty()) << "the script's own transaction went back";
}

// ---- The database's Execute --------------------------------------------------------------------------------

TEST_F(TQueryTest, TheDatabaseExecutesThroughAQuery) {
  TKELVORParams params;
  params.CreateParam(platform::TFieldType::ftInteger, QStringLiteral("Nr"))->SetAsInteger(5);
  params.CreateParam(platform::TFieldType::ftString, QStringLiteral("Name"))->SetAsString(QStringLiteral("Hof"));
  // With no query given, Execute still returns the number of rows that the statement changed.
  EXPECT_EQ(FDaten->Execute(QStringLiteral("INSERT INTO Raum VALUES (:Nr, :Name)"), &params), 1);
  EXPECT_EQ(Rows("SELECT Name FROM Raum WHERE Nr = 5")[0][0], "Hof");

  // A local query without a database name or a text. Execute fills in both, and the same query can
  // be passed again for the next statement.
  TKELVORQuery query(nullptr);
  EXPECT_EQ(FDaten->Execute(QStringLiteral("UPDATE Raum SET Name = 'Garten'"), nullptr, &query), 1);
  EXPECT_EQ(query.DatabaseName(), QStringLiteral("Daten"));
  FDaten->Execute(QStringLiteral("SELECT * FROM Raum"), nullptr, &query);
  EXPECT_TRUE(query.Active()) << "a SELECT leaves the given query open";
  EXPECT_EQ(query.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Garten"));
  FDaten->Close();
  EXPECT_FALSE(query.Active()) << "closing the database closes its queries";
  EXPECT_EQ(query.StmtHandle(), nullptr);

  // A query that is only prepared lets go of its statement too.
  FDaten->Open();
  TKELVORQuery& prepared = NewQuery(QStringLiteral("SELECT * FROM Raum"));
  prepared.Prepare();
  FDaten->Close();
  EXPECT_FALSE(prepared.Prepared());
  EXPECT_EQ(prepared.StmtHandle(), nullptr);
  EXPECT_EQ(prepared.Database(), nullptr);
  // Losing the statement does not damage the query. It keeps its text and database name and can be
  // opened again once the database is back.
  FDaten->Open();
  prepared.Open();
  EXPECT_EQ(prepared.RecordCount(), 1);
}


// ---- Transfers over the result ----------------------------------------------------------------------------

TEST_F(TQueryTest, TransfersWorkOnTheOpenResultOnly) {
  Fill();
  const QString file = platform::FromAnsi(FFolder + "/raum.txt");
  TKELVORQuery& result = NewQuery(QStringLiteral("SELECT Nr, Name FROM Raum WHERE Nr < 3 ORDER BY Nr"));
  platform::TMemoryStream stream;
  // One call of each kind, run first while the query is closed. The import is refused for the
  // closed dataset although this test has not written its file yet, so that state is checked
  // before the file.
  const std::vector<std::pair<const char*, std::function<void()>>> transfers = {
      {"import", [&] { result.ImportTable(file, ';', true, nullptr, {}, {}, '.'); }},
      {"export", [&] { result.ExportTable(file, ';', true, nullptr, {}, {}, '.'); }},
      {"load", [&] { result.LoadFromStream(stream); }},
      {"save", [&] { result.SaveToStream(stream); }},
  };
  for (const auto& [name, transfer] : transfers)
    EXPECT_EQ(ErrorOf(transfer), QString::fromUtf8(platform::SDataSetClosed)) << name;

  // The export and the stream hold the result's rows, not the table's.
  result.Open();
  int exported = 0;
  result.OnExportProgress = [&](QObject*, uint16_t) { ++exported; };
  // The result stops at room 2, so finding Keller but not Dach in the file shows that the result's
  // rows were written and not the whole table.
  result.ExportTable(file, ';', true, nullptr, {}, {}, '.');
  EXPECT_GT(exported, 0) << "the dataset's progress event";
  std::stringstream text;
  text << std::ifstream(FFolder + "/raum.txt").rdbuf();
  EXPECT_NE(text.str().find("Keller"), std::string::npos);
  EXPECT_EQ(text.str().find("Dach"), std::string::npos);
  result.SaveToStream(stream);
  result.Close();

  // Into a live result the rows go to the table.
  Sql("DELETE FROM Raum");
  // A plain SELECT on one table with a live result asked for, so rows loaded into the dataset are
  // inserted into Raum itself.
  TKELVORQuery& live = NewQuery(QStringLiteral("SELECT * FROM Raum"));
  live.SetRequestLive(true);
  live.Open();
  live.LoadFromStream(stream);
  EXPECT_EQ(Rows("SELECT Name, Nr FROM Raum ORDER BY Nr"), (std::vector<TRow>{{"Saal", "1"}, {"Keller", "2"}}));
  // Emptied between the two, so the rows found afterwards can only come from the text file, and
  // their keys do not clash with those loaded from the stream.
  Sql("DELETE FROM Raum");
  live.ImportTable(file, ';', true, nullptr, {}, {}, '.');
  EXPECT_EQ(Rows("SELECT Name, Nr FROM Raum ORDER BY Nr"), (std::vector<TRow>{{"Saal", "1"}, {"Keller", "2"}}));
}

// ---- Provider support ----------------------------------------------------------------------------------

TEST_F(TQueryTest, ProviderParametersCommandTextAndExecute) {
  Fill();
  TKELVORQuery& query = NewQuery(QStringLiteral("SELECT Name FROM Raum WHERE Nr = :Nr"));
  query.ParamByName(QStringLiteral("Nr"))->SetAsInteger(2);
  const platform::TParams& copy = query.PSGetParams();
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Items(0)->Name(), QStringLiteral("Nr"));
  EXPECT_EQ(copy.Items(0)->AsInteger(), 2);
  query.Open();
  EXPECT_EQ(query.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Keller"));

  // New values close the query; the next open reads with them.
  platform::TParams values;
  // Written in small letters on purpose, as the names are matched without regard to case.
  values.CreateParam(platform::TFieldType::ftInteger, QStringLiteral("nr"), platform::TParamType::ptInput)
      ->SetAsInteger(3);
  query.PSSetParams(values);
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.PSGetParams().Items(0)->AsInteger(), 3) << "the copy is taken afresh";
  query.Open();
  EXPECT_EQ(query.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Dach"));
  // An empty list closes the query just as a full one does, but it leaves the values set before in
  // place.
  query.PSSetParams(platform::TParams());
  EXPECT_FALSE(query.Active()) << "no parameters still close";
  EXPECT_EQ(query.ParamByName(QStringLiteral("Nr"))->AsInteger(), 3);

  query.PSSetCommandText(QString());
  EXPECT_EQ(query.SQL().Text().trimmed(), QStringLiteral("SELECT Name FROM Raum WHERE Nr = :Nr"));
  query.PSSetCommandText(QStringLiteral("DELETE FROM Raum WHERE Nr = 1"));
  // Runs the new command text without opening anything. One of the three rooms is deleted.
  query.PSExecute();
  EXPECT_EQ(query.RowsAffected(), 1);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM Raum")[0][0], "2");
}

TEST_F(TQueryTest, ProviderTableNameComesFromTheText) {
  // The name is found by reading the text alone, and some of these tables do not exist. The word
  // FROM must not count inside a string, as a quoted column name or as the start of a longer word
  // such as Fromage. Quotes and brackets are taken off the name, an alias is left out, and of
  // several tables the first is given. With a subquery or no table at all there is no name.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("SELECT * FROM Raum"), QStringLiteral("Raum")},
      {QStringLiteral("select b.Titel\nfrom\tBuchung b, Raum r WHERE b.Raum = r.Nr"), QStringLiteral("Buchung")},
      {QStringLiteral("SELECT 'FROM Falsch' AS x FROM \"Meine Raeume\""), QStringLiteral("Meine Raeume")},
      {QStringLiteral("SELECT \"from\" FROM [Alte Liste];"), QStringLiteral("Alte Liste")},
      {QStringLiteral("INSERT INTO Buchung VALUES (1)"), QStringLiteral("Buchung")},
      {QStringLiteral("UPDATE Raum SET Name = 'x'"), QStringLiteral("Raum")},
      {QStringLiteral("DELETE FROM Raum"), QStringLiteral("Raum")},
      {QStringLiteral("SELECT Fromage FROM (SELECT 1)"), QString()},
      {QStringLiteral("SELECT 1"), QString()},
  };
  for (const auto& [sql, table] : cases) EXPECT_EQ(NewQuery(sql).PSGetTableName(), table) << sql.toStdString();
}

TEST_F(TQueryTest, ProviderDefaultOrderComesFromTheOrderBy) {
  struct TCase {
    QString SQL;
    bool Found;
    QString Fields, DescFields;
  };
  // DescFields repeats those of the Fields that are sorted downwards. A table alias, quotes,
  // letter case and a closing semicolon make no difference. An ORDER BY in a subquery or in a
  // string does not count, and sorting by a column's position or by an expression gives no order,
  // since neither can be written as a list of fields.
  const std::vector<TCase> cases = {
      {QStringLiteral("SELECT * FROM Buchung ORDER BY Raum, Von DESC"), true, QStringLiteral("Raum;Von"),
       QStringLiteral("Von")},
      {QStringLiteral("SELECT * FROM Buchung b order by b.Raum asc, \"Bis\" desc;"), true,
       QStringLiteral("Raum;Bis"), QStringLiteral("Bis")},
      {QStringLiteral("SELECT (SELECT 1 FROM Raum ORDER BY Nr) FROM Buchung ORDER BY Titel"), true,
       QStringLiteral("Titel"), QString()},
      {QStringLiteral("SELECT * FROM Raum WHERE Name = 'ORDER BY Nr'"), false, {}, {}},
      {QStringLiteral("SELECT * FROM Raum ORDER BY 2"), false, {}, {}},
      {QStringLiteral("SELECT * FROM Raum ORDER BY UPPER(Name)"), false, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.SQL.toStdString());
    TKELVORQuery& query = NewQuery(c.SQL);
    platform::TIndexDefs order(nullptr);
    // Put in beforehand, so that a list that was not emptied would show: it would hold two entries
    // where an order is found and one where none is.
    order.AddIndexDef();
    ASSERT_EQ(query.PSGetDefaultOrder(order), c.Found);
    ASSERT_EQ(order.Count(), c.Found ? 1 : 0) << "the list is emptied first";
    if (!c.Found) continue;
    EXPECT_EQ(order.Items(0)->Fields(), c.Fields);
    EXPECT_EQ(order.Items(0)->DescFields(), c.DescFields);
  }
}

TEST_F(TQueryTest, ProviderStatementsGiveTheirResultAsAQuery) {
  Fill();
  TKELVORTable& raum = NewTable(QStringLiteral("Raum"));
  platform::TParams params;
  params.CreateParam(platform::TFieldType::ftInteger, QStringLiteral("Nr"), platform::TParamType::ptInput)
      ->SetAsInteger(1);
  std::unique_ptr<platform::TDataSet> result;
  // The parameter leaves out room 1, so the two names also show that the values were passed on to
  // the query behind the result.
  raum.PSExecuteStatement(QStringLiteral("SELECT Name, Nr FROM Raum WHERE Nr > :Nr ORDER BY Nr"), &params, result);
  ASSERT_NE(dynamic_cast<TKELVORQuery*>(result.get()), nullptr);
  ASSERT_TRUE(result->Active());
  EXPECT_EQ(Column(*result, QStringLiteral("Name")), (std::vector<QString>{QStringLiteral("Keller"), QStringLiteral("Dach")}));
  EXPECT_FALSE(raum.HoldsDatabase(TDatabaseHold::dhProvider)) << "the result holds the database, not the provider";

  // A statement without rows leaves a closed query and counts its rows.
  EXPECT_EQ(raum.PSExecuteStatement(QStringLiteral("DELETE FROM Raum WHERE Nr > 1"), nullptr, result), 2);
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->Active());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM Raum")[0][0], "1");
  EXPECT_FALSE(ErrorOf([&] { raum.PSExecuteStatement(QStringLiteral("SELECT * FROM Fehlt"), nullptr, result); })
                   .isEmpty());
  // The hold taken for the statement has to be released on the error path as well, or the table
  // would keep the database after a failed call.
  EXPECT_FALSE(raum.HoldsDatabase(TDatabaseHold::dhProvider));
}

}  // namespace
}  // namespace query_test
}  // namespace kelvor::components::testing
