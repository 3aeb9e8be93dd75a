// Equality of prepared texts without ICU: the simple characters' classes
// must give exactly what the collation gives, also in locales with
// expansions (phone book), contractions (Czech ch, traditional Spanish ll,
// Danish aa) and in every comparison mode.
#include "foundation/text/collation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

namespace kelvor {
namespace collation_test {
namespace {

constexpr TCollationMode kModes[] = {TCollationMode::CaseSensitive, TCollationMode::IgnoreCase,
                                     TCollationMode::IgnoreCaseOnly, TCollationMode::Full};

// A comparison made by a destructor that runs after the thread's own
// collators are gone (an engine closed by a static object at exit compares
// names) still answers, and reads no freed collator.
std::atomic<int> lateAnswer{2};
struct TLateComparer {
  ~TLateComparer() { lateAnswer = CollateAnsi(0x10407, TCollationMode::Full, "Apfel", "Birne"); }
};

TEST(CollateAnsi, ComparesInDestructorsAfterTheThreadsCollatorsAreGone) {
  std::thread([] {
    thread_local TLateComparer comparer;  // made before the collators, so destroyed after them
    (void)comparer;
    EXPECT_EQ(CollateAnsi(0x10407, TCollationMode::Full, "Apfel", "Birne"), -1);
  }).join();
  EXPECT_EQ(lateAnswer.load(), -1);
}

TEST(CollationClasses, SimpleCharactersAndTheirClasses) {
  const auto& phoneBook = CollationClasses(0x10407, TCollationMode::CaseSensitive);
  EXPECT_NE(phoneBook['a'], 0);
  EXPECT_NE(phoneBook['a'], phoneBook['A']);  // case counts
  EXPECT_EQ(phoneBook[0xE4], 0);              // a-umlaut sorts as "ae": two elements
  EXPECT_EQ(phoneBook[0], 0);
  const auto& ignoreCase = CollationClasses(0x10407, TCollationMode::IgnoreCase);
  EXPECT_EQ(ignoreCase['a'], ignoreCase['A']);
  EXPECT_EQ(CollationClasses(0x0405, TCollationMode::Full)['c'], 0);  // starts the contraction "ch"
  EXPECT_EQ(CollationClasses(0x0405, TCollationMode::Full)['h'], 0);
}

TEST(PreparedCollation, EqualToAgreesWithTheCollation) {
  // Letters of both cases, accents, an expanding and a contracting letter,
  // digits, space, punctuation and control characters.
  const std::string alphabet = "aAbBcChHlLeEsS\xe4\xc4\xf6\xdf\xe9\xc9 1-.\x01\x7f\xa0";
  std::mt19937 random(77);
  auto text = [&] {
    std::string s;
    const size_t length = random() % 5;
    for (size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
    return s;
  };
  int equal = 0, fast = 0;
  for (const uint32_t locale : {0x10407u, 0x0407u, 0x0409u, 0x0405u, 0x040Au, 0x0406u}) {
    for (const TCollationMode mode : kModes) {
      for (int n = 0; n < 120; ++n) {
        const std::string constant = text();
        const TPreparedCollation prepared(locale, mode, constant);
        for (int k = 0; k < 12; ++k) {
          // Often a near copy of the constant, so that equal texts occur.
          std::string other = k % 3 == 0 ? text() : constant;
          if (k % 3 == 1 && !other.empty()) other[random() % other.size()] = alphabet[random() % alphabet.size()];
          const bool expected = CollateAnsi(locale, mode, other, constant) == 0;
          ASSERT_EQ(prepared.EqualTo(other), expected)
              << "locale " << locale << " mode " << static_cast<int>(mode) << " '" << other << "' = '" << constant
              << "'";
          equal += expected && other != constant;
        }
        const auto& classes = CollationClasses(locale, mode);
        bool simple = true;
        for (const char c : constant) simple = simple && classes[static_cast<unsigned char>(c)] != 0;
        fast += simple;
      }
    }
  }
  EXPECT_GT(equal, 50) << "too few texts that collate equal without being the same";
  EXPECT_GT(fast, 500) << "too few constants take the quick path";
}

}  // namespace
}  // namespace collation_test
}  // namespace kelvor
