// BLOB values through the cursor: values of every size around the block's
// data area round-trip through their chains, plain and compressed, in plain
// and enciphered tables; opens, reads, writes and frees with their checks;
// chain reuse on rewrites; values rewritten by another session; broken chains;
// whole values read without a handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursortables.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"

namespace kelvor {
namespace blobs_test {
namespace {

using testing::TableParams;
using testing::TCursorTest;
using TBytes = std::vector<uint8_t>;

constexpr uint16_t kName = 1;
constexpr uint16_t kMemo = 2;   // stored as it is
constexpr uint16_t kImage = 3;  // stored compressed
constexpr int32_t kData = 512 - BlockHeaderSize;

// Bytes that compress (runs) but are not all alike.
TBytes Value(size_t Size, uint8_t Seed = 1) {
  TBytes bytes(Size);
  for (size_t i = 0; i < Size; ++i) bytes[i] = static_cast<uint8_t>(Seed + (i / 7) % 251);
  return bytes;
}

int32_t FieldValue(const TLocalCursor& Cursor, const TBytes& Record, uint16_t Field) {
  return recordbytes::LoadInt32(Record.data() + Cursor.GetPhysicalFieldDefinition(Field)->Offset + 1);
}
uint8_t Presence(const TLocalCursor& Cursor, const TBytes& Record, uint16_t Field) {
  return Record[Cursor.GetPhysicalFieldDefinition(Field)->Offset];
}

class BlobTest : public TCursorTest {
 protected:
  TTableCreateParams BlobParams() {
    TTableCreateParams params =
        TableParams({{"Name", fldString, 10}, {"Memo", fldBlob, 0, fstMemo}, {"Bild", fldBlob, 0, fstGraphic}}, {});
    params.FieldDefinitions[kImage - 1].Compression = 6;
    return params;
  }
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Akten", BlobParams());
    FCursor = Open("Akten");
  }
  // The cursor goes before the database that would free it.
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }

  TBytes NewRecord() const { return TBytes(FCursor->PhysicalRecordSize(), 0); }

  // The stored record Number, as a cursor reads it (its number in bytes 1 to 4).
  static TBytes Stored(TLocalCursor& Cursor, int32_t Number) {
    TLocalCursor::TReadScope read(Cursor);
    TPinnedRecord record;
    if (!Cursor.FetchRecord(Number, false, rdNone, record, true)) {
      EXPECT_TRUE(Cursor.FetchRecord(Number, false, rdNone, record, true));
    }
    return TBytes(record->Buffer(), record->Buffer() + Cursor.PhysicalRecordSize());
  }

  // The BLOB steps of a record write as record posting takes them: Edit keeps
  // its handles, a copy of it goes into slot Number (0: a new slot). Answers
  // the slot.
  static int32_t Post(TLocalCursor& Cursor, const TBytes& Edit, int32_t Number = 0) {
    Cursor.WriteLockTable();
    TBytes record = Edit;
    TPinnedRecord slot;
    if (Number == 0) {
      Cursor.NewRecordSlot(slot);
      Number = slot->Number();
      if (GetRecordID(record.data()) == 0) PutRecordID(record.data(), Cursor.NextRecordID());
      Cursor.IncTableRecordCount();
    } else {
      EXPECT_TRUE(Cursor.FetchRecord(Number, false, rdNone, slot, false));
    }
    Cursor.WriteRecordBlobs(record.data(), true);
    PutRecordStatus(record.data(), rsActive);
    slot->CopyBuffer(record.data());
    slot->SetOriginalNumber(Number);
    slot.Release();
    Cursor.FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true});
    Cursor.FreeAllBlobs(false);
    Cursor.WriteUnlockTable();
    return Number;
  }

  // Opens Field of Record for writing, puts Bytes as its whole value.
  static void SetValue(TLocalCursor& Cursor, TBytes& Record, uint16_t Field, const TBytes& Bytes) {
    int32_t size = 0;
    Cursor.OpenBlob(Field, Record.data(), bmReadWrite, size, {.UsePhysicalFields = true});
    Cursor.TruncateBlob(Field, Record.data(), 0, true);
    Cursor.PutBlob(Field, Record.data(), 0, Bytes.data(), static_cast<int32_t>(Bytes.size()), true);
  }

  // A new record whose Field holds Bytes, written; nothing stays open.
  int32_t PostValue(uint16_t Field, const TBytes& Bytes) {
    TBytes record = NewRecord();
    SetValue(*FCursor, record, Field, Bytes);
    const int32_t number = Post(*FCursor, record);
    FCursor->FreeAllBlobs(true);
    return number;
  }

  // Frees record Number's slot as a delete does, written to the files.
  void DeleteStored(int32_t Number) {
    FCursor->WriteLockTable();
    {
      TPinnedRecord slot;
      ASSERT_TRUE(FCursor->FetchRecord(Number, false, rdNone, slot, false));
      FCursor->FreeRecordSlot(*slot);
    }
    FCursor->DecTableRecordCount();
    FCursor->FlushBuffers({.ForceDataHeader = true, .ForceBlobHeader = true});
    FCursor->WriteUnlockTable();
  }

  // The whole value of Field in record Number, opened and freed again.
  static TBytes ReadValue(TLocalCursor& Cursor, int32_t Number, uint16_t Field) {
    TBytes record = Stored(Cursor, Number);
    int32_t size = 0;
    Cursor.OpenBlob(Field, record.data(), bmRead, size, {.UsePhysicalFields = true});
    TBytes bytes(static_cast<size_t>(size));
    int32_t actual = 0;
    Cursor.GetBlob(Field, record.data(), 0, bytes.data(), size, actual, true);
    EXPECT_EQ(actual, size);
    Cursor.FreeBlob(Field, record.data(), {.UsePhysicalFields = true});
    return bytes;
  }

  TBlobHeader BlobHeader() const {
    TBlobHeader header{};
    FCursor->GetBlobHeader(header);
    return header;
  }
  int32_t BlocksUsed() const { return FCursor->PhysicalBlocksUsed(); }
  // The header of block Number as the table's cache holds it.
  struct TChainBlock {
    int32_t PrevNumber, NextNumber, Length, Signature, TotalLength;
  };
  TChainBlock Block(int32_t Number) const {
    TPinnedBlock block;
    EXPECT_TRUE(FCursor->DataTable()->BlobFile().GetBlock(nullptr, Number, false, block));
    return {block->PrevNumber(), block->NextNumber(), block->Length(), block->Signature(), block->TotalLength()};
  }

  std::unique_ptr<TLocalCursor> FCursor;
};

