// Engine text comparison, case mapping, pattern matching and key encoding.
#include "foundation/text/textlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/base/localetable.h"
#include "foundation/text/namelead.h"

namespace kelvor {
namespace textlib_test {
namespace {

// Holds text comparison, case mapping, pattern matching and key encoding to exact answers, because
// stored index order rests on them. Locale 0 means plain byte order and the other locales used
// here mean collation, so several tables run similar texts both ways. SameTextAnsi and
// NamesDifferInLead are shortcuts, swept over byte values with CompareTextAnsi as the reference.
// Key encoders are checked for exact bytes first, then by sorting values and comparing
// neighbouring keys with CompareBytes. Texts are single-byte ANSI, so accented letters appear as
// hex escapes.
constexpr uint32_t kEnglishUS = 0x0409;
constexpr uint32_t kGerman = 0x0407;
// The low 16 bits are the same German language as 0x0407; the bit above them picks the phone book
// sort. Code that keeps just the low word would silently fall back to dictionary order.
constexpr uint32_t kGermanPhoneBook = 0x10407;

TEST(CompareBytes, OrderDescendingAndNilFirst) {
  const unsigned char a[] = {1, 2, 0x80};
  const unsigned char b[] = {1, 2, 0x7F};
  // Bytes rank as unsigned numbers: 0x80 is above 0x7F. Read as signed chars it would be -128 and
  // the order would turn round.
  EXPECT_EQ(CompareBytes(a, b, 3), 1);
  EXPECT_EQ(CompareBytes(b, a, 3), -1);
  EXPECT_EQ(CompareBytes(a, b, 2), 0);
  EXPECT_EQ(CompareBytes(a, b, 3, true), -1);
  EXPECT_EQ(CompareBytes(b, a, 3, true), 1);
  EXPECT_EQ(CompareBytes(a, b, 2, true), 0);
  // A null first buffer gives 1 before length or direction count: the descending flag doesn't flip
  // it, and a length of 0 doesn't make it equal.
  EXPECT_EQ(CompareBytes(nullptr, b, 3), 1);
  EXPECT_EQ(CompareBytes(nullptr, b, 0, true), 1);
}

TEST(LocaleCompare, ByteOrderLocaleAndPartialLengths) {
  struct Case {
    const char* a;
    const char* b;
    bool ci;
    // 0 compares the whole texts; another value cuts both to that many bytes first. A cut beyond
    // the end changes nothing and pads nothing, so "abc" against "abcd" at 10 is still -1.
    size_t partial;
    int expected;
  };
  const Case cases[] = {
      {"abc", "abcd", false, 0, -1}, {"abcd", "abc", false, 0, 1},   {"ABC", "abc", true, 0, 0},
      {"ABC", "abc", false, 0, -1},  {"abcX", "abcY", false, 3, 0},  {"abc", "abc", false, 10, 0},
      {"abc", "abcd", false, 10, -1}, {"abcd", "abc", false, 4, 1},  {"", "", false, 0, 0},
      {"", "a", false, 0, -1},       {"\xE4", "\xC4", true, 0, 0},   // ANSI table upper-cases a-umlaut
      {"b", "\xE4", false, 0, -1},   // byte order: 0xE4 after every ASCII letter
  };
  for (const Case& c : cases)
    EXPECT_EQ(LocaleCompare(0, c.a, c.b, c.ci, c.partial), c.expected)
        << c.a << " / " << c.b << " ci=" << c.ci << " partial=" << c.partial;
}

TEST(LocaleCompare, LocaleIgnoresDiacriticsAndCaseOnRequest) {
  EXPECT_EQ(LocaleCompare(kGerman, "M\xFCller", "Muller", false), 0);  // diacritic ignored
  EXPECT_NE(LocaleCompare(kGerman, "ABC", "abc", false), 0);           // case significant
  EXPECT_EQ(LocaleCompare(kGerman, "ABC", "abc", true), 0);
  EXPECT_EQ(LocaleCompare(kGerman, "b", "\xE4", false), 1);  // a-umlaut sorts with a
  // Partial lengths cut both texts before collating.
  EXPECT_EQ(LocaleCompare(kEnglishUS, "abcX", "abcY", false, 3), 0);
  EXPECT_EQ(LocaleCompare(kEnglishUS, "abc", "abcd", false, 10), -1);
  EXPECT_EQ(LocaleCompare(kEnglishUS, "ab", "abc", false, 2), 0);
  // A text ends at its first zero byte.
  EXPECT_EQ(LocaleCompare(kEnglishUS, std::string_view("ab\0x", 4), "ab", false), 0);
  // The length 4 is passed explicitly because a view made from the literal alone would stop at the
  // zero and the x would never reach the comparison.
  EXPECT_EQ(LocaleCompare(0, std::string_view("ab\0x", 4), "ab", false), 0);
}

// The collation order ICU gives for a fixed word list, pinned: index order on
// disk depends on it. Stable sort keeps the list order of equal words.
TEST(Collation, PinnedOrdersOfUsEnglishAndGermanPhoneBook) {
  // The order of this list is part of the expected results: words that compare equal, such as
  // "\xE9t\xE9" and "ete", come out in the order they have here. Moving a word can change the
  // pinned lists below.
  const std::vector<std::string> words = {
      "Mueller", "M\xFCller", "Muller", "Mull", "Mulle", "m\xFCller", "Muff",  "Mus",   "Zebra",
      "\xC4pfel", "Apfel",    "Aepfel", "apfel", "ab-c",   "abc",       "ABC",   "\xE9t\xE9", "ete",
      "Ete",     "\xC9t\xE9", "co-op",  "coop",  "Mu\xDF", "Muss",      "Musz"};
  auto sorted = [&](uint32_t Locale) {
    // Sorting a copy lets each locale start from the same word order, without which the ties would
    // depend on the sort before.
    auto v = words;
    std::stable_sort(v.begin(), v.end(),
                     [&](const std::string& A, const std::string& B) { return LocaleCompare(Locale, A, B, false) < 0; });
    return v;
  };
  const std::vector<std::string> us = {
      "ab-c",  "abc",   "ABC",   "Aepfel",   "apfel",    "\xC4pfel", "Apfel", "co-op", "coop",
      "\xE9t\xE9", "ete", "Ete", "\xC9t\xE9", "Mueller", "Muff",     "Mull",  "Mulle", "m\xFCller",
      "M\xFCller", "Muller", "Mus", "Mu\xDF", "Muss",     "Musz",     "Zebra"};
  EXPECT_EQ(sorted(kEnglishUS), us);
  EXPECT_EQ(sorted(kGerman), us);  // dictionary order: umlauts sort as their base letter
  // Against the dictionary order, "m\xFCller" moves from behind "Mulle" to the front of "Muff",
  // because it is read as "mueller", and "\xC4pfel" moves up beside "Aepfel". "Muller" has no
  // umlaut and stays behind "Mulle".
  const std::vector<std::string> phoneBook = {
      "ab-c",  "abc",   "ABC",   "\xC4pfel", "Aepfel",    "apfel",  "Apfel", "co-op", "coop",
      "\xE9t\xE9", "ete", "Ete", "\xC9t\xE9", "m\xFCller", "Mueller", "M\xFCller", "Muff", "Mull",
      "Mulle", "Muller", "Mus",  "Mu\xDF",    "Muss",      "Musz",    "Zebra"};
  EXPECT_EQ(sorted(kGermanPhoneBook), phoneBook);  // umlauts sort as vowel + e
  EXPECT_EQ(LocaleCompare(kGermanPhoneBook, "M\xFCller", "Mueller", false), 0);
  EXPECT_NE(LocaleCompare(kGerman, "M\xFCller", "Mueller", false), 0);
}

TEST(Collation, ThreadsEachUseTheirOwnCollator) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so no element moves while they hold the reference. Each thread
  // writes its own element, and the join comes before the read, so no lock is needed. A 99 left
  // over would mean that a thread stored nothing.
  std::vector<int> results(4, 99);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&results, t] {
      int r = 0;
      // Both comparison modes alternate within one thread, so a setting left over from the
      // previous call would show up. The two spellings are equal either way, and the sum must stay
      // 0.
      for (int k = 0; k < 200; ++k) r += LocaleCompare(kGermanPhoneBook, "M\xFCller", "Mueller", k % 2 == 0);
      results[t] = r;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(results, std::vector<int>(4, 0));
}

TEST(CompareTextAnsi, CaseIgnoredAccentsSignificant) {
  EXPECT_EQ(CompareTextAnsi("Buchungen", "BUCHUNGEN"), 0);
  // The literal is split after \xDF because the following e or E is a hex digit and would be read
  // as part of the escape.
  EXPECT_EQ(CompareTextAnsi("stra\xDF" "e", "STRA\xDF" "E"), 0);
  EXPECT_EQ(CompareTextAnsi("abc", "abd"), -1);
  // Letters are ordered by alphabet and not by code: in byte order 'Z' (0x5A) would come before
  // 'a' (0x61) and the answer would be -1.
  EXPECT_EQ(CompareTextAnsi("Zeta", "alpha"), 1);
  EXPECT_NE(CompareTextAnsi("cote", "c\xF4t\xE9"), 0);
  EXPECT_EQ(CompareTextAnsi("", ""), 0);
}

// The equality of names without ICU must answer as the collation does, also
// for characters that expand (\xDF, \xC6), are ignorable (the soft hyphen
// \xAD), equal a letter or digit at the secondary level (\xAA, \xB2) or
// end the text early (a zero byte).
TEST(SameTextAnsi, AgreesWithTheCollation) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // The two stems differ in case, so each of the 65536 pairs of last bytes also tests case
      // folding. The zero byte is included and ends the text early.
      const std::string x = std::string("Or") + static_cast<char>(a);
      const std::string y = std::string("OR") + static_cast<char>(b);
      ASSERT_EQ(SameTextAnsi(x, y), CompareTextAnsi(x, y) == 0) << a << " " << b;
    }
  }
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"SELECT", "select"}, {"Buchungen", "Buchung"}, {"", ""}, {"A", ""},
      {"Stra\xDF" "e", "STRASSE"}, {"\xC6SOP", "AESOP"}, {"ATAN\xB2", "ATAN2"}, {"O\xADR", "OR"},
      {"\xAAND", "AND"}, {std::string_view("OR\0", 3), "OR"}, {"c\xF4te", "C\xD4TE"}, {"cote", "c\xF4te"}};
  for (const auto& [x, y] : cases) {
    EXPECT_EQ(SameTextAnsi(x, y), CompareTextAnsi(x, y) == 0) << x << " / " << y;
    // Swapping the arguments must not change the answer, even where one side expands and the other
    // doesn't.
    EXPECT_EQ(SameTextAnsi(y, x), SameTextAnsi(x, y)) << x << " / " << y;
  }
  // ASCII names take the short way: no two-character contraction of letters,
  // digits and underscores may make a case variant differ or two names meet.
  const std::string nameChars = "0123456789_ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (const char a : nameChars) {
    for (const char b : nameChars) {
      const std::string x{a, b};
      // The partners of "ab" are "aB" (another case), "ba" (swapped) and "aL". With 63 name
      // characters that makes 3969 pairs, each tried against three partners.
      for (const std::string& y : {std::string{static_cast<char>(std::tolower(a)), static_cast<char>(std::toupper(b))},
                                   std::string{b, a}, std::string{a, 'L'}}) {
        ASSERT_EQ(SameTextAnsi(x, y), CompareTextAnsi(x, y) == 0) << x << " / " << y;
      }
    }
  }
  // Names that part at an ASCII name character part whatever follows.
  for (int c = 1; c < 256; ++c) {
    // The names part at s against R. What follows, be it the same byte, a soft hyphen that
    // collation ignores or an expanding \xDF, must not bring them together again. Counting from 1
    // leaves out the zero byte, which would end the text.
    const std::string x = std::string("Os") + static_cast<char>(c);
    for (const std::string& y : {std::string("OR") + static_cast<char>(c), std::string("OR\xAD") + static_cast<char>(c),
                                 std::string("OR") + static_cast<char>(c) + "\xDF"}) {
      ASSERT_EQ(SameTextAnsi(x, y), CompareTextAnsi(x, y) == 0) << c;
    }
  }
  EXPECT_TRUE(SameTextAnsi("Ressourcen", "RESSOURCEN"));
  EXPECT_FALSE(SameTextAnsi("Start", "Starts"));
}

