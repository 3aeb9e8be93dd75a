// The script scanner on a table of SQL texts: markers turned into "?" with
// their parameters, quotes, brackets and comments left alone, statements cut
// at ";" with their start lines and columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/params/kelvorparams.h"

namespace kelvor::components::testing {
namespace sqlscanner_test {
namespace {

// Scans SQL scripts with ScanSQLParams and compares the outcome with a table of expected
// statements. Each pass of the loop takes one statement from the shared position, which the
// scanner moves on, and then reads the parameter list as that statement left it. The position
// counts from 1, so a script is used up once Pos is greater than the text's length. The second
// test turns parameter creation off and checks that a list filled beforehand is left as it was.
struct TStatement {
  std::string Text;
  std::vector<std::string> Params;
  int StartLine;
  int StartColumn;
};

// What names the case in a failure's trace; Script and the expected texts are UTF-8, converted to
// QString before they are compared.
struct TScript {
  const char* What;
  std::string Script;
  std::vector<TStatement> Statements;
};

const TScript kScripts[] = {
    {"named markers",
     "SELECT * FROM t WHERE a = :a AND b = :b",
     {{"SELECT * FROM t WHERE a = ? AND b = ?", {"a", "b"}, 1, 1}}},
    {"quoted and bracketed names",
     "SELECT :\"Vor Name\", :[Nach Name], :\"a\"\"b\" FROM t",
     {{"SELECT ?, ?, ? FROM t", {"Vor Name", "Nach Name", "a\"b"}, 1, 1}}},
    {"names of 8-bit and extra characters",
     "WHERE g = :Größe1_$@!+1",
     {{"WHERE g = ?+1", {"Größe1_$@!"}, 1, 1}}},
    {"markers in texts and comments are none",
     "SELECT ':x', \"y:z\", [a:b] FROM t -- :c\n/* :d\n*/WHERE 'it''s :e'",
     {{"SELECT ':x', \"y:z\", [a:b] FROM t -- :c\n/**/WHERE 'it''s :e'", {}, 1, 1}}},
    {"a doubled colon is one colon",
     "SELECT a::b, :c FROM t",
     {{"SELECT a:b, ? FROM t", {"c"}, 1, 1}}},
    {"a bare ? and a colon without a name are unnamed markers",
     "WHERE a = ? AND b = : AND c = :c",
     {{"WHERE a = ? AND b = ? AND c = ?", {"", "", "c"}, 1, 1}}},
    {"statements cut at the semicolon",
     "UPDATE t SET a = 1; DELETE FROM t",
     {{"UPDATE t SET a = 1 ", {}, 1, 1}, {"DELETE FROM t", {}, 1, 21}}},
    {"line breaks count lines",
     "SELECT 1;\r\nSELECT :p /* x\r\ny */;\nSELECT 3\n",
     {{"SELECT 1\r\n", {}, 1, 1}, {"SELECT ? /**/\n", {"p"}, 2, 1}, {"SELECT 3\n", {}, 4, 1}}},
    {"a semicolon in a text ends nothing; an open quote runs to the end",
     "INSERT INTO t VALUES ('a;b'); SELECT 'open ; :x",
     {{"INSERT INTO t VALUES ('a;b') ", {}, 1, 1}, {"SELECT 'open ; :x", {}, 1, 31}}},
};

TEST(SQLScanner, ScriptsAreCutIntoStatementsWithTheirParameters) {
  for (const TScript& script : kScripts) {
    SCOPED_TRACE(script.What);
    const QString text = QString::fromUtf8(script.Script);
    TKELVORParams params;
    TSQLScanPosition position;
    size_t index = 0;
    // The bound on index keeps a script cut into too many statements from reading past the
    // expected list; the check on Pos after the loop reports it instead.
    while (position.Pos <= text.size() && index < script.Statements.size()) {
      const TStatement& expected = script.Statements[index++];
      const TScannedStatement statement = params.ScanSQLParams(text, position, true);
      EXPECT_EQ(statement.Text, QString::fromUtf8(expected.Text));
      EXPECT_EQ(statement.StartLine, expected.StartLine);
      EXPECT_EQ(statement.StartColumn, expected.StartColumn);
      std::vector<std::string> names;
      // The same params object serves the whole script, so a name left over from the statement
      // before would show up here as a surplus one.
      for (int i = 0; i < params.Count(); ++i)
        names.push_back(static_cast<TKELVORParam*>(params.Item(i))->Name().toStdString());
      EXPECT_EQ(names, expected.Params);
    }
    EXPECT_EQ(index, script.Statements.size());
    EXPECT_GT(position.Pos, text.size()) << "the script is used up";
  }
}

// The marker still becomes "?", but "neu" is not added and "alt" is not removed.
TEST(SQLScanner, WithoutCreatingParametersTheListStays) {
  TKELVORParams params;
  params.CreateParam(platform::TFieldType::ftInteger, QStringLiteral("alt"));
  TSQLScanPosition position;
  const TScannedStatement statement = params.ScanSQLParams(QStringLiteral("SELECT :neu"), position, false);
  EXPECT_EQ(statement.Text, QStringLiteral("SELECT ?"));
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0)->Name(), QStringLiteral("alt"));
}

}  // namespace
}  // namespace sqlscanner_test
}  // namespace kelvor::components::testing