// ---- Round trips ---------------------------------------------------------------------------

class BlobRoundTripTest : public BlobTest, public ::testing::WithParamInterface<bool> {
 protected:
  TTableCreateParams BlobParams() {
    TTableCreateParams params = BlobTest::BlobParams();
    params.Encrypted = GetParam();
    params.Password = GetParam() ? "geheim" : "";
    return params;
  }
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Akten", BlobParams());
    FCursor = Open("Akten");
  }
};

TEST_P(BlobRoundTripTest, EverySizeAroundABlockComesBackPlainAndCompressed) {
  const std::vector<size_t> sizes = {0, 1, kData - 1, kData, kData + 1, size_t{3} << 20};
  std::vector<int32_t> numbers;
  for (size_t size : sizes) {
    TBytes record = NewRecord();
    SetValue(*FCursor, record, kMemo, Value(size));
    SetValue(*FCursor, record, kImage, Value(size, 7));
    numbers.push_back(Post(*FCursor, record));
    FCursor->FreeAllBlobs(true);
  }
  // Read back by another session, from the files.
  FCursor.reset();
  TDataSession& other = StartDataSession(Engine());
  if (GetParam()) other.AddPassword("geheim");
  TDataDirectory& database = other.OpenDataDirectory("DB2", FFolder);
  auto reader = Open("Akten", false, &database);
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(ReadValue(*reader, numbers[i], kMemo), Value(sizes[i]));
    EXPECT_EQ(ReadValue(*reader, numbers[i], kImage), Value(sizes[i], 7));
    const TBytes record = Stored(*reader, numbers[i]);
    // A value has a presence byte exactly when it is not empty; an empty
    // value never took a block.
    EXPECT_EQ(Presence(*reader, record, kMemo), sizes[i] != 0 ? 1 : 0);
    if (sizes[i] == 0) {
      EXPECT_EQ(FieldValue(*reader, record, kMemo), 0);
    }
  }
  // The plain field's chains fill their blocks (ceil(size / D) each); the
  // compressed field's take a block for each small value and few for the
  // large one.
  int32_t plain = 0;
  for (size_t size : sizes) plain += static_cast<int32_t>((size + kData - 1) / kData);
  EXPECT_GE(reader->PhysicalBlocksUsed(), plain + 5);
  EXPECT_LT(reader->PhysicalBlocksUsed(), plain + 5 + plain / 4);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, BlobRoundTripTest, ::testing::Bool());

TEST_F(BlobTest, ACompressedValueIsStoredCompressedAndAnOpenValueReadsPlainAfterTheWrite) {
  TBytes record = NewRecord();
  const TBytes value = Value(20000);
  SetValue(*FCursor, record, kImage, value);
  const int32_t number = Post(*FCursor, record);
  // The value stays open in the edit buffer and still reads its plain bytes.
  TBytes back(value.size());
  int32_t actual = 0;
  FCursor->GetBlob(kImage, record.data(), 0, back.data(), static_cast<int32_t>(back.size()), actual, true);
  EXPECT_EQ(actual, static_cast<int32_t>(value.size()));
  EXPECT_EQ(back, value);
  // The chain holds the engine's compressed form.
  const TBytes stored = Stored(*FCursor, number);
  const TChainBlock first = Block(FieldValue(*FCursor, stored, kImage));
  EXPECT_LT(first.TotalLength, 2000);
  EXPECT_EQ(first.Signature, GetBlobSignature(*FCursor->GetPhysicalFieldDefinition(kImage), stored.data()));
}

// The engine's compression hook, when set, makes the stored form.
struct TCountingCodec {
  int Compressed = 0;
  int Decompressed = 0;
  static void Reverse(const void* In, int32_t InBytes, void*& Out, int32_t& OutBytes) {
    Out = std::malloc(static_cast<size_t>(InBytes));
    const auto* in = static_cast<const uint8_t*>(In);
    for (int32_t i = 0; i < InBytes; ++i) static_cast<uint8_t*>(Out)[i] = in[InBytes - 1 - i];
    OutBytes = InBytes;
  }
  static void Compress(void* Self, const void* In, int32_t InBytes, uint8_t, void*& Out, int32_t& OutBytes) {
    ++static_cast<TCountingCodec*>(Self)->Compressed;
    Reverse(In, InBytes, Out, OutBytes);
  }
  static void Decompress(void* Self, const void* In, int32_t InBytes, void*& Out, int32_t& OutBytes) {
    ++static_cast<TCountingCodec*>(Self)->Decompressed;
    Reverse(In, InBytes, Out, OutBytes);
  }
};

TEST_F(BlobTest, CompressionGoesThroughTheEnginesHook) {
  TCountingCodec codec;
  Engine().Hooks().SetCompressCallback(&codec, &TCountingCodec::Compress);
  Engine().Hooks().SetDecompressCallback(&codec, &TCountingCodec::Decompress);
  TBytes record = NewRecord();
  SetValue(*FCursor, record, kImage, {1, 2, 3});
  SetValue(*FCursor, record, kMemo, {4, 5, 6});
  const int32_t number = Post(*FCursor, record);
  EXPECT_EQ(codec.Compressed, 1);
  const TBytes stored = Stored(*FCursor, number);
  TPinnedBlock block;
  ASSERT_TRUE(FCursor->DataTable()->BlobFile().GetBlock(nullptr, FieldValue(*FCursor, stored, kImage), false, block));
  uint8_t bytes[3];
  block->GetBlockData(0, 3, bytes);
  block.Release();
  EXPECT_EQ(TBytes(bytes, bytes + 3), (TBytes{3, 2, 1}));
  FCursor->FreeAllBlobs(true);
  EXPECT_EQ(ReadValue(*FCursor, number, kImage), (TBytes{1, 2, 3}));
  EXPECT_EQ(codec.Decompressed, 1);
  Engine().Hooks().SetCompressCallback(nullptr, nullptr);
  Engine().Hooks().SetDecompressCallback(nullptr, nullptr);
}