// The quick refusal by the first bytes never refuses names the collation
// takes as equal, whatever the first bytes and whatever follows them.
TEST(NamesDifferInLead, NeverPartsNamesTheCollationJoins) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // The remainders are nothing, an ordinary letter and an ignorable character, since each can
      // change what the collation makes of the bytes in front.
      for (const std::string_view rest :
           {std::string_view(), std::string_view("x"), std::string_view("\xAD")}) {
        const std::string x = std::string(1, static_cast<char>(a)) + std::string(rest);
        // The extra soft hyphen is ignored by the collation but shifts the following bytes, so a
        // refusal that took a differing second byte at face value would be caught here.
        const std::string y = std::string(1, static_cast<char>(b)) + "\xAD" + std::string(rest);
        // The promise runs one way: true must mean that the collation finds the names unequal,
        // while false just hands the decision to the full comparison. That is why nothing is
        // asserted for false.
        if (NamesDifferInLead(x, y)) {
          ASSERT_FALSE(CompareTextAnsi(x, y) == 0) << a << " " << b;
        }
        // Here the first byte is missing on one side. If it is ignorable, as \xAD is, both names
        // are equal and must not be refused.
        if (NamesDifferInLead(x, rest)) {
          ASSERT_FALSE(CompareTextAnsi(x, rest) == 0) << a;
        }
      }
    }
  }
  EXPECT_TRUE(NamesDifferInLead("Start", "Ende"));
  // False although the names differ: their first two letters agree apart from case, and the rest
  // is left to the collation.
  EXPECT_FALSE(NamesDifferInLead("start", "STDDEV"));
  EXPECT_FALSE(NamesDifferInLead("", "SUM"));
  EXPECT_FALSE(NamesDifferInLead("\xC6SOP", "AESOP"));  // an expanding letter: the collation decides
}

