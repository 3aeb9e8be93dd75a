// Cached updates: the cache cursor gets a private copy of the records,
// changes made there reach the real table only when applied (exactly those
// changes, through a stream in apply mode), and the cache-error callback
// decides about a record that fails: fail raises the error, abort ends
// silently, retry runs the operation again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/transfer/tablestream.h"
#include "cursortables.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "tablerows.h"

namespace kelvor {
namespace cachedupdates_test {
namespace {

using testing::TableParams;
using testing::TCursorTest;
using testing::TRow;
using TBytes = std::vector<uint8_t>;

TRow Row(const std::string& Name, const std::string& Memo) { return {Name, Memo}; }

// What the callback saw and how it answers.
struct TCallbackLog {
  std::vector<int> Operations;
  std::vector<bool> Retrying;
  std::vector<uint16_t> Codes;
  std::vector<std::string> Names;
  std::function<uint8_t(int Call)> Answer;
};

void LogCacheError(void* ClientData, int32_t, uint16_t, uint8_t* RecordBuffer, const uint8_t*, const std::exception& E,
                   uint8_t OperationType, bool Retrying, uint8_t& Response) {
  auto& log = *static_cast<TCallbackLog*>(ClientData);
  log.Operations.push_back(OperationType);
  log.Retrying.push_back(Retrying);
  const auto* engineError = dynamic_cast<const EKELVOREngineError*>(&E);
  log.Codes.push_back(engineError != nullptr ? engineError->ErrorCode() : 0);
  log.Names.emplace_back(reinterpret_cast<const char*>(RecordBuffer) + 26);
  Response = log.Answer(static_cast<int>(log.Codes.size()));
}

class CachedUpdatesTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Termine", TableParams({{"Name", fldString, 10}, {"Memo", fldBlob, 0, fstMemo}},
                                       {{"ByName", {1}, {}, true}}));
    FTable = Open("Termine");
    for (const char* name : {"a", "b", "c"}) testing::AddRow(*FTable, Row(name, std::string("memo ") + name));
  }
  void TearDown() override {
    FOther.reset();
    FTable.reset();
    TCursorTest::TearDown();
  }

  // Positions the cursor on the record named Name.
  static void Seek(TLocalCursor& Cursor, const std::string& Name) {
    TBytes record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
      if (testing::ReadRow(Cursor, record.data())[0] == Name) return;
    }
    FAIL() << "no record " << Name;
  }
  static void Modify(TLocalCursor& Cursor, const std::string& Name, const TRow& Row) {
    Seek(Cursor, Name);
    TBytes record(Cursor.RecordSize());
    ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
    testing::PutRow(Cursor, record.data(), Row);
    Cursor.ModifyRecord(record.data());
  }
  static void Delete(TLocalCursor& Cursor, const std::string& Name) {
    Seek(Cursor, Name);
    TBytes record(Cursor.RecordSize());
    ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), false), 0);
    Cursor.DeleteRecord(record.data(), true);
  }
  // The records of the mode-2 stream of the cache: status and number each.
  static std::vector<std::pair<int, int>> Changes(TLocalCursor& Cache) {
    TBytes stream;
    Cache.SaveToStream(stream, smApply, false);
    TTableStreamReader reader(stream, [](std::string_view Message, std::string_view) { FAIL() << Message; });
    reader.ReadHeader([](const TMD5Digest&) { return true; });
    std::vector<std::pair<int, int>> out;
    while (!reader.AtEnd()) {
      const TStreamRecordHeader header = reader.ReadRecordHeader();
      out.emplace_back(header.Status, header.RecordNumber);
      for (const TStreamField& field : reader.Fields()) reader.SkipEntry(field);
    }
    return out;
  }

  std::unique_ptr<TLocalCursor> FTable;
  std::unique_ptr<TLocalCursor> FOther;
};

