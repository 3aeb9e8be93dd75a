// 8-bit and zero-terminated string routines, path names, planner texts, flags.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/stringroutines.h"

namespace stringroutines_test {

using namespace kelvor;

// Pins the string helpers to exact results, through single calls and small tables of input and
// expected text, so that an edge such as a trailing delimiter or an oversized count can't shift
// unnoticed. The tests share no state and can run in any order. Routines that return a string are
// compared by value, while the Str routines write zero-terminated text into an array the test
// provides, or change it in place. Where one routine follows another, as IsMemoryDatabaseName
// follows StripBackslashes, the two are compared with each other.
TEST(StringRoutines, SplitAndCut) {
  struct Case {
    const char* text;
    std::vector<AnsiString> items;
  } cases[] = {
      {"a,,b", {"a", "", "b"}}, {"a,b,", {"a", "b"}}, {"", {}}, {",", {""}}, {",a", {"", "a"}}, {"abc", {"abc"}},
  };
  // The list starts filled and is reused from case to case, so a split that appended instead of
  // replacing would fail, even for the empty text, which must leave no items.
  std::vector<AnsiString> list{"stale"};
  for (const auto& c : cases) {
    SplitDelimitedText(c.text, ',', list);
    EXPECT_EQ(list, c.items) << c.text;
  }
  AnsiString text = "x;y", item;
  CutDelimitedItem(text, ';', item);
  EXPECT_EQ(item, "x");
  EXPECT_EQ(text, "y");
  // With no delimiter left, the whole remainder becomes the item and the text ends empty, so a
  // caller can loop until the text is empty.
  CutDelimitedItem(text, ';', item);
  EXPECT_EQ(item, "y");
  EXPECT_EQ(text, "");
}

TEST(StringRoutines, CopiesClampTheirCounts) {
  EXPECT_EQ(CopyHead("abc", 2), "ab");
  EXPECT_EQ(CopyHead("abc", 10), "abc");
  EXPECT_EQ(CopyHead("abc", -1), "");
  EXPECT_EQ(CopyTail("abc", 2), "bc");
  EXPECT_EQ(CopyTail("abc", 10), "abc");
  // INT64_MIN has no positive counterpart, so a clamp that negated the count first would overflow
  // here.
  EXPECT_EQ(CopyTail("abc", INT64_MIN), "");
  EXPECT_EQ(CopySubstring("abcdef", 2, 3), "bcd");
  // Positions count from 1. A start of 0 is raised to 1 without shortening the count, so two
  // characters come back and not just "a".
  EXPECT_EQ(CopySubstring("abcdef", 0, 2), "ab");
  EXPECT_EQ(CopySubstring("abcdef", 5, 100), "ef");
  EXPECT_EQ(CopySubstring("abcdef", 7, 1), "");
  EXPECT_EQ(CopySubstring("abcdef", 2, -1), "");

  char out[16];
  StrCopyHead("abc", 10, out);
  EXPECT_STREQ(out, "abc");
  // The array still holds "abc", so the empty result shows that a negative count writes the
  // terminator too.
  StrCopyHead("abc", -3, out);
  EXPECT_STREQ(out, "");
  StrCopyTail("abcdef", 2, out);
  EXPECT_STREQ(out, "ef");
  StrCopyTail("abc", 99, out);  // more than the length: the whole text
  EXPECT_STREQ(out, "abc");
}

TEST(StringRoutines, PaddingRepeatingSearching) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
  EXPECT_EQ(PadLeft("abcd", 2, '0'), "abcd");
  EXPECT_EQ(RepeatString("ab", 3), "ababab");
  EXPECT_EQ(RepeatString("ab", 0), "");
  EXPECT_EQ(RepeatString("ab", -5), "");
  // Positions are 1-based because 0 is the answer for "not found", which an empty search text also
  // gets.
  EXPECT_EQ(FindSubstring("b", "abcb"), 2u);
  EXPECT_EQ(FindLastSubstring("b", "abcb"), 4u);
  EXPECT_EQ(FindSubstring("x", "abc"), 0u);
  EXPECT_EQ(FindSubstring("", "abc"), 0u);
  EXPECT_EQ(FindSubstring("B", "abc"), 0u);  // bytes compared exactly
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");