TEST(CompareLocaleChars, ByteOrderAndLocaleOrder) {
  // The characters are passed as codes from 0 to 255: 98 is less than 228. Taken as a signed char,
  // 0xE4 would be negative and sort first.
  EXPECT_EQ(CompareLocaleChars(0, 'b', 0xE4), -1);
  EXPECT_EQ(CompareLocaleChars(kGerman, 'b', 0xE4), 1);
  EXPECT_EQ(CompareLocaleChars(kGerman, 'a', 0xE4), 0);  // diacritic ignored
  EXPECT_EQ(CompareLocaleChars(kGerman, 'a', 'A'), -1);   // case significant
  EXPECT_EQ(CompareLocaleChar(kGerman, 'A', 'a'), 1);
  // The index counts from 0, so the "a" at 1 meets the umlaut at 0; under a locale they are equal,
  // in byte order they aren't.
  EXPECT_EQ(CompareCharAt(kGerman, "xa", 1, "\xE4", 0), 0);
  EXPECT_EQ(CompareCharAt(0, "xa", 1, "\xE4", 0), -1);
}

TEST(NextCharPos, OneByteAndNeverPastTheEndUnderALocale) {
  size_t pos = 2;
  NextCharPos(kGerman, "ab", pos);
  EXPECT_EQ(pos, 2u);
  pos = 0;
  NextCharPos(kGerman, "\xE4x", pos);
  EXPECT_EQ(pos, 1u);
  pos = 2;
  // Under locale 0 the position moves on without a look at the length, from 2 to 3 in a two-byte
  // text. Callers in byte order have to test the bound themselves.
  NextCharPos(0, "ab", pos);
  EXPECT_EQ(pos, 3u);
}