// ---- Opens, reads, writes ------------------------------------------------------------------------

TEST_F(BlobTest, OpeningTwiceSharesTheValueUntilTheLastFree) {
  const int32_t number = PostValue(kMemo, Value(10));

  TBytes read = Stored(*FCursor, number);
  const int32_t firstBlock = FieldValue(*FCursor, read, kMemo);
  int32_t size = 0;
  FCursor->OpenBlob(kMemo, read.data(), bmRead, size, {.UsePhysicalFields = true});
  const int32_t handle = FieldValue(*FCursor, read, kMemo);
  EXPECT_LT(handle, 0);
  FCursor->OpenBlob(kMemo, read.data(), bmRead, size, {.UsePhysicalFields = true});
  EXPECT_EQ(size, 10);
  EXPECT_EQ(FieldValue(*FCursor, read, kMemo), handle);
  ASSERT_EQ(FCursor->BlobBuffers().Count(), 1);
  EXPECT_EQ(FCursor->BlobBuffers().At(0).UseCount(), 2);
  int32_t position = -1;
  EXPECT_TRUE(FCursor->ValidBlobBufferHandle(-handle, position));
  EXPECT_EQ(position, 0);

  FCursor->FreeBlob(kMemo, read.data(), {.UsePhysicalFields = true});
  EXPECT_TRUE(FCursor->ValidBlobHandle(kMemo, read.data(), true));
  FCursor->FreeBlob(kMemo, read.data(), {.UsePhysicalFields = true});
  EXPECT_EQ(FieldValue(*FCursor, read, kMemo), firstBlock);
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);

  // The old handle names nothing now, also after another value was opened.
  TBytes stale = read;
  recordbytes::StoreInt32(stale.data() + FCursor->GetPhysicalFieldDefinition(kMemo)->Offset + 1, handle);
  FCursor->OpenBlob(kMemo, read.data(), bmRead, size, {.UsePhysicalFields = true});
  EXPECT_NE(FieldValue(*FCursor, read, kMemo), handle);
  EXPECT_FALSE(FCursor->ValidBlobHandle(kMemo, stale.data(), true));
  EXPECT_EQ(ErrorOf([&] { FCursor->GetBlobSize(kMemo, stale.data(), size, true); }), KELVOR_INVALIDBLOBHANDLE);
  EXPECT_EQ(
      ErrorOf([&] { FCursor->OpenBlob(kMemo, stale.data(), bmRead, size, {.UsePhysicalFields = true}); }),
      KELVOR_INVALIDBLOBOFFSET);
  // The most negative number is no handle either.
  recordbytes::StoreInt32(stale.data() + FCursor->GetPhysicalFieldDefinition(kMemo)->Offset + 1, INT32_MIN);
  EXPECT_EQ(
      ErrorOf([&] { FCursor->OpenBlob(kMemo, stale.data(), bmRead, size, {.UsePhysicalFields = true}); }),
      KELVOR_INVALIDBLOBOFFSET);
  // Closing the cursor frees what is open.
  FCursor->CloseCursor();
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);
}

TEST_F(BlobTest, ReadsAndWritesCheckOffsetsCountsAndTheOpenMode) {
  TBytes record = NewRecord();
  int32_t size = 0;
  FCursor->OpenBlob(kMemo, record.data(), bmReadWrite, size, {.UsePhysicalFields = true});
  EXPECT_EQ(size, 0);
  EXPECT_EQ(Presence(*FCursor, record, kMemo), 0);
  const TBytes abc = {'a', 'b', 'c'};
  // Past the end: the gap reads as zeros.
  FCursor->PutBlob(kMemo, record.data(), 5, abc.data(), 3, true);
  EXPECT_EQ(Presence(*FCursor, record, kMemo), 1);
  FCursor->GetBlobSize(kMemo, record.data(), size, true);
  EXPECT_EQ(size, 8);
  struct TRead {
    int32_t Offset, Count, Actual;
  };
  for (const TRead& read : {TRead{0, 8, 8}, TRead{6, 10, 2}, TRead{8, 4, 0}, TRead{100, 4, 0}, TRead{3, 0, 0}}) {
    uint8_t out[16] = {};
    int32_t actual = -1;
    FCursor->GetBlob(kMemo, record.data(), read.Offset, out, read.Count, actual, true);
    EXPECT_EQ(actual, read.Actual) << read.Offset << "+" << read.Count;
  }
  uint8_t out[8];
  int32_t actual = 0;
  FCursor->GetBlob(kMemo, record.data(), 0, out, 8, actual, true);
  EXPECT_EQ(TBytes(out, out + 8), (TBytes{0, 0, 0, 0, 0, 'a', 'b', 'c'}));

  struct TBad {
    std::function<void()> Action;
    uint16_t Code;
  };
  const std::vector<TBad> bad = {
      {[&] { FCursor->GetBlob(kMemo, record.data(), -1, out, 1, actual, true); }, KELVOR_INVALIDBLOBOFFSET},
      {[&] { FCursor->GetBlob(kMemo, record.data(), 0, out, -1, actual, true); }, KELVOR_INVALIDBLOBLEN},
      {[&] { FCursor->PutBlob(kMemo, record.data(), -1, abc.data(), 1, true); }, KELVOR_INVALIDBLOBOFFSET},
      {[&] { FCursor->PutBlob(kMemo, record.data(), 0, abc.data(), -3, true); }, KELVOR_INVALIDBLOBLEN},
      {[&] { FCursor->PutBlob(kMemo, record.data(), INT32_MAX, abc.data(), 3, true); }, KELVOR_INVALIDBLOBLEN},
      {[&] { FCursor->TruncateBlob(kMemo, record.data(), -1, true); }, KELVOR_INVALIDBLOBLEN},
      {[&] { FCursor->GetBlobSize(kName, record.data(), size, true); }, KELVOR_NOTABLOB},
      {[&] { FCursor->GetBlobSize(9, record.data(), size, true); }, KELVOR_OUTOFRANGE},
      {[&] { FCursor->GetBlobSize(kImage, record.data(), size, true); }, KELVOR_INVALIDBLOBHANDLE},
  };
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(ErrorOf(bad[i].Action), bad[i].Code) << i;
  FCursor->GetBlobSize(kMemo, record.data(), size, true);
  EXPECT_EQ(size, 8);

  // A value opened for reading, and a private copy, refuse changes.
  TBytes other = NewRecord();
  FCursor->OpenBlob(kImage, other.data(), bmRead, size, {.UsePhysicalFields = true});
  FCursor->OpenBlob(kMemo, other.data(), bmPrivateCopy, size, {.UsePhysicalFields = true});
  for (uint16_t field : {kImage, kMemo}) {
    EXPECT_EQ(ErrorOf([&] { FCursor->PutBlob(field, other.data(), 0, abc.data(), 3, true); }),
              KELVOR_INVALIDBLOBHANDLE);
    EXPECT_EQ(ErrorOf([&] { FCursor->TruncateBlob(field, other.data(), 5, true); }), KELVOR_INVALIDBLOBHANDLE);
    FCursor->GetBlobSize(field, other.data(), size, true);
    EXPECT_EQ(size, 0);
  }
}

