// Upgrading tables of the older versions: hand-built tables of versions 2 to
// 5 (BLOB fields, indexes, a reserved field name, old defaults, deleted
// records) come out as current tables whose records, BLOB values and
// indexes read back equal and verify; the header of a closed old table;
// damaged old files refused without a byte read past them and without
// anything changed; failures injected through the OS layer leave the old
// table whole; a swap cut short is finished by the next open.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/upgrade/defaultvalue.h"
#include "cursor/upgrade/recordupgrade.h"
#include "cursortables.h"
#include "foundation/files/rollbackjournal.h"
#include "foundation/os/os.h"
#include "foundation/text/bcd.h"
#include "foundation/text/locales.h"
#include "foundation/text/valuetext.h"
#include "foundation/engine/textwords.h"
#include "oldtables.h"

namespace kelvor {
namespace upgrade_test {
namespace {

using testing::GetAt;
using testing::PutAt;
using testing::TCursorTest;
using testing::TOldBytes;
using testing::TOldTestField;
using testing::TOldTable;

// Field numbers are the 1-based positions in OldFields. A field moved or added there must be
// renumbered here, since MakeOldTable, ReadBack and the byte offsets of the damage tests all go by
// these numbers.
constexpr uint16_t kNummer = 1;  // auto-increment
constexpr uint16_t kName = 2;
constexpr uint16_t kReserved = 3;  // named "RecordID"
constexpr uint16_t kNotiz = 4;     // memo
constexpr uint16_t kBild = 5;      // BLOB of an old sub-type
constexpr uint16_t kBetrag = 6;    // BCD, 2 decimals
constexpr uint16_t kStand = 7;     // timestamp, default NOW
constexpr uint16_t kTag = 8;       // date, default 12/31/1999
constexpr uint16_t kWert = 9;      // float
// Deleting records 7, 14, 21 and 28 leaves 26 live ones. Tests compare with 30 where every slot
// counts and with the size of the live list where only readable records do.
constexpr int32_t kRecords = 30;
constexpr uint16_t kUSEnglish = 0x0409;

// Minimum, maximum and default are stored as texts, written the locale's way up to version 4 and
// the engine's way from version 5. After the upgrade both spellings must give the same
// definitions: a maximum of "100000.00" and one of "100000" both end as "100000".
std::vector<TOldTestField> OldFields(uint8_t Version) {
  const bool engineTexts = Version >= 5;
  return {{"Nummer", fldInteger, 0, fstAutoInc},
          {"Name", fldString, 20},
          {"RecordID", fldInteger},
          {"Notiz", fldBlob, 0, fstMemo},
          {"Bild", fldBlob, 0, 7},
          {"Betrag", fldBcd, 20, 0, 2, "0", engineTexts ? "100000" : "100000.00"},
          {"Stand", fldTimestamp, 0, 0, 0, "", "", engineTexts ? "CURRENT_TIMESTAMP" : "NOW"},
          {"Tag", fldDate, 0, 0, 0, "", "", engineTexts ? "1999-12-31" : "12/31/1999"},
          {"Wert", fldFloat, 0, 0, 0, "", "", engineTexts ? "1.5" : "1.50"}};
}

// One live record as it must read back.
struct TExpected {
  // The record ID is 100 + i while Nummer is i, so a mix-up of the two shows in the comparison.
  int32_t ID = 0;
  int32_t Nummer = 0;
  std::string Name;
  int32_t Reserved = 0;
  std::string Memo;
  std::string Picture;
  // A fixed-point amount with four decimals: 1.25 is held as 12500.
  int64_t Currency = 0;
  double Stand = 0;
  int32_t Tag = 0;
  double Wert = 0;
  // Compares every member, the doubles exactly. That works because the test values are whole
  // numbers or multiples of 0.5, which a double holds without rounding.
  bool operator==(const TExpected&) const = default;
};
// GoogleTest finds this by the argument's namespace, so it must stay beside TExpected. It prints
// only ID and name: two records that differ in another member look alike in the failure text.
void PrintTo(const TExpected& E, std::ostream* Out) { *Out << "#" << E.ID << " " << E.Name; }

// The length grows with the record number, so the memos span different numbers of blocks: record 3
// has 411 bytes, which fit one block of 512, record 6 has 822, which need two.
std::string Memo(int32_t I) { return std::string(static_cast<size_t>(I) * 137, static_cast<char>('a' + I % 26)); }
// Only every third byte is set, the rest stay zero. A copy that stopped at a zero byte instead of
// going by the length would come back short.
std::string Picture(int32_t I) {
  std::string bytes(static_cast<size_t>(I) * 5, '\0');
  for (size_t k = 0; k < bytes.size(); k += 3) bytes[k] = static_cast<char>(I + k);
  return bytes;
}

// Thirty records, every seventh deleted; memos on every third, pictures on
// every fourth; two free BLOB blocks.
TOldTable MakeOldTable(uint8_t Version, int32_t BlockSize, std::vector<TExpected>& Live) {
  // Adds the live records to Live in ascending order of i and does not empty the list first, so
  // callers pass an empty one. Deleted records go into the table only.
  TOldTable table(Version, OldFields(Version), BlockSize);
  table.LanguageID = kUSEnglish;
  // Versions 3 and 5 get a primary index on the record ID, versions 2 and 4 keep the one on
  // Nummer. Both values rise with i, so ReadBack gives the same order either way and one expected
  // list serves every version.
  table.AutoPrimary = Version == 3 || Version == 5;
  // The slots follow this order: 0 is the primary index, 1 ByName, 2 ByBetrag. Names repeat every
  // six records, so ByName holds equal keys, while each amount occurs once.
  table.Indexes = {{"", {kNummer}},
                   {"ByName", {kName}, false, false, true},
                   {"ByBetrag", {kBetrag}, true, true, false, Version >= 3 ? uint8_t{3} : uint8_t{0}}};
  for (int32_t i = 1; i <= kRecords; ++i) {
    const bool deleted = i % 7 == 0;
    TExpected e;
    e.ID = 100 + i;
    e.Nummer = i;
    e.Name = "Name" + std::to_string(i % 6);
    e.Reserved = i * 3;
    e.Currency = int64_t{125} * i * 100;  // i x 1.25
    // Midnight of the day that Tag holds, in milliseconds: the day number times the 86400000
    // milliseconds of a day.
    e.Stand = (730000.0 + i) * 86400000.0;
    e.Tag = 730000 + i;
    e.Wert = i * 0.5;
    TOldBytes& record = table.AddRecord(e.ID, deleted);
    table.SetInteger(record, kNummer, e.Nummer);
    table.SetString(record, kName, e.Name);
    table.SetInteger(record, kReserved, e.Reserved);
    // Up to version 4 the amount is one packed integer. For i = 1 it is 1252: the digits 125
    // followed by the number of decimals, 2, which must read back as 1.25.
    if (Version <= 4) {
      table.SetPacked(record, kBetrag, int64_t{125} * i * 10 + 2);
    } else {
      // Version 5 stores the TBcd structure itself, so its bytes go in unchanged.
      const TBcd bcd = CurrencyToBcdValue(2, e.Currency);
      table.SetRaw(table.Record(i), kBetrag, &bcd, sizeof bcd);
    }
    table.SetDouble(table.Record(i), kStand, e.Stand);
    table.SetInteger(table.Record(i), kTag, e.Tag);
    table.SetDouble(table.Record(i), kWert, e.Wert);
    // Records 12 and 24 get both a memo and a picture. Records 21 and 28 are deleted yet still own
    // a memo and a picture, so the BLOB file also holds chains that no live record leads to.
    if (i % 3 == 0) {
      e.Memo = Memo(i);
      table.SetBlob(table.Record(i), kNotiz, e.Memo);
    }
    if (i % 4 == 0) {
      e.Picture = Picture(i);
      table.SetBlob(table.Record(i), kBild, e.Picture);
    }
    if (!deleted) Live.push_back(e);
  }
  // The free chain needs at least two blocks: the damage case "free chain looping" follows the
  // head to a second block and links that one back.
  table.AddFreeBlocks(2);
  return table;
}

// The callbacks are registered with a null context, so the collectors have nowhere but these
// globals to write to.
std::vector<std::string> gLog;
void CollectLog(void*, const AnsiString& Text) { gLog.push_back(Text); }
std::vector<std::pair<std::string, uint16_t>> gSteps;
void CollectStep(void*, const AnsiString& Text, uint16_t Percent) { gSteps.emplace_back(Text, Percent); }
// Matches the start of a line only, since some lines end in a time that differs from run to run.
bool Logged(const std::string& Start) {
  return std::any_of(gLog.begin(), gLog.end(), [&](const std::string& Line) { return Line.rfind(Start, 0) == 0; });
}

class UpgradeTest : public TCursorTest {
 protected:
  // The collectors outlive a test. Without clearing them, lines of an earlier test would break the
  // comparisons of the whole log.
  void SetUp() override {
    TCursorTest::SetUp();
    gLog.clear();
    gSteps.clear();
  }