TEST(CaseMapping, InPlaceKeepsTheLength) {
  struct Case {
    uint32_t locale;
    bool upper;
    const char* in;
    const char* out;
  };
  // A letter stays as it is when its partner doesn't fit into one byte of the code page, which
  // keeps the length fixed. Pairs aren't a constant distance apart: 0xE4 and 0xC4 differ by 0x20,
  // but 0xFF and 0x9F by 0x60, so an ASCII-style offset can't replace the table.
  const Case cases[] = {
      {0, true, "stra\xDF" "e \xE4\xFF\xB5", "STRA\xDF" "E \xC4\x9F\xB5"},  // sharp s and micro stay
      {0, false, "STRA\xDF" "E \xC4\x9F", "stra\xDF" "e \xE4\xFF"},
      {kGerman, true, "stra\xDF" "e \xE4\xFF\xB5", "STRA\xDF" "E \xC4\x9F\xB5"},
      {kGerman, false, "\xC4\x8A\x8C\xDE", "\xE4\x9A\x9C\xFE"},
      {0x041F, true, "istanbul", "iSTANBUL"},  // Turkish dotted capital I is outside the code page
      {0x041F, false, "I", "I"},                // and so is the dotless small i
      {kEnglishUS, true, "istanbul", "ISTANBUL"},
  };
  for (const Case& c : cases) {
    AnsiString s = c.in;
    if (c.upper)
      LocaleUpperCase(c.locale, s);
    else
      LocaleLowerCase(c.locale, s);
    EXPECT_EQ(s, c.out) << c.in << " under " << c.locale;
    EXPECT_EQ(s.size(), std::string_view(c.in).size());
  }
  // Only the zero-terminated text inside the buffer is mapped.
  char buffer[] = {'a', 'b', 0, 'c'};
  // The size passed is 4, yet mapping has to stop at the zero: the c behind it stays small.
  LocaleUpperCase(kGerman, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, 4), std::string("AB\0c", 4));
}