TEST_F(BlobTest, TheHundredAndTwentyNinthOpenValueIsRefused) {
  std::vector<TBytes> records(129, NewRecord());
  int32_t size = 0;
  for (size_t i = 0; i < 128; ++i)
    FCursor->OpenBlob(kMemo, records[i].data(), bmRead, size, {.UsePhysicalFields = true});
  EXPECT_EQ(ErrorOf([&] {
              FCursor->OpenBlob(kMemo, records[128].data(), bmRead, size, {.UsePhysicalFields = true});
            }),
            KELVOR_OPENBLOBLIMIT);
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 128);
  // A second open of one of them needs no new buffer.
  FCursor->OpenBlob(kMemo, records[0].data(), bmRead, size, {.UsePhysicalFields = true});
  FCursor->FreeBlob(kMemo, records[5].data(), {.UsePhysicalFields = true});
  FCursor->OpenBlob(kMemo, records[128].data(), bmRead, size, {.UsePhysicalFields = true});
}

TEST_F(BlobTest, BulkFreesKeepWhatTheyMustKeep) {
  const int32_t number = PostValue(kMemo, Value(100));

  TBytes edit = Stored(*FCursor, number);
  int32_t size = 0;
  // The engine's own open of a value is handed over to a caller who asks to write.
  FCursor->OpenBlob(kMemo, edit.data(), bmReadWrite, size, {.UsePhysicalFields = true, .SystemBlob = true});
  FCursor->OpenBlob(kMemo, edit.data(), bmReadWrite, size, {.UsePhysicalFields = true});
  ASSERT_EQ(FCursor->BlobBuffers().Count(), 1);
  EXPECT_FALSE(FCursor->BlobBuffers().At(0).EngineAllocated());
  EXPECT_EQ(FCursor->BlobBuffers().At(0).UseCount(), 1);
  FCursor->OpenBlob(kImage, edit.data(), bmRead, size, {.UsePhysicalFields = true, .SystemBlob = true});
  FCursor->FreeAllBlobs(false);
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 1);
  EXPECT_TRUE(FCursor->ValidBlobHandle(kMemo, edit.data(), true));

  // Cancelling keeps the changed value a caller opened.
  FCursor->PutBlob(kMemo, edit.data(), 0, "x", 1, true);
  FCursor->CancelAllBlobs(edit.data());
  EXPECT_TRUE(FCursor->ValidBlobHandle(kMemo, edit.data(), true));
  FCursor->ReleaseRecordBlobs(edit.data(), true);
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);
  EXPECT_GT(FieldValue(*FCursor, edit, kMemo), 0);

  // Private copies are never written back.
  edit = Stored(*FCursor, number);
  FCursor->CreateBlobCopies(edit.data(), true);
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 2);
  EXPECT_FALSE(FCursor->WriteChangedBlobs());
  FCursor->FreeAllBlobs(true);
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);

  // Deleting all values empties them when the record is written.
  edit = Stored(*FCursor, number);
  FCursor->DeleteAllBlobs(edit.data());
  Post(*FCursor, edit, number);
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);
  EXPECT_TRUE(ReadValue(*FCursor, number, kMemo).empty());
}

