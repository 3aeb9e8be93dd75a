// The table the record-change tests work on: a fixture with a cursor on it,
// records made from a few values, and the full comparison of the table with
// a model (every index verified and walked, the header's count).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursortables.h"
#include "foundation/engine/errors.h"

namespace kelvor::testing {

using TBytes = std::vector<uint8_t>;

enum : uint16_t { fNr = 1, fName, fCode, fNote, fMemo };
// Slots: 0 the automatic primary index on the record ID, 1 Name
// (non-unique, case-insensitive), 2 Code (unique), 3 Note descending then
// Nr (unique).
constexpr int32_t kIndexCount = 3;

// Seeds and operation counts, larger through the environment for long runs.
inline int EnvCount(const char* Name, int Default) {
  const char* value = std::getenv(Name);
  return value != nullptr ? std::atoi(value) : Default;
}

class RecordsTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Buchung", BookingParams());
    FCursor = Open("Buchung");
  }
  static TTableCreateParams BookingParams() {
    return TableParams({{"Nr", fldInteger},
                        {"Name", fldString, 40},
                        {"Code", fldInteger},
                        {"Notiz", fldString, 12},
                        {"Akte", fldBlob, 0, fstMemo}},
                       {{"Name", {fName}, {}, false, true},
                        {"Code", {fCode}},
                        {"NotizNr", {fNote, fNr}, {true, false}, true}},
                       1024);
  }
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }

  TBytes Image(int32_t Nr, const std::string& Name, int32_t Code, const std::string& Note) {
    TRecordImage image(*FCursor);
    image.SetInteger(fNr, Nr).SetString(fName, Name).SetInteger(fCode, Code).SetString(fNote, Note);
    return TBytes(image.Data(), image.Data() + FCursor->RecordSize());
  }
  int32_t Append(TBytes Record) {
    FCursor->AppendRecord(Record.data());
    return recordbytes::LoadInt32(Record.data() + 1);
  }
  // Puts the cursor on the record whose Code is Code (slot 2).
  bool GoToCode(int32_t Code) {
    FCursor->SetIndexPos(2);
    TBytes key = Image(0, "", Code, "");
    return FCursor->Find(false, key.data(), 1, false, 0, nullptr);
  }
  // The current record; LockIt starts an edit of the copy just read.
  TBytes Current(bool LockIt) {
    TBytes record(FCursor->RecordSize());
    EXPECT_EQ(FCursor->GetCurrentRecord(record.data(), false), 0);
    if (LockIt) {
      EXPECT_EQ(FCursor->GetCurrentRecord(record.data(), true), 0);
    }
    return record;
  }
  // Field bytes (after the record header) of a record image.
  static TBytes Fields(const uint8_t* Record, size_t Size) {
    return TBytes(Record + KELVOR_RECORD_HEADER_SIZE, Record + Size);
  }

  // Every index verifies and holds exactly the model's records, in order,
  // each pointing at its record; the header counts them.
  void ExpectTableEquals(TLocalCursor& Cursor, const std::map<int32_t, TBytes>& Model) {
    ASSERT_EQ(Cursor.TotalRecordCount(), static_cast<int32_t>(Model.size()));
    ASSERT_EQ(Cursor.IndexCount(), kIndexCount);
    const size_t size = Cursor.RecordSize();
    for (uint8_t slot = 0; slot <= kIndexCount; ++slot) {
      Cursor.SetIndexPos(slot);
      if (Model.empty()) {
        ASSERT_EQ(Cursor.ActiveRootPage(), 0) << "slot " << int(slot);
      } else {
        ASSERT_TRUE(Cursor.VerifyIndexPage(Cursor.ActiveRootPage(), nullptr, static_cast<int64_t>(Model.size())))
            << "slot " << int(slot);
      }
      Cursor.SetToBegin();
      TBytes record(size);
      TBytes previous;
      size_t seen = 0;
      while (Cursor.GetNextRecord(record.data()) == 0) {
        const int32_t number = Cursor.PhysicalRecordNumber();
        const auto found = Model.find(number);
        ASSERT_NE(found, Model.end()) << "slot " << int(slot) << " record " << number;
        ASSERT_EQ(Fields(record.data(), size), Fields(found->second.data(), size)) << "record " << number;
        TKeyBuffer key{};
        Cursor.GetKeyValues(record.data(), key.data());
        TBytes keyBytes(key.begin(), key.begin() + Cursor.KeySize());
        if (!previous.empty()) {
          ASSERT_LT(Cursor.CompareKeyBuffers(previous.data(), keyBytes.data(), Cursor.KeySize()), 0);
        }
        previous = keyBytes;
        ++seen;
      }
      ASSERT_EQ(seen, Model.size()) << "slot " << int(slot);
    }
  }

  std::unique_ptr<TLocalCursor> FCursor;
};

}  // namespace kelvor::testing
