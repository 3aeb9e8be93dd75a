// Database backup and restore over real files: the backup file's bytes, plain
// and with compressed copies; a restore of one table out of several that
// swaps in exactly that table's files; the log and progress texts; the
// backup description; and backup files that are foreign, damaged, cut short
// or name files outside the folder, which fail cleanly and leave every live
// table as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/md5.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/files/filecopy.h"
#include "foundation/os/os.h"
#include "linkflipper.h"
#include "tablewriter.h"
#include "tempfolder.h"
#include "testsupport.h"

namespace kelvor {
namespace backup_test {
namespace {

namespace fs = std::filesystem;
using testing::BookingTable;
using testing::InsertName;
using testing::NameOf;
using TBytes = std::vector<uint8_t>;

// Runs backup and restore on tables in a temporary folder and compares the resulting files. The
// fixture starts the engine, opens a database, makes three tables and collects log and progress
// lines in two globals. Tests build the expected backup with PutLE and PutString, or walk a real
// one with TBackupReader. Several tests of failing calls compare a snapshot of the folder taken
// before with one taken after, so that a changed, lost or leftover file shows up. Records added
// between backup and restore tell a real restore from one that did nothing.
template <class TValue>
void PutLE(TBytes& Out, TValue Value) {
  uint8_t bytes[sizeof(TValue)];
  std::memcpy(bytes, &Value, sizeof(TValue));  // the test host is little-endian
  Out.insert(Out.end(), bytes, bytes + sizeof(TValue));
}

// One length byte, then the characters without a terminator: "Kunden" becomes 6 and six bytes. The
// single byte limits a text to 255 characters.
void PutString(TBytes& Out, const std::string& Text) {
  Out.push_back(static_cast<uint8_t>(Text.size()));
  Out.insert(Out.end(), Text.begin(), Text.end());
}

// Reads the fields of a backup file in order.
class TBackupReader {
 public:
  explicit TBackupReader(TBytes Bytes) : FBytes(std::move(Bytes)) {}
  // Copies the bytes out with memcpy because a field can start at any offset, for instance right
  // after a text of odd length.
  template <class TValue>
  TValue Get() {
    TValue value{};
    std::memcpy(&value, Take(sizeof(TValue)), sizeof(TValue));
    return value;
  }
  std::string String() {
    const size_t length = *Take(1);
    return std::string(reinterpret_cast<const char*>(Take(length)), length);
  }
  // Returns the start of the next Count bytes and moves past them. A count beyond the end fails
  // the test, but does not stop it, and leaves the position at the end.
  const uint8_t* Take(size_t Count) {
    EXPECT_LE(FPosition + Count, FBytes.size());
    const uint8_t* at = FBytes.data() + FPosition;
    FPosition = std::min(FPosition + Count, FBytes.size());
    return at;
  }
  size_t Position() const { return FPosition; }
  bool AtEnd() const { return FPosition == FBytes.size(); }

 private:
  TBytes FBytes;
  size_t FPosition = 0;
};

// Globals, because the callbacks are plain functions that get a null context here. SetUp empties
// them, and tests that look at one call alone clear them again just before it.
std::vector<std::string> gLog;
std::vector<std::string> gProgress;

void CollectLog(void*, const AnsiString& Text) { gLog.push_back(Text); }
// Joins text and percentage into one entry such as "Kunden (data) 100", so a test can search for a
// step as a whole string.
void CollectProgress(void*, const AnsiString& Text, uint16_t Percent) {
  gProgress.push_back(Text + " " + std::to_string(Percent));
}

class Backups : public TTempFolderTest {
 protected:
  // The base class goes first because the database is opened in FFolder. The engine must be
  // initialized before a session is started on it. The callbacks are set before any table is made,
  // so the later tests find them in place.
  void SetUp() override {
    TTempFolderTest::SetUp();
    Engine().Initialize("kelvor.lck");
    FDatabase = &StartDataSession(Engine()).OpenDataDirectory("DB", FFolder);
    FDatabase->SetLogCallback(nullptr, CollectLog);
    FDatabase->SetSteppedProgressCallback(nullptr, CollectProgress);
    gLog.clear();
    gProgress.clear();
    // Kunden without BLOB fields, Buchungen and Raeume with a memo.
    TTableCreateParams plain = BookingTable();
    // The last field definition is the memo. Without it Kunden has only a data and an index file,
    // which gives the tests a table with no .blb file.
    plain.FieldDefinitions.pop_back();
    MakeTable("Kunden", plain, {"Meier", "Huber"});
    MakeTable("Buchungen", BookingTable(), {"Raum 1", "Raum 2", "Raum 3"});
    MakeTable("Raeume", BookingTable(), {"Saal"});
    FBackup = Path("sicherung.bak");
  }
  // Resets the engine before the base class ends the folder, the reverse of the order in SetUp.
  void TearDown() override {
    Engine().Reset();
    TTempFolderTest::TearDown();
  }
  TDataEngine& Engine() { return FEngine.Engine(); }