  // Gives a cursor that is set up but not opened, as the upgrade and the header of an old table
  // need it. Log and progress go to gLog and gSteps.
  std::unique_ptr<TLocalCursor> Closed(const std::string& Name = "Alt") {
    auto cursor = std::make_unique<TLocalCursor>(*FDatabase);
    cursor->SetTableName(Name);
    cursor->SetExclusive(true);
    cursor->SetLogCallback(nullptr, CollectLog);
    cursor->SetSteppedProgressCallback(nullptr, CollectStep);
    return cursor;
  }
  // The cursor is a temporary and is gone at the end of the statement, also when the upgrade
  // throws, so the callers look at the files with no cursor left on them.
  void Upgrade(const std::string& Name = "Alt") { Closed(Name)->UpgradeTable(false, false); }
  // The engine error code an upgrade raises, 0 when it succeeds.
  uint16_t UpgradeError(const std::string& Name = "Alt") {
    // Only engine errors become a code. Any other exception, such as EConvertError, passes through
    // and fails the test, which is why the random damage test has its own try block.
    try {
      Upgrade(Name);
    } catch (const EKELVOREngineError& error) {
      return error.ErrorCode();
    }
    return 0;
  }

  // The order data, index, BLOB is shared with WriteFiles and with the damage cases, which address
  // the files as F[0], F[1] and F[2].
  std::vector<TOldBytes> Files(const std::string& Name = "Alt") {
    return {ReadFileBytes(Path(Name + ".dat")), ReadFileBytes(Path(Name + ".idx")), ReadFileBytes(Path(Name + ".blb"))};
  }
  void WriteFiles(const std::vector<TOldBytes>& Files, const std::string& Name = "Alt") {
    WriteFileBytes(Path(Name + ".dat"), Files[0]);
    WriteFileBytes(Path(Name + ".idx"), Files[1]);
    WriteFileBytes(Path(Name + ".blb"), Files[2]);
  }
  // The folder's files other than the lock file.
  std::set<std::string> FolderFiles() {
    // A set, because the directory iterator gives the names in no fixed order.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
      const std::string name = entry.path().filename().string();
      // The void journal a database keeps between its commits is no file of the upgrade.
      if (name.ends_with(kRollbackJournalExtension) && !JournalHoldsCommit(entry.path().string())) continue;
      if (name != "kelvor.lck") names.insert(name);
    }
    return names;
  }
  // The old table is as it was, and nothing else lies in the folder.
  void ExpectOldTableUntouched(const std::vector<TOldBytes>& Before) {
    // Comparing the bytes alone would miss temporary files or renamed copies left behind;
    // comparing the names alone would miss a changed header. Works for the table "Alt" only.
    EXPECT_EQ(Files(), Before);
    EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Alt.blb", "Alt.dat", "Alt.idx"}));
  }

  // The whole table verifies: headers, records, BLOB chains and indexes.
  void ExpectVerifies(const std::string& Name = "Alt") {
    // Opens the table exclusively through a cursor of its own, so a test must give up its own
    // cursor before calling this.
    auto cursor = std::make_unique<TLocalCursor>(*FDatabase);
    cursor->SetTableName(Name);
    cursor->SetExclusive(true);
    std::vector<std::string> saved;
    // Sets the upgrade's log aside while the check runs, so that a failure prints the check's
    // lines only. It is swapped back below, so Logged still finds the upgrade's lines afterwards.
    saved.swap(gLog);
    cursor->SetLogCallback(nullptr, CollectLog);
    EXPECT_TRUE(cursor->RepairTable()) << ::testing::PrintToString(gLog);
    gLog.swap(saved);
  }

