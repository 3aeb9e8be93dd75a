// The full-text word splitter and the default text parameters.
#include "foundation/engine/textwords.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/engine/engineinstance.h"
#include "foundation/engine/hooks.h"

namespace kelvor {
namespace textwords_test {
namespace {

// Splits short texts with the default character sets and compares the resulting list with pairs of
// word and number. The number is the zero-based position of the word's first occurrence, or its
// count when occurrences are asked for. The splitter takes the engine's hooks as an argument, so a
// token filter set on the fixture's engine applies to the next Split.
class TextWordsTest : public ::testing::Test {
 protected:
  // The list's words with their numbers, in list order.
  std::vector<std::pair<std::string, uint32_t>> Split(std::string_view Text, bool Occurrences,
                                                      bool PartialWords = false) {
    TLocaleStringList list;
    BuildWordList(FEngine.Hooks(), "T", "F", Text, list, GetDefaultTextIndexSpaceChars(),
                  GetDefaultTextIndexIncludeChars(), Occurrences, PartialWords);
    std::vector<std::pair<std::string, uint32_t>> words;
    for (size_t i = 0; i < list.Count(); ++i) words.emplace_back(list.Strings(i), WordListNumber(list, i));
    return words;
  }
  using TWords = std::vector<std::pair<std::string, uint32_t>>;

  TEngineInstanceUser FUser;
  TDataEngine& FEngine = FUser.Engine();
};

TEST_F(TextWordsTest, DefaultParameters) {
  TLocaleStringList stop;
  // Keeps the words in the order they are added, so the fixed indexes below check that order as
  // well.
  stop.SetSorted(false);
  TCharSet space;
  TCharSet include;
  GetDefaultTextIndexParams(stop, space, include);
  ASSERT_EQ(stop.Count(), 22u);
  EXPECT_EQ(stop.Strings(0), "A");
  EXPECT_EQ(stop.Strings(13), "THE");
  EXPECT_EQ(stop.Strings(21), "WILL");
  // An int counter, because an unsigned char would wrap from 255 to 0 and the loop would never
  // end.
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<unsigned char>(c);
    // Bytes such as 0, '!' and 255 are in neither set; the splitter skips them without ending the
    // word.
    const bool spaceWanted = (c >= 1 && c <= 32) || std::string_view("*+,-./:;<=>\\`").find(char(c)) != std::string_view::npos;
    const bool includeWanted = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '_' || (c >= 128 && c <= 254);
    EXPECT_EQ(space.Contains(ch), spaceWanted) << c;
    EXPECT_EQ(include.Contains(ch), includeWanted) << c;
  }
}

TEST_F(TextWordsTest, SplitsIntoSortedWordsWithPositions) {
  // The order ignores case, so "The" comes after "quick"; the positions still refer to the
  // original text.
  EXPECT_EQ(Split("The quick, brown fox!", false),
            (TWords{{"brown", 11}, {"fox", 17}, {"quick", 4}, {"The", 0}}));
  // A repeated word keeps its first spelling and position; a 0 byte and '!'
  // neither end a word nor enter it.
  EXPECT_EQ(Split(std::string("ab\0c x!y ABC", 12), false), (TWords{{"abc", 0}, {"xy", 5}}));
  EXPECT_TRUE(Split("", false).empty());
  EXPECT_TRUE(Split(" ,;  ", false).empty());
}

TEST_F(TextWordsTest, LongWordsKeepTheirFirst61Characters) {
  const std::string word(61, 'w');
  // The 9 surplus characters are dropped from the word but still count for positions: 61 + 9 + 1
  // space puts "next" at 71.
  EXPECT_EQ(Split(word + "xxxxxxxxx next", false), (TWords{{"next", 71}, {word, 0}}));
}

TEST_F(TextWordsTest, OccurrenceCounts) {
  // Counting ignores case as well: "a", "a" and "A" make 3 under the first spelling.
  EXPECT_EQ(Split("a a A b", true), (TWords{{"a", 3}, {"b", 1}}));
  std::string many;
  for (int i = 0; i < 70000; ++i) many += "z ";
  // The count stops at 65535; cut to 16 bits, 70000 would come out as 4464.
  EXPECT_EQ(Split(many, true), (TWords{{"z", 65535}}));
}

TEST_F(TextWordsTest, WildcardStaysInsideSearchWordsOnly) {
  EXPECT_EQ(Split("data*", false, true), (TWords{{"data*", 0}}));
  // '*' is one of the default space characters, so without partial words it separates: "data" at
  // 0, '*' at 4, "base" at 5.
  EXPECT_EQ(Split("data*base", false, false), (TWords{{"base", 5}, {"data", 0}}));
}

TEST_F(TextWordsTest, UmlautsAreWordCharacters) {
  // Each umlaut is one byte, which puts the second word at 7. It sorts after the G word, not
  // beside A.
  EXPECT_EQ(Split("Gr\xFC\xDF" "e, \xC4pfel", false), (TWords{{"Gr\xFC\xDF" "e", 0}, {"\xC4pfel", 7}}));
}

TEST_F(TextWordsTest, TheWordFilterHookDropsWords) {
  FEngine.Hooks().SetTextIndexTokenFilterCallback(
      nullptr, [](void*, const AnsiString& Table, const AnsiString& Field, const AnsiString& Token, bool& Include) {
        EXPECT_EQ(Table, "T");
        EXPECT_EQ(Field, "F");
        Include = Token != "secret";
      });
  // The dropped word leaves no gap in the list, yet "door" keeps its position 12 in the full text.
  EXPECT_EQ(Split("open secret door", false), (TWords{{"door", 12}, {"open", 0}}));
}

}  // namespace
}  // namespace textwords_test
}  // namespace kelvor