  char out[32];
  // The buffer form differs from RepeatString: a count of 0 still writes one copy, so the two
  // can't be swapped blindly.
  StrRepeat("ab", 0, out);
  EXPECT_STREQ(out, "ab");
  StrRepeat("ab", 3, out);
  EXPECT_STREQ(out, "ababab");
  EXPECT_EQ(StrPosition("cd", "abcdcd"), 3u);
  // Matches don't overlap: "aaaaa" holds "aa" at 1 and 3, and the fifth letter is left over.
  // Replacing both by "b" gives 5 - 2*2 + 2*1 = 3 characters.
  EXPECT_EQ(StrCountOccurrences("aa", "aaaaa"), 2u);
  EXPECT_EQ(StrCountOccurrences("", "aaaaa"), 0u);
  EXPECT_EQ(StrReplacedLength("aa", "b", "aaaaa"), 3u);
  StrReplaceAll("aa", "b", "aaaaa", out);
  EXPECT_STREQ(out, "bba");
  StrReplaceAll("a", "xyz", "banana", out);
  EXPECT_STREQ(out, "bxyznxyznxyz");
  // The predicted length must equal what is written, or a buffer sized by it would be too small: 6
  // + 3*2 = 12.
  EXPECT_EQ(StrReplacedLength("a", "xyz", "banana"), std::strlen(out));
  StrReplaceAll("", "x", "abc", out);
  EXPECT_STREQ(out, "abc");
  StrReplaceAll("b", "b", "abc", out);
  EXPECT_STREQ(out, "abc");

  char t[] = "xxabxx";
  StrTrimCharLeft(t, 'x');
  EXPECT_STREQ(t, "abxx");
  StrTrimCharRight(t, 'x');
  EXPECT_STREQ(t, "ab");
  char all[] = "xxx";
  StrTrimChar(all, 'x');
  EXPECT_STREQ(all, "");
}

TEST(StringRoutines, QuotesAndCharSets) {
  EXPECT_EQ(UndoubleQuotes('\'', "it''s"), "it's");
  EXPECT_EQ(UndoubleQuotes('\'', "say \"\"hi\"\""), "say \"\"hi\"\"");
  // A quote character of 0 halves doubled quotes of both kinds; a given one leaves the other kind
  // alone.
  EXPECT_EQ(UndoubleQuotes(0, "it''s \"\"x\"\""), "it's \"x\"");
  EXPECT_EQ(UndoubleQuotes('\'', "''''"), "''");
  // One pair is halved and the odd quote stays, so three become two, the same result as for four.
  EXPECT_EQ(UndoubleQuotes('\'', "'''"), "''");

  EXPECT_EQ(QuoteSQLString("a\tb"), "'a'+#9+'b'");
  EXPECT_EQ(QuoteSQLString("it's"), "'it''s'");
  EXPECT_EQ(QuoteSQLString(""), "''");
  // Control characters leave the literal as #code, and a literal is reopened behind them even when
  // nothing follows, hence the closing ''.
  EXPECT_EQ(QuoteSQLString("\xE4\n"), "'\xE4'+#10+''");

  const TCharSet set = StringToCharSet(AnsiString("zab\xFF" "a") + '\0');
  EXPECT_TRUE(set.Contains(0));
  EXPECT_EQ(CharSetToString(set), "abz\xFF");  // code 0 never listed
  EXPECT_EQ(set.Bits[0x61 / 8], 0x06);          // 'a' and 'b': bits 1 and 2 of byte 12
}