  // Every live record in the primary index's order.
  static std::vector<TExpected> ReadBack(TLocalCursor& Cursor) {
    // The loop ends at any result other than 0, so a read error looks like the end of the table.
    // It then shows as a list that is too short.
    std::vector<TExpected> seen;
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.SetIndexPos(kPrimaryIndexSlot);
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
      TExpected e;
      bool blank = false;
      e.ID = GetRecordID(record.data());
      Cursor.GetField(kNummer, record.data(), &e.Nummer, blank);
      // Zeroed and larger than the 20 characters of the field, so the text always ends in a zero.
      char name[32] = {};
      Cursor.GetField(kName, record.data(), name, blank);
      e.Name = name;
      Cursor.GetField(kReserved, record.data(), &e.Reserved, blank);
      e.Memo = Blob(Cursor, kNotiz, record.data());
      e.Picture = Blob(Cursor, kBild, record.data());
      // Turned back into the four-decimal amount, so records compare equal whether the old table
      // held a packed integer or a TBcd.
      TBcd bcd{};
      Cursor.GetField(kBetrag, record.data(), &bcd, blank);
      e.Currency = BcdValueToCurrency(bcd);
      Cursor.GetField(kStand, record.data(), &e.Stand, blank);
      Cursor.GetField(kTag, record.data(), &e.Tag, blank);
      Cursor.GetField(kWert, record.data(), &e.Wert, blank);
      seen.push_back(e);
    }
    return seen;
  }
  static std::string Blob(TLocalCursor& Cursor, uint16_t Field, uint8_t* Record) {
    bool blank = false;
    // Without a buffer the call only tells whether the field is blank. A blank field gives an
    // empty string, which is also what TExpected holds for a record without that BLOB.
    Cursor.GetField(Field, Record, nullptr, blank);
    if (blank) return {};
    int32_t size = 0;
    Cursor.OpenBlob(Field, Record, bmRead, size);
    std::string value(static_cast<size_t>(size), '\0');
    int32_t read = 0;
    // An empty BLOB has nothing to fetch, but it was opened and must still be freed below, because
    // the caller reuses the same record buffer for the next row.
    if (size > 0) Cursor.GetBlob(Field, Record, 0, value.data(), size, read, false);
    Cursor.FreeBlob(Field, Record);
    return value;
  }
  // Every index of the open table is sound and holds Count keys.
  static void ExpectIndexesSound(TLocalCursor& Cursor, int64_t Count) {
    // Slot 0 is the primary index and IndexCount does not include it, hence the <=. A table with
    // an index count of 0 still has one tree to check.
    for (int32_t slot = 0; slot <= Cursor.IndexCount(); ++slot) {
      Cursor.SetIndexPos(static_cast<uint8_t>(slot));
      // The scope covers one round only: it is opened after the index is chosen and closed before
      // the next SetIndexPos.
      TLocalCursor::TReadScope read(Cursor);
      EXPECT_TRUE(Cursor.VerifyIndexPage(Cursor.ActiveRootPage(), nullptr, Count)) << "slot " << slot;
    }
  }
};

// ---- Whole tables of every old version -------------------------------------------------------

struct TVersionCase {
  uint8_t Version;
  // The size in the old file, which need not be a multiple of 8.
  int32_t BlockSize;
};

class UpgradeVersionTest : public UpgradeTest, public ::testing::WithParamInterface<TVersionCase> {};

// Runs the whole path for one version: write the old table, read its header while it is closed,
// upgrade, then check log, progress, files, records, indexes and definitions. At the end it
// appends records, to show that the new table can also be written.
TEST_P(UpgradeVersionTest, RecordsBlobsAndIndexesReadBackEqualAndVerify) {
  const auto [version, blockSize] = GetParam();
  std::vector<TExpected> live;
  const TOldTable old = MakeOldTable(version, blockSize, live);
  old.Write(FFolder, "Alt");
  // Taken before the upgrade, as the reference for the old files it sets aside.
  const std::vector<TOldBytes> before = Files();

  // A closed old table shows its header in the current layout.
  {
    // This cursor lives only in the inner block, so it is gone before the upgrade takes the table
    // exclusively.
    auto cursor = Closed();
    TDataHeader header{};
    // Filled beforehand, so the empty password expected below proves that the call sets it.
    AnsiString password = "x";
    cursor->GetDataHeader(header, password);
    // The unary plus hands EXPECT_EQ a promoted copy: no reference is bound to the member itself,
    // and a byte prints as a number instead of a character.
    EXPECT_EQ(+header.VersionNum, version);
    EXPECT_EQ(+header.RecordLength, old.RecordLength());
    EXPECT_EQ(+header.BlobBlockSize, blockSize);
    EXPECT_EQ(+header.FieldCount, 9);
    EXPECT_EQ(+header.LocaleID, kUSEnglish);
    EXPECT_EQ(header.Description.Get(), "Alte Tabelle");
    EXPECT_EQ(password, "");
    EXPECT_EQ(cursor->VersionNum(), TDataEngine::VersionToStr(version));
  }

  Upgrade();
  EXPECT_TRUE(Logged("Upgrade of table Alt to version 4.00 started at "));
  EXPECT_TRUE(Logged("Field name 'RecordID' is a reserved field name and has been changed to '_RecordID'"));
  EXPECT_TRUE(Logged("Field definitions of Alt upgraded to latest table version 4.00"));
  // Counts slots, not live records: the four deleted ones are among the 30.
  EXPECT_TRUE(Logged("30 records of Alt upgraded to latest table version 4.00"));
  EXPECT_TRUE(Logged("Index definitions of Alt upgraded to latest table version 4.00"));
  EXPECT_TRUE(Logged("BLOB header of Alt upgraded to latest table version 4.00"));
  // The number depends on the block size of the case, so it is asked of the old table instead of
  // being written out.
  EXPECT_TRUE(Logged(std::to_string(old.BlockCount()) + " BLOB blocks of Alt upgraded to latest table version 4.00"));
  EXPECT_TRUE(Logged("Upgrade of table Alt to version 4.00 completed at "));
  // Each step reports its way to 100 percent.
  for (const char* step : {"Upgrading field definitions for Alt", "Upgrading records for Alt",
                           "Upgrading index definitions for Alt", "Upgrading BLOB blocks for Alt"}) {
    std::vector<uint16_t> percents;
    for (const auto& [text, percent] : gSteps)
      if (text == step) percents.push_back(percent);
    // Must be an ASSERT: back() below may not be called on an empty vector.
    ASSERT_FALSE(percents.empty()) << step;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << step;
    EXPECT_EQ(percents.back(), 100) << step;
  }
  // The old files stay under the upgrade extensions, byte for byte.
  EXPECT_EQ(ReadFileBytes(Path("Alt.dup")), before[0]);
  EXPECT_EQ(ReadFileBytes(Path("Alt.iup")), before[1]);
  EXPECT_EQ(ReadFileBytes(Path("Alt.bup")), before[2]);
  // Exactly three new and three old files: a temporary file of the upgrade left in the folder
  // would fail here.
  EXPECT_EQ(FolderFiles(),
            (std::set<std::string>{"Alt.blb", "Alt.bup", "Alt.dat", "Alt.dup", "Alt.idx", "Alt.iup"}));

  ExpectVerifies();
  auto cursor = Open("Alt", true);
  EXPECT_EQ(cursor->VersionNum(), "4.00");
  EXPECT_EQ(cursor->TotalRecordCount(), static_cast<int32_t>(live.size()));
  // The new block size is the old one rounded up to a multiple of 8: 100 becomes (107 / 8) * 8 =
  // 104, while 256 and 512 stay as they are.
  EXPECT_EQ(cursor->BlobBlockSize(), (blockSize + 7) / 8 * 8);
  EXPECT_EQ(cursor->IndexPageSize(), 4096);
  EXPECT_EQ(cursor->LocaleID(), kUSEnglish);
  EXPECT_EQ(cursor->LastRecordID(), 100 + kRecords);
  // The counter is expected to go on from the last record ID, 130, and not from the highest
  // Nummer, which is 30.
  EXPECT_EQ(cursor->LastAutoIncID(), 100 + kRecords);
  EXPECT_EQ(ReadBack(*cursor), live);
  EXPECT_EQ(cursor->IndexCount(), 2);
  ExpectIndexesSound(*cursor, static_cast<int64_t>(live.size()));
  EXPECT_EQ(cursor->GetIndexDefinition(0).KeyFields[0], version == 3 || version == 5 ? kRecordIDFieldNum : kNummer);
  EXPECT_EQ(cursor->GetIndexDefinition(2).KeyDescendingFields[0], 1);

  // Definitions: the reserved name, the old sub-type, the defaults.
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(kReserved).FieldName.Get(), "_RecordID");
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(kNotiz).SubType, fstMemo);
  // The old table gave this field sub-type 7; the upgraded one has 0, while the memo sub-type
  // above is kept.
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(kBild).SubType, 0);
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(kStand).Default.Get(), "CURRENT_TIMESTAMP");
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(kTag).Default.Get(), "1999-12-31");
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(kWert).Default.Get(), "1.5");
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(kBetrag).Maximum.Get(), "100000");

  // Up to version 3 the signatures are made: record n, k-th BLOB field:
  // (n - 1) x 2 + k; the header's last signature counts every slot.
  if (version <= 3) {
    // Two BLOB fields in each of 30 slots make 60, deleted records included.
    EXPECT_EQ(cursor->LastBlobSignature(), 2 * kRecords);
    std::vector<uint8_t> record(cursor->RecordSize());
    // Without an index the records come in their physical order. The first deleted one is number
    // 7, so the fifth read is record 5: (5 - 1) x 2 + 1 = 9 for Notiz and 10 for Bild. That record
    // has no BLOB values, yet its fields carry signatures.
    cursor->SetIndexPos(kNoIndexSlot);
    cursor->SetToBegin();
    for (int32_t n = 1; n <= 5; ++n) ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(GetBlobSignature(cursor->GetFieldDefinitionByPos(kNotiz), record.data()), 9);
    EXPECT_EQ(GetBlobSignature(cursor->GetFieldDefinitionByPos(kBild), record.data()), 10);
  }

  // The free chain was made anew: new records take the deleted slots.
  std::vector<uint8_t> record(cursor->RecordSize());
  // Must stay at or below four, the number of deleted slots, or the count of used slots checked
  // below would grow.
  for (int32_t i = 0; i < 3; ++i) {
    cursor->InitRecord(record.data());
    cursor->PutField(kName, record.data(), "NEU");
    // Amounts of 100, 200 and 300: above the 37.50 of record 30, so they repeat no key of
    // ByBetrag, and below the field's maximum.
    const TBcd amount = CurrencyToBcdValue(2, int64_t{1000000} * (i + 1));
    cursor->PutField(kBetrag, record.data(), &amount);
    int32_t size = 0;
    cursor->OpenBlob(kNotiz, record.data(), bmReadWrite, size);
    cursor->PutBlob(kNotiz, record.data(), 0, "neue Notiz", 10, false);
    cursor->AppendRecord(record.data());
    // The memo is opened and written on the record buffer before the record is appended, and its
    // handle is given up only afterwards. The next round reuses the buffer.
    cursor->FreeAllBlobs(true);
  }
  // Still 30, because the three new records went into deleted slots instead of growing the file.
  EXPECT_EQ(cursor->PhysicalRecordsUsed(), kRecords);
  // Closes the table, since ExpectVerifies opens it exclusively.
  cursor.reset();
  ExpectVerifies();
  cursor = Open("Alt", true);
  EXPECT_EQ(cursor->TotalRecordCount(), static_cast<int32_t>(live.size()) + 3);
  ExpectIndexesSound(*cursor, static_cast<int64_t>(live.size()) + 3);
  std::vector<TExpected> after = ReadBack(*cursor);
  // The new records come last in the primary index, their IDs being past 130, so cutting the list
  // to its old length leaves the upgraded records alone.
  after.resize(live.size());
  EXPECT_EQ(after, live);
}

