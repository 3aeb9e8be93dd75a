// The data file against a fake owning table: the header, field definition and
// record layouts byte by byte, round trips through close and reopen, the
// record cipher, the free chain and its damage, the open refusals, the header
// check and the header verification and repair through the repair log.
#include "foundation/tables/datafile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/base/md5.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "fakecachetable.h"
#include "testsupport.h"

namespace kelvor {
namespace datafile_test {
namespace {

namespace fs = std::filesystem;

// Repairs run for a cursor; the fake table hands out its own log for any.
TDataCursor* const NoCursor = nullptr;

// Keeps the messages in the order they were logged, so a test can compare both the wording and the
// order of what verify and repair report. Nothing clears it on its own; tests that run
// RepairHeader twice empty Messages in between.
class TFakeLog : public TDataRepairLog {
 public:
  void DoLog(const AnsiString& LogMessage) override { Messages.push_back(LogMessage); }
  std::vector<AnsiString> Messages;
};

// The table side: names, the password check (the stored digest must be the
// digest of the one password it knows) and the repair log.
class TFakeTable : public TFakeCacheTable<TDataFileTable> {
 public:

  // Compares the digest read from the file with the MD5 of Password as it stands now, so a test
  // can play a user with another password by changing that one field before opening.
  void VerifyDigest(const TMD5Digest& Digest) override {
    TMD5Digest expected;
    MD5String(Password, expected);
    if (std::memcmp(&Digest, &expected, sizeof Digest) != 0) {
      GetDataEngine().RaiseError(KELVOR_NOTSUFFTABLERIGHTS, TErrorContext().WithTable(ProperTableName()));
    }
    // The cipher is set up only after the digest has matched, from the 16 bytes of the password's
    // digest. Create derives its key the same way; the two must agree or a reopened table would
    // decipher to garbage.
    Cipher = GetDataEngine().Hooks().CryptoInit(&expected, sizeof expected);
  }
  // An unset Cipher yields null, which is how a plain table appears to the data file. Tests assign
  // an empty TCipherState to forget the key and force the next open to obtain it through
  // VerifyDigest.
  TCipherState* DataCipher() override { return Cipher ? &Cipher : nullptr; }
  TDataRepairLog* RepairLog(TDataCursor*) override { return &Log; }

  AnsiString Password = "geheim";
  TCipherState Cipher;
  TFakeLog Log;
};

// Name string(10), Count integer, Memo BLOB: offsets 25, 37, 42; record 56 bytes.
std::vector<TFieldDefinition> BookingFields() {
  // The offsets follow from the 25 bytes in front of the fields (status 1, number 4, ID 4, hash
  // 16) and one null byte before each field's data: 25 + 1 + 11 = 37, 37 + 1 + 4 = 42, 42 + 1 + 8
  // = 51, which rounds up to 56, a multiple of 8.
  std::vector<TFieldDefinition> fields = {MakeField("Name", fldString, 10), MakeField("Count", fldInteger),
                                          MakeField("Memo", fldBlob, 0, fstMemo)};
  // Numbers start at 1, as field number 0 is what GetFieldNumber returns for a name it does not
  // find.
  for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNum = static_cast<uint16_t>(i + 1);
  fields[0].Description.Set("Kunde");
  fields[0].Required = 1;
  fields[0].CharCase = fcUpperCase;
  fields[0].Default.Set("abc");
  return fields;
}

// A byte image: zeros with the given hex spans at their offsets.
std::vector<uint8_t> Image(size_t Size, std::vector<std::pair<size_t, std::string>> Spans) {
  // Bytes outside the spans stay zero, so comparing a whole image also proves that nothing was
  // written between the named fields. A span of "3800" at 45 puts 0x38 at 45 and 0x00 at 46, the
  // little-endian 56.
  std::vector<uint8_t> image(Size, 0);
  for (const auto& [offset, hex] : Spans) {
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      // at() throws when a span runs past the image, so a mistyped offset fails the test instead
      // of writing outside the vector.
      image.at(offset + i / 2) = static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
  }
  return image;
}

std::string Hex(const uint8_t* Bytes, size_t Count) {
  std::string text;
  char digits[4];
  for (size_t i = 0; i < Count; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", Bytes[i]);
    text += digits;
    // A line break after each 32 bytes keeps a mismatch in a 512 or 768 byte image readable: line
    // n, counted from 0, starts at byte 32 * n.
    if (i % 32 == 31) text += '\n';
  }
  return text;
}
std::string Hex(const std::vector<uint8_t>& Bytes) { return Hex(Bytes.data(), Bytes.size()); }

std::string HexOf(const void* Value, size_t Size) { return Hex(static_cast<const uint8_t*>(Value), Size); }

class DataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Engine.Engine().Initialized()) Engine.Engine().Initialize("kelvor.lck");
    std::string pattern = (fs::temp_directory_path() / "kelvor-datafile-XXXXXX").string();
    // mkdtemp replaces the X characters inside the buffer it is given, so the string must be
    // writable and Folder may take its value only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Folder = pattern;
    Path = (fs::path(Folder) / "buchungen.dat").string();
  }
  void TearDown() override {
    // The data file object goes first, so that it no longer has the file open when the folder is
    // removed beneath it.
    File.reset();
    fs::remove_all(Folder);
  }

  // A fresh data file object on the path.
  TDataFile& Reset() {
    // The old object is destroyed before the new one is built. Assigning the result of make_unique
    // alone would construct the new one while the old one still existed and might hold the same
    // path open.
    File.reset();
    File = std::make_unique<TDataFile>(Table);
    File->SetFileName(Path);
    return *File;
  }

  // Creates the table with the booking fields; encrypted with the table's
  // password when asked.
  TDataFile& Create(bool Encrypted = false, std::vector<TFieldDefinition> Fields = BookingFields()) {
    // The order matters: the file must exist and header and definitions must be filled in before
    // they are written, and the cipher must be in place before WriteFieldDefinitions, because in
    // an encrypted table the definitions are enciphered as well as the records. InitializeBuffers
    // comes last, when the record length is known.
    TDataFile& file = Reset();
    file.SetExclusive(true);
    file.CreateFile();
    TMD5Digest digest{};
    if (Encrypted) {
      MD5String(Table.Password, digest);
      Table.Cipher = GetDataEngine().Hooks().CryptoInit(&digest, sizeof digest);
    }
    file.UpdateHeader(0x10407, 2, 3, Encrypted, digest, "Buchungen", 4096, 512, 0);
    file.SetFieldDefinitions(static_cast<int32_t>(Fields.size()), Fields.data());
    file.WriteHeader(true);
    file.WriteFieldDefinitions();
    file.InitializeBuffers();
    return file;
  }