TEST(StringRoutines, FileNames) {
  EXPECT_EQ(BackslashPath("C:\\data\\x"), "C:/data/x");
  struct Ext {
    const char* name;
    // Without a value whatever extension stands there is removed; with one, just a match that
    // ignores case. Dots in folder names don't count.
    std::optional<std::string_view> ext;
    const char* expected;
  } cases[] = {
      {"/data.d/table", std::nullopt, "/data.d/table"},
      {"C:\\data.d\\table", std::nullopt, "C:\\data.d\\table"},
      {"Table.DAT", ".dat", "Table"},
      {"Table.txt", ".dat", "Table.txt"},
      {"dir/Table.idx", std::nullopt, "dir/Table"},
      {"a.b.c", std::nullopt, "a.b"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveFileExtension(c.name, c.ext), c.expected) << c.name;
  EXPECT_EQ(ExtractBareFileName("/db/Orders.dat"), "Orders");
  EXPECT_EQ(ExtractBareFileName("C:\\db\\Orders.dat", ".DAT"), "Orders");
  EXPECT_EQ(ExtractBareFileName("C:Orders.blb", ".dat"), "Orders.blb");

  EXPECT_EQ(ForceFileExtension("Table.dat", ".dat", ".dbk"), "Table.dbk");
  EXPECT_EQ(ForceFileExtension("Table.txt", ".dat", ".dbk"), "Table.txt.dbk");
  EXPECT_EQ(ForceFileExtension(" Table ", ".dat", ".dbk"), "Table.dbk");
  EXPECT_EQ(ForceFileExtension("Table.DAT", ".dat", ".dbk"), "Table.dbk");

  EXPECT_EQ(AppendBackslash(" /data "), "/data/");
  EXPECT_EQ(AppendBackslash("/data/"), "/data/");
  EXPECT_EQ(AppendBackslash("C:\\data\\"), "C:\\data\\");
  EXPECT_EQ(AppendBackslash("  "), "");
  // Drop takes off a single delimiter, while Strip removes the whole run together with blanks
  // mixed into it.
  EXPECT_EQ(DropTrailingBackslash("/data//"), "/data/");
  EXPECT_EQ(DropLeadingBackslash("//data"), "/data");
  EXPECT_EQ(StripTrailingBackslashes("/data/\\/ "), "/data");
  EXPECT_EQ(StripLeadingBackslashes(" \\/data/"), "data/");
  EXPECT_EQ(StripBackslashes("//data//"), "data");

  struct Path {
    const char* name;
    bool isPath;
  } paths[] = {{"MainBase", false}, {"C:\\Daten", true}, {".\\data", true}, {"./data", true},
               {"a.b", false},      {"/srv/db", true},   {"x.", false},     {"", false}};
  for (const auto& p : paths) EXPECT_EQ(IsPathName(p.name), p.isPath) << p.name;
  EXPECT_TRUE(IsMemoryDatabaseName("\\memory\\"));
  EXPECT_TRUE(IsMemoryDatabaseName("MEMORY"));
  EXPECT_TRUE(IsMemoryDatabaseName("/Memory/"));
  EXPECT_FALSE(IsMemoryDatabaseName("Memory2"));
  // Blanks and delimiters come off as StripBackslashes takes them.
  for (const char* name : {" /Memory/ ", "\\ Memory", "Memory /", "//", "", " memory\\\\"})
    EXPECT_EQ(IsMemoryDatabaseName(name), SameTextAnsiCase(StripBackslashes(name), "Memory")) << name;
}

TEST(StringRoutines, ClientFileNamesStayInsideTheirFolder) {
  // A ".." is refused as a whole path segment, even in "out\\..", but "a..b.txt" passes because
  // its dots are part of a name. Backslashes count as slashes.
  const std::pair<const char*, std::optional<AnsiString>> cases[] = {
      {"orders.txt", AnsiString("/srv/db/orders.txt")},
      {"out\\orders.txt", AnsiString("/srv/db/out/orders.txt")},
      {"./a..b.txt", AnsiString("/srv/db/./a..b.txt")},
      {"", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\etc\\passwd", std::nullopt},
      {"c:orders.txt", std::nullopt},
      {"..", std::nullopt},
      {"../orders.txt", std::nullopt},
      {"out/../../orders.txt", std::nullopt},
      {"out\\..", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(PathInsideFolder("/srv/db", name), expected) << name;
  EXPECT_EQ(PathInsideFolder("\\srv\\db\\", "x"), AnsiString("/srv/db/x"));
}

TEST(StringRoutines, PlannerAndTypeTexts) {
  EXPECT_EQ(OptimizeLevelText(1), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelText(3), "");
  EXPECT_EQ(JoinTypeText(2), "LEFT OUTER JOIN");
  EXPECT_EQ(MergeTypeText(0), "");
  EXPECT_EQ(MergeTypeText(6), "EXCEPT ALL");
  struct Case {
    // String sizes include the terminating zero, so 11 gives CHAR(10); byte fields have none, so
    // 16 gives BYTES(16).
    uint16_t type, sub, size;
    int decimals;
    const char* text;
  } cases[] = {
      {fldString, fstFixedChar, 11, 0, "CHAR(10)"}, {fldString, fstWideChar, 41, 0, "WIDECHAR(40)"},
      {fldString, fstGuid, 39, 0, "GUID"},          {fldString, 0, 21, 0, "VARCHAR(20)"},
      {fldBcd, 0, 34, 2, "DECIMAL(0,2)"},           {fldBlob, fstMemo, 0, 0, "MEMO"},
      {fldBlob, fstGraphic, 0, 0, "GRAPHIC"},       {fldBlob, 0, 0, 0, "BLOB"},
      {fldInteger, fstAutoInc, 4, 0, "AUTOINC"},    {fldFloat, fstMoney, 8, 0, "MONEY"},
      {fldBytes, 0, 16, 0, "BYTES(16)"},            {fldVarBytes, 0, 20, 0, "VARBYTES(20)"},
      {fldTimestamp, 0, 8, 0, "TIMESTAMP"},         {fldLargeInt, 0, 8, 0, "LARGEINT"},
      {13, 0, 0, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldTypeSQLText(c.type, c.sub, c.size, c.decimals), c.text);
}

TEST(StringRoutines, FlagsCountersBuffers) {
  uint32_t flags = 0;
  SetFlagState(flags, 31, true);
  SetFlagState(flags, 0, true);
  // Shifting a 32-bit value by 40 is undefined in C++, so flag numbers above 31 must be turned
  // away before the shift.
  SetFlagState(flags, 40, true);  // ignored
  EXPECT_EQ(flags, 0x80000001u);
  EXPECT_TRUE(FlagIsSet(flags, 31));
  EXPECT_FALSE(FlagIsSet(flags, 32));
  SetFlagState(flags, 0, false);
  EXPECT_EQ(flags, 0x80000000u);

  // The sequence wraps from the largest value to 1, passing over 0 and the negative numbers.
  EXPECT_EQ(NextSequenceValue(2147483647), 1);
  EXPECT_EQ(NextSequenceValue(5), 6);
  EXPECT_EQ(NegateValue(7), -7);
  EXPECT_EQ(NegateValue(INT32_MIN), INT32_MIN);

  std::vector<uint8_t> a(300, 1), b(300, 1);
  EXPECT_EQ(CountEqualPrefix(a.data(), b.data(), 300), 254);
  EXPECT_EQ(CountEqualPrefix(a.data(), b.data(), 10), 10);
  b[3] = 2;
  EXPECT_EQ(CountEqualPrefix(a.data(), b.data(), 300), 3);
  std::vector<uint8_t> z(300, 0);
  // The count starts at the given byte and walks down. From z[5] it finds five zeros and stops at
  // this 9, which keeps a limit of 400 from running off the front of the array.
  z[0] = 9;
  EXPECT_EQ(CountZeroBytesBackward(&z[299], 400), 254);
  EXPECT_EQ(CountZeroBytesBackward(&z[5], 400), 5);
  EXPECT_EQ(CountZeroBytesBackward(&z[5], 2), 2);
  EXPECT_EQ(CurrencyMax(-1, 3), 3);
  // As a signed 16-bit number 65535 would be -1 and win, so the comparison has to be unsigned.
  EXPECT_EQ(WordMin(65535, 2), 2);
}

}  // namespace stringroutines_test