// The block size of 100 is the one case that needs rounding up.
INSTANTIATE_TEST_SUITE_P(Versions, UpgradeVersionTest,
                         ::testing::Values(TVersionCase{2, 512}, TVersionCase{3, 256}, TVersionCase{4, 100},
                                           TVersionCase{5, 512}),
                         [](const auto& Info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, as in "Version4Blocks100".
                           return "Version" + std::to_string(Info.param.Version) + "Blocks" +
                                  std::to_string(Info.param.BlockSize);
                         });

// Version 5 keeps full-text parameters in a chain of raw index pages: the
// pages come over in chain order (relinked to their new numbers) and the
// word index is built from the records.
TEST_F(UpgradeTest, AFullTextChainComesOverAndTheWordIndexIsBuilt) {
  // Parameter pages as the current format writes them: 300 stop words take
  // two pages.
  std::vector<TOldBytes> pages;
  {
    // "Vorlage" is a current table that serves only to produce parameter pages. Its pages are cut
    // out of the index file below and put into the old table.
    TTableCreateParams params = testing::TableParams({{"Titel", fldString, 40}}, {});
    // The list must reach up to the text index's slot before that slot can be filled.
    params.IndexDefinitions.resize(kIndexSlotCount);
    MakeEmptyTextIndex(params.IndexDefinitions[kTextIndexSlot]);
    params.IndexDefinitions[kTextIndexSlot].KeyFieldCount = 1;
    params.IndexDefinitions[kTextIndexSlot].KeyFields[0] = 1;
    CreateTable("Vorlage", params);
    auto model = Open("Vorlage", true);
    TLocaleStringList words;
    // Adding 1000000 gives every word the same length, from stopp1000000 to stopp1000299.
    for (int i = 0; i < 300; ++i) words.Add("stopp" + std::to_string(1000000 + i));
    model->SetTextIndexParams(&words, GetDefaultTextIndexSpaceChars(), GetDefaultTextIndexIncludeChars());
    // Closed before the index file is read from disk.
    model->CloseCursor();
    const TOldBytes index = ReadFileBytes(Path("Vorlage.idx"));
    // The header keeps one 4-byte page number per slot, and each page keeps the number of the next
    // one at byte 7. Page numbers start at 1, and 0 ends the chain.
    for (int32_t page = GetAt<int32_t>(index, 162 + 4 * kTextIndexSlot); page != 0;) {
      const size_t at = kIndexFileHeaderSize + static_cast<size_t>(page - 1) * 4096;
      pages.emplace_back(index.begin() + static_cast<std::ptrdiff_t>(at),
                         index.begin() + static_cast<std::ptrdiff_t>(at + 4096));
      page = GetAt<int32_t>(pages.back(), 7);
    }
    // Two page numbers are given out below, so the chain must have exactly two pages.
    ASSERT_EQ(pages.size(), 2u);
  }
  std::vector<TExpected> live;
  TOldTable old = MakeOldTable(5, 512, live);
  old.TextFields = {kName};
  old.TextPages = pages;
  // The chain starts on page 3 and goes on to page 1, against the order in the file. Copying the
  // pages in file order, or keeping their old links, would lose stop words.
  old.TextPageNumbers = {3, 1};
  old.Write(FFolder, "Alt");
  Upgrade();
  ExpectVerifies();

  auto cursor = Open("Alt", true);
  // The words fill two pages, so a full count shows that the chain was followed to its end.
  EXPECT_EQ(cursor->TextStopWords().Count(), 300u);
  EXPECT_EQ(cursor->GetIndexDefinition(kTextIndexSlot).KeyFields[0], kName);
  int32_t internal = 0, internalSpace = 0, external = 0, externalSpace = 0, keys = 0;
  cursor->GetIndexSpaceStats(kTextIndexSlot, internal, internalSpace, external, externalSpace, keys);
  EXPECT_EQ(keys, static_cast<int32_t>(live.size()));  // one word per name
  cursor->SwitchIndexPos(kTextIndexSlot);
  EXPECT_TRUE(cursor->VerifyIndexPage(cursor->ActiveRootPage(), nullptr, keys));
  EXPECT_EQ(ReadBack(*cursor), live);
}

