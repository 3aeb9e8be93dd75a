// The engine's locale list, character maps and default format settings.
#include "foundation/text/locales.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "foundation/base/localetable.h"
#include "foundation/text/textlib.h"

namespace kelvor {
namespace locales_test {
namespace {

// Gives each test its own freshly filled list, so a test that fills the list again cannot affect
// the others.
class LocaleListTest : public ::testing::Test {
 protected:
  void SetUp() override { list.PopulateLocales(); }
  TLocaleList list;
};

TEST_F(LocaleListTest, AnsiStandardFirstThenSortedByName) {
  // The extra entry is "ANSI Standard", which the list adds itself; the table does not hold it.
  ASSERT_EQ(list.Count(), LocaleTable().size() + 1);
  EXPECT_EQ(list[0].ID(), 0);
  EXPECT_EQ(list[0].Name(), "ANSI Standard");
  EXPECT_EQ(list[0].ShortName(), "ANSI");
  // Starts at 2 because entry 0 is pinned to the front and takes no part in the name order; the
  // first pair to compare is 1 and 2.
  for (size_t i = 2; i < list.Count(); ++i)
    EXPECT_LE(CompareLocaleNames(list[i - 1], list[i]), 0) << list[i - 1].Name() << " / " << list[i].Name();
  // Re-populating replaces the content.
  list.PopulateLocales();
  EXPECT_EQ(list.Count(), LocaleTable().size() + 1);
}

TEST_F(LocaleListTest, GermanAndItsPhoneBookEntry) {
  EXPECT_EQ(list.ConvertIDToLocaleConstant(0x0407), "German (Germany)");
  // The phone book entry has the id of German (Germany) with a 1 above the low 16 bits, which
  // selects another sort order for the same language. Cutting ids to 16 bits would merge the two.
  EXPECT_EQ(list.ConvertIDToLocaleConstant(0x10407), "German (German Phone Book)");
  EXPECT_EQ(list.ConvertLocaleConstantToID("german (german phone book)"), 0x10407);
  EXPECT_EQ(list.ConvertLocaleConstantToID("English (United States)"), 0x0409);
  // The position depends on the name order, so the whole list is searched for the pair of id and
  // short name.
  bool phoneBookShort = false;
  for (size_t i = 0; i < list.Count(); ++i) phoneBookShort |= list[i].ID() == 0x10407 && list[i].ShortName() == "DEP";
  EXPECT_TRUE(phoneBookShort);
}

TEST_F(LocaleListTest, ConstantsAndIds) {
  EXPECT_EQ(list.ConvertLocaleConstantToID("ansi standard"), 0);
  // An unknown name gives 0, the same answer as "ANSI Standard". Only IsValidLocaleConstant tells
  // the two apart, as the next two checks show.
  EXPECT_EQ(list.ConvertLocaleConstantToID("Klingon (Qo'noS)"), 0);
  EXPECT_TRUE(list.IsValidLocaleConstant("ANSI STANDARD"));
  EXPECT_FALSE(list.IsValidLocaleConstant("Klingon (Qo'noS)"));
  EXPECT_EQ(list.ConvertIDToLocaleConstant(0x7777), "");
  EXPECT_TRUE(TLocaleList::IsValidLocale(0));
  EXPECT_TRUE(TLocaleList::IsValidLocale(0x0409));
  EXPECT_TRUE(TLocaleList::IsValidLocale(0x10407));
  EXPECT_FALSE(TLocaleList::IsValidLocale(0x7777));
  // The names come in list order, so an index into one is valid for the other.
  const auto names = list.GetLocaleNames();
  ASSERT_EQ(names.size(), list.Count());
  EXPECT_EQ(names[0].Name, "ANSI Standard");
  EXPECT_EQ(names[0].ID, 0);
  EXPECT_EQ(names[5].Name, list[5].Name());
  EXPECT_EQ(names[5].ID, list[5].ID());
}

TEST(LocaleTable, IdsAndNamesAreUnique) {
  std::set<uint32_t> ids;
  std::set<std::string> names;
  for (const auto& e : LocaleTable()) {
    // The second member of insert's result is false when the value was already there, which
    // exposes a duplicate.
    EXPECT_TRUE(ids.insert(e.ID).second) << e.ID;
    EXPECT_TRUE(names.insert(e.Name).second) << e.Name;
    EXPECT_EQ(std::string_view(e.ShortName).size(), 3u) << e.Name;
  }
  // Id 0 is no table entry, although IsValidLocale accepts it; the two checks are not
  // interchangeable.
  EXPECT_FALSE(IsKnownLocaleID(0));
  EXPECT_TRUE(IsKnownLocaleID(kUserDefaultLocaleID));
}

TEST_F(LocaleListTest, CharMaps) {
  const TLocaleCharMap& ansi = list.GetLocaleCharMap(0);
  // The index is a sort position and the value is the character at that position; here both are
  // the same.
  for (int c = 0; c < 256; ++c) ASSERT_EQ(ansi[c], c);
  // An unknown id gets the identity map of "ANSI Standard".
  EXPECT_EQ(&list.GetLocaleCharMap(0x7777), &ansi);

  const TLocaleCharMap& german = list.GetLocaleCharMap(0x0407);
  // 256 different values in 256 places mean that no character is missing or listed twice.
  std::set<int> seen(german.begin(), german.end());
  EXPECT_EQ(seen.size(), 256u);  // a permutation
  for (int c = 0; c < 32; ++c) EXPECT_EQ(german[c], c);
  // Compares neighbours from position 32 on, since the control characters before it keep their
  // places whatever the collation says. Equal neighbours are allowed.
  for (int k = 33; k < 256; ++k)
    EXPECT_LE(CompareLocaleChars(0x0407, german[k - 1], german[k]), 0) << k;
  EXPECT_EQ(german[255], 0xB5);  // the micro sign sorts after every letter
  // Turns the map around: looks up the position at which a character stands.
  auto pos = [&](int C) { return std::find(german.begin(), german.end(), C) - german.begin(); };
  EXPECT_LT(pos('a'), pos(0xE4));
  EXPECT_LT(pos(0xE4), pos('b'));
  EXPECT_LT(pos('9'), pos('a'));
}

TEST(LocaleList, CharMapBeforePopulateAndFromManyThreads) {
  TLocaleList empty;
  // Without PopulateLocales even a known id gets the identity map.
  EXPECT_EQ(empty.GetLocaleCharMap(0x0407)[200], 200);

  TDataLocale locale(0x040C, "French (France)", "FRA");
  // The map is not built by the constructor but on the first call of GetCharMap.
  EXPECT_FALSE(locale.CharMapBuilt());
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own slot and nothing is reallocated
  // meanwhile.
  std::vector<const TLocaleCharMap*> maps(4);
  // t is captured by value because the loop changes it while the threads run.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { maps[t] = &locale.GetCharMap(); });
  for (auto& th : threads) th.join();
  EXPECT_TRUE(locale.CharMapBuilt());
  // Equal addresses show that all callers share one map and that none was handed a separate copy.
  for (auto* m : maps) EXPECT_EQ(m, maps[0]);
}

TEST(DefaultLocaleSettings, AnsiStandardAndFallbacks) {
  const TLocaleSettings ansi = GetDefaultLocaleSettings(0);
  EXPECT_EQ(ansi.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(ansi.DateSeparator, '-');
  EXPECT_EQ(ansi.ShortTimeFormat, "hh:mm");
  // An id the engine does not know takes every fallback.
  const TLocaleSettings unknown = GetDefaultLocaleSettings(0x7777);
  // These fallbacks resemble the settings of English (United States), but not in every field; the
  // long date differs.
  EXPECT_EQ(unknown.CurrencyString, "$");
  EXPECT_EQ(unknown.DateSeparator, '/');
  EXPECT_EQ(unknown.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(unknown.LongDateFormat, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(unknown.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(unknown.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(unknown.LongMonthNames[0], "January");
  EXPECT_EQ(unknown.ShortDayNames[0], "Sun");
}

TEST(DefaultLocaleSettings, FromLocaleData) {
  const TLocaleSettings us = GetDefaultLocaleSettings(0x0409);
  EXPECT_EQ(us.CurrencyString, "$");
  EXPECT_EQ(us.CurrencyFormat, 0);  // $1
  EXPECT_EQ(us.NegCurrFormat, 1);   // -$1
  EXPECT_EQ(us.DecimalSeparator, '.');
  EXPECT_EQ(us.ThousandSeparator, ',');
  EXPECT_EQ(us.DateSeparator, '/');
  EXPECT_EQ(us.ShortDateFormat, "M/d/yyyy");
  // A single d, where the fallback has dd, so this also proves that the format was taken from the
  // locale data.
  EXPECT_EQ(us.LongDateFormat, "dddd, MMMM d, yyyy");
  EXPECT_EQ(us.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(us.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(us.CurrencyDecimals, 2);
  // Month names count from 0 for January, day names from 0 for Sunday.
  EXPECT_EQ(us.ShortMonthNames[2], "Mar");
  EXPECT_EQ(us.LongDayNames[0], "Sunday");

  const TLocaleSettings de = GetDefaultLocaleSettings(0x0407);
  EXPECT_EQ(de.CurrencyString, "\x80");  // the euro sign's code page byte
  EXPECT_EQ(de.CurrencyFormat, 3);       // 1 $
  EXPECT_EQ(de.NegCurrFormat, 8);        // -1 $
  EXPECT_EQ(de.DecimalSeparator, ',');
  EXPECT_EQ(de.ThousandSeparator, '.');
  EXPECT_EQ(de.DateSeparator, '.');
  EXPECT_EQ(de.ShortDateFormat, "dd.MM.yyyy");
  // No AMPM part, unlike the formats for 0x0409: the hours run to 24.
  EXPECT_EQ(de.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(de.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(de.LongMonthNames[2], "M\xE4rz");  // converted to the code page
  EXPECT_EQ(de.LongDayNames[0], "Sonntag");

  // The narrow no-break space of French group separators becomes the no-break space.
  EXPECT_EQ(static_cast<unsigned char>(GetDefaultLocaleSettings(0x040C).ThousandSeparator), 0xA0);
  // Finnish writes times with a period.
  EXPECT_EQ(GetDefaultLocaleSettings(0x040B).TimeSeparator, '.');
}

}  // namespace
}  // namespace locales_test
}  // namespace kelvor