// A new value put in one step is what an engine's open for writing and a
// put leave: the same bytes, presence byte and use, written by the record
// write and freed after it, plain and compressed; a field that already
// holds a value takes the bytes behind it, as a put at the value's end.
TEST_F(BlobTest, ANewValuePutInOneStepIsWhatAnOpenAndAPutLeave) {
  for (const size_t bytes : {size_t{kData + 1}, size_t{1}, size_t{0}}) {
    SCOPED_TRACE(bytes);
    const TBytes memo = Value(bytes);
    const TBytes image = Value(bytes, 7);
    TBytes opened = NewRecord();
    int32_t size = 0;
    for (const auto& [field, value] : {std::pair{kMemo, &memo}, std::pair{kImage, &image}}) {
      FCursor->OpenBlob(field, opened.data(), bmReadWrite, size,
                        {.UsePhysicalFields = true, .SystemBlob = true});
      if (!value->empty())
        FCursor->PutBlob(field, opened.data(), 0, value->data(), static_cast<int32_t>(value->size()), true);
    }
    TBytes put = NewRecord();
    FCursor->PutNewBlob(kMemo, put.data(), memo.data(), static_cast<int32_t>(memo.size()));
    FCursor->PutNewBlob(kImage, put.data(), image.data(), static_cast<int32_t>(image.size()));
    ASSERT_EQ(FCursor->BlobBuffers().Count(), 4);
    for (int32_t i = 0; i < 2; ++i) {
      const TBlobBuffer& a = FCursor->BlobBuffers().At(i);
      const TBlobBuffer& b = FCursor->BlobBuffers().At(i + 2);
      EXPECT_EQ(TBytes(a.Data(), a.Data() + a.Size()), TBytes(b.Data(), b.Data() + b.Size()));
      EXPECT_EQ(a.IsDirty(), b.IsDirty());
      EXPECT_EQ(a.UseCount(), b.UseCount());
      EXPECT_EQ(a.Writable(), b.Writable());
      EXPECT_TRUE(b.EngineAllocated());
    }
    for (const uint16_t field : {kMemo, kImage})
      EXPECT_EQ(Presence(*FCursor, put, field), Presence(*FCursor, opened, field));
    // Two records' values are never written together: each goes with its own.
    TBytes openedValues = opened;
    FCursor->ReleaseRecordBlobs(put.data(), true);
    const int32_t first = Post(*FCursor, openedValues);
    FCursor->PutNewBlob(kMemo, put.data(), memo.data(), static_cast<int32_t>(memo.size()));
    FCursor->PutNewBlob(kImage, put.data(), image.data(), static_cast<int32_t>(image.size()));
    const int32_t second = Post(*FCursor, put);
    EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);
    for (const int32_t number : {first, second}) {
      EXPECT_EQ(ReadValue(*FCursor, number, kMemo), memo);
      EXPECT_EQ(ReadValue(*FCursor, number, kImage), image);
      EXPECT_EQ(Presence(*FCursor, Stored(*FCursor, number), kMemo), bytes != 0 ? 1 : 0);
    }
  }

  // A value open in the field grows by the bytes; a stored value is opened
  // first, and so grows too.
  TBytes record = NewRecord();
  FCursor->PutNewBlob(kMemo, record.data(), "ab", 2);
  FCursor->PutNewBlob(kMemo, record.data(), "cd", 2);
  const int32_t number = Post(*FCursor, record);
  EXPECT_EQ(ReadValue(*FCursor, number, kMemo), (TBytes{'a', 'b', 'c', 'd'}));
  TBytes stored = Stored(*FCursor, number);
  FCursor->PutNewBlob(kMemo, stored.data(), "e", 1);
  Post(*FCursor, stored, number);
  EXPECT_EQ(ReadValue(*FCursor, number, kMemo), (TBytes{'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(ErrorOf([&] { FCursor->PutNewBlob(kName, record.data(), "x", 1); }), KELVOR_NOTABLOB);
  EXPECT_EQ(ErrorOf([&] { FCursor->PutNewBlob(kMemo, NewRecord().data(), "x", -1); }), KELVOR_INVALIDBLOBLEN);
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);
}

// ---- Chains ---------------------------------------------------------------------------------------

TEST_F(BlobTest, RewritesReuseTheChainAndAnEmptyValueKeepsItsFirstBlock) {
  const int32_t number = PostValue(kMemo, Value(3 * kData));
  const int32_t firstBlock = FieldValue(*FCursor, Stored(*FCursor, number), kMemo);
  const int32_t blocks = BlocksUsed();
  EXPECT_EQ(blocks, 3);

  // Shorter: the same first block, its tail kept behind it.
  TBytes edit = Stored(*FCursor, number);
  SetValue(*FCursor, edit, kMemo, Value(kData + 5, 3));
  Post(*FCursor, edit, number);
  FCursor->FreeAllBlobs(true);
  EXPECT_EQ(FieldValue(*FCursor, Stored(*FCursor, number), kMemo), firstBlock);
  EXPECT_EQ(BlocksUsed(), blocks);
  EXPECT_EQ(Block(firstBlock).TotalLength, kData + 5);
  EXPECT_EQ(ReadValue(*FCursor, number, kMemo), Value(kData + 5, 3));

  // Longer again: the kept tail first, then new blocks.
  edit = Stored(*FCursor, number);
  SetValue(*FCursor, edit, kMemo, Value(4 * kData, 4));
  Post(*FCursor, edit, number);
  FCursor->FreeAllBlobs(true);
  EXPECT_EQ(BlocksUsed(), 4);
  EXPECT_EQ(ReadValue(*FCursor, number, kMemo), Value(4 * kData, 4));

  // Truncated to 0: no value, and the first block says length 0.
  edit = Stored(*FCursor, number);
  int32_t size = 0;
  FCursor->OpenBlob(kMemo, edit.data(), bmReadWrite, size, {.UsePhysicalFields = true});
  FCursor->TruncateBlob(kMemo, edit.data(), 0, true);
  EXPECT_EQ(Presence(*FCursor, edit, kMemo), 0);
  Post(*FCursor, edit, number);
  FCursor->FreeAllBlobs(true);
  const TBytes stored = Stored(*FCursor, number);
  EXPECT_EQ(Presence(*FCursor, stored, kMemo), 0);
  EXPECT_EQ(FieldValue(*FCursor, stored, kMemo), firstBlock);
  EXPECT_EQ(Block(firstBlock).TotalLength, 0);
  EXPECT_EQ(Block(firstBlock).Signature, GetBlobSignature(*FCursor->GetPhysicalFieldDefinition(kMemo), stored.data()));
  EXPECT_TRUE(ReadValue(*FCursor, number, kMemo).empty());
}

TEST_F(BlobTest, ChangedValuesOfTwoRecordsAreRefusedBeforeAnyIsWritten) {
  const int32_t one = PostValue(kMemo, Value(10));
  const int32_t two = PostValue(kMemo, Value(10));
  const int32_t blocks = BlocksUsed();
  const TChainBlock before = Block(FieldValue(*FCursor, Stored(*FCursor, one), kMemo));

  TBytes a = Stored(*FCursor, one);
  TBytes b = Stored(*FCursor, two);
  SetValue(*FCursor, a, kImage, Value(50));
  SetValue(*FCursor, a, kMemo, Value(40, 9));
  SetValue(*FCursor, b, kMemo, Value(20, 5));
  FCursor->WriteLockTable();
  EXPECT_EQ(ErrorOf([&] { FCursor->WriteChangedBlobs(); }), KELVOR_MEMOCORRUPT);
  FCursor->WriteUnlockTable();
  EXPECT_EQ(BlocksUsed(), blocks);
  const TChainBlock after = Block(FieldValue(*FCursor, Stored(*FCursor, one), kMemo));
  EXPECT_EQ(after.TotalLength, before.TotalLength);
  EXPECT_EQ(after.Signature, before.Signature);

  // An unchanged value of another record lends nothing to the record written.
  FCursor->FreeBlob(kMemo, b.data(), {.UsePhysicalFields = true});
  TBytes c = Stored(*FCursor, two);
  int32_t size = 0;
  FCursor->OpenBlob(kMemo, c.data(), bmRead, size, {.UsePhysicalFields = true});
  Post(*FCursor, a, one);
  EXPECT_EQ(ReadValue(*FCursor, one, kMemo), Value(40, 9));
  EXPECT_EQ(ReadValue(*FCursor, two, kMemo), Value(10));
  EXPECT_NE(FieldValue(*FCursor, Stored(*FCursor, one), kMemo), FieldValue(*FCursor, Stored(*FCursor, two), kMemo));
}

TEST_F(BlobTest, AValueRewrittenByAnotherSessionIsReadFromTheNewRecordOrRefusedWhenItIsGone) {
  const int32_t number = PostValue(kMemo, Value(2 * kData));
  FCursor->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});

  TDataSession& other = StartDataSession(Engine());
  TDataDirectory& database = other.OpenDataDirectory("DB2", FFolder);
  auto reader = Open("Akten", false, &database);
  // The reader holds the record as it was, without its chain cached.
  TBytes old = Stored(*reader, number);

  TBytes edit = Stored(*FCursor, number);
  SetValue(*FCursor, edit, kMemo, Value(kData + 1, 2));
  Post(*FCursor, edit, number);
  FCursor->FreeAllBlobs(true);

  int32_t size = 0;
  TBytes stale = old;
  reader->OpenBlob(kMemo, stale.data(), bmRead, size, {.UsePhysicalFields = true});
  EXPECT_EQ(size, kData + 1);
  EXPECT_EQ(GetBlobSignature(*reader->GetPhysicalFieldDefinition(kMemo), stale.data()),
            GetBlobSignature(*reader->GetPhysicalFieldDefinition(kMemo), Stored(*FCursor, number).data()));
  reader->FreeAllBlobs(true);

  // Rewritten again and then deleted: the reader's copy has nothing to go back to.
  edit = Stored(*FCursor, number);
  SetValue(*FCursor, edit, kMemo, Value(30, 8));
  Post(*FCursor, edit, number);
  FCursor->FreeAllBlobs(true);
  DeleteStored(number);
  stale = old;
  EXPECT_EQ(
      ErrorOf([&] { reader->OpenBlob(kMemo, stale.data(), bmRead, size, {.UsePhysicalFields = true}); }),
      KELVOR_KEYORRECDELETED);
  EXPECT_EQ(reader->BlobBuffers().Count(), 0);
}