// ---- What is not upgraded ------------------------------------------------------------------------

TEST_F(UpgradeTest, CurrentAndNewerTablesAreOnlyLogged) {
  // Neither call may throw: a table that needs no upgrade is reported in the log and left alone.
  // The log is compared as a whole, so no further line may appear.
  CreateTable("Neu", testing::TableParams({{"Name", fldString, 10}}, {}));
  const TOldBytes current = ReadFileBytes(Path("Neu.dat"));
  Upgrade("Neu");
  EXPECT_EQ(gLog, std::vector<std::string>{"Neu is already at the highest table version of 4.00, upgrade aborted"});
  EXPECT_EQ(ReadFileBytes(Path("Neu.dat")), current);

  TOldBytes newer = current;
  // Byte 8 of the current header holds the version; 9 is above the engine's own.
  newer[8] = 9;
  WriteFileBytes(Path("Neu.dat"), newer);
  gLog.clear();
  Upgrade("Neu");
  EXPECT_EQ(gLog, std::vector<std::string>{
                      "Neu is already at a higher table version then the current engine version, upgrade aborted"});
  EXPECT_EQ(ReadFileBytes(Path("Neu.dat")), newer);
}

// The older format's scrambling is not known: such a table is refused as
// it is, with a log line that says why.
TEST_F(UpgradeTest, AnEncryptedOldTableIsRefused) {
  std::vector<TExpected> live;
  TOldTable old = MakeOldTable(4, 512, live);
  old.Encrypted = true;
  old.Write(FFolder, "Alt");
  const std::vector<TOldBytes> before = Files();
  EXPECT_EQ(UpgradeError(), KELVOR_OLDVERSION);
  // One line only, so the refusal comes before the upgrade logs its start. The ASSERT also guards
  // the access to gLog[0] below.
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_EQ(gLog[0], "Alt is encrypted in the format of table version 2.00, which cannot be read, upgrade aborted");
  ExpectOldTableUntouched(before);
}

TEST_F(UpgradeTest, ATableWithoutIndexFileOrBlobFieldsUpgrades) {
  // Neither indexes nor BLOB fields are given, so the upgrade has to do without the other two
  // files.
  TOldTable old(2, {{"Name", fldString, 12}, {"Zahl", fldSmallInt}});
  for (int32_t i = 1; i <= 5; ++i) old.SetString(old.AddRecord(i), 1, "N" + std::to_string(i));
  old.Write(FFolder, "Klein");
  Upgrade("Klein");
  auto cursor = Open("Klein", true);
  EXPECT_EQ(cursor->TotalRecordCount(), 5);
  // No secondary index, yet the primary one in slot 0 exists and must hold all five records.
  EXPECT_EQ(cursor->IndexCount(), 0);
  ExpectIndexesSound(*cursor, 5);
  // There was no old BLOB file to set aside.
  EXPECT_FALSE(std::filesystem::exists(Path("Klein.bup")));
}

// ---- Pieces ------------------------------------------------------------------------------------------

