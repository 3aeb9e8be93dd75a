// The engine object's defaults, limits and lock layout, signature digest,
// format settings and table format versions.
#include "foundation/engine/dataengine.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace dataengine_test {
namespace {

// Engine objects built on the stack are read before and after Initialize, which sets the size
// limits and the lock positions and fills the locale list. Large file support is chosen before
// that call, because the limits and positions depend on it. The signature tests compare digests as
// hex text, and the version checks need no engine object at all. Locale settings are changed and
// put back within one test, since they are kept for the process and not just for one engine.
TEST(DataEngineSettings, Defaults) {
  const TDataEngine engine;
  // Numbers are turned into text so that one loop can compare strings and numbers alike. Name
  // labels the case that failed.
  struct TCase {
    const char* Name;
    std::string Actual;
    std::string Expected;
  };
  // MaximumFileSize and FileLockByte are 0 here because they get their values in Initialize.
  const TCase cases[] = {
      {"Signature", engine.Signature(), "ZRZBVO_FBV"},
      {"DefaultPassword", engine.DefaultPassword(), "quartzmingo"},
      {"LockFileName", engine.LockFileName(), "kelvor.lck"},
      {"DataExtension", engine.DataExtension(), ".dat"},
      {"IndexExtension", engine.IndexExtension(), ".idx"},
      {"BlobExtension", engine.BlobExtension(), ".blb"},
      {"DataBackupExtension", engine.DataBackupExtension(), ".dbk"},
      {"IndexBackupExtension", engine.IndexBackupExtension(), ".ibk"},
      {"BlobBackupExtension", engine.BlobBackupExtension(), ".bbk"},
      {"DataUpgradeExtension", engine.DataUpgradeExtension(), ".dup"},
      {"IndexUpgradeExtension", engine.IndexUpgradeExtension(), ".iup"},
      {"BlobUpgradeExtension", engine.BlobUpgradeExtension(), ".bup"},
      {"DataTempExtension", engine.DataTempExtension(), ".dat"},
      {"IndexTempExtension", engine.IndexTempExtension(), ".idx"},
      {"BlobTempExtension", engine.BlobTempExtension(), ".blb"},
      {"MaxDataBufferSize", std::to_string(engine.MaxDataBufferSize()), "32768"},
      {"MaxDataBufferCount", std::to_string(engine.MaxDataBufferCount()), "8192"},
      {"MaxIndexBufferSize", std::to_string(engine.MaxIndexBufferSize()), "65536"},
      {"MaxIndexBufferCount", std::to_string(engine.MaxIndexBufferCount()), "8192"},
      {"MaxBlobBufferSize", std::to_string(engine.MaxBlobBufferSize()), "32768"},
      {"MaxBlobBufferCount", std::to_string(engine.MaxBlobBufferCount()), "8192"},
      {"FilterIndexThreshhold", std::to_string(engine.FilterIndexThreshhold()), "1"},
      {"ReadLockWaitTime", std::to_string(engine.ReadLockWaitTime()), "3"},
      {"ReadLockRetries", std::to_string(engine.ReadLockRetries()), "32768"},
      {"WriteLockWaitTime", std::to_string(engine.WriteLockWaitTime()), "3"},
      {"WriteLockRetries", std::to_string(engine.WriteLockRetries()), "32768"},
      {"TransLockWaitTime", std::to_string(engine.TransLockWaitTime()), "3"},
      {"TransLockRetries", std::to_string(engine.TransLockRetries()), "32768"},
      {"MaxReadLockCount", std::to_string(engine.MaxReadLockCount()), "100"},
      {"MaximumFileSize", std::to_string(engine.MaximumFileSize()), "0"},
      {"FileLockByte", std::to_string(engine.FileLockByte()), "0"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Actual, c.Expected) << c.Name;
  EXPECT_FALSE(engine.Initialized());
  EXPECT_FALSE(engine.IsServer());
  EXPECT_FALSE(engine.IsWindows95());
  EXPECT_FALSE(engine.LargeFileSupport());
  EXPECT_FALSE(engine.TempTablesInDataDirectory());
  EXPECT_EQ(engine.LastErrorNumber(), 0);
}

TEST(DataEngineSettings, InitializeWithoutLargeFiles) {
  TDataEngine engine;
  engine.Initialize("other.lck");
  EXPECT_TRUE(engine.Initialized());
  EXPECT_EQ(engine.LockFileName(), "other.lck");
  // The limit lies below the lowest lock position checked here, 4,094,967,295, so locked bytes
  // fall beyond the data of the largest file.
  EXPECT_EQ(engine.MaximumFileSize(), 4'000'000'000);
  EXPECT_EQ(engine.MaximumNumRecords(), 200'000'000);
  // This is 2^32 - 1, the top from which the other positions are counted down.
  EXPECT_EQ(engine.FileLockByte(), 4'294'967'295);
  EXPECT_EQ(engine.RecordLockByte(), 4'294'967'295);
  EXPECT_EQ(engine.FileLockRange(), 65535);
  EXPECT_EQ(engine.TransLockRange(), 4096);
  EXPECT_EQ(engine.ReadLockRange(), 65535);
  EXPECT_EQ(engine.WriteLockRange(), 65535);
  // The product of two ranges above: 4096 * 65535 = 268,431,360.
  EXPECT_EQ(engine.TransWriteLockRange(), 268'431'360);
  // Equals the maximum number of records, which leaves one lock byte for each possible record.
  EXPECT_EQ(engine.RecordLockRange(), 200'000'000);
  // The top less the file lock range: 4,294,967,295 - 65,535 = 4,294,901,760.
  EXPECT_EQ(engine.TransLockByte(), 4'294'901'760);
  // A further 4096 down, the transaction lock range: 4,294,901,760 - 4096 = 4,294,897,664. Read,
  // write and transaction write locks share this start.
  EXPECT_EQ(engine.ReadLockByte(), 4'294'897'664);
  EXPECT_EQ(engine.WriteLockByte(), 4'294'897'664);
  EXPECT_EQ(engine.TransWriteLockByte(), 4'294'897'664);
  // The top less the record lock range: 4,294,967,295 - 200,000,000 = 4,094,967,295.
  EXPECT_EQ(engine.SemaphoreLockByte(), 4'094'967'295);
  EXPECT_EQ(engine.SemaphoreLockRange(), 1024);

  // The locale list lives with the initialized engine, "ANSI Standard" first.
  ASSERT_GT(engine.LocaleList().Count(), 1u);
  EXPECT_EQ(engine.LocaleList()[0].ID(), 0);
  // The id is larger than 0xFFFF, so it must not be stored in 16 bits: the lower half alone,
  // 0x0407, would lose the phone book part.
  EXPECT_EQ(engine.LocaleList().ConvertLocaleConstantToID("German (German Phone Book)"), 0x10407);

  // Reset empties the locale list as well, and the same object can be initialized again
  // afterwards, even with another lock file name.
  engine.Reset();
  EXPECT_FALSE(engine.Initialized());
  EXPECT_EQ(engine.LocaleList().Count(), 0u);
  engine.Initialize("kelvor.lck");
  EXPECT_TRUE(engine.Initialized());
}

TEST(DataEngineSettings, InitializeWithLargeFiles) {
  TDataEngine engine;
  // Must precede Initialize, which works out the limits and positions from it.
  engine.SetLargeFileSupport(true);
  engine.Initialize("kelvor.lck");
  // The layout keeps the same distances as without large files, but counts down from the largest
  // signed 64-bit value.
  const int64_t top = INT64_MAX;
  EXPECT_EQ(engine.MaximumFileSize(), 128'000'000'000);
  EXPECT_EQ(engine.MaximumNumRecords(), 1'000'000'000);
  EXPECT_EQ(engine.FileLockByte(), top);
  EXPECT_EQ(engine.TransLockByte(), top - 65535);
  EXPECT_EQ(engine.ReadLockByte(), top - 65535 - 4096);
  EXPECT_EQ(engine.RecordLockRange(), 1'000'000'000);
  // The distance grows with the record lock range, here 1,000,000,000 instead of 200,000,000.
  EXPECT_EQ(engine.SemaphoreLockByte(), top - 1'000'000'000);
}

TEST(DataEngineSignature, DigestFollowsTheSignatureText) {
  TDataEngine engine;
  // An engine whose signature was not changed has the same digest as the static default.
  EXPECT_EQ(MD5DigestToHex(engine.SignatureDigest()), "9084F693EE7DA60552501A52AADC462E");
  EXPECT_EQ(MD5DigestToHex(TDataEngine::DefaultSignatureDigest()), "9084F693EE7DA60552501A52AADC462E");

  // The digest has to follow the new text at once, without Initialize being called.
  engine.SetSignature("Other");
  EXPECT_EQ(engine.Signature(), "Other");
  EXPECT_EQ(MD5DigestToHex(engine.SignatureDigest()), "6311AE17C1EE52B36E68AAF4AD066387");

  // Files signed with the default digest are accepted whatever the signature;
  // a third digest is not.
  TMD5Digest third;
  MD5String("Third", third);
  EXPECT_TRUE(engine.AcceptsSignature(engine.SignatureDigest()));
  EXPECT_TRUE(engine.AcceptsSignature(TDataEngine::DefaultSignatureDigest()));
  EXPECT_FALSE(engine.AcceptsSignature(third));
}

TEST(DataEngineLocaleSettings, DefaultsAndSwitching) {
  TDataEngine engine;
  TLocaleSettings current;
  engine.GetLocaleSettings(current);
  EXPECT_EQ(current.ShortDateFormat, AnsiStandardLocaleSettings().ShortDateFormat);
  EXPECT_EQ(current.LongDayNames, AnsiStandardLocaleSettings().LongDayNames);

  // The save, install, restore pattern under the (recursive) lock.
  TLocaleSettingsLock lock(engine);
  TLocaleSettings saved;
  engine.GetLocaleSettings(saved);
  // Starts as a copy, so the fields not named below keep their saved values when the whole set is
  // installed.
  TLocaleSettings german = saved;
  german.DecimalSeparator = ',';
  german.ShortDateFormat = "dd.mm.yyyy";
  german.CurrencyFormat = 0x103;  // the process settings keep bytes
  german.NegCurrFormat = 8;
  engine.SetLocaleSettings(german);
  engine.GetLocaleSettings(current);
  EXPECT_EQ(current.DecimalSeparator, ',');
  EXPECT_EQ(current.ShortDateFormat, "dd.mm.yyyy");
  // 0x103 is 259, and its low byte is 3. The 8 of NegCurrFormat fits a byte and comes back
  // unchanged.
  EXPECT_EQ(current.CurrencyFormat, 3);
  EXPECT_EQ(current.NegCurrFormat, 8);
  // Without this, later tests in the same process would find the German format.
  engine.SetLocaleSettings(saved);
  engine.GetLocaleSettings(current);
  EXPECT_EQ(current.DecimalSeparator, '.');
}

TEST(DataEngineVersions, ValidVersionsAndTheirTexts) {
  // The position in the list is the version number, so a new version needs both a text here and a
  // higher loop bound.
  const char* texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t v = 0; v < 7; ++v) {
    EXPECT_TRUE(TDataEngine::ValidVersion(v));
    EXPECT_EQ(TDataEngine::VersionToStr(v), texts[v]);
  }
  // 7 is the first number past the list and 255 the largest a byte can hold. Both give an empty
  // text instead of an exception.
  EXPECT_FALSE(TDataEngine::ValidVersion(7));
  EXPECT_EQ(TDataEngine::VersionToStr(7), "");
  EXPECT_EQ(TDataEngine::VersionToStr(255), "");
}

}  // namespace
}  // namespace dataengine_test
}  // namespace kelvor