  // Creating a table hands it back open. It is closed at once, because AddNames opens it again by
  // name.
  void MakeTable(const std::string& Name, const TTableCreateParams& Params, const std::vector<std::string>& Names) {
    FDatabase->CloseDataTable(&FDatabase->CreateDataTable(Name, Params, false));
    AddNames(Name, Names);
  }
  void AddNames(const std::string& Name, const std::vector<std::string>& Names) {
    auto& table = static_cast<TDataTable&>(FDatabase->OpenDataTable(Name, ""));
    for (const std::string& name : Names) InsertName(table, name);
    FDatabase->CloseDataTable(&table);
  }
  // Reads the records by physical number, from 1 up to and including PhysicalRecordsUsed, so the
  // names come in the order they are stored. The table is closed again, as a restore refuses a
  // table that is still open.
  std::vector<std::string> Names(const std::string& Name) {
    auto& table = static_cast<TDataTable&>(FDatabase->OpenDataTable(Name, ""));
    std::vector<std::string> names;
    for (int32_t n = 1; n <= table.PhysicalRecordsUsed(); ++n) names.push_back(NameOf(table, n));
    FDatabase->CloseDataTable(&table);
    return names;
  }
  // Every file of the folder with the digest of its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(FFolder))
      files[entry.path().filename().string()] = Digest(ReadFileBytes(entry.path().string()));
    return files;
  }
  // Puts the byte count in front, so a file that grew or shrank differs in the text by its size
  // alone, and a failure message shows the sizes.
  static std::string Digest(const TBytes& Bytes) {
    TMD5Digest digest{};
    MD5Buffer(Bytes.data(), Bytes.size(), digest);
    std::string text;
    for (size_t i = 0; i < sizeof(digest); ++i) text += "0123456789abcdef"[reinterpret_cast<const uint8_t*>(&digest)[i] >> 4];
    return std::to_string(Bytes.size()) + ":" + text;
  }
  // Drops the last character of FFolder, since the log names the database folder without its
  // closing separator.
  std::string Database() const { return FFolder.substr(0, FFolder.size() - 1); }
  // The log with the date and time after " at " cut off.
  static std::vector<std::string> LogWithoutTimes() {
    std::vector<std::string> lines;
    for (std::string line : gLog) {
      const size_t at = line.rfind(" at ");
      // Only lines that speak of the database end in a time. Keeping three characters from the
      // match leaves " at" without the blank after it, so "started at" plus a time becomes just
      // "started at".
      if (at != std::string::npos && line.find("database") != std::string::npos) line.resize(at + 3);
      lines.push_back(line);
    }
    return lines;
  }