TEST(UpgradeDefaultValues, OldTextsBecomeEngineTexts) {
  // Keywords match in any letter case but count only for date and time types: NOW on an integer
  // field stays NOW. A date text that does not fit the locale is kept as it is, whereas a number
  // that cannot be read throws.
  const TLocaleSettings us = GetDefaultLocaleSettings(kUSEnglish);
  TLocaleSettings german = us;
  german.DecimalSeparator = ',';
  struct TCase {
    const char* Text;
    uint8_t Type;
    // A reference, so both locale objects must be declared before the table and outlive it.
    const TLocaleSettings& Locale;
    const char* Expected;
  } cases[] = {
      {"", fldDate, us, ""},
      {"date", fldDate, us, "CURRENT_DATE"},
      {"12/31/1999", fldDate, us, "1999-12-31"},
      {"31.12.1999", fldDate, us, "31.12.1999"},  // not a date of the locale: unchanged
      {"TIME", fldTime, us, "CURRENT_TIME"},
      {"1:30:00 PM", fldTime, us, "13:30"},
      {"NOW", fldTimestamp, us, "CURRENT_TIMESTAMP"},
      {"Date", fldTimestamp, us, "CURRENT_DATE"},
      {"TIME", fldTimestamp, us, "CURRENT_TIME"},
      {"12/31/1999 1:30:00 PM", fldTimestamp, us, "1999-12-31 13:30"},
      {"12/31/1999", fldTimestamp, us, "1999-12-31"},
      {"1,5", fldFloat, german, "1.5"},
      {"2.50", fldBcd, us, "2.5"},
      {"12/31/1999", fldString, us, "12/31/1999"},
      {"NOW", fldInteger, us, "NOW"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(UpgradeDefaultValue(c.Text, c.Type, c.Locale), c.Expected) << c.Text << " type " << int(c.Type);
  EXPECT_THROW(UpgradeDefaultValue("viel", fldFloat, us), EConvertError);
  EXPECT_THROW(UpgradeDefaultValue("1.2.3", fldBcd, us), EConvertError);
}

// Blocks follow a 512-byte header: 512 + 3 * 100 gives (812 - 512) / 100 + 1 = 4. Offset 0 means
// no BLOB and gives 0; anything off a block start, before the first block or past the tenth gives
// -1, and so does a block size of 0.
TEST(UpgradeBlobReferences, ByteOffsetsNameBlocks) {
  struct TCase {
    int64_t Offset;
    int32_t BlockSize;
    int32_t Expected;
  } cases[] = {
      {0, 100, 0},     {512, 100, 1},   {512 + 3 * 100, 100, 4}, {512 + 9 * 100, 100, 10},
      {512 + 10 * 100, 100, -1},  // past the last block
      {513, 100, -1},  {511, 100, -1},  {-512, 100, -1},       {512, 0, -1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(OldBlobOffsetToBlock(c.Offset, c.BlockSize, 10), c.Expected) << c.Offset;
}

// ---- Damaged old files -------------------------------------------------------------------------------

class UpgradeDamageTest : public UpgradeTest {
 protected:
  // The offset helpers below describe this one table, version 4 with blocks of 512 bytes. Another
  // version or block size here would make them point elsewhere.
  void SetUp() override {
    UpgradeTest::SetUp();
    std::vector<TExpected> live;
    FOld = std::make_unique<TOldTable>(MakeOldTable(4, 512, live));
    FOld->Write(FFolder, "Alt");
    FSound = Files();
  }
  // A header of 127 bytes and nine field definitions of 768 bytes each put the first record at
  // byte 7039. The 9 must follow the number of fields in OldFields.
  size_t RecordsStart() const { return 127 + 768 * 9; }
  size_t FieldAt(uint16_t Field) const { return 127 + 768u * (Field - 1u); }
  // Numbers count every slot from 1, deleted records included.
  size_t RecordAt(int32_t Number) const { return RecordsStart() + FOld->RecordLength() * (Number - 1u); }
  // The first block of record Number's BLOB field.
  int32_t FirstBlock(const TOldBytes& Data, int32_t Number, uint16_t Field) const {
    // The reference lies one byte after the field's offset and is a byte position in the BLOB
    // file: 1024 gives (1024 - 512) / 512 + 1 = block 2. Valid only for a field that has a value.
    return (GetAt<int32_t>(Data, RecordAt(Number) + FOld->Offset(Field) + 1) - 512) / 512 + 1;
  }
  // The way back from a block number to its byte position: block 2 starts at 1024.
  size_t BlockAt(int32_t Block) const { return 512 + 512u * (Block - 1u); }

  // Kept after writing because the helpers ask it for the record length and the field offsets.
  std::unique_ptr<TOldTable> FOld;
  std::vector<TOldBytes> FSound;
};

TEST_F(UpgradeDamageTest, EachDamageIsRefusedAndChangesNothing) {
  // One damage: a label for the trace, the error code the upgrade must raise, and the change made
  // to a copy of the three files.
  struct TCase {
    const char* What;
    uint16_t Code;
    std::function<void(std::vector<TOldBytes>&)> Damage;
  };
  // The code tells where the damage was found: header and field definitions, a record's status,
  // BLOB data or the index file. Each case spoils one thing only, so the expected code is
  // unambiguous.
  const std::vector<TCase> cases = {
      {"data file cut inside the records", KELVOR_HEADERCORRUPT, [](auto& F) { F[0].resize(F[0].size() - 10); }},
      {"records counted past the end", KELVOR_HEADERCORRUPT, [](auto& F) { PutAt<int32_t>(F[0], 13, 1000000); }},
      {"negative record count", KELVOR_HEADERCORRUPT, [](auto& F) { PutAt<int32_t>(F[0], 13, -5); }},
      {"record length below its header", KELVOR_HEADERCORRUPT, [](auto& F) { PutAt<uint16_t>(F[0], 21, 4); }},
      {"no fields", KELVOR_HEADERCORRUPT, [](auto& F) { PutAt<uint16_t>(F[0], 23, 0); }},
      {"more fields than the file holds", KELVOR_HEADERCORRUPT, [](auto& F) { PutAt<uint16_t>(F[0], 23, 1000); }},
      {"field value past the record", KELVOR_HEADERCORRUPT,
       [&](auto& F) { PutAt<uint16_t>(F[0], FieldAt(kName) + 90, static_cast<uint16_t>(FOld->RecordLength() - 3)); }},
      {"field value inside the record header", KELVOR_HEADERCORRUPT,
       [&](auto& F) { PutAt<uint16_t>(F[0], FieldAt(kWert) + 90, 2); }},
      {"unknown field type", KELVOR_HEADERCORRUPT, [&](auto& F) { F[0][FieldAt(kWert) + 84] = 200; }},
      {"unknown record status", KELVOR_FILECORRUPT, [&](auto& F) { F[0][RecordAt(2)] = 7; }},
      {"BLOB reference off a block start", KELVOR_MEMOCORRUPT,
       [&](auto& F) {
         // Record 3 is the first one with a memo. Adding 1 moves its reference off the start of a
         // block.
         const size_t at = RecordAt(3) + FOld->Offset(kNotiz) + 1;
         PutAt<int32_t>(F[0], at, GetAt<int32_t>(F[0], at) + 1);
       }},
      {"BLOB reference past the file", KELVOR_MEMOCORRUPT,
       [&](auto& F) { PutAt<int32_t>(F[0], RecordAt(3) + FOld->Offset(kNotiz) + 1, 512 + 100000 * 512); }},
      {"BLOB chain looping back", KELVOR_MEMOCORRUPT,
       [&](auto& F) {
         // Links are byte positions, not block numbers. The second block's link, 4 bytes into the
         // block, is set to the start of the first, so following the chain would never end.
         const int32_t first = FirstBlock(F[0], 6, kNotiz);  // two blocks
         PutAt<int32_t>(F[2], BlockAt(first + 1) + 4, 512 + (first - 1) * 512);
       }},
      {"two records sharing a chain", KELVOR_MEMOCORRUPT,
       [&](auto& F) {
         // Record 6 now refers to the chain of record 3. Each reference is valid by itself; only
         // keeping track of blocks already taken reveals it.
         const size_t at = RecordAt(3) + FOld->Offset(kNotiz) + 1;
         PutAt<int32_t>(F[0], RecordAt(6) + FOld->Offset(kNotiz) + 1, GetAt<int32_t>(F[0], at));
       }},
      {"BLOB length past its block", KELVOR_MEMOCORRUPT,
       [&](auto& F) { PutAt<uint16_t>(F[2], BlockAt(FirstBlock(F[0], 3, kNotiz)) + 8, 600); }},
      {"free chain looping", KELVOR_MEMOCORRUPT,
       [&](auto& F) {
         // The BLOB header holds the start of the free chain at byte 9. Head and second block come
         // from the two free blocks of MakeOldTable; the second is linked back to the head.
         const int32_t head = GetAt<int32_t>(F[2], 9);
         const int32_t second = GetAt<int32_t>(F[2], static_cast<size_t>(head) + 4);
         PutAt<int32_t>(F[2], static_cast<size_t>(second) + 4, head);
       }},
      {"BLOB file cut", KELVOR_MEMOCORRUPT, [](auto& F) { F[2].resize(F[2].size() - 100); }},
      {"BLOB block size too small", KELVOR_MEMOCORRUPT, [](auto& F) { PutAt<int32_t>(F[0], 4, 16); }},
      {"too many indexes", KELVOR_INDEXCORRUPT, [](auto& F) { F[1][13] = 31; }},
      {"index file cut", KELVOR_INDEXCORRUPT, [](auto& F) { F[1].resize(1000); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Every case starts from the sound files, so damages do not add up.
    std::vector<TOldBytes> damaged = FSound;
    c.Damage(damaged);
    WriteFiles(damaged);
    EXPECT_EQ(UpgradeError(), c.Code);
    // Compared with the damaged bytes, not the sound ones: a refused upgrade may not even repair
    // anything.
    ExpectOldTableUntouched(damaged);
  }
}

TEST_F(UpgradeDamageTest, ALoopingFullTextChainIsRefused) {
  std::vector<TExpected> live;
  TOldTable old = MakeOldTable(5, 512, live);
  old.TextFields = {kName};
  old.TextPages = {TOldBytes(4096, 0), TOldBytes(4096, 0)};
  old.TextPageNumbers = {3, 1};
  old.Write(FFolder, "Alt");
  std::vector<TOldBytes> files = Files();
  // Page 1 starts at byte 4096 of the old index file, with its link to the next page at byte 7.
  PutAt<int32_t>(files[1], 4096 + 7, 3);  // page 1 leads back to page 3
  WriteFiles(files);
  EXPECT_EQ(UpgradeError(), KELVOR_INDEXCORRUPT);
  ExpectOldTableUntouched(files);
  PutAt<int32_t>(files[1], 4096 + 7, 9);  // past the file
  WriteFiles(files);
  EXPECT_EQ(UpgradeError(), KELVOR_INDEXCORRUPT);
}

// Random bytes changed in the three files: the upgrade either refuses with
// an engine or conversion error, changing nothing, or gives a table that
// opens and reads. Under the sanitizers no byte is read past a buffer.
TEST_F(UpgradeDamageTest, RandomDamageIsRefusedOrReadable) {
  // The variable allows longer runs. A text that is no number gives 0 rounds, and the check for at
  // least one refusal at the end then fails.
  const char* rounds = std::getenv("KELVOR_UPGRADE_FUZZ_ROUNDS");
  const int32_t count = rounds != nullptr ? std::atoi(rounds) : 40;
  // The seed is fixed and the generator is used without a distribution, so every run and platform
  // draws the same numbers and a failing round can be repeated.
  std::mt19937 random(20261213);
  int32_t refused = 0;
  for (int32_t round = 0; round < count; ++round) {
    std::vector<TOldBytes> damaged = FSound;
    TOldBytes& file = damaged[random() % 3];
    const int32_t changes = 1 + static_cast<int32_t>(random() % 4);
    for (int32_t i = 0; i < changes; ++i) {
      // Headers and definitions more often than the rest.
      const size_t span = random() % 2 == 0 ? std::min<size_t>(file.size(), 8192) : file.size();
      // The new value is drawn before the position, as the right side of an assignment is
      // evaluated first. Changing this statement shifts all later rounds.
      file[random() % span] = static_cast<uint8_t>(random());
    }
    WriteFiles(damaged);
    bool failed = false;
    try {
      Upgrade();
    } catch (const EKELVOREngineError&) {
      failed = true;
    } catch (const EConvertError&) {
      // A damaged default or limit text may fail to convert, which is as good a refusal as an
      // engine error.
      failed = true;
    }
    if (failed) {
      ++refused;
      ExpectOldTableUntouched(damaged);
    } else {
      // The values may differ from the original, so they are read but not compared. Anything
      // thrown here other than an engine error still fails the test.
      try {
        auto cursor = Open("Alt", true);
        ReadBack(*cursor);
      } catch (const EKELVOREngineError&) {
        // A value the old file held wrongly may still be refused on reading.
      }
      // The old files set aside by a successful upgrade must go, or the next refused round would
      // find more than its three files in the folder.
      for (const char* extension : {".dup", ".iup", ".bup"}) std::filesystem::remove(Path("Alt" + std::string(extension)));
    }
    // Stops at the first failing round, so that later ones do not bury its report.
    if (::testing::Test::HasFailure()) break;
  }
  // Guards against damage that never hits anything the upgrade checks.
  EXPECT_GT(refused, 0);
}

// ---- Failures part-way -----------------------------------------------------------------------------

class UpgradeFaultTest : public UpgradeTest {
 protected:
  void SetUp() override {
    UpgradeTest::SetUp();
    std::vector<TExpected> live;
    MakeOldTable(4, 512, live).Write(FFolder, "Alt");
    FSound = Files();
    FLive = live.size();
  }
  // Called last, with no hooks active: the failed attempts before it must have left nothing that
  // hinders a normal upgrade.
  void ExpectUpgradedLater() {
    EXPECT_EQ(UpgradeError(), 0);
    ExpectVerifies();
    auto cursor = Open("Alt", true);
    EXPECT_EQ(cursor->TotalRecordCount(), static_cast<int32_t>(FLive));
    ExpectIndexesSound(*cursor, static_cast<int64_t>(FLive));
  }
  std::vector<TOldBytes> FSound;
  size_t FLive = 0;
};

TEST_F(UpgradeFaultTest, AWriteFailingAnywhereLeavesTheOldTable) {
  // The writes of a whole upgrade, counted on a copy.
  int32_t writes = 0;
  {
    TOSHooks hooks;
    // Counts the writes and lets every transfer through, an empty TFileFault being no fault.
    hooks.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
      if (Transfer == TFileTransfer::Write) ++writes;
      return TFileFault{};
    };
    // The hooks act as long as this scope lives, so it ends before the test touches the files
    // again.
    TOSHooksScope scope(hooks);
    Upgrade();
  }
  ASSERT_GT(writes, 8);
  for (const char* name : {"Alt.dat", "Alt.idx", "Alt.blb", "Alt.dup", "Alt.iup", "Alt.bup"})
    std::filesystem::remove(Path(name));
  // Back to the starting point: the upgraded and the set-aside files are removed above, then the
  // sound ones written.
  WriteFiles(FSound);
  // A write after a commit point of the new table's (its journal's mark
  // taken away) fails nothing: the table is then upgraded whole.
  int32_t raised = 0;
  // Tries about ten places spread over the upgrade instead of every write: with 100 writes the
  // step is 11, giving 1, 12, 23 and so on up to 100.
  for (int32_t failAt = 1; failAt <= writes; failAt += std::max(1, writes / 9)) {
    SCOPED_TRACE("write " + std::to_string(failAt));
    int32_t seen = 0;
    uint16_t error = 0;
    {
      TOSHooks hooks;
      hooks.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
        // The count rises for writes only, and just one of them fails. Later writes succeed, so
        // the upgrade can still clean up after itself.
        if (Transfer == TFileTransfer::Write && ++seen == failAt) return TFileFault{28, -1};  // disk full
        return TFileFault{};
      };
      TOSHooksScope scope(hooks);
      error = UpgradeError();
    }
    // After an error the files equal the sound ones again, so the next round needs no restoring.
    if (error != 0) {
      ++raised;
      ExpectOldTableUntouched(FSound);
      continue;
    }
    // Without an error the result must be the complete set of six files, nothing half done. It is
    // then taken away for the next round.
    EXPECT_EQ(FolderFiles(),
              (std::set<std::string>{"Alt.blb", "Alt.bup", "Alt.dat", "Alt.dup", "Alt.idx", "Alt.iup"}));
    for (const char* name : {"Alt.dat", "Alt.idx", "Alt.blb", "Alt.dup", "Alt.iup", "Alt.bup"})
      std::filesystem::remove(Path(name));
    WriteFiles(FSound);
  }
  // Most of the tried places must really fail, or the test would prove little about keeping the
  // old table.
  EXPECT_GT(raised, 5);
  ExpectUpgradedLater();
}

TEST_F(UpgradeFaultTest, ARenameFailingDuringTheSwapPutsTheOldFilesBack) {
  // Three files are set aside and three put in their place, so each of the six renames of the swap
  // fails once.
  for (int32_t failAt = 1; failAt <= 6; ++failAt) {
    SCOPED_TRACE("rename " + std::to_string(failAt));
    int32_t seen = 0;
    {
      TOSHooks hooks;
      hooks.NameFault = [&](TNameChange Change, const AnsiString&) {
        // Only the chosen rename fails. Those that undo the swap come later in the count and go
        // through.
        return Change == TNameChange::Rename && ++seen == failAt ? 5 : 0;
      };
      TOSHooksScope scope(hooks);
      EXPECT_NE(UpgradeError(), 0);
    }
    ExpectOldTableUntouched(FSound);
  }
  ExpectUpgradedLater();
}

// A swap that can neither end nor undo itself (as when the workstation dies
// between two renames) is finished by the next open of the table.
TEST_F(UpgradeFaultTest, ASwapCutShortIsFinishedByTheNextOpen) {
  int32_t renames = 0;
  {
    TOSHooks hooks;
    hooks.NameFault = [&](TNameChange Change, const AnsiString&) {
      // The first two renames succeed and every later one fails, the undoing ones too, so the
      // folder is left in the middle of the swap.
      return Change == TNameChange::Rename && ++renames > 2 ? 5 : 0;
    };
    TOSHooksScope scope(hooks);
    EXPECT_NE(UpgradeError(), 0);
  }
  // The hooks are gone by now, so this open can complete the remaining renames. The version shows
  // that it ended with the new table and did not return to the old one.
  auto cursor = Open("Alt", true);
  EXPECT_EQ(cursor->VersionNum(), "4.00");
  cursor.reset();
  ExpectVerifies();
  cursor = Open("Alt", true);
  EXPECT_EQ(cursor->TotalRecordCount(), static_cast<int32_t>(FLive));
  ExpectIndexesSound(*cursor, static_cast<int64_t>(FLive));
  // The old data file must have survived the interrupted swap byte for byte under its upgrade
  // extension.
  EXPECT_EQ(ReadFileBytes(Path("Alt.dup")), FSound[0]);
}

}  // namespace
}  // namespace upgrade_test
}  // namespace kelvor
