// Custom SQL functions declared on the engine component and answered by its
// OnCustomFunction event: called from SELECT and from a table filter with an
// argument of every type, NULL arguments, and the handler's result converted
// to the declared result type (or NULL, never an empty value).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "componenttest.h"
#include "components/engine/customfunction.h"
#include "components/engine/functions.h"
#include "components/params/kelvorparams.h"
#include "cursor/facade/localcursor.h"
#include "foundation/base/fieldtypes.h"

namespace kelvor::components::testing {
namespace customfunction_test {
namespace {

using platform::Currency;
using platform::TFieldType;
using platform::TVariant;

// One argument as the handler saw it.
struct TSeen {
  QString Name;
  // The defaults describe no call at all: Seen returns such a value when a call is missing, and
  // its unknown type then fails the comparisons.
  TFieldType DataType = TFieldType::ftUnknown;
  bool IsNull = true;
  TVariant Value;
};

// Functions and handler live on the default engine component, which the tests share, so a test
// that left them there would pass them on to the next one.
class TCustomFunctionTest : public TComponentTest {
 protected:
  void TearDown() override {
    // The engine stops before the handler and the functions go, so no running statement can still
    // call them. Some handlers capture the fixture or a test's local data, which do not outlive
    // the test.
    Instance().SetActive(false);
    Engine().SetOnCustomFunction(nullptr);
    Engine().Functions().Clear();
    TComponentTest::TearDown();
  }
};

// A column of every type, with the form-library type its values arrive as.
struct TColumn {
  const char* Name;
  const char* SqlType;
  TFieldType Declared;  // the function's parameter type
  TFieldType Arrives;   // the parameter's type in the handler
};
// Memo and graphic are the two whose values arrive under another type than declared, as ftBlob.
// The order matters: results are compared by index, and the filter test finds the AUTOINC column
// at index 10.
const std::vector<TColumn> kColumns = {
    {"txt", "VARCHAR(20)", TFieldType::ftString, TFieldType::ftString},
    {"fix", "CHAR(5)", TFieldType::ftFixedChar, TFieldType::ftFixedChar},
    {"gid", "GUID", TFieldType::ftGuid, TFieldType::ftGuid},
    {"dat", "DATE", TFieldType::ftDate, TFieldType::ftDate},
    {"tim", "TIME", TFieldType::ftTime, TFieldType::ftTime},
    {"tst", "TIMESTAMP", TFieldType::ftDateTime, TFieldType::ftDateTime},
    {"bol", "BOOLEAN", TFieldType::ftBoolean, TFieldType::ftBoolean},
    {"sml", "SMALLINT", TFieldType::ftSmallint, TFieldType::ftSmallint},
    {"wrd", "WORD", TFieldType::ftWord, TFieldType::ftWord},
    {"itg", "INTEGER", TFieldType::ftInteger, TFieldType::ftInteger},
    {"aut", "AUTOINC", TFieldType::ftAutoInc, TFieldType::ftAutoInc},
    {"lrg", "LARGEINT", TFieldType::ftLargeint, TFieldType::ftLargeint},
    {"flt", "FLOAT", TFieldType::ftFloat, TFieldType::ftFloat},
    {"mon", "MONEY", TFieldType::ftCurrency, TFieldType::ftCurrency},
    {"num", "NUMERIC(10,2)", TFieldType::ftBCD, TFieldType::ftBCD},
    {"byt", "BYTES(4)", TFieldType::ftBytes, TFieldType::ftBytes},
    {"vby", "VARBYTES(4)", TFieldType::ftVarBytes, TFieldType::ftVarBytes},
    {"mem", "MEMO", TFieldType::ftMemo, TFieldType::ftBlob},
    {"blb", "BLOB", TFieldType::ftBlob, TFieldType::ftBlob},
    {"grf", "GRAPHIC", TFieldType::ftGraphic, TFieldType::ftBlob},
};

// "Werte": one row with a value in every column, one with only its number.
// Each column has a function P_<column> of one parameter of its type, whose
// handler notes the argument and answers the argument's type name.
class TEveryTypeTest : public TCustomFunctionTest {
 protected:
  // Declares the functions and sets the handler before the first Run, which opens the database and
  // so starts the engine.
  void SetUp() override {
    TCustomFunctionTest::SetUp();
    std::string columns;
    for (const TColumn& c : kColumns) {
      columns += (columns.empty() ? "" : ", ") + std::string(c.Name) + " " + c.SqlType;
      TKELVORFunction* f = Engine().Functions().CreateFunction(TFieldType::ftString, Call(c, false));
      f->Params().CreateFunctionParam(c.Declared);
    }
    // The event is set on the engine component, yet arrives with the engine instance as its
    // sender.
    Engine().SetOnCustomFunction([this](QObject* Sender, const QString& Name, TKELVORParams& Params,
                                        TVariant& Result) {
      EXPECT_EQ(Sender, &Instance());
      ASSERT_EQ(Params.Count(), 1);
      const TKELVORParam& p = *Params.Items(0);
      FSeen[Name].push_back({p.Name(), p.DataType(), p.IsNull(), p.Value()});
      // A NULL argument leaves Result untouched, and the SELECT then shows NULL; this is what sets
      // the second row apart from the first.
      if (!p.IsNull()) Result = platform::FieldTypeName(p.DataType());
    });
    Run("CREATE TABLE Werte (" + columns + ")");
    // The bytes FC and DF are ü and ß in Windows-1252. The literal is split after them because the
    // hex escape would take the following "e" as a further digit. The AUTOINC column is not
    // listed, so it numbers the record itself.
    Run("INSERT INTO Werte (txt, fix, gid, dat, tim, tst, bol, sml, wrd, itg, lrg, flt, mon, num, byt, vby, mem, blb, "
        "grf) VALUES ('Gr\xFC\xDF" "e  ', 'ab', '{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}', '2024-03-01', '13:30:15', "
        "'2024-03-01 13:30:15', TRUE, -12, 65000, 123456, 9000000000, 2.5, -12.34, 1234.56, CAST('abcd' AS BYTES(4)), "
        "CAST('xy' AS VARBYTES(4)), "
        "'Ein Memo', CAST('Bytes' AS BLOB), CAST('Bild' AS GRAPHIC))");
    Run("INSERT INTO Werte (txt) VALUES (NULL)");
  }
  // "P_txt", or the call "P_txt(txt)".
  static QString Call(const TColumn& Column, bool WithArgument) {
    const QString name = QStringLiteral("P_") + QString::fromLatin1(Column.Name);
    return WithArgument ? name + QLatin1Char('(') + QString::fromLatin1(Column.Name) + QLatin1Char(')') : name;
  }
  // With ", " and no suffix this gives "P_txt(txt), P_fix(fix)" and so on for a select list; with
  // " AND " and " IS NOT NULL" it gives a filter condition.
  static std::string AllCalls(const char* Separator, const char* Suffix) {
    std::string text;
    for (const TColumn& c : kColumns)
      text += (text.empty() ? "" : Separator) + Call(c, true).toStdString() + Suffix;
    return text;
  }
  const TSeen& Seen(const TColumn& Column, size_t Row) {
    // The event hands over the names in upper case, as "P_TXT", so the lookup key is raised to
    // match.
    const std::vector<TSeen>& calls = FSeen[Call(Column, false).toUpper()];
    EXPECT_GT(calls.size(), Row) << Column.Name;
    static const TSeen kNone;
    // Calls are kept in order, so with one call per record the call's index is the record's. A
    // missing call has been reported by now, and the empty value avoids an index past the end of
    // the list.
    return calls.size() > Row ? calls[Row] : kNone;
  }