  TDataFile& Open() {
    TDataFile& file = Reset();
    file.OpenFile();
    return file;
  }

  // Appends a record with the name, count and ID given.
  void Append(const std::string& Name, int32_t Count, int32_t Id) {
    // Fetching the number after the last record extends the file by one block, and the record
    // count is raised separately. There is no PopFreeRecord here, so this helper is only fit for a
    // table whose free chain is empty.
    THeldBlock<TRecord> record;
    // A failed ASSERT leaves only this helper, not the test that called it; the calling test runs
    // on with one record fewer.
    ASSERT_TRUE(File->GetRecord(nullptr, File->GetNextFreeRecordNumber(), false, rdNone, record));
    FillRecord(*record, Name, Count, Id);
    File->IncRecordCount();
    record.Release();
  }
  void FillRecord(TRecord& Record, const std::string& Name, int32_t Count, int32_t Id) {
    // Clearing the whole record first makes the unset parts predictable: the null byte of Memo,
    // the tail of the name and the padding up to 56 are zero, which the pinned image and the
    // string comparison in the read-ahead test depend on.
    std::memset(Record.Buffer(), 0, File->RecordLength());
    Record.SetStatus(rsActive);
    // Bytes 1-4 carry the record's own number while it is live. In a deleted record the same bytes
    // hold the link to the next free one, so filling a record taken from the chain destroys its
    // link.
    Record.SetOriginalNumber(Record.Number());
    Record.SetID(Id);
    TMD5Digest hash;
    std::memset(&hash, 0x11, sizeof hash);
    Record.SetHash(hash);
    // 1 in the null byte means the field has a value; the text starts one byte later. Name may
    // have at most 10 characters: the field has 11 data bytes up to offset 37, and the last one
    // must stay zero to end the string.
    Record.Buffer()[25] = 1;
    std::memcpy(Record.Buffer() + 26, Name.data(), Name.size());
    Record.Buffer()[37] = 1;
    // Copied bytewise because offset 38 is not a multiple of 4.
    std::memcpy(Record.Buffer() + 38, &Count, 4);
  }
  // Records go out before the header that counts them, so the header describes data already handed
  // to the file. With false, WriteHeader writes only when the header has changed.
  void Flush() {
    File->FlushBuffers();
    File->WriteHeader(false);
    File->WriteFieldDefinitions();
  }
  void Close() {
    Flush();
    File->CloseFile();
  }

  // The record's bytes as the cache holds them.
  std::vector<uint8_t> CachedRecord(int32_t Number) {
    // EXPECT is used because gtest's ASSERT cannot return from a function with a result. The bytes
    // are copied out before the release, since the buffer belongs to the cache. A GetRecord that
    // raises passes through to the caller, which one repair test relies on.
    THeldBlock<TRecord> record;
    EXPECT_TRUE(File->GetRecord(nullptr, Number, false, rdNone, record));
    std::vector<uint8_t> bytes(record->Buffer(), record->Buffer() + File->RecordLength());
    record.Release();
    return bytes;
  }