  TEngineInstanceUser FEngine;
  TDataDirectory* FDatabase = nullptr;
  std::string FBackup;
};

TEST_F(Backups, PlainBackupHoldsTheTableFilesUnchangedInItsLayout) {
  const double before = LocalNow();
  // One table is named plainly and one with its .dat extension. Both must be stored without
  // extension, as the expected list of names below shows.
  ASSERT_TRUE(FDatabase->Backup(FBackup, "Sicherung vom Montag", 0, {"Kunden", "Buchungen.dat"}, false, false));
  const double after = LocalNow();

  TBackupReader reader(ReadFileBytes(FBackup));
  TBytes expected;
  const TMD5Digest& signature = Engine().SignatureDigest();
  expected.insert(expected.end(), reinterpret_cast<const uint8_t*>(&signature),
                  reinterpret_cast<const uint8_t*>(&signature) + 16);
  PutLE<int64_t>(expected, 43100);
  // Skips the 16 signature bytes and the 8-byte number to reach the time stamp. The stamp cannot
  // be known beforehand, so it is checked to lie between the two clock readings and then copied
  // into the expected bytes.
  reader.Take(24);
  const double stamp = reader.Get<double>();
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  PutLE<double>(expected, stamp);
  PutString(expected, "Sicherung vom Montag");
  PutLE<int32_t>(expected, 2);
  PutString(expected, "Kunden");
  PutString(expected, "Buchungen");
  struct TEntry {
    std::string Table;
    std::vector<std::string> Extensions;
    int32_t BlobFields;
  };
  // The files of a table follow each other as data, index and BLOBs, and the tables keep the order
  // in which they were asked for.
  for (const TEntry& entry : {TEntry{"Kunden", {".dat", ".idx"}, 0}, TEntry{"Buchungen", {".dat", ".idx", ".blb"}, 1}}) {
    for (size_t k = 0; k < entry.Extensions.size(); ++k) {
      const TBytes file = ReadFileBytes(Path(entry.Table + entry.Extensions[k]));
      ASSERT_FALSE(file.empty());
      PutString(expected, entry.Table + entry.Extensions[k]);
      // Only the data file's entry carries the number of BLOB fields, between its name and its
      // size. Index and BLOB entries go straight from name to size.
      if (k == 0) PutLE<int32_t>(expected, entry.BlobFields);
      PutLE<int64_t>(expected, static_cast<int64_t>(file.size()));
      expected.insert(expected.end(), file.begin(), file.end());
    }
  }
  // Compares the whole file at once, so an extra byte at the end or between two entries fails as
  // surely as a wrong field.
  EXPECT_EQ(ReadFileBytes(FBackup), expected);

  const std::vector<std::string> log = {
      "Backup of database " + Database() + " started at",
      "Backup file " + FBackup + " created",
      "Starting backup of table Kunden",
      "Backing up table Kunden (data) " + std::to_string(fs::file_size(Path("Kunden.dat"))) + " bytes",
      "Backing up table Kunden (index) " + std::to_string(fs::file_size(Path("Kunden.idx"))) + " bytes",
      "Backup of table Kunden completed",
      "Starting backup of table Buchungen",
      "Backing up table Buchungen (data) " + std::to_string(fs::file_size(Path("Buchungen.dat"))) + " bytes",
      "Backing up table Buchungen (index) " + std::to_string(fs::file_size(Path("Buchungen.idx"))) + " bytes",
      "Backing up table Buchungen (BLOBs) " + std::to_string(fs::file_size(Path("Buchungen.blb"))) + " bytes",
      "Backup of table Buchungen completed",
      "Backup of database " + Database() + " completed at"};
  EXPECT_EQ(LogWithoutTimes(), log);
  for (const char* step : {"Kunden (data) 0", "Kunden (data) 100", "Buchungen (indexes) 100", "Buchungen (BLOBs) 100"})
    EXPECT_NE(std::find(gProgress.begin(), gProgress.end(), step), gProgress.end()) << step;
  // Only the finished backup is left: no temporary file beside it.
  // lock file, 8 table files, the backup, the empty journal the database keeps
  EXPECT_EQ(Snapshot().size(), 11u);
}

TEST_F(Backups, CompressedBackupHoldsMarkedCopiesThatInflateToTheTableFiles) {
  ASSERT_TRUE(FDatabase->Backup(FBackup, "", 6, {"Buchungen"}, false, false));
  TBackupReader reader(ReadFileBytes(FBackup));
  // Signature, number and time stamp take 32 bytes. The description follows and is a single zero
  // length byte here.
  reader.Take(16 + 8 + 8);
  EXPECT_EQ(reader.String(), "");
  EXPECT_EQ(reader.Get<int32_t>(), 1);
  EXPECT_EQ(reader.String(), "Buchungen");
  for (const char* extension : {".dat", ".idx", ".blb"}) {
    EXPECT_EQ(reader.String(), std::string("Buchungen") + extension);
    if (std::string(extension) == ".dat") {
      EXPECT_EQ(reader.Get<int32_t>(), 1);
    }
    // The recorded size is that of the table file before compression, which is why it can be
    // compared with the live file and can end the loop below.
    const int64_t size = reader.Get<int64_t>();
    const TBytes file = ReadFileBytes(Path(std::string("Buchungen") + extension));
    ASSERT_EQ(size, static_cast<int64_t>(file.size()));
    // A compressed copy starts with the 16-byte marker and one byte for the level. Chunks follow,
    // each with a 4-byte packed length in front of its data.
    EXPECT_EQ(std::memcmp(reader.Take(16), &CompressedCopyMarker(), 16), 0);
    EXPECT_EQ(*reader.Take(1), 6);
    TBytes inflated;
    // No chunk count is stored, so chunks are read until the recorded size is reached. A wrong
    // last chunk shows up in the comparison with the file.
    while (static_cast<int64_t>(inflated.size()) < size) {
      const int32_t packed = reader.Get<int32_t>();
      ASSERT_GT(packed, 0);
      const std::vector<uint8_t> chunk = Engine().Hooks().Decompress(reader.Take(packed), packed, CopyChunkSize);
      inflated.insert(inflated.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(inflated, file) << extension;
  }
  EXPECT_TRUE(reader.AtEnd());
}

TEST_F(Backups, RestoreOfOneTableSwapsInOnlyItsFiles) {
  // Runs once with plain and once with compressed copies, since the restored files must be the
  // same either way.
  for (uint8_t compression : {0, 6}) {
    SCOPED_TRACE(compression);
    ASSERT_TRUE(FDatabase->Backup(FBackup, "", compression, {"Kunden", "Buchungen", "Raeume"}, false, false));
    const TBytes savedData = ReadFileBytes(Path("Buchungen.dat"));
    const TBytes savedIndex = ReadFileBytes(Path("Buchungen.idx"));
    const TBytes savedBlobs = ReadFileBytes(Path("Buchungen.blb"));
    // Changes both tables after the backup. Buchungen must lose its new record, while Kunden,
    // which is in the backup but not asked for, must keep Schulze.
    AddNames("Buchungen", {"Raum 4"});
    AddNames("Kunden", {"Schulze"});
    const auto changed = Snapshot();
    int32_t liveStamp = 0;
    std::memcpy(&liveStamp, ReadFileBytes(Path("Buchungen.dat")).data(), 4);
    gLog.clear();
    gProgress.clear();

    // The name is given in lower case to show that case does not matter, and the log then repeats
    // it as given. "Fehlt" is not in the backup and is passed over without an error or a log line.
    ASSERT_TRUE(FDatabase->Restore(FBackup, {"buchungen", "Fehlt"}, false, false));
    const auto restored = Snapshot();
    for (const auto& [name, bytes] : changed) {
      // A match at position 0 means the name begins with "Buchungen.", so this compares every file
      // that does not belong to the restored table.
      if (name.rfind("Buchungen.", 0) != 0) {
        EXPECT_EQ(restored.at(name), bytes) << name;
      }
    }
    EXPECT_EQ(restored.size(), changed.size()) << "no staged or moved-out file is left";
    // The files come back as they were, but for the header's stamp, which
    // moves past the live one.
    TBytes data = ReadFileBytes(Path("Buchungen.dat"));
    int32_t restoredStamp = 0;
    std::memcpy(&restoredStamp, data.data(), 4);
    // The first four bytes of the data file hold the stamp. It must be one more than that of the
    // replaced file, not the value saved in the backup.
    EXPECT_EQ(restoredStamp, liveStamp + 1);
    // Puts the saved stamp over the new one, so that the rest of the file can be compared byte for
    // byte.
    std::memcpy(data.data(), savedData.data(), 4);
    EXPECT_EQ(data, savedData);
    EXPECT_EQ(ReadFileBytes(Path("Buchungen.idx")), savedIndex);
    EXPECT_EQ(ReadFileBytes(Path("Buchungen.blb")), savedBlobs);
    EXPECT_EQ(Names("Buchungen"), (std::vector<std::string>{"Raum 1", "Raum 2", "Raum 3"}));
    EXPECT_EQ(Names("Kunden"), (std::vector<std::string>{"Meier", "Huber", "Schulze"}));

    const std::vector<std::string> log = {
        "Restore of database " + Database() + " started at",
        "Backup file " + FBackup + " read",
        "Starting restore of table buchungen",
        "Restoring table buchungen (data) " + std::to_string(savedData.size()) + " bytes",
        "Restoring table buchungen (indexes) " + std::to_string(savedIndex.size()) + " bytes",
        "Restoring table buchungen (BLOBs) " + std::to_string(savedBlobs.size()) + " bytes",
        "Restore of table buchungen completed",
        "Restore of database " + Database() + " completed at"};
    EXPECT_EQ(LogWithoutTimes(), log);
    for (const char* step : {"buchungen (data) 0", "buchungen (data) 100", "buchungen (indexes) 100",
                             "buchungen (BLOBs) 100"})
      EXPECT_NE(std::find(gProgress.begin(), gProgress.end(), step), gProgress.end()) << step;
    // Kunden goes back to two records for the next round.
    ASSERT_TRUE(FDatabase->Restore(FBackup, {"Kunden"}, false, false));
  }
}

TEST_F(Backups, BackupInfoReadsTheHeaderAndRefusesOtherFiles) {
  ASSERT_TRUE(FDatabase->Backup(FBackup, "Monatsende", 1, {"Raeume", "Kunden"}, false, false));
  AnsiString description;
  double date = 0;
  // Starts with a leftover entry, to show that the call replaces the list and does not append to
  // it.
  std::vector<AnsiString> tables{"alt"};
  ASSERT_TRUE(FDatabase->BackupInfo(FBackup, description, date, tables));
  EXPECT_EQ(description, "Monatsende");
  EXPECT_NEAR(date, LocalNow(), 1.0 / 24);
  EXPECT_EQ(tables, (std::vector<AnsiString>{"Raeume", "Kunden"}));

  // A table file, a missing file and a backup of another signature.
  TBytes foreign = ReadFileBytes(FBackup);
  TMD5Digest other{};
  MD5String("ANDERE", other);
  // Overwrites only the 16 signature bytes and leaves the rest a valid backup, so the signature
  // alone must be enough for the refusal.
  std::memcpy(foreign.data(), &other, 16);
  WriteFileBytes(Path("fremd.bak"), foreign);
  for (const char* name : {"Kunden.dat", "fehlt.bak", "fremd.bak"}) {
    // Filled anew for each file, so an empty list afterwards proves that the failing call itself
    // cleared it.
    tables = {"alt"};
    EXPECT_FALSE(FDatabase->BackupInfo(Path(name), description, date, tables)) << name;
    EXPECT_TRUE(tables.empty()) << name;
  }
  gLog.clear();
  EXPECT_FALSE(FDatabase->Restore(Path("fremd.bak"), {"Kunden"}, false, false));
  ASSERT_FALSE(gLog.empty());
  EXPECT_EQ(gLog.back().rfind("Error during restore of database " + Database() + " - ", 0), 0u) << gLog.back();
  EXPECT_NE(gLog.back().find("is not valid"), std::string::npos) << gLog.back();
}

TEST_F(Backups, FailedBackupLeavesTheEarlierBackupAndNoOtherFile) {
  ASSERT_TRUE(FDatabase->Backup(FBackup, "erste", 0, {"Kunden"}, false, false));
  const auto before = Snapshot();
  struct TCase {
    const char* What;
    std::vector<AnsiString> Tables;
    uint8_t Compression;
  };
  // In the first case Kunden exists and only the second table is missing. The level 10 must be
  // refused as well, although its table is fine.
  for (const TCase& failing : {TCase{"missing table", {"Kunden", "Fehlt"}, 0},
                               TCase{"name outside the folder", {"../Kunden"}, 0},
                               TCase{"compression level", {"Kunden"}, 10}}) {
    gLog.clear();
    EXPECT_FALSE(FDatabase->Backup(FBackup, "zweite", failing.Compression, failing.Tables, false, false))
        << failing.What;
    // The snapshot includes the earlier backup, so it also shows that "zweite" did not overwrite
    // "erste".
    EXPECT_EQ(Snapshot(), before) << failing.What;
    ASSERT_FALSE(gLog.empty());
    EXPECT_EQ(gLog.back().rfind("Error during backup of database " + Database() + " - ", 0), 0u) << gLog.back();
  }
  // A target named as one of the engine's own files is never replaced.
  for (const char* target : {"Buchungen.dat", "raeume.IDX", "Kunden.blb", "kelvor.lck", "Kunden.rbj"}) {
    gLog.clear();
    EXPECT_FALSE(FDatabase->Backup(Path(target), "dritte", 0, {"Kunden"}, false, false)) << target;
    EXPECT_EQ(Snapshot(), before) << target;
    ASSERT_FALSE(gLog.empty());
    EXPECT_EQ(gLog.back().rfind("Error during backup of database " + Database() + " - ", 0), 0u) << gLog.back();
  }
  EXPECT_FALSE(FDatabase->Restore(FBackup, {"../Kunden"}, false, false));
  EXPECT_EQ(Snapshot(), before);
}

// A backup of Buchungen alone, damaged in many ways: every restore fails with
// an error (or, when the damage only renames the entry, finds nothing to
// restore), and the folder stays exactly as it was.
TEST_F(Backups, DamagedBackupFailsCleanlyAndLeavesTheTableAsItWas) {
  for (uint8_t compression : {0, 6}) {
    SCOPED_TRACE(compression);
    ASSERT_TRUE(FDatabase->Backup(FBackup, "", compression, {"Buchungen"}, false, false));
    const TBytes good = ReadFileBytes(FBackup);
    AddNames("Buchungen", {"neu"});
    const auto live = Snapshot();
    // Adds up to 47: signature 16, number 8, stamp 8, empty description 1, table count 4, and
    // "Buchungen" with its length byte 10. The data file's name with its length byte takes 14 more
    // and the BLOB field count 4, so the size stands at 65 and the data begins at 73.
    const size_t entry = 16 + 8 + 8 + 1 + 4 + 1 + 9;  // the first entry's data file name
    const size_t dataSize = entry + 14 + 4;
    const size_t data = dataSize + 8;
    struct TDamage {
      std::string What;
      TBytes Bytes;
      bool Restores;  // true: the restore finds no entry and succeeds
    };
    std::vector<TDamage> damages;
    // Overwrites bytes in a fresh copy of the good file and never changes its length, so each
    // damage stands alone and all other offsets stay valid.
    auto patched = [&](size_t At, const TBytes& With) {
      TBytes bytes = good;
      std::copy(With.begin(), With.end(), bytes.begin() + static_cast<std::ptrdiff_t>(At));
      return bytes;
    };
    auto int64Bytes = [](int64_t Value) {
      TBytes bytes;
      PutLE<int64_t>(bytes, Value);
      return bytes;
    };
    // The cuts fall in turn inside the signature, the table name, the file name, the size and the
    // data, down to a file that lacks only its last byte.
    for (size_t cut : {size_t{0}, size_t{10}, entry - 2, entry + 5, dataSize + 3, data + 1, data + 600,
                       good.size() / 2, good.size() - 1})
      if (cut < good.size()) damages.push_back({"cut at " + std::to_string(cut), TBytes(good.begin(), good.begin() + cut), false});
    // The count stands 14 bytes before the entry, at offset 33. Four bytes of 0xFF read as -1.
    damages.push_back({"negative table count", patched(entry - 14, {0xFF, 0xFF, 0xFF, 0xFF}), false});
    damages.push_back({"negative size", patched(dataSize, int64Bytes(-1)), false});
    damages.push_back({"size beyond the file", patched(dataSize, int64Bytes(int64_t{1} << 40)), false});
    // In a compressed copy the marker and level (17 bytes) and the first chunk length (4) are
    // skipped, so the garbage hits the packed data and not the framing.
    damages.push_back({"data header garbage", patched(data + (compression ? 17 + 4 : 0), TBytes(40, 0xA5)), false});
    // Replaces "Buc" after the length byte, so the name becomes "../hungen.dat" with its length
    // unchanged. It no longer matches Buchungen, hence a restore that succeeds and does nothing.
    damages.push_back({"name outside the folder", patched(entry + 1, {'.', '.', '/'}), true});
    if (compression != 0) {
      damages.push_back({"empty chunk", patched(data + 17, {0, 0, 0, 0}), false});
      // Little-endian, these bytes give 0x7F000000, a positive length of more than two billion
      // that no chunk in this file can have.
      damages.push_back({"oversized chunk", patched(data + 17, {0, 0, 0, 0x7F}), false});
    }
    for (const TDamage& damage : damages) {
      WriteFileBytes(Path("kaputt.bak"), damage.Bytes);
      gLog.clear();
      auto expected = live;
      // The damaged file lies in the same folder, so it is added to the expected snapshot. Nothing
      // else may differ.
      expected["kaputt.bak"] = Digest(damage.Bytes);
      // Asks for "hungen" as well, so that the renamed entry could match by its base name and must
      // still not be restored.
      EXPECT_EQ(FDatabase->Restore(Path("kaputt.bak"), {"Buchungen", "hungen"}, false, false), damage.Restores)
          << damage.What << "\n" << ::testing::PrintToString(gLog);
      EXPECT_EQ(Snapshot(), expected) << damage.What;
      fs::remove(Path("kaputt.bak"));
    }
    // This is where "../hungen.dat" would land. The first parent_path only removes the closing
    // separator of FFolder, the second leaves the folder.
    EXPECT_FALSE(fs::exists(fs::path(FFolder).parent_path().parent_path() / "hungen.dat"));
    EXPECT_EQ(Names("Buchungen"), (std::vector<std::string>{"Raum 1", "Raum 2", "Raum 3", "neu"}));
    // The undamaged file restores.
    ASSERT_TRUE(FDatabase->Restore(FBackup, {"Buchungen"}, false, false));
    // Also brings the table back to three records, so the second round starts from the same state.
    EXPECT_EQ(Names("Buchungen"), (std::vector<std::string>{"Raum 1", "Raum 2", "Raum 3"}));
  }
}

TEST_F(Backups, WriteFailureWhileRestoringLeavesTheTableAsItWas) {
  ASSERT_TRUE(FDatabase->Backup(FBackup, "", 0, {"Buchungen"}, false, false));
  AddNames("Buchungen", {"neu"});
  const auto live = Snapshot();
  // The first, a middle and a late write of the restore fail in turn.
  for (int failing : {1, 2, 3, 4}) {
    int writes = 0;
    {
      // The counter moves only for writes, as the first condition stops the test for other
      // transfers. The scope ends before the snapshot, so reading the folder is not disturbed.
      TOSHooksScope faults(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
        if (Transfer == TFileTransfer::Write && ++writes == failing) return TFileFault{.Error = 112};
        return TFileFault{};
      }});
      EXPECT_FALSE(FDatabase->Restore(FBackup, {"Buchungen"}, false, false)) << failing;
    }
    // Proves that the chosen write took place. Otherwise the round would not have tested the fault
    // it is meant for.
    EXPECT_GE(writes, failing);
    EXPECT_EQ(Snapshot(), live) << failing;
  }
  EXPECT_EQ(Names("Buchungen"), (std::vector<std::string>{"Raum 1", "Raum 2", "Raum 3", "neu"}));
}

TEST_F(Backups, RestoreRefusesATableInUseAndLeavesItAsItWas) {
  ASSERT_TRUE(FDatabase->Backup(FBackup, "", 0, {"Buchungen"}, false, false));
  AddNames("Buchungen", {"neu"});
  const auto live = Snapshot();
  // The table is only opened, not changed. Being open is enough to refuse the restore, and the
  // same call succeeds once it is closed.
  TDirectoryTable& open = FDatabase->OpenDataTable("Buchungen", "");
  EXPECT_FALSE(FDatabase->Restore(FBackup, {"Buchungen"}, false, false));
  EXPECT_EQ(Snapshot(), live);
  FDatabase->CloseDataTable(&open);
  ASSERT_TRUE(FDatabase->Restore(FBackup, {"Buchungen"}, false, false));
  EXPECT_EQ(Names("Buchungen"), (std::vector<std::string>{"Raum 1", "Raum 2", "Raum 3"}));
}

// A backup named through a folder link that turns meanwhile lands whole in
// the folder the link led to as it began: it succeeds unless it fails by
// itself (a missing table), and leaves no temporary file in either folder.
TEST_F(Backups, ABackupThroughATurningFolderLinkLandsWholeInOneFolder) {
  fs::create_directories(Path("a"));
  fs::create_directories(Path("b"));
  {
    // Lives in its own block, so the flipper is gone before the two folders are looked at.
    testing::TLinkFlipper flipper(Path("sw"), Path("a"), Path("b"));
    const auto end = std::chrono::steady_clock::now() + testing::TLinkFlipper::TestLength();
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
      // Odd rounds ask for a missing table and must fail, even rounds must succeed. This tests the
      // cleanup after an error as well as the finished file while the link turns.
      const bool failing = round % 2 == 1;
      const std::vector<AnsiString> tables =
          failing ? std::vector<AnsiString>{"Kunden", "Fehlt"} : std::vector<AnsiString>{"Kunden"};
      ASSERT_EQ(FDatabase->Backup(Path("sw/s.bak"), "", 0, tables, false, false), !failing)
          << "round " << round << "\n"
          << ::testing::PrintToString(gLog);
    }
  }
  for (const char* folder : {"a", "b"}) {
    // A folder that got no backup passes with no entries. Otherwise s.bak must be the only one,
    // and a readable header shows that it is a backup.
    for (const auto& entry : fs::directory_iterator(Path(folder))) {
      EXPECT_EQ(entry.path().filename(), "s.bak") << folder;
      AnsiString description;
      double date = 0;
      std::vector<AnsiString> tables;
      EXPECT_TRUE(FDatabase->BackupInfo(entry.path().string(), description, date, tables)) << folder;
    }
  }
}

TEST_F(Backups, InMemoryDatabaseBacksUpToDiskAndRestoresInMemory) {
  TDataDirectory& memory = FDatabase->DataSession().OpenDataDirectory("Memory", "");
  TDataDirectory* disk = FDatabase;
  // The helpers work on FDatabase, so it points to the memory database for this test and is set
  // back at the end. Its own log and progress callbacks are not set.
  FDatabase = &memory;
  MakeTable("Notizen", BookingTable(), {"eins", "zwei"});
  // The backup goes to a real file although the table has none, and the restore reads it from
  // there.
  ASSERT_TRUE(memory.Backup(FBackup, "", 6, {"Notizen"}, false, false));
  AddNames("Notizen", {"drei"});
  ASSERT_TRUE(memory.Restore(FBackup, {"Notizen"}, false, false));
  EXPECT_EQ(Names("Notizen"), (std::vector<std::string>{"eins", "zwei"}));
  EXPECT_FALSE(fs::exists(Path("Notizen.dat"))) << "memory tables stay in memory";
  FDatabase = disk;
}

}  // namespace
}  // namespace backup_test
}  // namespace kelvor
