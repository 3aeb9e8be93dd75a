// Lenient Base64 decoding: whole groups, padding, foreign characters.
#include "app/controls/base64.h"

#include <gtest/gtest.h>

namespace quib {
namespace base64_test {
namespace {

TEST(Base64Decode, WholeGroupsAndPadding) {
  const std::pair<const char*, QByteArray> cases[] = {
      {"", ""},
      {"TWE", ""},                  // shorter than a group
      {"TWFuTW", "Man"},            // only the first group of six characters counts
      {"TWFu", "Man"},
      {"TWE=", "Ma"},               // one "=": two bytes
      {"TQ==", "M"},                // two: one byte
      {"TQ=x", "M"},                // C is "=": D does not matter
      {"====", ""},                 // A is "=": nothing
      {"UXVpYi1UYWJlbGxlbg==", "Quib-Tabellen"},
      {"//79", QByteArray("\xFF\xFE\xFD", 3)},
      {"AAAA", QByteArray(3, '\0')},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Base64Decode(QString::fromLatin1(text)), expected) << text;
}

TEST(Base64Decode, ForeignCharactersCountAs99) {
  // "*" is 99: 99·4 + 0 div 16 = 396 -> 140; 0·16 + 0 div 4 = 0; 0.
  EXPECT_EQ(Base64Decode("*AAA"), QByteArray("\x8C\x00\x00", 3));
  // A character beyond 255 counts as 99 as well.
  EXPECT_EQ(Base64Decode(QString::fromUtf8("\u20ACAAA")), QByteArray("\x8C\x00\x00", 3));
  // A line break inside a group is no padding and no skip.
  EXPECT_EQ(Base64Decode("TW\nu"), Base64Decode("TW*u"));
}

}  // namespace
}  // namespace base64_test
}  // namespace quib
