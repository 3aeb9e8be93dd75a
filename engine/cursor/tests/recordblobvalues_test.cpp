// The BLOB values a cursor holds in memory, on their own over a site that
// stands for the cursor: a stored value is loaded once and shared by the
// opens of its handle, the last close gives the field its block back; the
// errors of wrong fields, handles, offsets and counts; a value read through
// a copy leaves the caller's record as it was; cancelling closes what the
// caller did not change.
#include "cursor/records/recordblobvalues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/errors.h"
#include "foundation/tests/testsupport.h"

namespace kelvor {
namespace recordblobvalues_test {
namespace {

// Thrown by the site in place of the cursor's own error, it carries just the code, which ErrorOf
// turns back into a number to compare.
struct TBlobError {
  uint16_t Code;
};

// Two fields: a string at 25 and a BLOB at 36; stored values by first block.
class TTestSite final : public TBlobValueSite {
 public:
  // Numbers are given in list order starting at 1, so a field's number equals its position and the
  // lookups below can use either. The BLOB field takes bytes 36 to 43, which fit the 48-byte
  // records made by RecordWithBlob.
  TTestSite() {
    FFields.push_back(MakeField("Name", fldString, 10));
    FFields.back().Offset = 25;
    FFields.back().DataSize = 10;
    FFields.push_back(MakeField("Text", fldBlob));
    FFields.back().Offset = 36;
    FFields.back().DataSize = 8;
    for (size_t i = 0; i < FFields.size(); ++i) FFields[i].FieldNum = static_cast<uint16_t>(i + 1);
  }
  // Only the number is checked here, not the type: field 1 comes back although it is a string, so
  // the error for a field that is no BLOB has to come from the values under test.
  const TFieldDefinition& BlobField(uint16_t FieldNum, bool UsePhysicalFields) const override {
    const TFieldDefinition* field = FindBlobField(FieldNum, UsePhysicalFields);
    if (field == nullptr) throw TBlobError{KELVOR_OUTOFRANGE};
    return *field;
  }
  // The lower bound is tested before the subtraction because 0 - 1U would wrap to a huge index.
  const TFieldDefinition* FindBlobField(uint16_t FieldNum, bool /*UsePhysicalFields*/) const override {
    return FieldNum >= 1 && FieldNum <= FFields.size() ? &FFields[FieldNum - 1U] : nullptr;
  }
  int32_t LayoutFieldCount(bool /*UsePhysicalFields*/) const override { return static_cast<int32_t>(FFields.size()); }
  const TFieldDefinition* LayoutField(int32_t Position, bool UsePhysicalFields) const override {
    return FindBlobField(static_cast<uint16_t>(Position), UsePhysicalFields);
  }
  uint16_t LayoutFieldNumber(int32_t Position, const TFieldDefinition& /*Field*/) const override {
    return static_cast<uint16_t>(Position);
  }
  [[noreturn]] void RaiseBlobError(uint16_t Code, const TFieldDefinition* /*Field*/) const override {
    throw TBlobError{Code};
  }
  // Every call counts, also one for block 0, which leaves the buffer empty. Otherwise the text
  // names the block, so a test can tell which chain was loaded: block 7 gives "value of block 7",
  // 16 bytes. The dirty mark is reset after the write so that loaded bytes don't pass for a change
  // made by the caller.
  void LoadStoredValue(TBlobBuffer& Buffer, const TFieldDefinition& /*Field*/, uint16_t /*FieldNum*/,
                       uint8_t* /*RecordBuffer*/, bool /*UsePhysicalFields*/) override {
    ++Loads;
    if (Buffer.BlockNumber() == 0) return;
    const std::string stored = "value of block " + std::to_string(Buffer.BlockNumber());
    Buffer.Write(0, stored.data(), static_cast<int64_t>(stored.size()));
    Buffer.SetDirty(false);
  }
  bool KeepsOpenedBytes(const TFieldDefinition& /*Field*/) const override { return false; }

  int Loads = 0;

