// Every statement kind other than SELECT read into the query model: data
// changes with their commit clause, table and index definitions with every
// column attribute and table option, maintenance, transfers and transactions.
#include <gtest/gtest.h>

#include "querydump.h"
#include "sqltestsupport.h"

namespace statementparser_test {
namespace {

using namespace ::kelvor;

// Checks the parser by reading statement text into the query model, printing that model as one
// line of text and comparing it with the line expected. A case pairs the two strings, and
// ExpectModels walks a list of them through the fixture's single statement object. Properties
// asserted on the model itself follow the lists. The last test asks just that a set of longer
// statements parses, and counts the parameters of one. Statements are parsed here but not
// executed, so the tables they name are not created.
struct TCase {
  const char* Text;
  const char* Model;
};

// The base fixture starts the engine and makes a new statement for each test, but the cases within
// a test share that statement. A parse must therefore leave nothing to the next one: OPTIMIZE
// TABLE t directly follows a case with ON ix NOBACKUP and expects neither in its model.
class TStatementParserTest : public TSqlStatementTest {
 protected:
  void ExpectModels(std::initializer_list<TCase> Cases) {
    for (const TCase& c : Cases) {
      // The cases share the assertions below, so the trace is what tells which statement failed.
      SCOPED_TRACE(c.Text);
      // ParseError does the parsing as well as catching the engine error; the model it leaves in
      // the statement is what DescribeQuery prints below.
      TRaised error = ParseError(c.Text);
      // Code 0 is TRaised's default and means nothing was raised. A refused statement has no model
      // worth comparing, so the assertion is fatal: it leaves this function and skips the
      // remaining cases, while the calling test goes on.
      ASSERT_EQ(error.Code, 0) << error.Message;
      // The whole line is compared, so an attribute too many fails just like a missing one, and
      // spacing counts, as in "b IS NULL )". A mismatch does not stop the loop.
      EXPECT_EQ(DescribeQuery(*Statement().DataQuery()), c.Model);
    }
  }
};

// Target columns and values are printed as two runs paired by position: SET a = a + 1, t.b = ?
// gives "set a set t.b value(a + 1) value(?)". An INSERT without a column list gives "set *". A
// COMMIT clause after the SELECT of an INSERT belongs to the INSERT, so interval50 stands outside
// sub{...}.
TEST_F(TStatementParserTest, DataChanges) {
  ExpectModels({
      {"INSERT INTO t VALUES (1, 'a', ?)", "INSERT from=[t] set * value(1) value('a') value(?)"},
      {"INSERT INTO t AS x EXCLUSIVE (a, x.b) VALUES (1 + 2, b IS NULL)",
       "INSERT from=[t x excl] set a set x.b value(1 + 2) value(b IS NULL )"},
      {"INSERT INTO t x (a) VALUES (1) COMMIT FLUSH", "INSERT from=[t x] set a value(1) flush"},
      // The SELECT of an INSERT; COMMIT after its FROM table is no alias.
      {"INSERT INTO t SELECT a FROM u COMMIT INTERVAL 50",
       "INSERT from=[t] set * interval50 sub{SELECT cols=[a] from=[u]}"},
      {"INSERT INTO t (SELECT a FROM u WHERE a > 1)",
       "INSERT from=[t] set * sub{SELECT cols=[a] from=[u] where(a > 1)}"},
      {"UPDATE t SET a = a + 1, t.b = ? WHERE c IN (SELECT c FROM u) COMMIT INTERVAL 100 FLUSH NOJOINOPTIMIZE",
       "UPDATE from=[t] where(c IN SELECT c FROM u) nojoinoptimize set a set t.b value(a + 1) value(?) "
       "interval100 flush sub{SELECT cols=[c] from=[u] autoorder=[1]}"},
      // UPDATE ... FROM names the updated table first; joins and further tables follow.
      {"UPDATE Orders o SET a = u.a FROM [Orders.dat] o JOIN u ON o.k = u.k, v WHERE v.x = o.x JOINOPTIMIZECOSTS",
       "UPDATE from=[Orders o, u, v] INNER(u: o.k = u.k) joined where(v.x = o.x) joinoptimizecosts set a value(u.a)"},
      {"UPDATE t EXCLUSIVE SET a = 1 FROM t", "UPDATE from=[t excl] set a value(1)"},
      {"DELETE FROM t", "DELETE from=[t]"},
      {"DELETE FROM t x LEFT JOIN u ON x.k = u.k WHERE u.k IS NULL COMMIT INTERVAL 100 FLUSH",
       "DELETE from=[t x, u] LEFT(u: x.k = u.k) joined where(u.k IS NULL ) interval100 flush"},
  });
  TDataQuery& query = Parse("UPDATE t SET a = 1");
  EXPECT_TRUE(query.WantLiveResult);
  // Without a COMMIT clause the flag stays false, which tells an interval left out from one that
  // was written.
  EXPECT_FALSE(query.Parsed.CommitIntervalSet);
  // The sub-query is marked as the source of an INSERT's rows.
  EXPECT_EQ(Parse("INSERT INTO t SELECT a FROM u").SubQueries[0]->Parsed.SubSelectType, stInsertSelect);
}

// Key attributes of a column become index entries: UNIQUE on e gives index(unique e (e)), PRIMARY
// KEY on n gives index(primary (n)). Defaults and limits stay text with their sign, so MINIMUM +0
// is '+0'. GUID gets len38 though the text states no length.
TEST_F(TStatementParserTest, TableDefinitions) {
  // REDEFINE may be followed by a new name or directly by a type: "a b INTEGER" renames a to b,
  // while "a VARCHAR(10)" keeps the name.
  ExpectModels({
      {"CREATE TABLE IF NOT EXISTS t (a INTEGER, b VARCHAR(20), c DECIMAL(10, 2), d BYTES(8), e CHAR(3) "
       "DESCRIPTION 'Code' NOT NULL UNIQUE DEFAULT 'X' MIN 'A' MAXIMUM 'Z' CHARCASE UPPER COMPRESS 6)",
       "CREATE TABLE IF-NOT-EXISTS table=t field(a 6) field(b 1 len20) field(c 8 dec2) field(d 9 len8) "
       "field(e 1/31 len3 desc'Code' notnull default'X' min'A' max'Z' case2 compress6) index(unique e (e))"},
      {"CREATE TABLE t (k AUTOINC, n INTEGER NULLABLE PRIMARY KEY DEFAULT -1 MINIMUM +0 MAX 99)",
       "CREATE TABLE table=t field(k 6/29) field(n 6 nullable default'-1' min'+0' max'99') index(primary (n))"},
      {"CREATE TABLE t (a TIMESTAMP DEFAULT CURRENT_TIMESTAMP, b BOOLEAN DEFAULT TRUE, c GUID DEFAULT CURRENT_GUID, "
       "CONSTRAINT pk NOCASE PRIMARY KEY (a DESC, b ASCENDING) COMPRESS TRAILBYTE NOKEYSTATS)",
       "CREATE TABLE table=t field(a 11 default'CURRENT_TIMESTAMP') field(b 4 default'TRUE') "
       "field(c 1/50 len38 default'CURRENT_GUID') "
       "index(primary nocase (a DESC,b) compress2 nokeystats)"},
      // Table options in their order; some may follow a "," after the last column.
      {"CREATE TABLE t (a MEMO, TEXT INDEX (a) STOP WORDS 'and or ' + 'the' SPACE CHARS ' -' INCLUDE CHARS #95 "
       "DESCRIPTION 'People' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 1031 ENCRYPTED WITH 'pw' "
       "USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 100)",
       "CREATE TABLE table=t locale1031 encrypted field(a 3/22) text(a) stopwords[and or the] space' -' "
       "include'_' description'People' pagesize8192 blocksize1024 major2 minor3 lastautoinc100"},
      {"CREATE TABLE t (a INTEGER, DESCRIPTION 'd')", "CREATE TABLE table=t field(a 6) description'd'"},
      {"CREATE TABLE t (a INTEGER, TEXT INDEX ())", "CREATE TABLE table=t field(a 6) text()"},
      {"ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INTEGER AT 1 NOT NULL, REDEFINE a b INTEGER, "
       "REDEFINE IF EXISTS d DEFAULT 0, DROP COLUMN IF EXISTS e, DROP f DESCRIPTION 'x' NOBACKUP",
       "ALTER TABLE IF-EXISTS table=t field(add ifnotexists c 6 at1 notnull) field(redefine a->b 6) "
       "field(redefine ifexists d default'0') field(drop ifexists e) field(drop f) description'x' nobackup"},
      {"ALTER TABLE t DROP CONSTRAINT pk PRIMARY KEY, ADD PRIMARY KEY (a), REDEFINE UNIQUE PRIMARY KEY (b)",
       "ALTER TABLE table=t index(primary drop ()) index(primary add (a)) index(primary unique redefine (b))"},
      {"ALTER TABLE t REDEFINE a VARCHAR(10) AT 2, ADD b MONEY", "ALTER TABLE table=t field(redefine a 1 len10 at2) "
                                                                 "field(add b 7/21)"},
      {"ALTER TABLE t LAST AUTOINC 5", "ALTER TABLE table=t lastautoinc5"},
      {"CREATE INDEX ix ON t (a)", "CREATE INDEX table=t index(ix (a))"},
      {"CREATE UNIQUE NOCASE INDEX IF NOT EXISTS ix ON db\\t (a DESCENDING, b) COMPRESS FULL",
       "CREATE INDEX IF-NOT-EXISTS table=db\\t index(unique nocase ix (a DESC,b) compress3)"},
      {"CREATE NOCASE INDEX ix ON t (a) COMPRESS DUPBYTE", "CREATE INDEX table=t index(nocase ix (a) compress1)"},
  });
  // Setting the last AUTOINC value counts as altering the structure, even with no column or index
  // touched.
  EXPECT_TRUE(Parse("ALTER TABLE t LAST AUTOINC 5").Parsed.StructureAltered);
}

// Quoting is gone from the model: [/tmp/out.txt] and "in.csv" become plain file names, and #9
// becomes a tab.
TEST_F(TStatementParserTest, MaintenanceTransfersAndTransactions) {
  ExpectModels({
      {"EMPTY TABLE IF EXISTS t", "EMPTY TABLE IF-EXISTS table=t"},
      {"OPTIMIZE TABLE t ON ix NOBACKUP", "OPTIMIZE TABLE table=t index=ix nobackup"},
      {"OPTIMIZE TABLE t", "OPTIMIZE TABLE table=t"},
      {"VERIFY TABLE t", "VERIFY TABLE table=t"},
      {"REPAIR TABLE t FORCEINDEXREBUILD", "REPAIR TABLE table=t forceindexrebuild"},
      {"UPGRADE TABLE t", "UPGRADE TABLE table=t"},
      {"DROP TABLE IF EXISTS t", "DROP TABLE IF-EXISTS table=t"},
      {"RENAME TABLE t TO u", "RENAME TABLE table=t to=u"},
      {"DROP INDEX t.ix", "DROP INDEX table=t index=ix"},
      {"DROP INDEX IF EXISTS t", "DROP INDEX IF-EXISTS table=t"},
      {"EXPORT TABLE t EXCLUSIVE TO [/tmp/out.txt] DELIMITER #9 WITH HEADERS COLUMNS (a, [b c]) DATE 'dd.mm.yyyy' "
       "TIME 'hh:mm' DECIMAL ','",
       "EXPORT TABLE table=t exclusive file=/tmp/out.txt delimiter'\t' headers columns[a b c] date'dd.mm.yyyy' "
       "time'hh:mm' decimal','"},
      {"IMPORT TABLE t FROM \"in.csv\" DELIMITER '|'", "IMPORT TABLE table=t file=in.csv delimiter'|'"},
      {"START TRANSACTION", "START TRANSACTION"},
      {"START TRANSACTION WITH a, b\\c", "START TRANSACTION with[a b\\c]"},
      {"ROLLBACK WORK", "ROLLBACK"},
      {"COMMIT", "COMMIT"},
      {"COMMIT WORK FLUSH", "COMMIT flush"},
  });
  // The table list is optional: without WITH it has no value at all, rather than an empty list.
  EXPECT_FALSE(Parse("START TRANSACTION").Parsed.TransactionTables.has_value());
  // With no DELIMITER clause the delimiter is a comma.
  EXPECT_EQ(Parse("EXPORT TABLE t TO x").Parsed.Delimiter, ',');
}

// The statements the booking program runs (its named parameters become ?).
TEST_F(TStatementParserTest, TheProgramsStatementsParse) {
  // The line breaks, mixed case and quoted "E-Mail" are part of what is tested. The order matters
  // too, because one entry is picked by its index below.
  const char* statements[] = {
      "SELECT b.Start, b.Ende, b.Titel, b.Notiz, r.Bezeichnung, r.Kategorie, r.Beschreibung,\r\nu.BenutzerID\r\n"
      "FROM benutzer u JOIN buchungen b ON u.BenutzerID=b.BenutzerID JOIN ressourcen r ON "
      "b.RessourceID=r.RessourceID\r\nWHERE u.BenutzerID=?\r\nORDER BY b.Start DESC",
      "SELECT b.Start, b.Ende, b.Titel, b.Notiz, u.Name, u.Nutzergruppe, u.\"E-Mail\" \r\n"
      "FROM ressourcen r JOIN buchungen b ON r.RessourceID=b.RessourceID JOIN benutzer u ON "
      "b.BenutzerID=u.BenutzerID\r\nWHERE r.RessourceID=?\r\nORDER BY b.Start DESC",
      "SELECT b.*, CAST(b.Notiz AS Char(500)) AS Memo,  r.Bezeichnung, r.RessourceID, r.Kategorie, u.Name\r\n"
      "FROM buchungen b JOIN ressourcen r ON b.RessourceID=r.RessourceID JOIN benutzer u ON "
      "b.BenutzerID=u.BenutzerID\r\nORDER BY b.Start DESC",
      "SELECT COUNT(*) FROM Buchungen\r\nWHERE RessourceID = ?\r\nAND BuchungsID <> ?\r\nAND Start < ?\r\n"
      "AND Ende > ?",
      "DELETE FROM buchungen WHERE BuchungsID=42",
      "DELETE FROM buchungen\r\nWHERE Start<'2024-03-01'",
      "DELETE FROM buchungen\r\nWHERE Start>'2024-03-01'",
      "DELETE FROM Buchungen WHERE RessourceID = 7",
      "INSERT INTO buchungen (Start,Ende,Notiz,Titel,BenutzerID,RessourceID,PlannerKey) Values('2024-03-01 08:00', "
      "'2024-03-01 09:30', 'Notiz', 'Titel', 3,7,'{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}')",
  };
  for (const char* text : statements) {
    SCOPED_TRACE(text);
    TRaised error = ParseError(text);
    // Not fatal, so one refused statement does not hide the others.
    EXPECT_EQ(error.Code, 0) << error.Message;
  }
  // Parsed again because the loop left the final INSERT in the statement. Entry 3 is the COUNT(*)
  // query, whose four comparisons each take a ?.
  Parse(statements[3]);
  EXPECT_EQ(Statement().ParametersCount(), 4);
}

}  // namespace
}  // namespace statementparser_test
