// Substring test, splitting, the scrambler's round trip, file names.
#include "app/common/textroutines.h"

#include <gtest/gtest.h>

namespace quib {
namespace textroutines_test {
namespace {

// These tests run tables of inputs through the text routines, mostly at their edges: empty text,
// missing or trailing delimiters, characters outside the scrambled range and paths with dots in
// odd places.
TEST(TextRoutines, ContainsText) {
  struct TCase {
    const char* Sub;
    const char* Text;
    bool CaseSensitive;
    bool Expected;
  };
  // An empty sub-text is rejected before any search, so even "" in "" gives false, where
  // QString::contains would say true.
  const TCase cases[] = {
      {"Ab", "xaBy", false, true},   {"Ab", "xaBy", true, false},   {"aB", "xaBy", true, true},
      {"", "xaBy", false, false},    {"", "", true, false},         {"x", "", false, false},
      {"ÄRGER", "großer Ärger", false, true}, {"ärger", "großer Ärger", true, false},
      {"GROSS", "großer", false, false},  // no letter turns into two
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ContainsText(QString::fromUtf8(c.Sub), QString::fromUtf8(c.Text), c.CaseSensitive), c.Expected)
        << c.Sub << " in " << c.Text;
}

TEST(TextRoutines, SplitToList) {
  EXPECT_EQ(SplitToList("1,2,,3", u',', true), QStringList({"1", "2", "", "3"}));
  EXPECT_EQ(SplitToList("1,2,,3", u',', false), QStringList({"1,", "2,", ",", "3"}));
  EXPECT_EQ(SplitToList("ohne", u',', true), QStringList({"ohne"}));
  EXPECT_EQ(SplitToList("", u',', true), QStringList());
  // The text ends right after the delimiter, so no remainder is left and no empty last part is
  // added.
  EXPECT_EQ(SplitToList("a,", u',', true), QStringList({"a"}));
  EXPECT_EQ(SplitToList(",", u',', false), QStringList({","}));
}

TEST(TextRoutines, ScrambledTextComesBackWithTheSameSeed) {
  const QString texts[] = {
      QStringLiteral("Geheim!42"),
      QString::fromUtf8("Zeile 1\r\nZeile 2 mit Ümlaut und ß {~}"),
      QString::fromUtf8(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCXYZ[\\]^_`abcxyz"),
      QString(),
  };
  for (const QString& text : texts)
    for (const uint16_t seed : {0, 1, 4711, 65535}) {
      // With seed 0 the first draw is 21. 'z' (122) becomes 143, which is past 122, so 91 is taken
      // off and '4' (52) results. Back again, 52 - 21 = 31 is below 32, and adding 91 restores
      // 122.
      const QString scrambled = ScrambleText(text, seed, false);
      ASSERT_EQ(scrambled.size(), text.size());
      EXPECT_EQ(ScrambleText(scrambled, seed, true), text) << seed;
      for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Characters outside 32 to 122 use up no draw. Scrambled ones stay inside that range, so
        // both directions draw at the same places and remain in step.
        if (c < 32 || c > 122)
          EXPECT_EQ(scrambled[i], text[i]);  // line breaks, umlauts, '{' and beyond stay
        else
          EXPECT_TRUE(scrambled[i].unicode() >= 32 && scrambled[i].unicode() <= 122);
      }
    }
  // A draw may be 0 and leave a character as it was, so only whole texts are compared here.
  EXPECT_NE(ScrambleText("Geheim!42", 4711, false), "Geheim!42");
  EXPECT_NE(ScrambleText("Geheim!42", 4711, false), ScrambleText("Geheim!42", 4712, false));
}

TEST(TextRoutines, FileNameWithoutExt) {
  // The folder is cut off before the last dot is sought, so the dot in "/ordner.x/datei" does not
  // count. Only the last extension goes, which leaves "archiv.tar".
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/quib/Daten/Buchungen.dat", "Buchungen"}, {"Quib.prm", "Quib"},   {"archiv.tar.gz", "archiv.tar"},
      {"C:\\Quib\\Grids.prm", "Grids"},               {"ohne", "ohne"},       {"/ordner.x/datei", "datei"},
      {"punkt.", "punkt"},                             {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(FileNameWithoutExt(path), name) << path;
}

}  // namespace
}  // namespace textroutines_test
}  // namespace quib