  std::vector<uint8_t> ReadDisk() { return ReadFileBytes(Path); }
  void WriteDisk(const std::vector<uint8_t>& Bytes) { WriteFileBytes(Path, Bytes); }
  // Changes the closed file's bytes at an offset.
  void Poke(size_t Offset, std::vector<uint8_t> Bytes) {
    // Rewrites the whole file, growing it with zeros if the bytes end past its end. That is how
    // the partial record cases are made: 7 bytes at 2816 + 3 * 56 = 2984 leave a file of 2991
    // bytes. Call it only while the table is closed.
    std::vector<uint8_t> disk = ReadDisk();
    if (disk.size() < Offset + Bytes.size()) disk.resize(Offset + Bytes.size());
    std::copy(Bytes.begin(), Bytes.end(), disk.begin() + static_cast<std::ptrdiff_t>(Offset));
    WriteDisk(disk);
  }
  static std::vector<uint8_t> Le32(int32_t Value) {
    // Going through unsigned makes the shifts well defined for negative values too: -5 becomes FB
    // FF FF FF.
    const auto v = static_cast<uint32_t>(Value);
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
  }
  static std::vector<uint8_t> Le16(uint16_t Value) {
    return {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
  }

  // A closed plain table with three records.
  void MakeThreeRecords() {
    // Starts the table over on the same path, so a loop over damage cases begins each round with
    // an intact file instead of the one the previous round spoiled.
    Create();
    Append("Anna", 1, 1);
    Append("Bert", 2, 2);
    Append("Carl", 3, 3);
    File->SetLastRecordID(3);
    Close();
  }

  // 2816. Record n starts at Records + (n - 1) * 56, so record 2 is at 2872 and record 3 at 2928;
  // the pokes below count this way. It holds only for tables with three fields.
  static constexpr size_t Records = 512 + 3 * 768;  // offset of record 1

  // Members are destroyed in reverse order, so the data file goes before the table it was
  // constructed with, and both before the engine user. Keep this order when adding members.
  TEngineInstanceUser Engine;
  TFakeTable Table;
  std::unique_ptr<TDataFile> File;
  std::string Folder;
  std::string Path;
};

// ---- Layouts ---------------------------------------------------------------------

TEST_F(DataFile, HeaderDefinitionAndRecordImagesArePinned) {
  Create();
  // Record ID and BLOB signature get values that differ from each other and from the counts, so
  // two swapped header fields could not go unnoticed.
  File->SetLastRecordID(7);
  File->SetLastBlobSignature(9);
  Append("Hallo", 0x01020304, 7);
  Close();

  const std::vector<uint8_t> disk = ReadDisk();
  // Header 512, three definitions of 768 and one record of 56 bytes: 2872 in all.
  ASSERT_EQ(disk.size(), 512u + 3 * 768 + 56);

  std::vector<uint8_t> header(disk.begin(), disk.begin() + 512);
  // The time differs from run to run, so it is blanked here and checked on its own further down,
  // with a tolerance.
  std::memset(header.data() + 63, 0, 8);  // LastUpdated: the time of the write
  const std::string signature = HexOf(&TDataEngine::DefaultSignatureDigest(), 16);
  EXPECT_EQ(Hex(header), Hex(Image(512, {{0, "02000000"},     // UpdateStamp: forced write, then flush
                                         {8, "06"},           // VersionNum
                                         {9, signature},      // FileSignature
                                         {25, "00000000"},    // NextFreeRecord
                                         {29, "02000000"},    // NextEndingRecord
                                         {33, "07000000"},    // LastRecordID
                                         {37, "00000000"},    // LastAutoIncID
                                         {41, "01000000"},    // RecordCount
                                         {45, "3800"},        // RecordLength 56
                                         {47, "0300"},        // FieldCount
                                         {49, "0100"},        // BlobFieldCount
                                         {51, "00020000"},    // BlobBlockSize 512
                                         {55, "09000000"},    // LastBlobSignature
                                         {59, "00100000"},    // IndexPageSize 4096
                                         {71, "0942756368756e67656e"},  // Description "Buchungen"
                                         {189, "07040100"},   // LocaleID 0x10407
                                         {193, "02000300"},   // user version 2.3
                                         {197, "01"}})));     // IsDirty as written
  // Copied out with memcpy because offset 63 is not aligned for a double. The stored value is
  // 693594 lower than what LastUpdated() returns, so that amount is added back before comparing.
  double lastUpdated;
  std::memcpy(&lastUpdated, disk.data() + 63, 8);
  EXPECT_NEAR(lastUpdated + 693594.0, File->LastUpdated(), 1.0);

  // The first field definition.
  EXPECT_EQ(Hex(disk.data() + 512, 768),
            Hex(Image(768, {{0, "0100"},                  // FieldNum
                            {2, "044e616d65"},            // FieldName "Name"
                            {63, "054b756e6465"},         // Description "Kunde"
                            {164, "0100"},                // DataType string, SubType none
                            {166, "0a00"},                // Length 10
                            {169, "0b00"},                // DataSize 11
                            {172, "1900"},                // Offset 25
                            {174, "0102"},                // Required, CharCase upper
                            {378, "03616263"}})));        // Default "abc"
  // The third: a memo BLOB at offset 42.
  EXPECT_EQ(Hex(disk.data() + 512 + 2 * 768, 768),
            Hex(Image(768, {{0, "0300"}, {2, "044d656d6f"}, {164, "0316"}, {169, "0800"}, {172, "2a00"}})));

  // Record 1: status, own number, ID, hash, then the fields.
  EXPECT_EQ(Hex(disk.data() + Records, 56),
            Hex(Image(56, {{0, "00"},
                           {1, "01000000"},
                           {5, "07000000"},
                           {9, "11111111111111111111111111111111"},
                           {25, "0148616c6c6f"},  // not null, "Hallo"
                           {37, "0104030201"}})));  // not null, 0x01020304
}

// With no record the next free number is 1, one past the zero blocks in use. RecordID and
// RecordHash are not among the three stored definitions, yet they can be looked up like fields, at
// the offsets 5 and 9 of the record prefix.
TEST_F(DataFile, EmptyTableAndPseudoFields) {
  Create();
  Close();
  EXPECT_EQ(ReadDisk().size(), 512u + 3 * 768);
  TDataFile& file = Open();
  EXPECT_EQ(file.IOBlocksUsed(), 0);
  EXPECT_EQ(file.RecordCount(), 0);
  EXPECT_EQ(file.GetNextFreeRecordNumber(), 1);
  EXPECT_EQ(file.HeaderSize(), 512 + 3 * 768);

  const TFieldDefinition* id = file.GetFieldDefinitionByName("recordid");
  ASSERT_NE(id, nullptr);
  // Copied into locals because EXPECT_EQ binds its arguments by reference, and fields of this
  // definition may be misaligned: DataSize lies at odd offset 169. The same applies to the other
  // copies of definition and header fields in these tests.
  const uint16_t idNum = id->FieldNum, idOffset = id->Offset, idSize = id->DataSize;
  // 65535 is -1 in 16 bits, in line with the negative position -2 under which RecordHash is found.
  EXPECT_EQ(idNum, 65535);
  EXPECT_EQ(idOffset, 5);
  EXPECT_EQ(idSize, 4);
  const TFieldDefinition* hash = file.GetFieldDefinitionByPos(-2);
  ASSERT_NE(hash, nullptr);
  const uint16_t hashOffset = hash->Offset, hashSize = hash->DataSize;
  EXPECT_EQ(hash->FieldName.Get(), "RecordHash");
  EXPECT_EQ(hashOffset, 9);
  EXPECT_EQ(hashSize, 16);
  // Names are matched without regard to case. An unknown name gives 0, which is neither a real
  // field, counted from 1, nor a pseudo field, counted below zero.
  EXPECT_EQ(file.GetFieldNumber("RECORDHASH"), -2);
  EXPECT_EQ(file.GetFieldNumber("count"), 2);
  EXPECT_EQ(file.GetFieldNumber("Missing"), 0);
  TFieldDefinition* memo = file.GetFieldDefinitionByNumber(3);
  ASSERT_NE(memo, nullptr);
  const uint16_t memoPos = memo->FieldPos;
  EXPECT_EQ(memoPos, 3);
  EXPECT_EQ(file.GetFieldDefinitionByPos(4), nullptr);
}

// ---- Round trips -------------------------------------------------------------------

TEST_F(DataFile, TableReadsBackIdenticallyAfterReopen) {
  Create();
  for (int32_t i = 1; i <= 40; ++i) Append("Name" + std::to_string(i), i * 100, i);
  File->SetLastRecordID(40);
  // Moves the BLOB signature from 0 to 1, which the reopened table must report.
  File->GetNextBlobSignature();
  const std::vector<uint8_t> record17 = CachedRecord(17);
  Close();
  // Taken after Close, so it includes the stamp and time set by the last write. The reopened
  // header must match all 512 bytes, meaning that opening a table changes neither.
  TDataHeader written;
  File->GetHeader(written);
  const std::vector<uint8_t> disk = ReadDisk();

  TDataFile& file = Open();
  TDataHeader reread;
  file.GetHeader(reread);
  EXPECT_EQ(HexOf(&reread, 512), HexOf(&written, 512));
  EXPECT_EQ(file.IOBlocksUsed(), 40);
  EXPECT_EQ(file.RecordCount(), 40);
  EXPECT_EQ(file.GetLastBlobSignature(), 1);
  EXPECT_EQ(file.Description(), "Buchungen");
  EXPECT_EQ(CachedRecord(17), record17);
  for (int32_t i = 1; i <= 3; ++i) {
    const TFieldDefinition* field = file.GetFieldDefinitionByPos(i);
    ASSERT_NE(field, nullptr);
    // Definitions in memory have the same 768 byte layout as on disk, so they can be compared
    // directly; this works only because the table is not encrypted.
    EXPECT_EQ(HexOf(field, 768), Hex(disk.data() + 512 + (i - 1) * 768, 768));
  }
  EXPECT_NO_THROW(file.CheckHeader());

  // Nothing changed: flushing writes nothing and the file stays as it was.
  EXPECT_FALSE(file.WriteHeader(false));
  EXPECT_FALSE(file.WriteFieldDefinitions());
  EXPECT_FALSE(file.FlushBuffers());
  file.CloseFile();
  EXPECT_EQ(ReadDisk(), disk);
}

// The image on disk must show neither record text nor field names, while the cached records stay
// plain. Reopening must restore the same bytes with a key obtained through the password check.
TEST_F(DataFile, EncryptedRecordsAreCiphertextOnDisk) {
  Create(true);
  Append("Geheimnis", 42, 1);
  Append("Geheimnis", 42, 2);
  const std::vector<uint8_t> plain1 = CachedRecord(1);
  const std::vector<uint8_t> plain2 = CachedRecord(2);
  Close();

  const std::vector<uint8_t> disk = ReadDisk();
  const std::string text(disk.begin(), disk.end());
  EXPECT_EQ(text.find("Geheimnis"), std::string::npos);
  EXPECT_EQ(text.find("Name"), std::string::npos);  // the definitions too
  EXPECT_NE(text.find("Buchungen"), std::string::npos);  // the header stays plain
  // Each record is enciphered by itself: deciphering its bytes alone with
  // the password's key gives the plain record.
  TMD5Digest key;
  MD5String(Table.Password, key);
  TCipherState state = GetDataEngine().Hooks().CryptoInit(&key, sizeof key);
  // Record 2 is bytes 56 to 111 after the start of the records. It is deciphered with a fresh
  // state that has never seen record 1, so a cipher running on from one record to the next would
  // fail here.
  std::vector<uint8_t> second(disk.begin() + Records + 56, disk.begin() + Records + 112);
  EXPECT_NE(second, plain2);
  GetDataEngine().Hooks().Decrypt(state, second.data(), second.size());
  EXPECT_EQ(second, plain2);

  // Forgets the key left over from Create. Without this the reopen would succeed even if the open
  // never asked for the password to be verified.
  Table.Cipher = TCipherState();
  TDataFile& file = Open();
  EXPECT_TRUE(file.Encrypted());
  EXPECT_EQ(file.GetFieldNumber("Memo"), 3);
  EXPECT_EQ(CachedRecord(1), plain1);
  EXPECT_EQ(CachedRecord(2), plain2);
  file.CloseFile();

  // Another password does not open it.
  Table.Password = "anders";
  Table.Cipher = TCipherState();
  EXPECT_EQ(ErrorOf([&] { Open(); }), KELVOR_NOTSUFFTABLERIGHTS);
  // A refused open must also leave the file closed, not half open.
  EXPECT_FALSE(File->IsOpen());
}

// A cursor that plans the read-ahead it is offered.
class TReadAheadCursor : public TBlockCacheCursor {
 public:
  bool StrictChangeDetection() const override { return true; }
  bool ReadLockTableQuiet() override { return false; }
  int32_t PlanReadAhead(int32_t Count, uint8_t) override {
    // Accepts the full count offered and remembers it, so the test can check that the file offered
    // ReadAheadBuffers() records.
    Offered = Count;
    return Count;
  }
  int32_t BlobReadAheadCount(int32_t Count) override { return Count; }
  int32_t Offered = 0;
};

TEST_F(DataFile, ReadAheadDeciphersEachRecordByItself) {
  // Reading forward from record 3 must load several records with one physical read, and each of
  // them must come out plain. Deciphering the block as one run would garble the records after the
  // first.
  Create(true);
  for (int32_t i = 1; i <= 12; ++i) Append("Satz" + std::to_string(i), i, i);
  Close();
  Table.Cipher = TCipherState();
  TDataFile& file = Open();
  TReadAheadCursor cursor;
  THeldBlock<TRecord> record;
  ASSERT_TRUE(file.GetRecord(&cursor, 3, true, rdForward, record));
  record.Release();
  EXPECT_EQ(cursor.Offered, file.ReadAheadBuffers());
  ASSERT_GT(file.ReadAheadBuffers(), 1);
  EXPECT_EQ(file.Reads(), 1);
  // Starting at 3 of 12 records, only 3 to 12 are left, so at most 10 buffers can be filled
  // however large the read-ahead is.
  EXPECT_EQ(file.BufferCount(), std::min(file.ReadAheadBuffers(), 10));
  for (int32_t n = 3; n < 3 + file.BufferCount(); ++n) {
    const std::vector<uint8_t> bytes = CachedRecord(n);
    // The string is built up to the first zero byte, so the terminator after the name must have
    // been deciphered correctly too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 26), "Satz" + std::to_string(n));
  }
  // The read counter has not moved, so the records checked in the loop came from the cache and not
  // from later single reads.
  EXPECT_EQ(file.Reads(), 1);
}

// ---- Free chain --------------------------------------------------------------------

TEST_F(DataFile, DeletedRecordsAreReusedThroughTheFreeChain) {
  MakeThreeRecords();
  TDataFile& file = Open();
  // Each push puts the record at the head, so deleting 2 and then 1 gives the chain 1 -> 2 -> end,
  // with 0 as the end mark. The record count is not part of the chain and is lowered separately.
  for (int32_t number : {2, 1}) {
    THeldBlock<TRecord> record;
    ASSERT_TRUE(file.GetRecord(nullptr, number, false, rdNone, record));
    file.PushFreeRecord(*record);
    file.DecRecordCount();
    record.Release();
  }
  Close();
  const std::vector<uint8_t> disk = ReadDisk();
  EXPECT_EQ(Hex(disk.data() + 25, 4), "01000000");          // head: record 1
  EXPECT_EQ(Hex(disk.data() + Records, 5), "0102000000");    // deleted, next 2
  EXPECT_EQ(Hex(disk.data() + Records + 56, 5), "0100000000");  // deleted, end

  Open();
  std::vector<int32_t> reused;
  for (int i = 0; i < 3; ++i) {
    const int32_t number = File->GetNextFreeRecordNumber();
    // Must be decided before GetRecord, because fetching the number after the last block already
    // raises IOBlocksUsed. In the third round the number is 4 with 3 blocks in use, so it is an
    // append and there is nothing to pop.
    const bool fromChain = number <= File->IOBlocksUsed();
    reused.push_back(number);
    THeldBlock<TRecord> record;
    ASSERT_TRUE(File->GetRecord(nullptr, number, false, rdNone, record));
    // The pop comes before the fill: it needs the deleted status and the link in bytes 1-4, and
    // FillRecord overwrites both.
    if (fromChain) File->PopFreeRecord(*record);
    FillRecord(*record, "Neu", i, 10 + i);
    record.Release();
  }
  // 1 and 2 come from the chain in the reverse order of their deletion; 3 is still live, so the
  // next record is appended as 4.
  EXPECT_EQ(reused, (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(File->GetNextFreeRecordNumber(), 5);
  EXPECT_EQ(CachedRecord(3)[26], 'C');  // the live record is untouched
}

TEST_F(DataFile, DamagedFreeChainsAreRefusedNeverFollowed) {
  struct TCase {
    const char* what;
    int32_t head;        // stored NextFreeRecord
    uint8_t status;      // stored status of record 2
    int32_t link;        // stored bytes 1-4 of record 2
    uint16_t expected;
  };
  // The table has 3 records, so 9 as head and 4 as link both point outside it. A head out of range
  // is reported as a damaged header; a head that leads to a live record, or a bad link in the
  // deleted record, as a damaged file.
  const TCase cases[] = {
      {"head beyond the file", 9, rsDeleted, 0, KELVOR_HEADERCORRUPT},
      {"negative head", -1, rsDeleted, 0, KELVOR_HEADERCORRUPT},
      {"head is a live record", 2, rsActive, 0, KELVOR_FILECORRUPT},
      {"link beyond the file", 2, rsDeleted, 4, KELVOR_FILECORRUPT},
      {"negative link", 2, rsDeleted, -5, KELVOR_FILECORRUPT},
      {"link to itself", 2, rsDeleted, 2, KELVOR_FILECORRUPT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    MakeThreeRecords();
    const std::vector<uint8_t> live = ReadDisk();
    Poke(25, Le32(c.head));
    Poke(Records + 56, {c.status});
    Poke(Records + 57, Le32(c.link));
    Open();
    // Fetching and popping are both inside the lambda, since the cases differ in where the chain
    // is found to be bad. An ASSERT in here leaves only the lambda.
    const uint16_t code = ErrorOf([&] {
      THeldBlock<TRecord> record;
      ASSERT_TRUE(File->GetRecord(nullptr, File->GetNextFreeRecordNumber(), false, rdNone, record));
      // The holder gives the record back if the pop raises.
      File->PopFreeRecord(*record);
      record.Release();
    });
    EXPECT_EQ(code, c.expected);
    const int32_t head = File->Header().NextFreeRecord;
    EXPECT_EQ(head, c.head);  // the chain was not moved
    EXPECT_EQ(File->IOBlocksUsed(), 3);
    // Record 3 runs from Records + 112 to the end of the file. It must equal the bytes saved
    // before the damage, so the refusal touched no neighbouring record.
    EXPECT_EQ(CachedRecord(3), std::vector<uint8_t>(live.begin() + Records + 112, live.end()));
    File->CloseFile();
  }
}

TEST_F(DataFile, CycleInTheFreeChainEndsAtTheFirstReusedRecord) {
  MakeThreeRecords();
  Poke(25, Le32(1));
  Poke(Records, {rsDeleted, 2, 0, 0, 0});       // 1 -> 2
  Poke(Records + 56, {rsDeleted, 1, 0, 0, 0});  // 2 -> 1
  Open();
  // Popping 1 moves the head to 2, and popping 2 moves it back to 1. Each record is filled as live
  // right after its pop, and that status is what later stops the walk; the IDs become 21 and 22.
  for (int32_t expected : {1, 2}) {
    THeldBlock<TRecord> record;
    ASSERT_EQ(File->GetNextFreeRecordNumber(), expected);
    ASSERT_TRUE(File->GetRecord(nullptr, expected, false, rdNone, record));
    File->PopFreeRecord(*record);
    FillRecord(*record, "Neu", 0, 20 + expected);
    record.Release();
  }
  // The chain leads back to record 1, which is live again: refused.
  THeldBlock<TRecord> record;
  ASSERT_TRUE(File->GetRecord(nullptr, File->GetNextFreeRecordNumber(), false, rdNone, record));
  EXPECT_EQ(ErrorOf([&] { File->PopFreeRecord(*record); }), KELVOR_FILECORRUPT);
  // The refused pop left the record as it was filled in the loop, with ID 20 + 1.
  EXPECT_EQ(record->ID(), 21);
  // Deleting a record twice would make a cycle: refused as well.
  File->SetNextFreeRecordNumber(0);
  File->PushFreeRecord(*record);
  EXPECT_EQ(ErrorOf([&] { File->PushFreeRecord(*record); }), KELVOR_FILECORRUPT);
  record.Release();
}

// ---- Opening -----------------------------------------------------------------------

TEST_F(DataFile, OpenRefusesForeignAndDamagedHeaders) {
  struct TCase {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    uint16_t expected;
  };
  // 1024 fields pass the count check, but their definitions would need 512 + 1024 * 768 = 786944
  // bytes, far more than this file has, so the failure is a read error. One field more is refused
  // as a damaged header.
  const TCase cases[] = {
      {"older version", 8, {4}, KELVOR_OLDVERSION},
      {"unknown version", 8, {200}, KELVOR_BADSIGNATURE},
      {"foreign signature", 9, {0xAB}, KELVOR_BADSIGNATURE},
      {"1025 fields", 47, Le16(1025), KELVOR_HEADERCORRUPT},
      {"field definitions cut short", 47, Le16(1024), KELVOR_READERR},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    MakeThreeRecords();
    Poke(c.offset, c.bytes);
    EXPECT_EQ(ErrorOf([&] { Open(); }), c.expected);
    EXPECT_FALSE(File->IsOpen());
  }
  // A file shorter than its header.
  MakeThreeRecords();
  std::vector<uint8_t> disk = ReadDisk();
  disk.resize(300);
  WriteDisk(disk);
  EXPECT_EQ(ErrorOf([&] { Open(); }), KELVOR_READERR);
}

TEST_F(DataFile, SignaturesOfTheDefaultTextAreAlwaysAccepted) {
  // Covers three pairings: a default file under a custom signature, a custom file under the same
  // one, and that custom file after the engine has changed to yet another. Only the last is
  // refused.
  TDataEngine& engine = GetDataEngine();
  MakeThreeRecords();  // default signature
  engine.SetSignature("Eigene Sig");
  EXPECT_NO_THROW(Open());
  File->CloseFile();
  MakeThreeRecords();  // written under the custom signature
  EXPECT_NO_THROW(Open());
  File->CloseFile();
  engine.SetSignature("Andere Sig");
  EXPECT_EQ(ErrorOf([&] { Open(); }), KELVOR_BADSIGNATURE);
  // The signature belongs to the engine and not to this fixture's table, so it is set back for
  // whatever uses the engine next.
  engine.SetSignature(AnsiString(KELVOR_DEFAULT_SIGNATURE));
}

TEST_F(DataFile, LongShortStringsAreClampedToTheirField) {
  MakeThreeRecords();
  // Only the length bytes are changed; the text behind them stays. The clamps follow from the room
  // available: the name at offset 2 takes 1 + 60 bytes up to 63, where the description takes 1 +
  // 100 up to 164.
  Poke(71, {250});             // header description
  Poke(512 + 378, {230});      // Default of the first field
  Poke(512 + 2, {70});         // its name
  TDataFile& file = Open();
  EXPECT_EQ(file.Description().size(), 100u);
  const TFieldDefinition* field = file.GetFieldDefinitionByPos(1);
  EXPECT_EQ(field->Default.View().size(), 100u);
  EXPECT_EQ(field->FieldName.View().size(), 60u);
  // The name keeps its stored length for the repair rules to report.
  Table.Log.Messages.clear();
  EXPECT_FALSE(file.RepairHeader(&Table.Log, true));
  // rfind with position 0 matches only at the very start, so this compares the beginning of the
  // message and leaves the rest open.
  EXPECT_EQ(Table.Log.Messages.at(0).rfind("Invalid field name (too long) for field Name", 0), 0u);
}

// ---- Limits and counters -------------------------------------------------------------

TEST_F(DataFile, FieldDefinitionLimits) {
  // No file is created: the definitions are set in memory only. Equal names such as 128 times "B"
  // pass here, because duplicate names are a matter for CheckHeader.
  TDataFile& file = Reset();
  const auto setFields = [&](std::vector<TFieldDefinition> Fields) {
    return ErrorOf([&] { file.SetFieldDefinitions(static_cast<int32_t>(Fields.size()), Fields.data()); });
  };
  EXPECT_EQ(setFields(std::vector<TFieldDefinition>(128, MakeField("B", fldBlob))), 0);
  EXPECT_EQ(file.BlobFieldCount(), 128);
  EXPECT_EQ(setFields(std::vector<TFieldDefinition>(129, MakeField("B", fldBlob))), KELVOR_BLOBLIMIT);

  // Strings of 512 take 514 bytes with their null byte: 25 + 127 x 514 =
  // 65303; a last field of 224 bytes and its null byte make 65528.
  std::vector<TFieldDefinition> fields(127, MakeField("S", fldString, 512));
  fields.push_back(MakeField("Last", fldBytes, 224));
  EXPECT_EQ(setFields(fields), 0);
  EXPECT_EQ(file.RecordLength(), 65528);
  const uint16_t lastOffset = file.GetFieldDefinitionByPos(128)->Offset;
  // 25 + 127 * 514 = 65303. The 225 data bytes and null byte added below end at 65529, and
  // rounding to a multiple of 8 gives 65536, one more than the 16-bit record length can hold.
  EXPECT_EQ(lastOffset, 65303);
  fields.back().Length = 225;  // 65529 rounds to 65536
  EXPECT_EQ(setFields(fields), KELVOR_RECTOOBIG);
  EXPECT_EQ(file.RecordLength(), 65528);  // a refused set changes nothing
}

TEST_F(DataFile, CountersAndStampWrap) {
  TDataFile& file = Create();
  // Record IDs and BLOB signatures start again at 1 after INT32_MAX, skipping 0 and the negative
  // numbers. The update stamp further down behaves differently.
  file.SetLastRecordID(INT32_MAX);
  EXPECT_EQ(file.GetNextRecordID(), 1);
  EXPECT_EQ(file.GetNextRecordID(), 2);
  file.SetLastBlobSignature(INT32_MAX);
  EXPECT_EQ(file.GetNextBlobSignature(), 1);

  Append("Anna", 1, 1);
  // A value other than 0 or 1, to show below that ClearHeader resets the stamp and the counts but
  // keeps the last BLOB signature.
  file.SetLastBlobSignature(5);
  file.FlushBuffers();
  file.UpdateHeaderStamp();
  file.WriteHeader(false);
  // The stamp wraps as an unsigned counter.
  file.CloseFile();
  Poke(0, Le32(INT32_MAX));
  Open();
  File->UpdateHeaderStamp();
  // INT32_MAX + 1 computed without sign is 0x80000000, which reads back as INT32_MIN.
  EXPECT_EQ(File->LastUpdateStamp(), INT32_MIN);
  File->ClearHeader();
  EXPECT_EQ(File->LastUpdateStamp(), 0);
  EXPECT_EQ(File->IOBlocksUsed(), 0);
  EXPECT_EQ(File->RecordCount(), 0);
  EXPECT_EQ(File->GetLastBlobSignature(), 5);
  // Even without force the header is written, as clearing changed it, and the write raises the
  // stamp from 0 to 1.
  EXPECT_TRUE(File->WriteHeader(false));
  EXPECT_EQ(File->LastUpdateStamp(), 1);
  File->CloseFile();
  // The one record is gone from the disk as well: what is left is the header and the three
  // definitions, which the reopen below still finds.
  EXPECT_EQ(ReadDisk().size(), 512u + 3 * 768);
  EXPECT_EQ(Open().FieldCount(), 3);
}

TEST_F(DataFile, AppendsStopOnceTheFileHasPassedTheSizeLimit) {
  // Without large files the limit is 4,000,000,000 bytes: with a 2816-byte
  // header and 56-byte records, 71428521 records (3,999,999,992 bytes) are
  // still within it, so one more may be appended, ending the file 48 bytes
  // past the limit; after that the table is full.
  ASSERT_EQ(GetDataEngine().MaximumFileSize(), 4'000'000'000);
  for (int32_t used : {71428521, 71428522}) {
    SCOPED_TRACE(used);
    MakeThreeRecords();
    // The header stores the number after the last record, hence used + 1. It has to agree with the
    // size set on the next line.
    Poke(29, Le32(used + 1));
    // The multiplication must be done in 64 bits, since 56 * 71428521 = 3,999,997,176 does not fit
    // in an int32_t.
    fs::resize_file(Path, 2816 + 56ull * static_cast<uint64_t>(used));  // sparse
    Open();
    THeldBlock<TRecord> record;
    const uint16_t code = ErrorOf([&] { EXPECT_TRUE(File->GetRecord(nullptr, used + 1, false, rdNone, record)); });
    record.Release();
    EXPECT_EQ(code, used == 71428521 ? 0 : KELVOR_TABLEFULL);
    // Fetching the new record is what raises IOBlocksUsed; a refused append must leave it alone.
    EXPECT_EQ(File->IOBlocksUsed(), used == 71428521 ? used + 1 : used);
    File->FreeBuffers();
    File->CloseFile();
  }
}

TEST_F(DataFile, RecordAndTableLocksExcludeEachOther) {
  TDataFile& file = Create();
  EXPECT_TRUE(file.LockRecord(5));
  // Locks do not nest: a second request for the same record fails even from the same object, and
  // one locked record is enough to keep the table lock out.
  EXPECT_FALSE(file.LockRecord(5));
  EXPECT_FALSE(file.LockTable());
  EXPECT_TRUE(file.LockSemaphore(1));
  EXPECT_FALSE(file.LockSemaphore(1));
  // Refused although nobody holds it, because the number is out of range.
  EXPECT_FALSE(file.LockSemaphore(1025));
  EXPECT_TRUE(file.UnlockRecord(5));
  // Semaphore 1 is still held here, so semaphores do not stand in the way of the table lock.
  EXPECT_TRUE(file.LockTable());
  EXPECT_FALSE(file.LockRecord(1));
  EXPECT_TRUE(file.UnlockTable());
  EXPECT_TRUE(file.UnlockSemaphore(1));
}

// ---- Header check ---------------------------------------------------------------------

TEST_F(DataFile, HeaderCheckRefusesEachDamage) {
  struct TCase {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    uint16_t expected;
  };
  const size_t second = 512 + 768;  // the second field definition
  // The values are one step off the intact table where possible: offset 38 instead of 37, length
  // 513 over the limit of 512, head 4 with 3 records. At offset 29 the number after the last
  // record is stored, so 5 claims 4 records and is refused, while 3 claims 2 of the 3 present and
  // is accepted.
  const TCase cases[] = {
      {"unknown locale", 189, Le32(12345), KELVOR_CANNOTLOADLDDRV},
      {"blank name", second + 2, {0}, KELVOR_HEADERCORRUPT},
      {"name starting with a digit", second + 3, {'1'}, KELVOR_HEADERCORRUPT},
      {"duplicate name", second + 2, {4, 'n', 'a', 'm', 'e'}, KELVOR_HEADERCORRUPT},
      {"duplicate number", second, Le16(1), KELVOR_HEADERCORRUPT},
      {"type 0", second + 164, {0}, KELVOR_HEADERCORRUPT},
      {"length on an integer", second + 166, Le16(4), KELVOR_HEADERCORRUPT},
      {"string too long", 512 + 166, Le16(513), KELVOR_HEADERCORRUPT},
      {"invalid default", second + 378, {3, 'a', 'b', 'c'}, KELVOR_HEADERCORRUPT},
      {"decimals on an integer", second + 168, {2}, KELVOR_HEADERCORRUPT},
      {"wrong offset", second + 172, Le16(38), KELVOR_HEADERCORRUPT},
      {"wrong record length", 45, Le16(64), KELVOR_HEADERCORRUPT},
      {"partial record", Records + 3 * 56, {1, 2, 3, 4, 5, 6, 7}, KELVOR_HEADERCORRUPT},
      {"name starting with code 255", second + 3, {0xFF}, KELVOR_HEADERCORRUPT},
      {"more records counted than the file holds", 29, Le32(5), KELVOR_HEADERCORRUPT},
      {"no record count", 29, Le32(0), KELVOR_HEADERCORRUPT},
      {"a file longer by whole records (a writer died before its header)", 29, Le32(3), 0},
      {"free head beyond the counted records", 25, Le32(4), KELVOR_HEADERCORRUPT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    MakeThreeRecords();
    Poke(c.offset, c.bytes);
    // Outside ErrorOf on purpose of the check: each of these damages must still let the table
    // open, as verification and repair need an open file, and only CheckHeader may refuse it.
    Open();
    EXPECT_EQ(ErrorOf([&] { File->CheckHeader(); }), c.expected);
    File->CloseFile();
  }
}

// ---- Verification and repair --------------------------------------------------------

TEST_F(DataFile, VerifyReportsAndRepairMendsThroughTheLog) {
  MakeThreeRecords();
  const size_t second = 512 + 768;
  Poke(second + 2, {0});               // blank name
  Poke(512 + 2 * 768 + 166, Le16(8));  // a length on the BLOB
  Poke(512 + 2 * 768 + 168, {2});      // decimals on the BLOB
  Poke(49, Le16(0));                   // BLOB field count
  Poke(25, Le32(-3));                  // free head
  Poke(Records + 3 * 56, {1, 2, 3, 4, 5, 6, 7});  // a partial record
  const std::vector<uint8_t> damaged = ReadDisk();

  TDataFile& file = Open();
  EXPECT_FALSE(file.RepairHeader(NoCursor, true));
  const std::vector<AnsiString> verified = Table.Log.Messages;
  // The blank name breaks two rules, blank and first character, so verifying gives seven messages
  // for six damages. The double space in the second one is where the empty name stands.
  EXPECT_EQ(verified, (std::vector<AnsiString>{
                          "Invalid field name (blank) for field # 2 in table header",
                          "Invalid field name (first character) for field  in table header",
                          "Invalid field length for field Memo in table header (8)",
                          "Invalid field decimals for field Memo in table header",
                          "Physical records not aligned on even record size boundaries",
                          "Invalid next free record pointer",
                          "Invalid BLOB field count in table header",
                      }));
  file.CloseFile();
  EXPECT_EQ(ReadDisk(), damaged);  // verifying changes nothing

  Table.Log.Messages.clear();
  Open();
  // False means that damage was found, even though it has been mended. Only a run that finds
  // nothing returns true, as the check after the reopen shows.
  EXPECT_FALSE(File->RepairHeader(NoCursor, false));
  // One message fewer than when verifying: the blank name is replaced first, and the new name then
  // passes the first character rule.
  EXPECT_EQ(Table.Log.Messages, (std::vector<AnsiString>{
                                    "Invalid field name (blank) for field # 2 in table header, error fixed",
                                    "Invalid field length for field Memo in table header (8), error fixed",
                                    "Invalid field decimals for field Memo in table header, error fixed",
                                    "Physical records not aligned on even record size boundaries, error fixed",
                                    "Invalid next free record pointer, error fixed",
                                    "Invalid BLOB field count in table header, error fixed",
                                }));
  // The 7 stray bytes are cut from the file at once, while the mended header and definitions are
  // only marked as changed in memory and reach the disk through Close.
  EXPECT_EQ(ReadDisk().size(), damaged.size() - 7);
  EXPECT_TRUE(File->HeaderIsDirty());
  EXPECT_TRUE(File->FieldsAreDirty());
  Close();

  Table.Log.Messages.clear();
  TDataFile& repaired = Open();
  EXPECT_NO_THROW(repaired.CheckHeader());
  EXPECT_TRUE(repaired.RepairHeader(NoCursor, true));
  EXPECT_TRUE(Table.Log.Messages.empty());
  // The replacement name is built from the field number, here 2.
  EXPECT_EQ(repaired.GetFieldDefinitionByPos(2)->FieldName.Get(), "Repaired_Fld2");
  EXPECT_EQ(repaired.BlobFieldCount(), 1);
  EXPECT_EQ(repaired.IOBlocksUsed(), 3);
}

TEST_F(DataFile, ANameThatTheOpenRefusesIsFoundAndMendedByVerifyAndRepair) {
  // Code 255 upper-cases to a character a name may start with; no name may
  // start with it, and open, verify and repair must agree on that.
  MakeThreeRecords();
  Poke(512 + 768 + 2, {5, 0xFF, 'a', 'h', 'l', 't'});
  Open();
  EXPECT_EQ(ErrorOf([&] { File->CheckHeader(); }), KELVOR_HEADERCORRUPT);
  EXPECT_FALSE(File->RepairHeader(NoCursor, true));
  // The literal is split after \xFF because a hex escape takes in as many hex digits as follow,
  // and the "a" of "ahlt" would be read as one.
  EXPECT_EQ(Table.Log.Messages,
            std::vector<AnsiString>{"Invalid field name (first character) for field \xFF" "ahlt in table header"});
  Table.Log.Messages.clear();
  EXPECT_FALSE(File->RepairHeader(NoCursor, false));
  // The repair puts an underscore in front and keeps the old characters, so the name grows from 5
  // to 6.
  EXPECT_EQ(File->GetFieldDefinitionByPos(2)->FieldName.Get(), "_\xFF" "ahlt");
  Close();
  Open();
  EXPECT_NO_THROW(File->CheckHeader());
  File->CloseFile();
}

TEST_F(DataFile, RepairOfAWrongRecordLengthCountsWithTheComputedOne) {
  MakeThreeRecords();
  // A stored length of 0 cannot be used to count records, and the 9 claims 8 of them. The right
  // count comes from the length computed from the definitions: 168 bytes of records / 56 = 3.
  Poke(45, Le16(0));
  Poke(29, Le32(9));
  Open();
  // Records cannot be cached under a length that cannot hold them.
  EXPECT_EQ(ErrorOf([&] { CachedRecord(1); }), KELVOR_FILECORRUPT);
  EXPECT_FALSE(File->RepairHeader(NoCursor, true));
  EXPECT_EQ(Table.Log.Messages, (std::vector<AnsiString>{"Invalid physical record length in table header",
                                                         "Physical record count not correct"}));
  Table.Log.Messages.clear();
  EXPECT_FALSE(File->RepairHeader(NoCursor, false));
  EXPECT_EQ(File->RecordLength(), 56);
  EXPECT_EQ(File->IOBlocksUsed(), 3);
  // Byte 26 is the first letter of the name, "Bert" in record 2. It is found only if the mended
  // length of 56 is already used for locating and caching records, without a reopen.
  EXPECT_EQ(CachedRecord(2)[26], 'B');
}

}  // namespace
}  // namespace datafile_test
}  // namespace kelvor