TEST_F(BlobTest, BrokenChainsAreRefused) {
  // A longer value first, so that the file has blocks a broken link can reach.
  PostValue(kMemo, Value(4 * kData));
  const int32_t number = PostValue(kMemo, Value(3 * kData));
  const int32_t first = FieldValue(*FCursor, Stored(*FCursor, number), kMemo);
  const int32_t second = Block(first).NextNumber;
  const int32_t third = Block(second).NextNumber;
  const std::vector<int32_t> chain = {first, second, third};
  std::vector<TChainBlock> saved;
  for (int32_t n : chain) saved.push_back(Block(n));
  const auto edit = [&](int32_t Number, const std::function<void(TBlock&)>& Change) {
    TPinnedBlock block;
    ASSERT_TRUE(FCursor->DataTable()->BlobFile().GetBlock(nullptr, Number, false, block));
    Change(*block);
  };
  const auto restore = [&] {
    for (size_t i = 0; i < chain.size(); ++i)
      edit(chain[i], [&](TBlock& B) {
        B.SetPrevNumber(saved[i].PrevNumber);
        B.SetNextNumber(saved[i].NextNumber);
        B.SetLength(saved[i].Length);
        B.SetSignature(saved[i].Signature);
        B.SetTotalLength(saved[i].TotalLength);
      });
  };

  struct TBreak {
    const char* What;
    std::function<void()> Break;
    uint16_t Code;
  };
  const std::vector<TBreak> breaks = {
      {"loop",
       [&] {
         edit(first, [](TBlock& B) { B.SetTotalLength(5 * kData); });
         edit(third, [&](TBlock& B) { B.SetNextNumber(second); });
       },
       KELVOR_MEMOCORRUPT},
      {"link past the file", [&] { edit(second, [](TBlock& B) { B.SetNextNumber(999); }); }, KELVOR_MEMOCORRUPT},
      {"negative link", [&] { edit(second, [](TBlock& B) { B.SetNextNumber(-4); }); }, KELVOR_MEMOCORRUPT},
      {"chain shorter than its length", [&] { edit(first, [](TBlock& B) { B.SetTotalLength(3 * kData + 1); }); },
       KELVOR_ENDOFBLOB},
      {"length the file cannot hold", [&] { edit(first, [](TBlock& B) { B.SetTotalLength(INT32_MAX); }); },
       KELVOR_MEMOCORRUPT},
      {"negative length", [&] { edit(first, [](TBlock& B) { B.SetTotalLength(-1); }); }, KELVOR_MEMOCORRUPT},
  };
  for (const TBreak& broken : breaks) {
    SCOPED_TRACE(broken.What);
    broken.Break();
    TBytes read = Stored(*FCursor, number);
    int32_t size = 0;
    EXPECT_EQ(
        ErrorOf([&] { FCursor->OpenBlob(kMemo, read.data(), bmRead, size, {.UsePhysicalFields = true}); }),
        broken.Code);
    TBytes value;
    EXPECT_EQ(ErrorOf([&] { FCursor->ReadBlobValue(kMemo, read.data(), value, true); }), broken.Code);
    EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);
    restore();
  }
  EXPECT_EQ(ReadValue(*FCursor, number, kMemo), Value(3 * kData));

  // A write that would follow a broken link is refused before the first
  // block changes.
  TBytes changed = Stored(*FCursor, number);
  SetValue(*FCursor, changed, kMemo, Value(3 * kData, 6));
  edit(second, [](TBlock& B) { B.SetNextNumber(999); });
  FCursor->WriteLockTable();
  EXPECT_EQ(ErrorOf([&] { FCursor->WriteChangedBlobs(); }), KELVOR_MEMOCORRUPT);
  FCursor->WriteUnlockTable();
  EXPECT_EQ(Block(first).Signature, saved[0].Signature);
  EXPECT_EQ(Block(first).TotalLength, saved[0].TotalLength);
  restore();
  FCursor->FreeAllBlobs(true);
  EXPECT_EQ(ReadValue(*FCursor, number, kMemo), Value(3 * kData));
}

