// The staging journal: its layout byte for byte (the next process that opens
// the table reads it), a journal held by a live run that nobody takes over,
// and one cut short at any length that names nothing and goes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "foundation/files/stagingjournal.h"
#include "tempfolder.h"
#include "testsupport.h"

namespace kelvor {
namespace stagingjournal_test {
namespace {

class StagingJournal : public TTempFolderTest {};

TEST_F(StagingJournal, LayoutIsByteExact) {
  const std::string name = Path("Leute.stj");
  {
    TStagingJournal journal;
    ASSERT_EQ(journal.Hold(name, "146840"), 0);
    EXPECT_TRUE(journal.Held());
    // Exists already: refused, nothing changed.
    TStagingJournal second;
    EXPECT_LT(second.Hold(name, "146841"), 0);
    EXPECT_FALSE(second.Held());
  }
  std::vector<uint8_t> expected = {'K', 'S', 'J', '1', 6, 0, '1', '4', '6', '8', '4', '0'};
  const uint32_t crc = static_cast<uint32_t>(crc32(0, expected.data(), static_cast<uInt>(expected.size())));
  for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  EXPECT_EQ(ReadFileBytes(name), expected);
}

TEST_F(StagingJournal, OnlyAJournalNobodyHoldsIsTakenOver) {
  const std::string name = Path("Leute.stj");
  TStagingJournal live;
  ASSERT_EQ(live.Hold(name, "146840"), 0);
  TStagingJournal next;
  EXPECT_FALSE(next.TakeOver(name));
  live.Release();
  ASSERT_TRUE(next.TakeOver(name));
  EXPECT_EQ(next.StagedName(), "146840");
  // Held by the one that took it over.
  TStagingJournal third;
  EXPECT_FALSE(third.TakeOver(name));
  next.Dismiss();
  EXPECT_FALSE(FileIsPresent(name));
  EXPECT_FALSE(third.TakeOver(name));
}

TEST_F(StagingJournal, AJournalCutShortNamesNothingAndGoes) {
  const std::string name = Path("Leute.stj");
  {
    TStagingJournal journal;
    ASSERT_EQ(journal.Hold(name, "146840"), 0);
  }
  const std::vector<uint8_t> whole = ReadFileBytes(name);
  for (size_t length = 0; length <= whole.size() + 1; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    std::vector<uint8_t> bytes = whole;
    bytes.resize(length, 0);
    // A byte of the name changed at full length: the CRC no longer fits.
    if (length == whole.size()) bytes[7] ^= 1;
    WriteFileBytes(name, bytes);
    TStagingJournal journal;
    EXPECT_FALSE(journal.TakeOver(name));
    EXPECT_FALSE(FileIsPresent(name));
  }
}

}  // namespace
}  // namespace stagingjournal_test
}  // namespace kelvor