TEST_F(CachedUpdatesTest, ARoundPerformsExactlyTheCachedChanges) {
  TLocalCursor& cache = FTable->GetCachedUpdatesCursor();
  EXPECT_TRUE(cache.CachedUpdates());
  EXPECT_EQ(testing::ReadRows(cache), (std::vector<TRow>{Row("a", "memo a"), Row("b", "memo b"), Row("c", "memo c")}));
  EXPECT_EQ(Changes(cache).size(), 0u);

  Modify(cache, "b", Row("b2", "neu"));
  Delete(cache, "c");
  testing::AddRow(cache, Row("d", "memo d"));
  // Inserted and deleted again in the cache: nothing to apply.
  testing::AddRow(cache, Row("e", "memo e"));
  Delete(cache, "e");
  // The real table has not changed yet.
  EXPECT_EQ(testing::ReadRows(*FTable).size(), 3u);
  const auto changes = Changes(cache);
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0], std::make_pair(3, 2));  // b modified, record 2 of the table
  EXPECT_EQ(changes[1], std::make_pair(1, 3));  // c deleted
  EXPECT_EQ(changes[2], std::make_pair(3, 0));  // d inserted
  EXPECT_EQ(changes[3], std::make_pair(1, 0));  // e inserted and deleted: skipped on apply

  cache.ApplyCachedUpdatesToCursor(*FTable, false);
  EXPECT_EQ(testing::ReadRows(*FTable), (std::vector<TRow>{Row("a", "memo a"), Row("b2", "neu"), Row("d", "memo d")}));
  // A fresh copy shows the applied state.
  TLocalCursor& again = FTable->GetCachedUpdatesCursor();
  EXPECT_EQ(&again, &cache);
  EXPECT_EQ(testing::ReadRows(again), testing::ReadRows(*FTable));
  EXPECT_EQ(Changes(again).size(), 0u);
  FTable->FreeCachedUpdatesCursor();
  EXPECT_EQ(DataSessionCount(Engine()), 1u);
}

TEST_F(CachedUpdatesTest, TheCallbackFailsAbortsOrRetries) {
  TLocalCursor& cache = FTable->GetCachedUpdatesCursor();
  Modify(cache, "a", Row("a2", "x"));
  Modify(cache, "b", Row("b2", "y"));
  // Another cursor changes "a" meanwhile: its update finds the record changed.
  FOther = Open("Termine");
  Modify(*FOther, "a", Row("A", "anders"));

  TCallbackLog log;
  FTable->SetCacheErrorCallback(&log, LogCacheError);
  for (const uint8_t answer : {erFail, erAbort}) {
    SCOPED_TRACE(int(answer));
    log = TCallbackLog{{}, {}, {}, {}, [&](int) { return answer; }};
    try {
      cache.ApplyCachedUpdatesToCursor(*FTable, false);
      ADD_FAILURE() << "applied";
    } catch (const EKELVOREngineError& e) {
      EXPECT_EQ(answer, erFail);
      EXPECT_EQ(e.ErrorCode(), KELVOR_KEYORRECDELETED);
    } catch (const EKELVORAbort&) {
      EXPECT_EQ(answer, erAbort);
    }
    EXPECT_EQ(log.Operations, (std::vector<int>{cuUpdate}));
    EXPECT_EQ(log.Codes, (std::vector<uint16_t>{KELVOR_KEYORRECDELETED}));
    EXPECT_EQ(log.Names, (std::vector<std::string>{"a2"}));
    // Nothing after the failing record was applied.
    EXPECT_EQ(testing::ReadRows(*FTable)[1], Row("b", "memo b"));
  }

  // Retry: the callback takes over the changed record (its hash) and the
  // update runs again.
  log = TCallbackLog{{}, {}, {}, {}, [&](int) { return erRetry; }};
  FTable->SetCacheErrorCallback(&log, [](void* ClientData, int32_t Number, uint16_t Size, uint8_t* Record,
                                         const uint8_t* Old, const std::exception& E, uint8_t Operation,
                                         bool Retrying, uint8_t& Response) {
    LogCacheError(ClientData, Number, Size, Record, Old, E, Operation, Retrying, Response);
    std::memcpy(Record + kRecordHashOffset, Old + kRecordHashOffset, sizeof(TMD5Digest));
  });
  Seek(*FTable, "A");
  cache.ApplyCachedUpdatesToCursor(*FTable, false);
  EXPECT_EQ(log.Retrying, (std::vector<bool>{false}));
  EXPECT_EQ(testing::ReadRows(*FTable), (std::vector<TRow>{Row("a2", "x"), Row("b2", "y"), Row("c", "memo c")}));
}

TEST_F(CachedUpdatesTest, RetryRepeatsTheSameOperation) {
  TLocalCursor& cache = FTable->GetCachedUpdatesCursor();
  testing::AddRow(cache, Row("z", "neu"));
  // A record with the same unique name arrives in the real table meanwhile.
  FOther = Open("Termine");
  testing::AddRow(*FOther, Row("z", "zuerst"));

  TCallbackLog log;
  log.Answer = [&](int Call) {
    // The first answer clears the way, the second failure is not expected.
    if (Call == 1) Delete(*FOther, "z");
    return Call == 1 ? erRetry : erFail;
  };
  FTable->SetCacheErrorCallback(&log, LogCacheError);
  cache.ApplyCachedUpdatesToCursor(*FTable, false);
  EXPECT_EQ(log.Operations, (std::vector<int>{cuInsert}));
  EXPECT_EQ(log.Codes, (std::vector<uint16_t>{KELVOR_KEYVIOL}));
  EXPECT_EQ(testing::ReadRows(*FTable).back(), Row("z", "neu"));
}

}  // namespace
}  // namespace cachedupdates_test
}  // namespace kelvor