TEST_F(BlobTest, ALoopFarAlongALongChainIsRefused) {
  constexpr int32_t kBlocks = 40;
  const int32_t number = PostValue(kMemo, Value(kBlocks * kData));
  std::vector<int32_t> chain = {FieldValue(*FCursor, Stored(*FCursor, number), kMemo)};
  while (static_cast<int32_t>(chain.size()) < kBlocks) chain.push_back(Block(chain.back()).NextNumber);
  const auto edit = [&](int32_t Number, const std::function<void(TBlock&)>& Change) {
    TPinnedBlock block;
    ASSERT_TRUE(FCursor->DataTable()->BlobFile().GetBlock(nullptr, Number, false, block));
    Change(*block);
  };
  // The last block links back to an early block and to one far along; the
  // stored length would read on round the loop.
  edit(chain.front(), [](TBlock& B) { B.SetTotalLength((kBlocks + 10) * kData); });
  for (const size_t back : {size_t{2}, size_t{30}}) {
    SCOPED_TRACE(back);
    edit(chain.back(), [&](TBlock& B) { B.SetNextNumber(chain[back]); });
    TBytes read = Stored(*FCursor, number);
    TBytes value;
    EXPECT_EQ(ErrorOf([&] { FCursor->ReadBlobValue(kMemo, read.data(), value, true); }), KELVOR_MEMOCORRUPT);
  }
}

// ---- Reading a whole value without opening it ------------------------------------------------------

TEST_F(BlobTest, AWholeValueIsReadWithoutAHandleFromTheRecordAsItIsNow) {
  TBytes record = NewRecord();
  SetValue(*FCursor, record, kMemo, Value(2 * kData + 3));
  SetValue(*FCursor, record, kImage, Value(5000, 9));
  const int32_t number = Post(*FCursor, record);
  FCursor->FreeAllBlobs(true);

  // Plain and compressed values, an empty one; the record is left as it was
  // and nothing stays open.
  const TBytes stored = Stored(*FCursor, number);
  TBytes read = stored;
  TBytes value = {1, 2, 3};
  FCursor->ReadBlobValue(kMemo, read.data(), value, true);
  EXPECT_EQ(value, Value(2 * kData + 3));
  FCursor->ReadBlobValue(kImage, read.data(), value, true);
  EXPECT_EQ(value, Value(5000, 9));
  FCursor->ReadBlobValue(kMemo, NewRecord().data(), value, true);
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(read, stored);
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);

  // A value open in the record reads as it stands, changes not yet written included.
  SetValue(*FCursor, read, kMemo, Value(12, 4));
  FCursor->ReadBlobValue(kMemo, read.data(), value, true);
  EXPECT_EQ(value, Value(12, 4));
  FCursor->FreeAllBlobs(true);

  // Another session rewrites the record: a reader holding it as it was reads
  // the new value and keeps no handle; once the record is gone, nothing.
  TDataSession& other = StartDataSession(Engine());
  TDataDirectory& database = other.OpenDataDirectory("DB2", FFolder);
  auto reader = Open("Akten", false, &database);
  const TBytes old = Stored(*reader, number);
  TBytes edit = Stored(*FCursor, number);
  SetValue(*FCursor, edit, kMemo, Value(kData + 1, 2));
  Post(*FCursor, edit, number);
  FCursor->FreeAllBlobs(true);
  reader->ReadBlobValue(kMemo, old.data(), value, true);
  EXPECT_EQ(value, Value(kData + 1, 2));
  EXPECT_EQ(reader->BlobBuffers().Count(), 0);

  edit = Stored(*FCursor, number);
  SetValue(*FCursor, edit, kMemo, Value(30, 8));
  Post(*FCursor, edit, number);
  FCursor->FreeAllBlobs(true);
  DeleteStored(number);
  EXPECT_EQ(ErrorOf([&] { reader->ReadBlobValue(kMemo, old.data(), value, true); }), KELVOR_KEYORRECDELETED);
  EXPECT_EQ(reader->BlobBuffers().Count(), 0);
}

