// Windows-1252 mapping, the fixed ANSI case table and the growable buffer.
#include <gtest/gtest.h>

#include "foundation/base/codepage.h"
#include "foundation/base/memory.h"

namespace codepage_test {

using namespace kelvor;

TEST(CodePage, EveryByteRoundTripsThroughUnicode) {
  // Covers the bytes Windows-1252 leaves undefined too, such as 0x81: they also need a Unicode
  // value that leads back to the same byte.
  for (int c = 0; c < 256; ++c) {
    const char16_t u = AnsiCharToUnicode(static_cast<unsigned char>(c));
    EXPECT_EQ(UnicodeToAnsiChar(u), c) << c;
    EXPECT_TRUE(IsAnsiRepresentable(u));
  }
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
  EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(all)), all);
}

TEST(CodePage, KnownMappingsAndFallback) {
  EXPECT_EQ(AnsiCharToUnicode(0x80), u'\u20AC');  // euro sign
  EXPECT_EQ(AnsiCharToUnicode(0xFC), u'\u00FC');  // u umlaut
  EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(Utf8ToAnsi("\xC3\xBC"), "\xFC");
  EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "?");  // CJK has no byte
  EXPECT_EQ(Utf8ToAnsi("a\xC3"), "a?");        // truncated sequence
  // The character outside the basic plane takes two UTF-16 units but yields a single question
  // mark, and the x after it is kept.
  EXPECT_EQ(Utf16ToAnsi(u"\U0001F600x"), "?x");
}

TEST(CodePage, CaseTableKeepsLengthAndPairs) {
  EXPECT_EQ(AnsiUpperCase("abc\xE4\xF6\xFC\xDF\x9A\xFF"), "ABC\xC4\xD6\xDC\xDF\x8A\x9F");
  EXPECT_EQ(AnsiLowerCase("ABC\xC4\xD6\xDC\x8A\x9F"), "abc\xE4\xF6\xFC\x9A\xFF");
  EXPECT_EQ(AnsiUpperChar(0xF7), 0xF7);  // division sign
  EXPECT_EQ(AnsiLowerChar(0xD7), 0xD7);  // multiplication sign
  for (int c = 0; c < 256; ++c) {
    const unsigned char u = AnsiUpperChar(static_cast<unsigned char>(c));
    // Only bytes that change are checked, as one without a capital, such as 0xDF, maps to itself.
    // 0xFF becomes 0x9F and must come back as 0xFF.
    if (u != c) {
      EXPECT_EQ(AnsiLowerChar(u), c);
    }
  }
  EXPECT_TRUE(SameTextAnsiCase("Table.DAT", "table.dat"));
  EXPECT_FALSE(SameTextAnsiCase("Table", "Tables"));
}

TEST(Buffer, GrowsZeroedAndShrinksOnlyOnRequest) {
  TBuffer b;
  EXPECT_EQ(b.Data(), nullptr);
  b.Resize(16);
  for (int i = 0; i < 16; ++i) b.Data()[i] = static_cast<uint8_t>(i + 1);
  b.Resize(32);
  ASSERT_EQ(b.Size(), 32);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b.Data()[i], i + 1);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(b.Data()[i], 0);
  // A smaller size alone is ignored and the buffer stays at 32 bytes; the second argument makes it
  // shrink.
  b.Resize(8);
  EXPECT_EQ(b.Size(), 32);
  b.Resize(8, true);
  EXPECT_EQ(b.Size(), 8);
  // Size 0 gives the memory back even without that argument.
  b.Resize(0);
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_EQ(b.Size(), 0);
}

TEST(Buffer, RoundUpToMultiple) {
  EXPECT_EQ(RoundUpToMultiple(0, 8), 0);
  EXPECT_EQ(RoundUpToMultiple(9, 8), 16);
  EXPECT_EQ(RoundUpToMultiple(65536, 65536), 65536);
}

}  // namespace codepage_test