 private:
  std::vector<TFieldDefinition> FFields;
};

constexpr uint16_t kText = 2;

// A record whose BLOB field names the chain starting at FirstBlock.
std::vector<uint8_t> RecordWithBlob(int32_t FirstBlock) {
  // Byte 36 says whether there is a value, and bytes 37 to 40 hold its first block. With
  // FirstBlock 0 both stay zero, which makes a blank field.
  std::vector<uint8_t> record(48, 0);
  record[36] = FirstBlock != 0 ? 1 : 0;
  recordbytes::StoreInt32(record.data() + 37, FirstBlock);
  return record;
}

// The same four bytes hold the block number while the value is closed and a negative handle while
// it is open, so tests read the field's state from the sign.
int32_t FieldValue(const std::vector<uint8_t>& Record) { return recordbytes::LoadInt32(Record.data() + 37); }

// The value must be open in Record already. The text is cut to the count GetBlob reports, so a
// short read shows up as a shorter string instead of being padded with zeros.
std::string Read(TRecordBlobValues& Values, const std::vector<uint8_t>& Record) {
  int32_t size = 0;
  Values.GetBlobSize(kText, Record.data(), size, false);
  std::string text(static_cast<size_t>(size), '\0');
  int32_t read = 0;
  Values.GetBlob(kText, Record.data(), 0, text.data(), size, read, false);
  text.resize(static_cast<size_t>(read));
  return text;
}

// 0 means that no TBlobError was thrown; exceptions of other types pass through and fail the test.
uint16_t ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const TBlobError& E) {
    return E.Code;
  }
  return 0;
}

TEST(RecordBlobValues, AStoredValueLoadsOnceAndItsLastCloseGivesTheBlockBack) {
  TTestSite site;
  TRecordBlobValues values(site);
  std::vector<uint8_t> record = RecordWithBlob(7);
  int32_t size = 0;
  values.OpenBlob(kText, record.data(), bmRead, size, false, false);
  EXPECT_EQ(size, 16);
  EXPECT_LT(FieldValue(record), 0);
  EXPECT_EQ(Read(values, record), "value of block 7");
  // The field now holds the handle instead of block 7, so this open finds the existing buffer:
  // still one load and one buffer, but two opens to close.
  values.OpenBlob(kText, record.data(), bmRead, size, false, false);
  EXPECT_EQ(site.Loads, 1);
  EXPECT_EQ(values.Buffers().Count(), 1);
  // The first of two closes only gives up one open, so the handle stays valid; the second removes
  // the buffer and puts 7 back in the field.
  values.FreeBlob(kText, record.data(), false);
  EXPECT_TRUE(values.ValidBlobHandle(kText, record.data(), false));
  values.FreeBlob(kText, record.data(), false);
  EXPECT_EQ(FieldValue(record), 7);
  EXPECT_EQ(values.Buffers().Count(), 0);
  EXPECT_FALSE(values.ValidBlobHandle(kText, record.data(), false));
}

TEST(RecordBlobValues, WrongFieldsHandlesOffsetsAndCountsRaiseTheirErrors) {
  TTestSite site;
  TRecordBlobValues values(site);
  std::vector<uint8_t> record = RecordWithBlob(7);
  // Names the same block as the open record but holds no handle, so access through it must be
  // refused even though that block's value is in memory.
  std::vector<uint8_t> unopened = RecordWithBlob(7);
  int32_t size = 0;
  values.OpenBlob(kText, record.data(), bmRead, size, false, false);
  char byte = 0;
  int32_t read = 0;
  const struct {
    const char* Case;
    std::function<void()> Action;
    uint16_t Code;
  } cases[] = {
      {"not a BLOB field", [&] { values.OpenBlob(1, record.data(), bmRead, size, false, false); }, KELVOR_NOTABLOB},
      {"no such field", [&] { values.OpenBlob(3, record.data(), bmRead, size, false, false); }, KELVOR_OUTOFRANGE},
      {"no handle", [&] { values.GetBlob(kText, unopened.data(), 0, &byte, 1, read, false); },
       KELVOR_INVALIDBLOBHANDLE},
      {"written when opened to read", [&] { values.PutBlob(kText, record.data(), 0, &byte, 1, false); },
       KELVOR_INVALIDBLOBHANDLE},
      {"negative offset", [&] { values.GetBlob(kText, record.data(), -1, &byte, 1, read, false); },
       KELVOR_INVALIDBLOBOFFSET},
      {"negative count", [&] { values.GetBlob(kText, record.data(), 0, &byte, -1, read, false); },
       KELVOR_INVALIDBLOBLEN},
      {"closed twice", [&] { values.FreeBlob(kText, unopened.data(), false); }, KELVOR_INVALIDBLOBHANDLE},
  };
  for (const auto& test : cases) EXPECT_EQ(ErrorOf(test.Action), test.Code) << test.Case;
  // The one buffer is that of the open made before the cases: no refused call added a buffer or
  // closed this one.
  EXPECT_EQ(values.Buffers().Count(), 1);
}

TEST(RecordBlobValues, AValueReadThroughACopyLeavesTheRecordAsItWas) {
  TTestSite site;
  TRecordBlobValues values(site);
  const std::vector<uint8_t> record = RecordWithBlob(9);
  std::vector<uint8_t> value;
  values.ReadValueThroughCopy(kText, record.data(), record.size(), value, false);
  EXPECT_EQ(std::string(value.begin(), value.end()), "value of block 9");
  EXPECT_EQ(FieldValue(record), 9);
  EXPECT_EQ(values.Buffers().Count(), 0);
  // Nothing is open for this record, so the call answers false; value still held the 16 bytes read
  // above, so finding it empty shows that they were cleared.
  EXPECT_FALSE(values.ReadOpenValue(values.BlobFieldDefinition(kText, false), record.data(), value));
  EXPECT_TRUE(value.empty());
}

TEST(RecordBlobValues, CancellingClosesWhatTheCallerLeftUnchanged) {
  TTestSite site;
  TRecordBlobValues values(site);
  std::vector<uint8_t> read = RecordWithBlob(7);
  std::vector<uint8_t> written = RecordWithBlob(0);
  int32_t size = 0;
  values.OpenBlob(kText, read.data(), bmRead, size, false, false);
  values.OpenBlob(kText, written.data(), bmReadWrite, size, false, false);
  values.PutBlob(kText, written.data(), 0, "neu", 3, false);
  // Both records get the same call. The value opened to read is closed and its field gets block 7
  // back, while the one with "neu" written to it stays open under its handle.
  values.CancelAllBlobs(read.data());
  values.CancelAllBlobs(written.data());
  EXPECT_EQ(FieldValue(read), 7);
  ASSERT_EQ(values.Buffers().Count(), 1);
  EXPECT_EQ(Read(values, written), "neu");
  // A new value the engine made goes with FreeOpenBlobs; the caller's stays.
  std::vector<uint8_t> fresh = RecordWithBlob(0);
  values.PutNewValue(values.BlobFieldDefinition(kText, false), fresh.data(), "x", 1);
  EXPECT_EQ(values.Buffers().Count(), 2);
  values.FreeOpenBlobs(false);
  EXPECT_EQ(values.Buffers().Count(), 1);
  // With true the caller's changed value goes too, although its record was never closed.
  values.FreeOpenBlobs(true);
  EXPECT_EQ(values.Buffers().Count(), 0);
}

}  // namespace
}  // namespace recordblobvalues_test
}  // namespace kelvor
