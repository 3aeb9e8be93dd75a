// The engine component's services: the SQL text formats on values at their
// limits (and the texts they refuse), the full-text word splitter with the
// default parameters, the locale queries, and the server administration of
// a client engine (empty answers) and of a stopped one (refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>

#include "componenttest.h"
#include "tabledataset.h"
#include "components/base/texts.h"
#include "components/engine/stringlist.h"
#include "platform/data/core/strings.h"

namespace kelvor::components::testing {
namespace engineservices_test {
namespace {

using platform::Currency;

// Day counts (day 0 is 30 December 1899) and fractions of a day.
constexpr double kFirstDay = -693593;   // 0001-01-01
// With kFirstDay this spans the dates the formats must handle. Dates are whole numbers, so they
// can be compared exactly; a time of day is added as a fraction.
constexpr double kLastDay = 2958465;    // 9999-12-31
constexpr double kMarch5th2024 = 45356;
// Turns a clock time into a fraction of a day by way of milliseconds. 12:00 is 43,200,000 /
// 86,400,000 = 0.5, and 13:05 is 47,100,000 / 86,400,000, about 0.5451. Nothing is range-checked,
// so callers must pass valid clock parts.
double TimeOf(int H, int M, int S, int Ms) { return ((H * 60.0 + M) * 60.0 + S) * 1000.0 / 86400000.0 + Ms / 86400000.0; }

// The result is an SQL expression, not always a single literal: control characters leave the
// quotes and are joined on as #code.
TEST(TEngineServicesTest, QuotedSqlStringsDoubleQuotesAndSplitAtControlCharacters) {
  // Two single quotes become four by doubling and six with the enclosing pair. A control character
  // at either end leaves an empty '' there, so the expression still begins and ends with a quoted
  // string. Letters outside ASCII stay inside the quotes as they are.
  const struct {
    QString Value;
    QString Literal;
  } cases[] = {
      {"", "''"},
      {"O'Brien", "'O''Brien'"},
      {"''", "''''''"},
      {"a\nb", "'a'+#10+'b'"},
      {QString(QChar(1)) + "x" + QChar(31), "''+#1+'x'+#31+''"},
      {QString::fromUtf8("Grüße €"), QString::fromUtf8("'Grüße €'")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value.toStdString());
    EXPECT_EQ(TKELVOREngineServices::QuotedSQLStr(c.Value), c.Literal);
  }
}

TEST(TEngineServicesTest, DatesAndTimesAtTheirLimitsWriteAndReadBack) {
  // Covers a negative day count, day 0 and both ends of the range.
  const struct {
    double Value;
    const char* Date;
  } dates[] = {{kFirstDay, "0001-01-01"}, {kMarch5th2024, "2024-03-05"}, {0, "1899-12-30"}, {kLastDay, "9999-12-31"}};
  for (const auto& d : dates) {
    SCOPED_TRACE(d.Date);
    EXPECT_EQ(TKELVOREngineServices::DateToAnsiStr(d.Value), d.Date);
    EXPECT_EQ(TKELVOREngineServices::AnsiStrToDate(d.Date), d.Value);
  }

  // Midnight and noon are the cases to watch on the 12-hour clock: both are written as 12, with AM
  // and PM. Seconds are left out when they are zero. Milliseconds are written without leading
  // zeros, so ".5" means 5 ms and not half a second.
  const struct {
    double Value;
    const char* Military;
    const char* Clock;
  } times[] = {
      {TimeOf(0, 0, 0, 0), "00:00", "12:00 AM"},
      {TimeOf(12, 0, 0, 0), "12:00", "12:00 PM"},
      {TimeOf(13, 5, 0, 0), "13:05", "01:05 PM"},
      {TimeOf(9, 3, 7, 0), "09:03:07", "09:03:07 AM"},
      {TimeOf(23, 59, 59, 999), "23:59:59.999", "11:59:59.999 PM"},
      {TimeOf(8, 0, 1, 5), "08:00:01.5", "08:00:01.5 AM"},
      // Milliseconds only show after seconds.
      {TimeOf(8, 0, 0, 500), "08:00", "08:00 AM"},
  };
  for (const auto& t : times) {
    SCOPED_TRACE(t.Military);
    EXPECT_EQ(TKELVOREngineServices::TimeToAnsiStr(t.Value, true), t.Military);
    EXPECT_EQ(TKELVOREngineServices::TimeToAnsiStr(t.Value, false), t.Clock);
    // The two texts are compared with each other and not with t.Value, because 08:00:00.500 loses
    // its milliseconds when written. The tolerance of 1e-9 days is about 0.09 ms, well below one
    // millisecond.
    EXPECT_NEAR(TKELVOREngineServices::AnsiStrToTime(t.Clock), TKELVOREngineServices::AnsiStrToTime(t.Military),
                1e-9);
  }
  // Here the value read is checked against the real time, milliseconds included.
  EXPECT_NEAR(TKELVOREngineServices::AnsiStrToTime("23:59:59.999"), TimeOf(23, 59, 59, 999), 1e-9);

  // A day count near three million leaves fewer digits for the time than a bare fraction has. The
  // text must still end in .999 and not roll over to the next day, and the value read back is
  // allowed 1e-6 days, about 86 ms.
  const double lastMoment = kLastDay + TimeOf(23, 59, 59, 999);
  EXPECT_EQ(TKELVOREngineServices::DateTimeToAnsiStr(lastMoment, true), "9999-12-31 23:59:59.999");
  EXPECT_EQ(TKELVOREngineServices::DateTimeToAnsiStr(kMarch5th2024 + TimeOf(13, 5, 0, 0), false),
            "2024-03-05 01:05 PM");
  EXPECT_NEAR(TKELVOREngineServices::AnsiStrToDateTime("9999-12-31 23:59:59.999"), lastMoment, 1e-6);
  // Without a blank: a time when it has ":", else a date.
  EXPECT_NEAR(TKELVOREngineServices::AnsiStrToDateTime("13:05"), TimeOf(13, 5, 0, 0), 1e-9);
  // Exact comparison is fine here, since a date alone is a whole number.
  EXPECT_EQ(TKELVOREngineServices::AnsiStrToDateTime("2024-03-05"), kMarch5th2024);
}

TEST(TEngineServicesTest, NumbersAndBooleansUseTheEngineFormsAtTheirLimits) {
  EXPECT_EQ(TKELVOREngineServices::BooleanToAnsiStr(true), "True");
  EXPECT_EQ(TKELVOREngineServices::BooleanToAnsiStr(false), "False");
  // Reading ignores case, although writing yields just "True" and "False".
  for (const char* text : {"true", "TRUE", "tRuE"}) EXPECT_TRUE(TKELVOREngineServices::AnsiStrToBoolean(text));
  EXPECT_FALSE(TKELVOREngineServices::AnsiStrToBoolean("False"));

  // Exponents are written with a capital E and no plus sign or padding. These values are short
  // enough to survive the round trip exactly, hence the plain equality.
  const struct {
    double Value;
    const char* Text;
  } floats[] = {{1.5, "1.5"}, {-0.25, "-0.25"}, {0, "0"}, {1e20, "1E20"}, {0.00001, "1E-5"}};
  for (const auto& f : floats) {
    SCOPED_TRACE(f.Text);
    EXPECT_EQ(TKELVOREngineServices::FloatToAnsiStr(f.Value), f.Text);
    EXPECT_EQ(TKELVOREngineServices::AnsiStrToFloat(f.Text), f.Value);
  }
  // 15 significant digits.
  EXPECT_EQ(TKELVOREngineServices::FloatToAnsiStr(-1.0 / 3), "-0.333333333333333");
  // Rounding to 15 digits goes upwards here, past the largest double, so this text cannot be read
  // back as the same value. The next line reads the 17-digit form instead.
  EXPECT_EQ(TKELVOREngineServices::FloatToAnsiStr(std::numeric_limits<double>::max()), "1.79769313486232E308");
  EXPECT_EQ(TKELVOREngineServices::AnsiStrToFloat("1.7976931348623157E308"), std::numeric_limits<double>::max());
  // The smallest magnitude a double can hold must not turn into zero, and it must keep its sign.
  EXPECT_EQ(TKELVOREngineServices::AnsiStrToFloat("-4.9E-324"), -std::numeric_limits<double>::denorm_min());

  // Value counts ten-thousandths: 15000 is 1.5 and -1 is -0.0001, with trailing zeros dropped. The
  // int64_t limits need 19 digits, more than a double carries, so a conversion by way of double
  // would fail these rows.
  const struct {
    int64_t Value;
    const char* Text;
  } amounts[] = {{15000, "1.5"},
                 {-1, "-0.0001"},
                 {0, "0"},
                 {std::numeric_limits<int64_t>::max(), "922337203685477.5807"},
                 {std::numeric_limits<int64_t>::min(), "-922337203685477.5808"}};
  for (const auto& a : amounts) {
    SCOPED_TRACE(a.Text);
    EXPECT_EQ(TKELVOREngineServices::CurrToAnsiStr(Currency{a.Value}), a.Text);
    EXPECT_EQ(TKELVOREngineServices::AnsiStrToCurr(a.Text).Value, a.Value);
  }
}

TEST(TEngineServicesTest, UnreadableTextsFailWithTheConversionError) {
  // Each call is wrapped in a function so that the loop can run it inside its try block. The
  // refused texts include a day February lacks even in a leap year, an hour past 23 and a comma as
  // decimal separator. The message must quote the whole text, also when just the time part is bad.
  const struct {
    std::function<void()> Read;
    const char* Message;
  } cases[] = {
      {[] { TKELVOREngineServices::AnsiStrToDate("2024-02-30"); }, "'2024-02-30' is not a valid date"},
      {[] { TKELVOREngineServices::AnsiStrToDate("gestern"); }, "'gestern' is not a valid date"},
      {[] { TKELVOREngineServices::AnsiStrToTime("24:00"); }, "'24:00' is not a valid time"},
      {[] { TKELVOREngineServices::AnsiStrToDateTime("2024-03-05 25:00"); },
       "'2024-03-05 25:00' is not a valid date and time"},
      {[] { TKELVOREngineServices::AnsiStrToBoolean("ja"); }, "'ja' is not a valid boolean"},
      {[] { TKELVOREngineServices::AnsiStrToFloat("1,5"); }, "'1,5' is not a valid floating point value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    try {
      c.Read();
      // Reached when the text was accepted. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << "no error";
    } catch (const platform::EConvertError& E) {
      EXPECT_EQ(E.Message(), QString::fromUtf8(c.Message));
    }
  }
  // Just the type of the error is checked for currency texts, not the message.
  EXPECT_THROW(TKELVOREngineServices::AnsiStrToCurr("1.2.3"), platform::EConvertError);
}

class TEngineServicesEngineTest : public TComponentTest {
 protected:
  // The token filter may refer to locals of a test that has already ended, so it is removed before
  // the base class cleans up. Doing it here also covers tests that an ASSERT ends early.
  void TearDown() override {
    Engine().SetOnTextIndexTokenFilter(nullptr);
    TComponentTest::TearDown();
  }
};

// The texts are what the engine's SQL reads: rows written with them at the
// limits of their types read back as the values they were made of.
TEST_F(TEngineServicesEngineTest, TheLiteralsWriteTheirValuesIntoATable) {
  Run("CREATE TABLE Grenzen (Nr INTEGER, Inhalt VARCHAR(40), Tag DATE, Zeit TIME, Moment TIMESTAMP, Zahl FLOAT, "
      "Betrag NUMERIC(20,4), Ja BOOLEAN, PRIMARY KEY (Nr))");
  // One row per record, in the order of the columns. Amount is stored in ten-thousandths, so
  // 999999999999999 is 99999999999.9999, and MilitaryTime lets both clock forms pass through the
  // SQL parser.
  const struct {
    QString Text;
    double Day;
    double Time;
    bool MilitaryTime;
    double Number;
    int64_t Amount;  // ten-thousandths
    bool Flag;
  } rows[] = {
      {"O'Brien\nZeile 2", kFirstDay, TimeOf(0, 0, 0, 0), true, std::numeric_limits<double>::denorm_min(),
       -999999999999999, false},
      {QString::fromUtf8("Grüße €\t''"), kLastDay, TimeOf(23, 59, 59, 999), false, 1e308,
       999999999999999, true},
      {"", kMarch5th2024, TimeOf(12, 0, 30, 5), false, -123456.789012345, -1, true},
  };
  // Dates and times go through this as well as strings, since SQL expects them in quotes; numbers
  // and booleans are inserted bare.
  const auto quoted = [](const QString& Text) { return platform::ToAnsi(TKELVOREngineServices::QuotedSQLStr(Text)); };
  int nr = 0;
  for (const auto& r : rows) {
    // The values must follow the column order of CREATE TABLE. The third row becomes (3, '',
    // '2024-03-05', '12:00:30.5 PM', '2024-03-05 12:00:30.5 PM', -123456.789012345, -0.0001,
    // True).
    Run("INSERT INTO Grenzen VALUES (" + std::to_string(++nr) + ", " + quoted(r.Text) + ", " +
        quoted(Engine().DateToAnsiStr(r.Day)) + ", " + quoted(Engine().TimeToAnsiStr(r.Time, r.MilitaryTime)) +
        ", " + quoted(Engine().DateTimeToAnsiStr(r.Day + r.Time, r.MilitaryTime)) + ", " +
        platform::ToAnsi(Engine().FloatToAnsiStr(r.Number)) + ", " +
        platform::ToAnsi(Engine().CurrToAnsiStr(Currency{r.Amount})) + ", " +
        platform::ToAnsi(Engine().BooleanToAnsiStr(r.Flag)) + ")");
  }

  // Nr is the primary key and was counted up on insertion, so the table is expected to deliver the
  // rows in the order of the array.
  TTableDataSet table(Database(), "Grenzen");
  table.Open();
  // Times must come back to within half of this, so a value off by one millisecond fails. That
  // also proves that ".5" is read as 5 ms.
  const double millisecond = 1.0 / 86400000;
  nr = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(++nr);
    // Ends the test if a row is missing, before any field is read past the end.
    ASSERT_FALSE(table.Eof());
    EXPECT_EQ(table.FieldByName("Inhalt")->AsString(), r.Text);
    EXPECT_EQ(table.FieldByName("Tag")->AsDateTime(), r.Day);
    EXPECT_NEAR(table.FieldByName("Zeit")->AsDateTime(), r.Time, millisecond / 2);
    EXPECT_NEAR(table.FieldByName("Moment")->AsDateTime(), r.Day + r.Time, millisecond / 2);
    EXPECT_DOUBLE_EQ(table.FieldByName("Zahl")->AsFloat(), r.Number);
    // Compares the raw ten-thousandths, so no rounding can hide a difference.
    EXPECT_EQ(table.FieldByName("Betrag")->AsCurrency().Value, r.Amount);
    EXPECT_EQ(table.FieldByName("Ja")->AsBoolean(), r.Flag);
    table.Next();
  }
  // No row beyond those inserted.
  EXPECT_TRUE(table.Eof());
}

TEST_F(TEngineServicesEngineTest, DefaultTextIndexParamsComeBackAsTexts) {
  platform::TStringList stopWords;
  // An old entry that has to disappear: the call replaces the list, as the count of 22 and the
  // first word "A" show.
  stopWords.Add("alt");
  QString spaceChars;
  QString includeChars;
  TKELVOREngineServices::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
  ASSERT_EQ(stopWords.Count(), 22);
  EXPECT_EQ(stopWords.Get(0), "A");
  EXPECT_EQ(stopWords.Get(21), "WILL");
  // Codes 1 to 32 first, ascending; code 0 never listed.
  ASSERT_GE(spaceChars.size(), 32);
  EXPECT_EQ(spaceChars.at(0), QChar(1));
  EXPECT_EQ(spaceChars.at(31), QChar(' '));
  EXPECT_TRUE(includeChars.contains('a') && includeChars.contains('Z') && includeChars.contains('_'));
  EXPECT_FALSE(includeChars.contains(' '));
  EXPECT_TRUE(includeChars.contains(QChar(0xFC)));  // ü, code 252 in Windows-1252
}

TEST_F(TEngineServicesEngineTest, WordListsSplitAsTheIndexWouldWithTheTokenFilter) {
  Engine().SetActive(true);
  QString spaceChars;
  QString includeChars;
  platform::TStringList stopWords;
  // Supplies the two character lists for BuildWordList. The stop words are not passed on, so a
  // word is dropped below through the filter alone.
  TKELVOREngineServices::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
  QStringList offered;
  // Called with each word before it enters the list; setting Include to false keeps the word out.
  // The table and field names are those given to BuildWordList, and the sender is the shared
  // instance, not the component.
  Engine().SetOnTextIndexTokenFilter([&](QObject* Sender, const QString& TableName, const QString& FieldName,
                                         const QString& Token, bool& Include) {
    EXPECT_EQ(Sender, &Instance());
    EXPECT_EQ(TableName, "Buchungen");
    EXPECT_EQ(FieldName, "Notiz");
    offered << Token;
    if (Token.compare("ist", Qt::CaseInsensitive) == 0) Include = false;
  });
  TKELVORStringList words;
  Engine().BuildWordList("Buchungen", "Notiz", QString::fromUtf8("Grüße: das ist Test, test und TEST."), words,
                         spaceChars, includeChars, true, false);
  QStringList items;
  // Flattens the list into "word=count" texts. Test, test and TEST are one entry with count 3
  // under the spelling met first, and the order ignores case, which puts "das" before "Grüße".
  for (int i = 0; i < static_cast<int>(words.Count()); ++i) items << words.Item(i) + "=" + QString::number(words.Number(i));
  EXPECT_EQ(items, QStringList({"das=1", QString::fromUtf8("Grüße=1"), "Test=3", "und=1"}));
  // "ist" is missing from the list although it was offered, so the filter removed it and not the
  // splitter.
  EXPECT_TRUE(offered.contains("ist"));
  int index = -1;
  // Finds an entry by its beginning and returns its position in index.
  EXPECT_TRUE(words.FindPartial("Te", index, 2));
  EXPECT_EQ(words.Item(index), "Test");
}

TEST_F(TEngineServicesEngineTest, LocaleQueriesAnswerFromTheRunningEngine) {
  Engine().SetActive(true);
  platform::TStringList names;
  Engine().GetLocaleNames(names);
  ASSERT_GT(names.Count(), 1);
  EXPECT_EQ(names.Get(0), "ANSI Standard");
  // Takes every name to its ID and back, so no two names may share an ID. The lower-case check
  // shows that names are recognized without regard to case.
  for (int i = 0; i < names.Count(); ++i) {
    SCOPED_TRACE(names.Get(i).toStdString());
    const int32_t id = Engine().ConvertLocaleConstantToID(names.Get(i));
    EXPECT_TRUE(Engine().IsValidLocale(id));
    EXPECT_TRUE(Engine().IsValidLocaleConstant(names.Get(i).toLower()));
    EXPECT_EQ(Engine().ConvertIDToLocaleConstant(id), names.Get(i));
  }
  EXPECT_FALSE(Engine().IsValidLocaleConstant("Klingonisch"));
  // Unknown input raises no error: a name without a locale gives 0, and an ID without one gives an
  // empty text.
  EXPECT_EQ(Engine().ConvertLocaleConstantToID("Klingonisch"), 0);
  EXPECT_EQ(Engine().ConvertIDToLocaleConstant(0x7FFFFFFF), "");
  EXPECT_FALSE(Engine().IsValidLocale(0x7FFFFFFF));
}

// The same calls are made twice. With the engine stopped they raise an error and leave the
// caller's variables alone; with a client engine running they succeed, change nothing and reset
// their results to empty.
TEST_F(TEngineServicesEngineTest, ServerAdministrationNeedsARunningEngineAndAClientHasNoServer) {
  platform::TStringList list;
  list.Add("alt");
  EXPECT_EQ(ErrorOf([&] { Engine().GetServerUserNames(list); }), SEngineNotActive);
  EXPECT_EQ(ErrorOf([&] { Engine().AddServerUser("Anna", "geheim", "", false, 1); }), SEngineNotActive);
  EXPECT_EQ(ErrorOf([&] { Instance().GetServerLogCount(); }), SEngineNotActive);
  TDatabaseRights rights{drRead, drBackup};
  EXPECT_EQ(ErrorOf([&] { Engine().GetServerDatabaseUser("Daten", "Anna", rights); }), SEngineNotActive);
  EXPECT_EQ(ErrorOf([&] { Engine().ModifyServerProcedureUser("Abgleich", "Anna", {prExecute}); }),
            SEngineNotActive);
  // The refused calls left the old entry and the old rights untouched.
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(rights, (TDatabaseRights{drRead, drBackup}));

  Engine().SetActive(true);
  Engine().GetServerUserNames(list);
  // The running client clears the list, although it has no names to put in.
  EXPECT_EQ(list.Count(), 0);
  Engine().AddServerUser("Anna", "geheim", "Leitung", true, 3);
  // These start with values that differ from the expected answers, so a call that failed to write
  // its results would be noticed. Anna was added above, yet she comes back without description or
  // rights.
  QString description = "alt";
  bool administrator = true;
  uint16_t maxConnections = 7;
  Engine().GetServerUser("Anna", description, administrator, maxConnections);
  EXPECT_EQ(description, "");
  EXPECT_FALSE(administrator);
  EXPECT_EQ(maxConnections, 0);
  // Rights are granted by nobody.
  Engine().AddServerDatabaseUser("Daten", "Anna", {drRead, drUpdate});
  Engine().ModifyServerDatabaseUser("Daten", "Anna", {drRead});
  Engine().GetServerDatabaseUser("Daten", "Anna", rights);
  // Adding and modifying the user raised no error, but nothing was kept; the rights held since the
  // start of the test are cleared.
  EXPECT_TRUE(rights.Empty());
  TProcedureRights procedureRights{prExecute};
  Engine().AddServerProcedureUser("Abgleich", "Anna", {prExecute});
  Engine().ModifyServerProcedureUser("Abgleich", "Anna", {});
  Instance().GetServerProcedureUser("Abgleich", "Anna", procedureRights);
  EXPECT_TRUE(procedureRights.Empty());
  TServerEventSchedule schedule;
  // Old content again, which GetServerEvent has to overwrite along with lastRun.
  schedule.EventDescription = "alt";
  double lastRun = 1;
  Engine().GetServerEvent("Sicherung", schedule, lastRun);
  EXPECT_EQ(schedule.EventDescription, "");
  EXPECT_EQ(lastRun, 0);
  EXPECT_EQ(Engine().GetServerLogCount(), 0);
  const TLogRecord record = Engine().GetServerLogRecord(1);
  // Checks the record byte by byte, so every field has to be zero without the test naming any of
  // them.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof record, [](uint8_t b) { return b == 0; }));
  TServerSessionInfo info;
  info.UserName = "alt";
  // Returns false for a session that does not exist, but still resets info, so callers cannot go
  // on with old data.
  EXPECT_FALSE(Engine().GetServerSessionInfo(0, info));
  EXPECT_EQ(info.UserName, "");
  EXPECT_FALSE(Engine().DisconnectServerSession(1));
  EXPECT_EQ(Engine().GetServerUpTime(), 0);
}

}  // namespace
}  // namespace engineservices_test
}  // namespace kelvor::components::testing