  std::map<QString, std::vector<TSeen>> FSeen;
};

TEST_F(TEveryTypeTest, SelectPassesArgumentsOfEveryType) {
  const std::vector<TRow> rows = Select("SELECT " + AllCalls(", ", "") + " FROM Werte");
  ASSERT_EQ(rows.size(), 2u);
  for (size_t i = 0; i < kColumns.size(); ++i) {
    SCOPED_TRACE(kColumns[i].Name);
    EXPECT_EQ(rows[0][i], platform::FieldTypeName(kColumns[i].Arrives).toStdString());
    // The second record's number is given automatically, so its argument is the one that is not
    // NULL.
    EXPECT_EQ(rows[1][i], kColumns[i].Arrives == TFieldType::ftAutoInc ? "AutoInc" : "NULL");
    const TSeen& value = Seen(kColumns[i], 0);
    EXPECT_EQ(value.DataType, kColumns[i].Arrives);
    EXPECT_FALSE(value.IsNull);
    // The parameter's name is made of table, column and position, as in "Werte_txt_1".
    EXPECT_EQ(value.Name, QStringLiteral("Werte_") + QString::fromLatin1(kColumns[i].Name) + QStringLiteral("_1"));
    const TSeen& null = Seen(kColumns[i], 1);
    EXPECT_EQ(null.IsNull, kColumns[i].Arrives != TFieldType::ftAutoInc);
    // A NULL memo is seen as ftMemo, though a memo with text arrives as ftBlob.
    EXPECT_EQ(null.DataType, kColumns[i].Declared) << "a NULL keeps the type of its column";
  }
  auto value = [&](const char* Column) {
    for (const TColumn& c : kColumns)
      if (std::string(c.Name) == Column) return Seen(c, 0).Value;
    return TVariant();
  };
  EXPECT_EQ(value("txt").AsString(), QStringLiteral("Grüße")) << "Windows-1252 in, UTF-16 out; blanks cut";
  EXPECT_EQ(value("fix").AsString(), QStringLiteral("ab"));
  EXPECT_EQ(value("gid").AsString(), QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"));
  // Dates count days from 30 December 1899, which makes 1 March 2024 day 45352; 13:30:15 is 46800
  // + 1800 + 15 = 48615 seconds, taken as a fraction of 86400.
  EXPECT_EQ(value("dat").AsDateTime(), 45352.0);
  EXPECT_NEAR(value("tim").AsDateTime(), 48615.0 / 86400.0, 1e-9);
  EXPECT_NEAR(value("tst").AsDateTime(), 45352.0 + 48615.0 / 86400.0, 1e-9);
  EXPECT_TRUE(value("bol").AsBoolean());
  EXPECT_EQ(value("sml").AsInteger(), -12);
  EXPECT_EQ(value("wrd").AsInteger(), 65000);
  EXPECT_EQ(value("itg").AsInteger(), 123456);
  EXPECT_EQ(value("aut").AsInteger(), 1);
  EXPECT_EQ(value("lrg").AsInt64(), 9000000000);
  EXPECT_EQ(value("flt").AsDouble(), 2.5);
  // Currency holds ten-thousandths: -12.34 becomes -123400 and 1234.56 becomes 12345600.
  EXPECT_EQ(value("mon").AsCurrency(), Currency{-123400});
  EXPECT_EQ(value("num").AsCurrency(), Currency{12345600});
  EXPECT_EQ(value("byt").AsBytes(), QByteArray("abcd"));
  // Comparing the leading bytes keeps the check independent of the length in which the value
  // arrives.
  EXPECT_TRUE(value("vby").AsBytes().startsWith("xy"));
  EXPECT_EQ(value("mem").AsString(), QStringLiteral("Ein Memo"));
  EXPECT_TRUE(value("blb").AsBytes().startsWith("Bytes"));
  EXPECT_TRUE(value("grf").AsBytes().startsWith("Bild"));
}

TEST_F(TEveryTypeTest, ATableFilterCallsTheFunctionsForEveryRecord) {
  Engine().SetActive(true);
  TLocalCursor cursor(Database());
  cursor.SetTableName("Werte");
  cursor.OpenCursor();
  // Every function answers its type for the first row and NULL for the second.
  const std::string filter = AllCalls(" AND ", " IS NOT NULL");
  const TFilterHandle handle = cursor.AddFilter(nullptr, filter, nullptr, nullptr);
  cursor.ActivateFilter(handle);
  const std::vector<TRow> rows = kelvor::testing::CursorRows(cursor);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][10], "1") << "the record with values, by its number";
  for (const TColumn& c : kColumns) EXPECT_EQ(Seen(c, 0).DataType, c.Arrives) << c.Name;
  cursor.DropFilter(handle);
  cursor.CloseCursor();
}

// Functions R<n> without parameters, each declared with a result type and
// answering a fixed value.
class TResultTest : public TCustomFunctionTest {
 protected:
  struct TCase {
    TFieldType Declared;
    TVariant Answer;
    std::string Shown;            // in the SELECT's row
    const char* Around = nullptr;  // an expression around the call, "%s" for the call
  };
  std::vector<TRow> SelectAll(const std::vector<TCase>& Cases) {
    std::string list;
    for (size_t i = 0; i < Cases.size(); ++i) {
      const QString name = QStringLiteral("R%1").arg(i);
      Engine().Functions().CreateFunction(Cases[i].Declared, name);
      std::string call = name.toStdString() + "()";
      if (Cases[i].Around != nullptr) {
        std::string around = Cases[i].Around;
        // The two characters of "%s" give way to the call: for R2, "LENGTH(%s)" becomes
        // "LENGTH(R2())".
        call = around.replace(around.find("%s"), 2, call);
      }
      list += (i == 0 ? "" : ", ") + call;
    }
    // Captures the cases by reference, which holds because they belong to the calling test and the
    // SELECT runs before this method returns.
    Engine().SetOnCustomFunction([&Cases](QObject*, const QString& Name, TKELVORParams&, TVariant& Result) {
      // Drops the "R" and takes the rest as the index, so "R12" answers with case 12.
      Result = Cases[Name.mid(1).toUInt()].Answer;
    });
    Run("CREATE TABLE Eins (n INTEGER)");
    Run("INSERT INTO Eins VALUES (1)");
    return Select("SELECT " + list + " FROM Eins");
  }
};

// Ten significant digits, the form in which the SELECT's row shows this number: 63844977600000
// becomes "6.38449776e+13".
std::string TimestampText(double Msecs) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", Msecs);
  return text;
}

TEST_F(TResultTest, ResultsTakeTheDeclaredTypeOrBecomeNull) {
  // The "y" is the 600th character, so a text cut anywhere on its way would change both the LENGTH
  // and the POSITION result.
  const std::string long600 = std::string(599, 'x') + "y";
  // Dates are shown on the engine's own day count: 45352 + 693594 = 738946, with the .75 of a day
  // dropped for ftDate. A timestamp is that day times 86400000 plus, for half a day, 43200000
  // milliseconds. An answer that cannot be converted, such as "abc" for an integer, gives NULL and
  // does not fail the statement.
  const std::vector<TCase> cases = {
      {TFieldType::ftFloat, TVariant(int32_t{42}), "42"},
      {TFieldType::ftInteger, TVariant(QStringLiteral("17")), "17"},
      // A longer text than a string column holds reaches the expression whole.
      {TFieldType::ftString, TVariant(QString::fromStdString(long600)), "600", "LENGTH(%s)"},
      {TFieldType::ftString, TVariant(QString::fromStdString(long600)), "600", "POSITION('y' IN %s)"},
      {TFieldType::ftString, TVariant(2.5), "2.5"},
      {TFieldType::ftString, TVariant::Null(), "NULL"},
      {TFieldType::ftString, TVariant(), "NULL"},
      {TFieldType::ftMemo, TVariant(QStringLiteral("Notiz")), "Notiz"},
      {TFieldType::ftBlob, TVariant(QString()), "NULL"},
      {TFieldType::ftBlob, TVariant(int32_t{5}), "NULL"},
      {TFieldType::ftBoolean, TVariant(true), "TRUE"},
      {TFieldType::ftWord, TVariant(true), "1"},
      {TFieldType::ftBCD, TVariant(Currency{123400}), "12.3400"},
      {TFieldType::ftDate, TVariant::FromDateTime(45352.75), "738946"},
      {TFieldType::ftDateTime, TVariant::FromDateTime(45352.5),
       TimestampText(738946.0 * 86400000.0 + 43200000.0)},
      {TFieldType::ftInteger, TVariant(QStringLiteral("abc")), "NULL"},
      // Kinds without a place in the result buffer are converted, or NULL.
      {TFieldType::ftLargeint, TVariant(int64_t{9000000000}), "9000000000"},
      {TFieldType::ftInteger, TVariant(uint16_t{65535}), "65535"},
      {TFieldType::ftInteger, TVariant(uint32_t{70000}), "70000"},
      {TFieldType::ftInteger, TVariant(QByteArray("ab")), "NULL"},
  };
  const std::vector<TRow> rows = SelectAll(cases);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(rows[0][i], cases[i].Shown) << "R" << i;
}

TEST_F(TResultTest, NoHandlerAndAFailingHandlerGiveNull) {
  Engine().Functions().CreateFunction(TFieldType::ftInteger, QStringLiteral("Answer"));
  Run("CREATE TABLE Eins (n INTEGER)");
  Run("INSERT INTO Eins VALUES (1)");
  EXPECT_EQ(Select("SELECT Answer() FROM Eins"), (std::vector<TRow>{{"NULL"}}));
  // An exception in the handler does not reach the statement, which still returns its row.
  // Handlers are exchanged between statements without declaring the function again or restarting
  // the engine.
  Engine().SetOnCustomFunction([](QObject*, const QString&, TKELVORParams&, TVariant&) {
    platform::DatabaseError(QStringLiteral("kaputt"));
  });
  EXPECT_EQ(Select("SELECT Answer() FROM Eins"), (std::vector<TRow>{{"NULL"}}));
  Engine().SetOnCustomFunction([](QObject*, const QString&, TKELVORParams&, TVariant& Result) { Result = 7; });
  EXPECT_EQ(Select("SELECT Answer() FROM Eins"), (std::vector<TRow>{{"7"}}));
  Engine().SetOnCustomFunction(nullptr);
  EXPECT_EQ(Select("SELECT Answer() FROM Eins"), (std::vector<TRow>{{"NULL"}}));
}

TEST(CustomFunctionResult, AResultIsNeverAnEmptyValue) {
  // A direct check of the buffer: an empty BLOB is NULL; an empty memo and an
  // empty text keep their closing zero.
  EXPECT_EQ(EncodeCustomFunctionResult(TVariant(QString()), fldBlob, 0).Buffer, nullptr);
  const TCustomFunctionResult memo = EncodeCustomFunctionResult(TVariant(QString()), fldBlob, fstMemo);
  ASSERT_NE(memo.Buffer, nullptr);
  // The one byte is the closing zero, which keeps an empty memo apart from NULL, whose buffer is a
  // null pointer.
  EXPECT_EQ(memo.Size, 1);
  const TCustomFunctionResult integer = EncodeCustomFunctionResult(TVariant(int64_t{-3}), fldInteger, 0);
  ASSERT_NE(integer.Buffer, nullptr);
  // The 64-bit answer is narrowed to the four bytes of an integer result.
  EXPECT_EQ(integer.Size, 4);
  int32_t value = 0;
  std::memcpy(&value, integer.Buffer.get(), sizeof value);
  EXPECT_EQ(value, -3);
  // An array has no conversion to a single integer, so it ends as NULL too.
  EXPECT_EQ(EncodeCustomFunctionResult(TVariant::ArrayOf({1, 2}), fldInteger, 0).Buffer, nullptr);
}

}  // namespace
}  // namespace customfunction_test
}  // namespace kelvor::components::testing