// A reader opens and frees one value after another (the buffer freed last
// serves the next open): every value reads its own bytes whatever was open
// before it (longer, compressed, empty, one beyond what a freed buffer
// keeps), values of two fields open at once stay apart, and a value opened
// for writing starts empty and unchanged.
TEST_F(BlobTest, ValuesOpenedAndFreedOverAndOverReadTheirOwnBytes) {
  struct TStoredValue {
    int32_t Number;
    uint16_t Field;
    TBytes Bytes;
  };
  const size_t large = TBlobBuffers::kKeptBytes + 3 * kData;
  std::vector<TStoredValue> values;
  for (const auto& [field, bytes] : std::vector<std::pair<uint16_t, TBytes>>{{kMemo, Value(2 * kData + 5, 3)},
                                                                            {kMemo, {}},
                                                                            {kImage, Value(5000, 7)},
                                                                            {kMemo, Value(10, 5)},
                                                                            {kMemo, Value(large, 6)},
                                                                            {kImage, {}},
                                                                            {kMemo, Value(kData, 9)}}) {
    values.push_back({PostValue(field, bytes), field, bytes});
  }
  for (int round = 0; round < 2; ++round) {
    for (const TStoredValue& value : values) EXPECT_EQ(ReadValue(*FCursor, value.Number, value.Field), value.Bytes);
  }
  EXPECT_EQ(FCursor->BlobBuffers().Count(), 0);

  // Two fields of one record open together, freed in the other order.
  TBytes record = NewRecord();
  SetValue(*FCursor, record, kMemo, Value(40, 1));
  SetValue(*FCursor, record, kImage, Value(700, 2));
  const int32_t both = Post(*FCursor, record);
  FCursor->FreeAllBlobs(true);
  TBytes read = Stored(*FCursor, both);
  int32_t memoSize = 0;
  int32_t imageSize = 0;
  FCursor->OpenBlob(kMemo, read.data(), bmRead, memoSize, {.UsePhysicalFields = true});
  FCursor->OpenBlob(kImage, read.data(), bmRead, imageSize, {.UsePhysicalFields = true});
  EXPECT_EQ(memoSize, 40);
  EXPECT_EQ(imageSize, 700);
  EXPECT_NE(FieldValue(*FCursor, read, kMemo), FieldValue(*FCursor, read, kImage));
  FCursor->FreeBlob(kMemo, read.data(), {.UsePhysicalFields = true});
  TBytes image(700);
  int32_t actual = 0;
  FCursor->GetBlob(kImage, read.data(), 0, image.data(), imageSize, actual, true);
  EXPECT_EQ(image, Value(700, 2));
  FCursor->FreeBlob(kImage, read.data(), {.UsePhysicalFields = true});
  EXPECT_EQ(read, Stored(*FCursor, both));

  // After a read value was freed, a new record's value opened for writing.
  EXPECT_EQ(ReadValue(*FCursor, values.front().Number, kMemo), values.front().Bytes);
  TBytes fresh = NewRecord();
  int32_t size = -1;
  FCursor->OpenBlob(kMemo, fresh.data(), bmReadWrite, size, {.UsePhysicalFields = true});
  EXPECT_EQ(size, 0);
  ASSERT_EQ(FCursor->BlobBuffers().Count(), 1);
  EXPECT_FALSE(FCursor->BlobBuffers().At(0).IsDirty());
  EXPECT_EQ(FCursor->BlobBuffers().At(0).BlockNumber(), 0);
  EXPECT_EQ(Presence(*FCursor, fresh, kMemo), 0);
  FCursor->FreeAllBlobs(true);
}

// A memo read once (its buffer kept for the next open), then rewritten by
// another session, reads the new text when the reader opens it again from
// the record as it is now.
TEST_F(BlobTest, AMemoReadAgainAfterAnotherSessionsRewriteReadsTheNewText) {
  const int32_t number = PostValue(kMemo, Value(kData + 7, 1));
  FCursor->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
  TDataSession& other = StartDataSession(Engine());
  // Every read takes the read lock, which finds the other session's change.
  other.SetStrictChangeDetection(true);
  TDataDirectory& database = other.OpenDataDirectory("DB2", FFolder);
  auto reader = Open("Akten", false, &database);
  EXPECT_EQ(ReadValue(*reader, number, kMemo), Value(kData + 7, 1));

  for (const TBytes& text : {Value(12, 2), TBytes{}, Value(3 * kData, 3)}) {
    TBytes edit = Stored(*FCursor, number);
    SetValue(*FCursor, edit, kMemo, text);
    Post(*FCursor, edit, number);
    FCursor->FreeAllBlobs(true);
    EXPECT_EQ(ReadValue(*reader, number, kMemo), text);
  }
  EXPECT_EQ(reader->BlobBuffers().Count(), 0);
}

// A full disk refuses a memo appended through a cursor at any of its writes,
// once or while it lasts; the cursor stays as before the append, so that the
// next append through it goes through as soon as the disk has room again,
// and the table keeps the records whose appends went through.
TEST_F(BlobTest, AMemoAppendAfterAFullDiskGoesThroughOnTheSameCursor) {
  const auto append = [this](const std::string& Name, const TBytes& Memo) {
    TBytes record = NewRecord();
    FCursor->PutField(kName, record.data(), Name.c_str());
    SetValue(*FCursor, record, kMemo, Memo);
    FCursor->AppendRecord(record.data());
    FCursor->FreeAllBlobs(true);
  };
  int32_t kept = 0;
  for (int failAt = 1; failAt <= 8; ++failAt) {
    for (const int lasting : {1, 1000}) {
      SCOPED_TRACE("write " + std::to_string(failAt) + (lasting > 1 ? " on" : " once") + " refused");
      int writes = 0;
      uint16_t code = 0;
      {
        TOSHooksScope full(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
          if (Transfer != TFileTransfer::Write) return TFileFault{};
          ++writes;
          return writes >= failAt && writes < failAt + lasting ? TFileFault{.Error = oserr::DiskFull} : TFileFault{};
        }});
        code = ErrorOf([&] { append("voll", Value(3 * kData, 5)); });
      }
      if (code == 0) {
        ++kept;
      } else {
        EXPECT_EQ(code, KELVOR_WRITEERR);
      }
      EXPECT_EQ(ErrorOf([&] { append("frei", Value(2 * kData, 6)); }), 0);
      ++kept;
    }
  }
  EXPECT_EQ(FCursor->RecordCount(), kept);
}

}  // namespace
}  // namespace blobs_test
}  // namespace kelvor