TEST(MatchLikePattern, EdgeCases) {
  struct Case {
    uint32_t locale;
    const char* value;
    const char* pattern;
    // 0 means that the pattern has no escape character, so a backslash would then be ordinary
    // text.
    char escape;
    bool match;
  };
  // A doubled percent is not the same as one: "a%%" refuses "a" but takes "ab", so it asks for at
  // least one character. In "abcbc" against "%bc" the first "bc" isn't at the end, so the matcher
  // has to go on to the second. An escape with nothing behind it matches nothing.
  const Case cases[] = {
      {0, "abc", "a%c", 0, true},      {0, "ac", "a%c", 0, true},       {0, "abc", "a_c", 0, true},
      {0, "ab", "a_c", 0, false},      {0, "a%b", "a\\%b", '\\', true}, {0, "axb", "a\\%b", '\\', false},
      {0, "a\\b", "a\\\\b", '\\', true}, {0, "a_b", "a\\_b", '\\', true}, {0, "axb", "a\\_b", '\\', false},
      {0, "ABC", "abc", 0, false},     {0, "", "%", 0, true},           {0, "a", "a%%", 0, false},
      {0, "ab", "a%%", 0, true},       {0, "abc", "a*c", 0, false},     {0, "a*c", "a*c", 0, true},
      {0, "", "", 0, true},            {0, "a", "", 0, false},          {0, "", "_", 0, false},
      {0, "abcbc", "%bc", 0, true},    {0, "abcbd", "%bc", 0, false},   {0, "xyz", "%y%", 0, true},
      {0, "ab", "a\\", '\\', false},   {0, "aXbXc", "a%X%c", 0, true},  {0, "Anna", "A%a", 0, true},
      {kGerman, "M\xFCller", "Mul%", 0, true},    // diacritic ignored under a locale
      {kGerman, "M\xFCller", "mul%", 0, false},   // case still significant
      {kGerman, "abc", "a%c", 0, true},           {kGerman, "", "%", 0, true},
      {kGerman, "a", "a%%", 0, false},            {kGerman, "ab", "a_", 0, true},
      {0, "M\xFCller", "Mul%", 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchLikePattern(c.locale, c.value, c.pattern, c.escape), c.match)
        << "'" << c.value << "' LIKE '" << c.pattern << "' locale " << c.locale;
}

TEST(MatchWildcard, PlainAndSqlModes) {
  struct Case {
    const char* name;
    const char* pattern;
    // Chooses which characters are wildcards: * in plain mode, % and _ in SQL mode. Those of the
    // other mode are compared as ordinary text.
    bool sql;
    bool caseSensitive;
    const char* escape;
    bool match;
  };
  // Unlike MatchLikePattern under a locale, which lets "M\xFCller" match "Mul%", accents count
  // here even when case is ignored. A doubled star, like the doubled percent, needs at least one
  // character.
  const Case cases[] = {
      {"Buchungen", "buch*", false, false, "", true},
      {"Buchungen", "*", false, false, "", true},
      {"Buchungen", "buch*", false, true, "", false},
      {"a", "a**", false, false, "", false},
      {"", "", false, false, "", true},
      {"", "*", false, false, "", true},
      {"", "a", false, false, "", false},
      {"", "**", false, false, "", false},
      {"abc", "a*c", false, false, "", true},
      {"abc", "*c", false, false, "", true},
      {"abc", "*b", false, false, "", false},
      {"a_c", "a_c", false, false, "", true},   // '_' is ordinary in plain mode
      {"abc", "a_c", false, false, "", false},
      {"abc", "a_c", true, false, "", true},
      {"abc", "a%", true, false, "", true},
      {"abc", "a*", true, false, "", false},    // '*' is ordinary in SQL mode
      {"a%c", "a\\%c", true, false, "\\", true},
      {"abc", "a\\%c", true, false, "\\", false},
      {"\xC4RGER", "\xE4rger", false, false, "", true},  // case ignored beyond ASCII
      {"Arger", "\xE4rger", false, false, "", false},    // accents count
      {"server.log", "*.LOG", false, false, "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchWildcard(c.name, c.pattern, c.sql, c.caseSensitive, c.escape), c.match)
        << "'" << c.name << "' ~ '" << c.pattern << "'";
  // Many wildcards stay fast (the rules are memoised).
  EXPECT_FALSE(MatchWildcard(std::string(200, 'a'), "*a*a*a*a*a*a*a*a*a*a*b", false, false));
  EXPECT_TRUE(SameWildcardChar("a", "A", false));
  EXPECT_FALSE(SameWildcardChar("a", "A", true));
}

TEST(CharacterClasses, IdentifiersAndPunctuation) {
  // The non-ASCII range is tested at its edges: 128 and 254 may start an identifier, 255 may not.
  EXPECT_TRUE(IsIdentStartChar(128));
  EXPECT_TRUE(IsIdentStartChar(254));
  EXPECT_FALSE(IsIdentStartChar(255));
  EXPECT_TRUE(IsIdentStartChar('_'));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_FALSE(IsIdentChar('$'));
  EXPECT_TRUE(IsIdentExtraChar('$'));
  EXPECT_TRUE(IsIdentExtraChar('@'));
  int punctuation = 0;
  // Counting over the 256 codes fixes the size of the set, so a character added by mistake fails
  // the test although no line names it.
  for (int c = 0; c < 256; ++c) punctuation += IsSpacePunctuation(static_cast<unsigned char>(c));
  EXPECT_EQ(punctuation, 13);
  EXPECT_TRUE(IsSpacePunctuation('`'));
  EXPECT_TRUE(IsSpacePunctuation('\\'));
  EXPECT_FALSE(IsSpacePunctuation(0));
}

TEST(CharSet, BitLayout) {
  TCharSet s;
  s.Include('A');  // 65: bit 1 of byte 8
  // The highest code lands in the last byte: 255 / 8 is 31, and 255 % 8 is bit 7, hence 0x80.
  s.Include(255);
  EXPECT_EQ(s.Bits[8], 0x02);
  EXPECT_EQ(s.Bits[31], 0x80);
  EXPECT_TRUE(s.Contains('A'));
  EXPECT_FALSE(s.Contains('B'));
  s.Exclude('A');
  EXPECT_FALSE(s.Contains('A'));
}

// Takes ints so that the expected bytes can be written as plain numbers. Each is narrowed to a
// byte, so a value above 255 would lose its upper bits without a message.
std::vector<uint8_t> Bytes(std::initializer_list<int> B) { return std::vector<uint8_t>(B.begin(), B.end()); }

// Encodes one value into a buffer of exactly Size bytes and checks that the encoder returns the
// position just behind its output, which lets key parts be written one after another. Size must
// match the encoder, as the buffer has no spare room.
template <typename F, typename V>
std::vector<uint8_t> Key(F Encode, V Value, size_t Size) {
  std::vector<uint8_t> k(Size);
  EXPECT_EQ(Encode(Value, k.data()), k.data() + Size);
  return k;
}

TEST(KeyEncoders, ExactBytes) {
  // Signed integers are stored high byte first with the sign bit flipped: -1 is FFFFFFFF and
  // becomes 7FFFFFFF, 0 becomes 80000000. Without the flip, negative numbers would sort above
  // positive ones.
  EXPECT_EQ(Key(IntegerToKey, -1, 4), Bytes({0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Key(IntegerToKey, 0, 4), Bytes({0x80, 0, 0, 0}));
  EXPECT_EQ(Key(IntegerToKey, 1, 4), Bytes({0x80, 0, 0, 1}));
  // A negative double has all its bits inverted, C000... to 3FFF..., so that larger magnitudes
  // sort lower; a positive one just gets its sign bit set, 4000... to C000....
  EXPECT_EQ(Key(FloatToKey, -2.0, 8), Bytes({0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Key(FloatToKey, 2.0, 8), Bytes({0xC0, 0, 0, 0, 0, 0, 0, 0}));
  // The two zeros are equal but differ in their sign bit, so they need one common key; otherwise a
  // search for one would miss the other.
  EXPECT_EQ(Key(FloatToKey, 0.0, 8), Key(FloatToKey, -0.0, 8));
  EXPECT_EQ(Key(SmallIntToKey, int16_t{-32768}, 2), Bytes({0x00, 0x00}));
  EXPECT_EQ(Key(SmallIntToKey, int16_t{258}, 2), Bytes({0x81, 0x02}));
  // An unsigned value needs no flip and is just stored high byte first.
  EXPECT_EQ(Key(WordToKey, uint16_t{0xABCD}, 2), Bytes({0xAB, 0xCD}));
  EXPECT_EQ(Key(LargeIntToKey, int64_t{-2}, 8), Bytes({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(Key(CurrencyToKey, int64_t{10000}, 8), Bytes({0x80, 0, 0, 0, 0, 0, 0x27, 0x10}));
}

// Unsigned byte order of keys equals value order, on random values plus the
// extremes of each type.
template <typename V, typename F>
void CheckOrder(F Encode, std::vector<V> Values) {
  std::sort(Values.begin(), Values.end());
  std::vector<std::vector<uint8_t>> keys;
  for (V v : Values) keys.push_back(Key(Encode, v, sizeof(V)));
  // Checking neighbours is enough, because an order that holds from each key to the next holds
  // across the sorted list. Writing i + 1 < size() also keeps an empty list from wrapping below
  // zero.
  for (size_t i = 0; i + 1 < Values.size(); ++i) {
    // Duplicates must give identical keys, hence 0 and not "at most 0". A NaN must not be among
    // the values, since sorting needs a consistent order.
    const int expected = Values[i] < Values[i + 1] ? -1 : 0;
    EXPECT_EQ(CompareBytes(keys[i].data(), keys[i + 1].data(), sizeof(V)), expected)
        << Values[i] << " vs " << Values[i + 1];
  }
}

TEST(KeyEncoders, ByteOrderIsValueOrder) {
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 rng(20261212);
  auto random = [&]<typename V>(std::vector<V> Seeds) {
    for (int i = 0; i < 2000; ++i) Seeds.push_back(static_cast<V>(rng()));
    // Values from -10 to 10 crowd around the sign change, and 200 draws from 21 numbers are bound
    // to contain duplicates. For uint16_t the negative ones wrap to the top, -1 to 65535.
    for (int i = 0; i < 200; ++i) Seeds.push_back(static_cast<V>(static_cast<int>(rng() % 21) - 10));
    return Seeds;
  };
  CheckOrder<int16_t>(SmallIntToKey, random(std::vector<int16_t>{INT16_MIN, -1, 0, 1, INT16_MAX}));
  CheckOrder<uint16_t>(WordToKey, random(std::vector<uint16_t>{0, 1, 0x7FFF, 0x8000, 0xFFFF}));
  CheckOrder<int32_t>(IntegerToKey, random(std::vector<int32_t>{INT32_MIN, -1, 0, 1, INT32_MAX}));
  CheckOrder<int64_t>(LargeIntToKey, random(std::vector<int64_t>{INT64_MIN, -1, 0, 1, INT64_MAX}));
  CheckOrder<int64_t>(CurrencyToKey, random(std::vector<int64_t>{INT64_MIN, -10000, 0, 10000, INT64_MAX}));

  std::vector<double> doubles = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::max(),
                                 -1.0, -std::numeric_limits<double>::denorm_min(), -0.0, 0.0,
                                 std::numeric_limits<double>::denorm_min(), 1.0, std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::infinity()};
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Scaling by powers of two from -100 to 99 spreads the exponents; plain draws between -1 and 1
  // would rarely come close to zero.
  for (int i = 0; i < 2000; ++i) doubles.push_back(std::ldexp(unit(rng), static_cast<int>(rng() % 200) - 100));
  CheckOrder<double>(FloatToKey, doubles);
}

}  // namespace
}  // namespace textlib_test
}  // namespace kelvor
