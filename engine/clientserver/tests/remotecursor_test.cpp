// Remote cursors against the server on loopback: the same operations through
// a local cursor and a remote one give the same records, positions and
// counts; record locks hold between two remote clients and a local session
// on one data folder; read-ahead serves next-record calls from one request.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/indexfile.h"
#include "clientserver/connections/connection.h"
#include "clientserver/connections/listener.h"
#include "clientserver/wire/callbacks.h"
#include "cursor/facade/remote/remotecursor.h"
#include "cursor/maintenance/createrequest.h"
#include "cursor/restructure/alterrequest.h"
#include "cursor/transfer/tablestream.h"
#include "cursor/tests/cursortables.h"
#include "cutproxy.h"
#include "remotefixture.h"

namespace kelvor::wiretest {
namespace remotecursor_test {
namespace {

using kelvor::testing::TableParams;
using kelvor::testing::TFieldSetup;

class RemoteCursorTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    Options.MainThreadCacheSize = ThreadCacheSize;
    StartServer([](TConfiguration& Config) {
      // A user who may only read "Planung".
      Config.AddUser("gast", "Lesen1", "Planung", false, 4);
      Config.AddDatabaseUser("Planung", "gast", 1 << drRead);
    });
    std::filesystem::create_directories(Path("planung"));
    Local = &NewSession();
    // The local process reads what the remote clients wrote at its next read.
    Local->SetStrictChangeDetection(true);
    LocalBase = &Local->OpenDataDirectory("Planung", Path("planung"), {.CompareNames = true});
    TDirectoryTable& table = LocalBase->CreateDataTable(
        "Kunden", TableParams({{"ID", 6}, {"Name", 1, 20}}, {{"", {1}}, {"ByName", {2, 1}}}), false);
    LocalBase->CloseDataTable(&table);
    auto cursor = OpenOn(*LocalBase);
    for (int32_t id = 1; id <= 30; ++id) Append(*cursor, id * 10, "Kunde " + std::to_string(100 - id));
  }

  std::unique_ptr<TDataCursor> OpenOn(TDataDirectory& Database) {
    auto cursor = NewDataCursor(Database);
    cursor->SetTableName("Kunden");
    cursor->OpenCursor();
    return cursor;
  }
  static std::vector<uint8_t> Record(TDataCursor& Cursor, int32_t Id, const std::string& Name) {
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.InitRecord(record.data());
    Cursor.PutField(1, record.data(), &Id);
    char text[21] = {};
    std::strncpy(text, Name.c_str(), 20);
    Cursor.PutField(2, record.data(), text);
    return record;
  }
  static void Append(TDataCursor& Cursor, int32_t Id, const std::string& Name) {
    std::vector<uint8_t> record = Record(Cursor, Id, Name);
    Cursor.AppendRecord(record.data());
  }
  static int32_t IdOf(TDataCursor& Cursor, const std::vector<uint8_t>& Record) {
    int32_t id = 0;
    bool blank = true;
    Cursor.GetField(1, Record.data(), &id, blank);
    return blank ? -1 : id;
  }

  // Idle connection threads the server keeps (a test may set it in its fixture's constructor).
  int32_t ThreadCacheSize = 2;
  TDataSession* Local = nullptr;
  TDataDirectory* LocalBase = nullptr;
};

// What one step left: its result, the record's key, the position and the count.
struct TOutcome {
  int32_t Result = 0;
  int32_t Id = 0;
  int32_t RecordNumber = 0;
  int32_t PhysicalNumber = 0;
  int32_t RecordCount = 0;
  bool AtBOF = false;
  bool AtEOF = false;
  bool operator==(const TOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TOutcome& O) {
  return Out << "{result " << O.Result << ", id " << O.Id << ", #" << O.RecordNumber << "/" << O.RecordCount << " (record " << O.PhysicalNumber << ")"
             << (O.AtBOF ? " BOF" : "") << (O.AtEOF ? " EOF" : "") << "}";
}

TEST_F(RemoteCursorTest, TheSameOperationsGiveTheSameRecordsLocallyAndRemotely) {
  TDataSession& remote = RemoteSession();
  TDataDirectory& remoteBase = remote.OpenDataDirectory("Planung", "", {.CompareNames = true});
  auto local = OpenOn(*LocalBase);
  auto far = OpenOn(remoteBase);
  ASSERT_NE(dynamic_cast<TRemoteCursor*>(far.get()), nullptr);
  ASSERT_EQ(far->RecordSize(), local->RecordSize());
  ASSERT_EQ(far->BookmarkSize(), local->BookmarkSize());
  // Room for the bookmark of any index.
  std::vector<uint8_t> bookmark(sizeof(TKeyBuffer));
  std::vector<uint8_t> remoteBookmark(sizeof(TKeyBuffer));

  using TStep = std::function<int32_t(TDataCursor&, std::vector<uint8_t>&)>;
  const auto next = [](TDataCursor& C, std::vector<uint8_t>& R) { return int32_t{C.GetNextRecord(R.data())}; };
  const auto prior = [](TDataCursor& C, std::vector<uint8_t>& R) { return int32_t{C.GetPriorRecord(R.data())}; };
  const auto current = [](TDataCursor& C, std::vector<uint8_t>& R) {
    return int32_t{C.GetCurrentRecord(R.data(), false)};
  };
  const std::vector<std::pair<const char*, TStep>> steps = {
      {"begin", [](TDataCursor& C, auto&) { C.SetToBegin(); return 0; }},
      {"next", next}, {"next", next}, {"next", next}, {"prior", prior},
      {"end", [](TDataCursor& C, auto&) { C.SetToEnd(); return 0; }},
      {"prior", prior}, {"prior", prior}, {"current", current},
      {"record 10", [](TDataCursor& C, auto&) { return int32_t{C.SetToRecordNumber(10)}; }},
      {"current", current}, {"next", next},
      {"bookmark", [&](TDataCursor& C, auto&) {
         C.GetBookmark(&C == local.get() ? bookmark.data() : remoteBookmark.data());
         return 0;
       }},
      {"next", next}, {"next", next},
      {"back to bookmark", [&](TDataCursor& C, auto&) {
         return int32_t{C.SetToBookmark(&C == local.get() ? bookmark.data() : remoteBookmark.data(), false, false)};
       }},
      {"current", current},
      {"end", [](TDataCursor& C, auto&) { C.SetToEnd(); return 0; }},
      {"next", next}, {"begin", [](TDataCursor& C, auto&) { C.SetToBegin(); return 0; }}, {"prior", prior},
      {"record 40 of 30", [](TDataCursor& C, auto&) { return int32_t{C.SetToRecordNumber(40)}; }},
      {"current", current},
      {"record 12", [](TDataCursor& C, auto&) { return int32_t{C.SetToRecordNumber(12)}; }},
      {"by name", [](TDataCursor& C, auto&) { C.SetIndexName("ByName"); return int32_t{C.IndexPos()}; }},
      {"current", current}, {"next", next}, {"next", next},
      {"bookmark", [&](TDataCursor& C, auto&) {
         C.GetBookmark(&C == local.get() ? bookmark.data() : remoteBookmark.data());
         return 0;
       }},
      {"end", [](TDataCursor& C, auto&) { C.SetToEnd(); return 0; }}, {"prior", prior},
      {"back to bookmark", [&](TDataCursor& C, auto&) {
         return int32_t{C.SetToBookmark(&C == local.get() ? bookmark.data() : remoteBookmark.data(), false, false)};
       }},
      {"prior", prior},
      {"by key", [](TDataCursor& C, auto&) { C.SetIndexPos(0); return int32_t{C.IndexPos()}; }},
      {"current", current}, {"next", next},
  };
  std::vector<uint8_t> localRecord(local->RecordSize());
  std::vector<uint8_t> remoteRecord(far->RecordSize());
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    const int32_t localResult = step(*local, localRecord);
    const int32_t remoteResult = step(*far, remoteRecord);
    const TOutcome want{localResult,           IdOf(*local, localRecord), local->RecordNumber(),
                        local->PhysicalRecordNumber(), local->RecordCount(),     local->IsBOF(),
                        local->IsEOF()};
    const TOutcome got{remoteResult,          IdOf(*far, remoteRecord), far->RecordNumber(),
                       far->PhysicalRecordNumber(), far->RecordCount(),       far->IsBOF(),
                       far->IsEOF()};
    EXPECT_EQ(got, want);
  }

  // Changes through the remote cursor: an insert, an update that moves its
  // key, a delete; then both cursors read the whole table, record for record.
  Append(*far, 5, "Neu");
  // The table's values come with the cursor information.
  EXPECT_EQ(far->TotalRecordCount(), 31);
  far->SetToRecordNumber(2);
  // An edit starts from the record as the caller read it.
  ASSERT_EQ(far->GetCurrentRecord(remoteRecord.data(), false), 0);
  ASSERT_EQ(far->GetCurrentRecord(remoteRecord.data(), true), 0);
  int32_t id = 1010;
  far->PutField(1, remoteRecord.data(), &id);
  far->ModifyRecord(remoteRecord.data());
  far->SetToRecordNumber(3);
  ASSERT_EQ(far->GetCurrentRecord(remoteRecord.data(), false), 0);
  far->DeleteRecord(remoteRecord.data(), true);
  const auto scan = [&](TDataCursor& C) {
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> row(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(row.data()) == 0) rows.push_back(row);
    return rows;
  };
  const auto localRows = scan(*local);
  const auto remoteRows = scan(*far);
  ASSERT_EQ(localRows.size(), 30u);
  EXPECT_EQ(IdOf(*local, localRows.front()), 5);
  EXPECT_EQ(IdOf(*local, localRows.back()), 1010);
  EXPECT_EQ(remoteRows, localRows);
}

// Whether filters are in effect follows the filters' activation on both
// cursors alike (the dataset counts by it), and so does their combined
// optimize level (the dataset shows it); a closed cursor's counters and
// position answer 0 on both.
TEST_F(RemoteCursorTest, FiltersInEffectAndClosedCountersAnswerAsLocally) {
  TDataSession& remote = RemoteSession();
  TDataDirectory& remoteBase = remote.OpenDataDirectory("Planung", "", {.CompareNames = true});
  auto local = OpenOn(*LocalBase);
  auto far = OpenOn(remoteBase);
  TFilterHandle filters[2][2] = {};
  using TStep = std::function<void(TDataCursor&, TFilterHandle (&)[2])>;
  const std::vector<std::pair<const char*, TStep>> steps = {
      {"added",
       [](TDataCursor& C, auto& F) {
         F[0] = C.AddFilter(nullptr, "ID > 100", nullptr, nullptr);
         F[1] = C.AddFilter(nullptr, "ID < 200", nullptr, nullptr);
       }},
      {"one no index serves",
       [](TDataCursor& C, auto&) { C.AddFilter(nullptr, "Name LIKE '%8%'", nullptr, nullptr); }},
      {"one active", [](TDataCursor& C, auto& F) { C.ActivateFilter(F[0]); }},
      {"none active", [](TDataCursor& C, auto& F) { C.DeactivateFilter(F[0]); }},
      {"all active", [](TDataCursor& C, auto&) { C.ActivateFilter(0); }},
      {"one dropped", [](TDataCursor& C, auto& F) { C.DropFilter(F[0]); }},
      {"all inactive", [](TDataCursor& C, auto&) { C.DeactivateFilter(0); }},
      {"one active again", [](TDataCursor& C, auto& F) { C.ActivateFilter(F[1]); }},
      {"all dropped", [](TDataCursor& C, auto&) { C.DropFilter(0); }},
  };
  for (const auto& [name, step] : steps) {
    step(*local, filters[0]);
    step(*far, filters[1]);
    EXPECT_EQ(far->FiltersInEffect(), local->FiltersInEffect()) << name;
    EXPECT_EQ(far->FilterOptimizeLevel(), local->FilterOptimizeLevel()) << name;
    EXPECT_EQ(far->RecordCount(), local->RecordCount()) << name;
  }
  local->SetToRecordNumber(5);
  far->SetToRecordNumber(5);
  ASSERT_GT(far->RecordNumber(), 0);
  local->CloseCursor();
  far->CloseCursor();
  for (TDataCursor* cursor : {local.get(), far.get()}) {
    EXPECT_EQ(cursor->TotalRecordCount(), 0) << cursor->IsRemote();
    EXPECT_EQ(cursor->TableSize(), 0) << cursor->IsRemote();
    EXPECT_EQ(cursor->RecordCount(), 0) << cursor->IsRemote();
    EXPECT_EQ(cursor->RecordNumber(), 0) << cursor->IsRemote();
    EXPECT_EQ(cursor->PhysicalRecordNumber(), 0) << cursor->IsRemote();
  }
}

// A range set through a remote cursor is in effect as on a local cursor over
// the same table, until a reset, a switch to another index or a close ends
// it (the dataset cancels a range only while the cursor says so).
TEST_F(RemoteCursorTest, RangeInEffectAnswersAsLocally) {
  TDataDirectory& remoteBase = RemoteSession().OpenDataDirectory("Planung", "", {.CompareNames = true});
  auto local = OpenOn(*LocalBase);
  auto far = OpenOn(remoteBase);
  const auto range = [](int32_t LowId, const std::string& LowName, int32_t HighId,
                        const std::string& HighName) {
    return [=](TDataCursor& C) {
      std::vector<uint8_t> low = Record(C, LowId, LowName);
      std::vector<uint8_t> high = Record(C, HighId, HighName);
      C.SetRange(false, low.data(), 1, high.data(), 1);
    };
  };
  const std::vector<std::pair<const char*, std::function<void(TDataCursor&)>>> steps = {
      {"set", range(50, "", 120, "")},
      {"reset", [](TDataCursor& C) { C.ResetRange(); }},
      {"set again", range(100, "", 300, "")},
      {"other index", [](TDataCursor& C) { C.SetIndexName("ByName"); }},
      {"set on it", range(0, "Kunde 80", 0, "Kunde 89")},
      {"same index", [](TDataCursor& C) { C.SetIndexName("ByName"); }},
      {"closed", [](TDataCursor& C) { C.CloseCursor(); }},
      {"opened", [](TDataCursor& C) { C.OpenCursor(); }},
      {"set last", range(200, "", 250, "")},
  };
  for (const auto& [name, step] : steps) {
    step(*local);
    step(*far);
    EXPECT_EQ(far->RangeInEffect(), local->RangeInEffect()) << name;
    if (local->IsOpen()) {
      EXPECT_EQ(far->RecordCount(), local->RecordCount()) << name;
    }
  }
  EXPECT_TRUE(far->RangeInEffect());
}

// The filter time a remote cursor answers is the one the server's cursor
// took for the last activation (the dataset shows it), 0 before the first
// and again after a close.
TEST_F(RemoteCursorTest, FilterExecutionTimeIsTheServersForTheLastActivation) {
  TDataDirectory& remoteBase = RemoteSession().OpenDataDirectory("Planung", "", {.CompareNames = true});
  auto far = OpenOn(remoteBase);
  // Each record asked costs at least a millisecond.
  const pFilterFunction slow = [](void*, int32_t, const uint8_t*, int32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  };
  const TFilterHandle filter = far->AddFilter(nullptr, std::nullopt, nullptr, slow);
  EXPECT_EQ(far->FilterExecutionTime(), 0.0);
  far->ActivateFilter(filter);
  EXPECT_GT(far->FilterExecutionTime(), 0.0);
  far->CloseCursor();
  EXPECT_EQ(far->FilterExecutionTime(), 0.0);
}

// What a remote cursor keeps itself: the table object with the server's
// definitions, BOF and EOF as the last reply reported them, the flags a
// caller sets; a forced refresh is the server's (another session's record
// counts at once), and a position a server marked out of step is taken up
// again through requests. What needs a local table (a copy of the current
// record, a kept result table) raises the remote error, no request sent.
TEST_F(RemoteCursorTest, ItsOwnStateAnswersAndWhatNeedsALocalTableRaises) {
  TDataDirectory& remoteBase = RemoteSession().OpenDataDirectory("Planung", "", {.CompareNames = true});
  auto far = OpenOn(remoteBase);
  auto& counted = dynamic_cast<TRemoteCursor&>(*far);
  ASSERT_NE(far->DataTable(), nullptr);
  EXPECT_EQ(far->DataTable()->DataFile().FieldCount(), far->FieldCount());
  EXPECT_TRUE(far->IsBOF());
  EXPECT_FALSE(far->IsEOF());
  EXPECT_FALSE(far->InTransaction());
  EXPECT_EQ(far->StrictChangeDetection(), remoteBase.DataSession().StrictChangeDetection());
  EXPECT_FALSE(far->NoCursorChangeDetection());
  far->SetNoCursorChangeDetection(true);
  EXPECT_TRUE(far->NoCursorChangeDetection());
  far->SetToEnd();
  EXPECT_FALSE(far->IsBOF());
  EXPECT_TRUE(far->IsEOF());

  ASSERT_TRUE(far->SetToRecordNumber(3));
  std::vector<uint8_t> third(far->BookmarkSize());
  far->GetBookmark(third.data());
  far->SetToBegin();
  far->VerifyBookmarkPosition(third.data(), false, false);
  EXPECT_EQ(far->RecordNumber(), 1) << "in step: nothing to verify";
  far->SetServerSynched(false);
  far->VerifyBookmarkPosition(third.data(), false, false);
  EXPECT_EQ(far->RecordNumber(), 3);

  auto local = OpenOn(*LocalBase);
  Append(*local, 999, "Neu");
  EXPECT_EQ(far->RecordCount(), 30);
  far->ForceRefresh();
  EXPECT_EQ(far->RecordCount(), 31);

  const int64_t before = counted.RequestCount();
  TCreateTableRequest request;
  EXPECT_EQ(CodeOf([&] { far->CurrentRecordBuffer(); }), KELVOR_REMOTECONNECT);
  EXPECT_EQ(CodeOf([&] { far->OpenKeptTable(*far->DataTable(), request); }), KELVOR_REMOTECONNECT);
  EXPECT_EQ(CodeOf([&] { far->RenewKeptTable(request); }), KELVOR_REMOTECONNECT);
  EXPECT_EQ(counted.RequestCount(), before);

  far->CloseCursor();
  EXPECT_EQ(far->DataTable(), nullptr);
  EXPECT_FALSE(far->IsBOF() || far->IsEOF());
  EXPECT_EQ(far->FieldCount(), 0);
}

// A session that repoints its callbacks' client object (the component that
// owned them goes) repoints a remote cursor's callback filters too: the
// server's questions reach the routine with the new object.
TEST_F(RemoteCursorTest, RepointedCallbacksReachTheCallbackFilters) {
  TDataSession& remote = RemoteSession();
  auto far = OpenOn(remote.OpenDataDirectory("Planung", "", {.CompareNames = true}));
  static void* asked = nullptr;
  const pFilterFunction note = [](void* ClientData, int32_t, const uint8_t*, int32_t) {
    asked = ClientData;
    return true;
  };
  int first = 1;
  int second = 2;
  const TFilterHandle filter = far->AddFilter(&first, std::nullopt, nullptr, note);
  remote.CheckCallbacks(&second);
  far->ActivateFilter(filter);
  EXPECT_EQ(asked, &second);
}

// A reconnect points what the session's cursors ask the client at the
// connection that serves the session now. A callback filter lives as long
// as its cursor: it asked through the connection that added it, which after
// a reconnect had ended (and, with no idle threads kept, been freed: its
// questions read freed memory) or served another client.
class RemoteCursorUncachedTest : public RemoteCursorTest {
 protected:
  RemoteCursorUncachedTest() { ThreadCacheSize = 0; }
};

TEST_F(RemoteCursorUncachedTest, ACallbackFilterAsksThroughTheConnectionOfItsSessionAfterAReconnect) {
  TDataSession& remote = RemoteSession();
  auto far = OpenOn(remote.OpenDataDirectory("Planung", "", {.CompareNames = true}));
  static int32_t asked = 0;
  // Keeps the first five records (IDs 10 to 50).
  const pFilterFunction firstFive = [](void*, int32_t, const uint8_t*, int32_t RecordNum) {
    ++asked;
    return RecordNum <= 5;
  };
  const TFilterHandle filter = far->AddFilter(nullptr, std::nullopt, nullptr, firstFive);
  remote.Disconnect();
  ASSERT_TRUE(Eventually([&] { return Server().Sessions().ConnectedSessionCount() == 0; }));
  asked = 0;
  far->ActivateFilter(filter);
  std::vector<uint8_t> record(far->RecordSize());
  std::string ids;
  far->SetToBegin();
  while (far->GetNextRecord(record.data()) == 0) ids += std::to_string(IdOf(*far, record)) + " ";
  EXPECT_EQ(ids, "10 20 30 40 50 ");
  EXPECT_GT(asked, 0);
}

// A cursor closed or freed while its session cannot reconnect (the
// reconnect callback says no) is closed or freed on the server before the
// session's next request. The server had kept it open, counted it as the
// client's use of its table, and answered the client's next open of that
// table without the table's definitions, which the client, holding no other
// cursor on it, read from the cursor's values (KELVOR_UNCOMPRESS, until the
// session ended).
TEST_F(RemoteCursorTest, ACloseOrFreeLostWithTheConnectionGoesBeforeTheNextRequest) {
  TDataSession& remote = RemoteSession();
  TDataDirectory& base = remote.OpenDataDirectory("Planung", "", {.CompareNames = true});
  static bool reconnects = true;
  remote.SetReconnectCallback(nullptr, [](void*, bool& Continue, bool&) { Continue = reconnects; });
  std::vector<uint8_t> record;
  const auto firstId = [&](TDataCursor& Cursor) {
    record.assign(Cursor.RecordSize(), 0);
    Cursor.SetToBegin();
    return Cursor.GetNextRecord(record.data()) == 0 ? IdOf(Cursor, record) : -1;
  };
  for (const bool free : {true, false}) {
    SCOPED_TRACE(free ? "freed" : "closed");
    auto far = OpenOn(base);
    remote.Disconnect();
    reconnects = false;
    if (free)
      far.reset();
    else
      far->CloseCursor();
    reconnects = true;
    auto again = OpenOn(base);
    EXPECT_EQ(again->RecordCount(), 30);
    EXPECT_EQ(firstId(*again), 10);
    if (free) continue;
    // The cursor closed while away opens again as a second use of the table.
    far->OpenCursor();
    EXPECT_EQ(firstId(*far), 10);
  }
}

TEST_F(RemoteCursorTest, RecordBlocksAndReadAheadDeliverEveryRecordInOrder) {
  TDataSession& remote = RemoteSession();
  TDataDirectory& remoteBase = remote.OpenDataDirectory("Planung", "", {.CompareNames = true});
  auto far = OpenOn(remoteBase);
  auto& counted = dynamic_cast<TRemoteCursor&>(*far);

  // Blocks: 7 at a time from the first, then the last 5 in table order.
  std::vector<uint8_t> records(7 * far->RecordSize());
  std::vector<uint8_t> bookmarks(7 * far->BookmarkSize());
  std::vector<int32_t> ids;
  int32_t count = 7;
  uint16_t result = far->ReadFirstRecordBlock(count, records.data(), bookmarks.data());
  for (;;) {
    for (int32_t i = 0; i < count; ++i) {
      std::vector<uint8_t> one(records.begin() + i * far->RecordSize(), records.begin() + (i + 1) * far->RecordSize());
      ids.push_back(IdOf(*far, one));
    }
    if (result != 0) break;
    count = 7;
    result = far->ReadNextRecordBlock(count, records.data(), bookmarks.data());
  }
  EXPECT_EQ(result, KELVOR_EOF);
  ASSERT_EQ(ids.size(), 30u);
  for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(ids[static_cast<size_t>(i)], (i + 1) * 10);
  count = 5;
  EXPECT_EQ(far->ReadLastRecordBlock(count, records.data(), bookmarks.data()), 0);
  ASSERT_EQ(count, 5);
  std::vector<uint8_t> first(records.begin(), records.begin() + far->RecordSize());
  EXPECT_EQ(IdOf(*far, first), 260);

  // Read-ahead of 10: ten next-record calls, one request; a lock between them
  // on a semaphore keeps the kept reply, a current-record read ends it.
  far->SetRecordsToRead(10);
  far->SetToBegin();
  const int64_t before = counted.RequestCount();
  std::vector<uint8_t> record(far->RecordSize());
  for (int32_t i = 1; i <= 10; ++i) {
    ASSERT_EQ(far->GetNextRecord(record.data()), 0);
    EXPECT_EQ(IdOf(*far, record), i * 10);
    if (i == 5) {
      EXPECT_TRUE(far->LockSemaphore(7) && far->UnlockSemaphore(7));
    }
  }
  EXPECT_EQ(counted.RequestCount() - before, 3);
  far->GetCurrentRecord(record.data(), false);
  EXPECT_EQ(IdOf(*far, record), 100);
  ASSERT_EQ(far->GetNextRecord(record.data()), 0);
  EXPECT_EQ(IdOf(*far, record), 110);
  // The end of the table inside a read-ahead: the call that meets it reports EOF.
  far->SetToRecordNumber(28);
  EXPECT_EQ(far->GetNextRecord(record.data()), 0);
  EXPECT_EQ(far->GetNextRecord(record.data()), 0);
  EXPECT_EQ(far->GetNextRecord(record.data()), KELVOR_EOF);
  EXPECT_EQ(IdOf(*far, record), -1);
}

// Locks taken or released inside a read-ahead leave the records where they
// were: the following next-record calls neither repeat nor skip one, and the
// current record is the one this cursor stands on, not the server cursor's
// place at the end of the read-ahead.
TEST_F(RemoteCursorTest, LocksInsideAReadAheadNeitherRepeatNorSkipRecords) {
  TDataSession& remote = RemoteSession();
  TDataDirectory& remoteBase = remote.OpenDataDirectory("Planung", "", {.CompareNames = true});
  struct TCase {
    const char* What;
    bool LockedRecord;
    std::function<void(TDataCursor&, int32_t Locked)> Step;
    // Requests from the step to the next record: the step's own, and one
    // more where the step ends the read-ahead.
    int64_t Requests;
  };
  const std::vector<TCase> cases = {
      {"the third record unlocked", true, [](TDataCursor& Cursor, int32_t Locked) { Cursor.UnlockRecord(Locked); }, 2},
      {"the table locked", false, [](TDataCursor& Cursor, int32_t) { Cursor.LockTable(); }, 1},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    auto far = OpenOn(remoteBase);
    std::vector<uint8_t> record(far->RecordSize());
    far->SetToRecordNumber(3);
    ASSERT_EQ(far->GetCurrentRecord(record.data(), false), 0);
    if (test.LockedRecord) {
      ASSERT_EQ(far->GetCurrentRecord(record.data(), true), 0);
    }
    // The third record appended, the third in the order of the IDs.
    const int32_t locked = 3;
    // Records 4 to 13 in one request; the step comes after the first of them.
    far->SetRecordsToRead(10);
    ASSERT_EQ(far->GetNextRecord(record.data()), 0);
    const auto& counted = dynamic_cast<TRemoteCursor&>(*far);
    const int64_t before = counted.RequestCount();
    test.Step(*far, locked);
    EXPECT_EQ(far->RecordNumber(), 4);
    for (int32_t i = 5; i <= 15; ++i) {
      ASSERT_EQ(far->GetNextRecord(record.data()), 0);
      EXPECT_EQ(IdOf(*far, record), i * 10);
      if (i == 5) {
        EXPECT_EQ(counted.RequestCount() - before, test.Requests);
      }
      if (i == 6) {
        far->GetCurrentRecord(record.data(), false);
        EXPECT_EQ(IdOf(*far, record), 60);
      }
    }
    if (far->TableIsLocked()) far->UnlockTable();
  }
}

TEST_F(RemoteCursorTest, RecordLocksHoldBetweenTwoRemoteClientsAndALocalSession) {
  TDataSession& first = RemoteSession();
  TDataSession& second = RemoteSession();
  // The second client sees the first one's change at its next read.
  second.SetStrictChangeDetection(true);
  second.SetLockRetries(1);
  second.SetLockWait(10);
  Local->SetLockRetries(1);
  Local->SetLockWait(10);
  auto a = OpenOn(first.OpenDataDirectory("Planung", "", {.CompareNames = true}));
  auto b = OpenOn(second.OpenDataDirectory("Planung", "", {.CompareNames = true}));
  auto local = OpenOn(*LocalBase);
  std::vector<uint8_t> record(a->RecordSize());
  a->SetToRecordNumber(3);
  ASSERT_EQ(a->GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(a->GetCurrentRecord(record.data(), true), 0);
  b->SetToRecordNumber(3);
  local->SetToRecordNumber(3);
  std::vector<uint8_t> other(a->RecordSize());
  ASSERT_EQ(b->GetCurrentRecord(other.data(), false), 0);
  ASSERT_EQ(local->GetCurrentRecord(other.data(), false), 0);
  EXPECT_EQ(CodeOf([&] { b->GetCurrentRecord(other.data(), true); }), KELVOR_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { local->GetCurrentRecord(other.data(), true); }), KELVOR_RECLOCKFAILED);
  // The holder's change goes through and lets go; the record is free again.
  int32_t id = 4711;
  a->PutField(1, record.data(), &id);
  a->ModifyRecord(record.data());
  b->SetToBookmark([&] {
    static std::vector<uint8_t> mark;
    mark.assign(a->BookmarkSize(), 0);
    a->GetBookmark(mark.data());
    return mark.data();
  }(), false, false);
  // A lock compares the caller's copy with the stored record: read it first.
  ASSERT_EQ(b->GetCurrentRecord(other.data(), false), 0);
  ASSERT_EQ(b->GetCurrentRecord(other.data(), true), 0);
  EXPECT_EQ(IdOf(*b, other), 4711);
  b->CancelRecord();
  local->SetToEnd();
  ASSERT_EQ(local->GetPriorRecord(other.data()), 0);
  EXPECT_EQ(IdOf(*local, other), 4711);
}


// Table locks and semaphores hold between two remote clients and a local
// process on one folder; a table that another holds cannot be emptied or
// altered, and loses nothing by the attempt.
TEST_F(RemoteCursorTest, TableLocksAndSemaphoresHoldBetweenTwoRemoteClientsAndALocalSession) {
  TDataSession& first = RemoteSession();
  TDataSession& second = RemoteSession();
  for (TDataSession* session : {&second, Local}) {
    session->SetLockRetries(1);
    session->SetLockWait(10);
  }
  TDataDirectory& secondBase = second.OpenDataDirectory("Planung", "", {.CompareNames = true});
  auto a = OpenOn(first.OpenDataDirectory("Planung", "", {.CompareNames = true}));
  auto b = OpenOn(secondBase);
  auto local = OpenOn(*LocalBase);
  std::vector<uint8_t> record(a->RecordSize());

  a->LockTable();
  // The holder knows it holds the lock; the others do not hold it.
  EXPECT_TRUE(a->TableIsLocked());
  EXPECT_FALSE(b->TableIsLocked());
  EXPECT_EQ(CodeOf([&] { b->LockTable(); }), KELVOR_LOCKED);
  EXPECT_FALSE(b->TableIsLocked());
  EXPECT_EQ(CodeOf([&] { local->LockTable(); }), KELVOR_LOCKED);
  b->SetToRecordNumber(2);
  ASSERT_EQ(b->GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(CodeOf([&] { b->GetCurrentRecord(record.data(), true); }), KELVOR_RECLOCKFAILED);
  // Emptying or altering needs the table to itself: refused to the second
  // client and to the local process while it is open and locked elsewhere
  // (the files are another's: the operating system's refusal).
  auto whole = NewDataCursor(secondBase);
  whole->SetTableName("Kunden");
  whole->SetExclusive(true);
  EXPECT_EQ(CodeOf([&] { whole->OpenCursor(); }), KELVOR_OSEACCES);
  EXPECT_FALSE(whole->IsOpen());
  auto localWhole = NewDataCursor(*LocalBase);
  localWhole->SetTableName("Kunden");
  localWhole->SetExclusive(true);
  TAlterTableRequest alter;
  alter.Table = TableParams({{"ID", 6}, {"Name", 1, 30}}, {{"", {1}}});
  EXPECT_EQ(CodeOf([&] { localWhole->AlterTable(alter); }), KELVOR_OSEACCES);
  EXPECT_EQ(CodeOf([&] { b->EmptyTable(); }), KELVOR_NEEDEXCLACCESS);
  // The holder lets go: the others may lock in turn; the table is whole.
  a->UnlockTable();
  EXPECT_FALSE(a->TableIsLocked());
  b->LockTable();
  EXPECT_TRUE(b->TableIsLocked());
  EXPECT_EQ(CodeOf([&] { local->LockTable(); }), KELVOR_LOCKED);
  b->UnlockTable();
  EXPECT_FALSE(b->TableIsLocked());
  // A lock goes with the cursor that took it, on the server and here, also
  // while another cursor of its client keeps the table open (whose
  // bookkeeping shows the lock meanwhile).
  auto beside = OpenOn(secondBase);
  b->LockTable();
  EXPECT_TRUE(beside->TableIsLocked());
  b->CloseCursor();
  EXPECT_FALSE(b->TableIsLocked());
  EXPECT_FALSE(beside->TableIsLocked());
  EXPECT_EQ(CodeOf([&] { local->LockTable(); }), 0);
  local->UnlockTable();
  beside.reset();
  b->OpenCursor();
  EXPECT_FALSE(b->TableIsLocked());
  local->LockTable();
  local->UnlockTable();
  EXPECT_EQ(local->RecordCount(), 30);
  EXPECT_EQ(a->RecordCount(), 30);

  // A semaphore belongs to the one that took it, wherever the others run.
  EXPECT_TRUE(a->LockSemaphore(5));
  EXPECT_FALSE(b->LockSemaphore(5));
  EXPECT_FALSE(local->LockSemaphore(5));
  EXPECT_TRUE(b->LockSemaphore(6));
  EXPECT_FALSE(local->UnlockSemaphore(6));
  EXPECT_FALSE(a->LockSemaphore(6));
  EXPECT_TRUE(a->UnlockSemaphore(5));
  EXPECT_TRUE(local->LockSemaphore(5));
  EXPECT_TRUE(local->UnlockSemaphore(5));
  // A client's semaphores go with its cursor.
  b->CloseCursor();
  EXPECT_TRUE(a->LockSemaphore(6));
}


// A cached-updates error callback set before an open that fails is kept, as
// the report callbacks are: the open a caller makes next answers the
// server's cached update errors through it, as a local cursor does (a
// cleanup that forgot it failed the next open's load with
// KELVOR_KEYORRECDELETED, the callback never asked).
TEST_F(RemoteCursorTest, ACallbackSetBeforeAFailedOpenServesTheNextOpen) {
  // A cached update of record 10 that meets the record changed by another:
  // applying it fails, each time it is applied.
  std::vector<uint8_t> stream;
  {
    auto table = OpenOn(*LocalBase);
    TDataCursor& cache = table->GetCachedUpdatesCursor();
    auto other = OpenOn(*LocalBase);
    for (TDataCursor* cursor : {&cache, other.get()}) {
      std::vector<uint8_t> record(cursor->RecordSize());
      cursor->SetToBegin();
      ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
      ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
      char name[21] = {};
      std::strncpy(name, cursor == other.get() ? "Anders" : "Zwischenstand", 20);
      cursor->PutField(2, record.data(), name);
      cursor->ModifyRecord(record.data());
    }
    cache.SaveToStream(stream, smApply, false);
  }
  static int asked = 0;
  const pCacheErrorCallback skip = [](void*, int32_t, uint16_t, uint8_t*, const uint8_t*, const std::exception&,
                                      uint8_t, bool, uint8_t& Response) {
    ++asked;
    Response = erSkip;
  };
  TDataDirectory& remoteBase = RemoteSession().OpenDataDirectory("Planung", "", {.CompareNames = true});
  for (TDataDirectory* base : {LocalBase, &remoteBase}) {
    SCOPED_TRACE(base == LocalBase ? "local" : "remote");
    auto cursor = NewDataCursor(*base);
    cursor->SetCacheErrorCallback(nullptr, skip);
    cursor->SetTableName("Fehlt");
    EXPECT_EQ(CodeOf([&] { cursor->OpenCursor(); }), KELVOR_OSENOENT);
    cursor->SetTableName("Kunden");
    cursor->OpenCursor();
    // The failed update is skipped by the callback (unasked, it fails the load).
    asked = 0;
    EXPECT_EQ(CodeOf([&] { cursor->LoadFromStream(stream, smApply, false, true); }), 0);
    EXPECT_EQ(asked, 1);
    // Set on the open cursor, the callback is asked on both.
    cursor->SetCacheErrorCallback(nullptr, skip);
    asked = 0;
    EXPECT_EQ(CodeOf([&] { cursor->LoadFromStream(stream, smApply, false, true); }), 0);
    EXPECT_EQ(asked, 1);
  }
}

TEST_F(RemoteCursorTest, ACutConnectionReconnectsOnceAndAChangeIsNeverAppliedTwice) {
  TCutProxy proxy(Port);
  ASSERT_NE(proxy.Port(), 0);
  TDataSession& session = NewSession();
  ConfigureRemote(session, "meyer", "Geheim1");
  session.SetPort(proxy.Port());
  session.Connect();
  auto far = OpenOn(session.OpenDataDirectory("Planung", "", {.CompareNames = true}));
  std::vector<uint8_t> record(far->RecordSize());

  // A read whose reply was lost goes again after one reconnect, from where
  // the client stood (the server cursor had already moved on).
  far->SetToRecordNumber(4);
  proxy.CutNextReply();
  ASSERT_EQ(far->GetNextRecord(record.data()), 0);
  EXPECT_EQ(IdOf(*far, record), 50);
  EXPECT_EQ(proxy.Cuts(), 1);
  EXPECT_EQ(proxy.Connections(), 2);
  ASSERT_EQ(far->GetNextRecord(record.data()), 0);
  EXPECT_EQ(IdOf(*far, record), 60);

  // An append whose reply was lost was carried out: the loss is reported and
  // the request never sent again; the next request reconnects.
  proxy.CutNextReply();
  EXPECT_EQ(CodeOf([&] { Append(*far, 777, "Einmal"); }), KELVOR_REMOTECOMMLOST);
  EXPECT_EQ(proxy.Connections(), 2);
  far->SetToBegin();
  EXPECT_EQ(proxy.Connections(), 3);
  int32_t copies = 0;
  while (far->GetNextRecord(record.data()) == 0) copies += IdOf(*far, record) == 777 ? 1 : 0;
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(OpenOn(*LocalBase)->RecordCount(), 31);
}


// A server that answers every request and, opening a cursor, sends the
// table information it was given: a data header and the field definitions
// that follow it, and nothing after them.
// A stand-in server: the connect, a database and a cursor answered with
// fixed handles, every other request by Answer (an empty reply unless it
// packs one).
class TStandInConnection : public TConnection {
 public:
  explicit TStandInConnection(TServerCore& Core) : TConnection(Core) {}
  void BindEngineSession(TDataSession&) override {}

 protected:
  // Runs before the reply of Code is begun (callback messages go then).
  virtual void Before(uint16_t /*Code*/) {}
  virtual void Answer(uint16_t Code) = 0;

  void HandleReceive(uint16_t Code, bool) override {
    if (Code == REQUEST_CONNECTPARAMS && !ReadConnectRequest(nullptr)) return;
    Before(Code);
    BeginReply();
    switch (Code) {
      case REQUEST_CONNECTPARAMS:
        Reply().PackValue<int32_t>(7);
        Reply().PackValue<int64_t>(KELVOR_ENGINE_VERSION);
        Reply().PackValue<int32_t>(KELVOR_SERVER_BUILD);
        break;
      case REQUEST_OPENDATADIR:
        Reply().PackValue<int32_t>(1);
        Reply().PackValue<uint8_t>(0);
        break;
      case REQUEST_CREATECURSOR:
        Reply().PackValue<int32_t>(2);
        break;
      default:
        Answer(Code);
        break;
    }
    EndReply();
  }
};

class TForgingConnection final : public TStandInConnection {
 public:
  TForgingConnection(TServerCore& Core, const TDataHeader& Header, std::vector<TFieldDefinition> Fields)
      : TStandInConnection(Core), FHeader(Header), FFields(std::move(Fields)) {}

 protected:
  void Answer(uint16_t Code) override {
    if (Code != REQUEST_OPENCURSOR) return;
    Reply().PackValue<uint8_t>(0);
    Reply().PackValue<uint8_t>(0);
    Reply().PackValue(FHeader);
    Reply().PackString("");
    for (const TFieldDefinition& field : FFields) Reply().PackValue(field);
  }

 private:
  TDataHeader FHeader;
  std::vector<TFieldDefinition> FFields;
};

// Table information that does not fit its own field definitions is refused
// as a corrupt header before the table takes it: a field count no table can
// have (before room is made for its definitions), and a record length or
// BLOB field count other than the fields lay out (records would be read
// past their end).
TEST_F(RemoteCursorTest, TableInformationThatContradictsItselfIsACorruptHeader) {
  const std::vector<TFieldDefinition> oneInteger = TableParams({{"ID", 6}}, {}).FieldDefinitions;
  struct TCase {
    const char* What;
    uint16_t FieldCount;
    uint16_t RecordLength;
    uint16_t BlobFieldCount;
    std::vector<TFieldDefinition> Fields;
    bool Corrupt;
  };
  const std::vector<TCase> cases = {
      {"60000 fields", 60000, 0, 0, {}, true},
      {"a record shorter than its field", 1, 8, 0, oneInteger, true},
      {"a record longer than its field", 1, 64, 0, oneInteger, true},
      {"a BLOB field the fields do not have", 1, 32, 1, oneInteger, true},
      // Sound so far: the open fails only on what this server leaves out.
      {"the record its field lays out", 1, 32, 0, oneInteger, false},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    TDataHeader header{};
    header.FieldCount = test.FieldCount;
    header.RecordLength = test.RecordLength;
    header.BlobFieldCount = test.BlobFieldCount;
    TListener listener([&] { return std::make_unique<TForgingConnection>(Server().Core(), header, test.Fields); });
    listener.Start("127.0.0.1", 0, 1, 4);
    TDataSession& session = NewSession();
    ConfigureRemote(session, "meyer", "Geheim1");
    session.SetPort(listener.BoundPort());
    session.Connect();
    TDataDirectory& base = session.OpenDataDirectory("Planung", "", {.CompareNames = true});
    auto cursor = NewDataCursor(base);
    cursor->SetTableName("Kunden");
    const uint16_t code = CodeOf([&] { cursor->OpenCursor(); });
    EXPECT_NE(code, 0);
    EXPECT_EQ(code == KELVOR_HEADERCORRUPT, test.Corrupt) << code;
    cursor.reset();
    session.Logout();
    listener.Stop();
  }
}

// Positioning on another cursor's record, copying the current record, and
// BLOB values carried with the records a remote cursor writes: what the
// server stores reads back locally as written.
TEST_F(RemoteCursorTest, SetToCursorCloneAndBlobValuesWithRecords) {
  TDirectoryTable& created =
      LocalBase->CreateDataTable("Notizen", TableParams({{"ID", 6}, {"Notiz", fldBlob}}, {{"", {1}}}), false);
  LocalBase->CloseDataTable(&created);
  TDataDirectory& remoteBase = RemoteSession().OpenDataDirectory("Planung", "", {.CompareNames = true});
  const auto openNotes = [](TDataDirectory& Database) {
    auto cursor = NewDataCursor(Database);
    cursor->SetTableName("Notizen");
    cursor->OpenCursor();
    return cursor;
  };
  auto local = openNotes(*LocalBase);
  auto far = openNotes(remoteBase);
  std::vector<uint8_t> record(far->RecordSize());
  const auto putNote = [&](TDataCursor& C, const std::string& Text) {
    int32_t size = 0;
    C.OpenBlob(2, record.data(), bmReadWrite, size);
    C.PutBlob(2, record.data(), 0, Text.data(), static_cast<int32_t>(Text.size()), false);
  };
  const auto write = [&](TDataCursor& C, int32_t Id, const std::string& Text) {
    C.InitRecord(record.data());
    C.PutField(1, record.data(), &Id);
    if (!Text.empty()) putNote(C, Text);
    C.AppendRecord(record.data());
    C.ReleaseRecordBlobs(record.data(), false);
  };
  const auto noteOf = [&](int32_t RecordNumber) {
    std::vector<uint8_t> row(local->RecordSize());
    local->SetToRecordNumber(RecordNumber);
    EXPECT_EQ(local->GetCurrentRecord(row.data(), false), 0);
    int32_t size = 0, read = 0;
    local->OpenBlob(2, row.data(), bmRead, size);
    std::string text(static_cast<size_t>(size), '\0');
    local->GetBlob(2, row.data(), 0, text.data(), size, read, false);
    local->FreeBlob(2, row.data());
    return text;
  };
  // Longer than a BLOB block: the value spans a chain.
  std::string long_;
  for (int i = 0; i < 60; ++i) long_ += "Zeile " + std::to_string(i) + " über den Server; ";
  write(*local, 1, "lokal");
  write(*far, 2, long_);
  write(*far, 3, "");
  EXPECT_EQ(noteOf(1), "lokal");
  EXPECT_EQ(noteOf(2), long_);
  EXPECT_EQ(noteOf(3), "");

  // A copy of record 2 with its value, written as record 4.
  far->SetToRecordNumber(2);
  ASSERT_EQ(far->CloneCurrentRecord(record.data()), 0);
  int32_t id = 4;
  far->PutField(1, record.data(), &id);
  far->AppendRecord(record.data());
  EXPECT_EQ(noteOf(4), long_);
  EXPECT_EQ(noteOf(2), long_);

  // Record 3 given a value by a change.
  far->SetToRecordNumber(3);
  ASSERT_EQ(far->GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(far->GetCurrentRecord(record.data(), true), 0);
  putNote(*far, "nachgetragen");
  far->ModifyRecord(record.data());
  far->ReleaseRecordBlobs(record.data(), false);
  EXPECT_EQ(noteOf(3), "nachgetragen");
  EXPECT_EQ(noteOf(1), "lokal");

  // Onto another remote cursor's record; a cursor the server does not know
  // is no source.
  auto other = openNotes(remoteBase);
  other->SetToRecordNumber(3);
  far->SetToBegin();
  far->SetToDataCursor(*other);
  local->SetToRecordNumber(3);
  EXPECT_EQ(far->RecordNumber(), 3);
  EXPECT_EQ(far->PhysicalRecordNumber(), local->PhysicalRecordNumber());
  ASSERT_EQ(far->GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(IdOf(*far, record), 3);
  EXPECT_EQ(CodeOf([&] { far->SetToDataCursor(*local); }), KELVOR_RECNOTFOUND);
}

// What a server that asks its client holds: the table information of a
// table of the test's own folder (taken on the test's thread), and the
// answers its questions got.
struct TAskedTable {
  explicit TAskedTable(TDataCursor& Table) : RecordSize(Table.RecordSize()), IndexPos(Table.IndexPos()) {
    AnsiString password;
    Table.GetDataHeader(DataHeader, password);
    for (uint16_t position = 1; position <= Table.PhysicalFieldCount(); ++position)
      Fields.push_back(Table.GetPhysicalFieldDefinitionByPos(position));
    Table.GetIndexHeader(IndexHeader);
    for (int32_t slot = 0; slot <= IndexHeader.IndexCount; ++slot)
      Indexes.push_back(Table.GetIndexDefinition(static_cast<uint8_t>(slot)));
    TextIndex = Table.GetIndexDefinition(kTextIndexSlot);
    Table.GetBlobHeader(BlobHeader);
    Bookmark.assign(Table.BookmarkSize(), 0);
  }
  const uint16_t RecordSize;
  const uint8_t IndexPos;
  TDataHeader DataHeader{};
  std::vector<TFieldDefinition> Fields;
  TIndexHeader IndexHeader{};
  std::vector<TIndexDefinition> Indexes;
  TIndexDefinition TextIndex{};
  TBlobHeader BlobHeader{};
  std::vector<uint8_t> Bookmark;

  std::mutex Section;  // guards Answers
  std::vector<std::pair<uint16_t, TRemoteCallbackAnswer>> Answers;
};

// A server that opens cursors on that table and answers a read of the next
// record (with the end of the table) only after sending every callback
// message a cursor serves.
class TAskingConnection final : public TStandInConnection {
 public:
  TAskingConnection(TServerCore& Core, TAskedTable& Table) : TStandInConnection(Core), FTable(Table) {}

 protected:
  void Before(uint16_t Code) override {
    if (Code == REQUEST_GETNEXTRECORD) Ask();
  }
  void Answer(uint16_t Code) override {
    if (Code == REQUEST_OPENCURSOR) {
      Reply().PackValue<uint8_t>(0);
      Reply().PackValue<uint8_t>(0);
      Reply().PackValue(FTable.DataHeader);
      Reply().PackString("");
      for (const TFieldDefinition& field : FTable.Fields) Reply().PackValue(field);
      Reply().PackValue(FTable.IndexHeader);
      for (const TIndexDefinition& index : FTable.Indexes) Reply().PackValue(index);
      Reply().PackValue(FTable.TextIndex);
      Reply().PackValue(FTable.BlobHeader);
      PackState(true, false);
      Reply().PackValue<uint8_t>(FTable.IndexPos);
    } else if (Code == REQUEST_GETNEXTRECORD) {
      Reply().PackValue<uint16_t>(KELVOR_EOF);
      PackState(false, true);
      const std::vector<uint8_t> record(FTable.RecordSize, 0);
      Reply().Pack(record.data(), static_cast<int32_t>(record.size()));
    }
  }

 private:
  void PackState(bool AtBOF, bool AtEOF) {
    for (int value = 0; value < 5; ++value) Reply().PackValue<int32_t>(0);
    Reply().PackValue<double>(0);
    Reply().PackValue<int32_t>(0);
    Reply().Pack(FTable.Bookmark.data(), static_cast<int32_t>(FTable.Bookmark.size()));
    Reply().PackValue<uint8_t>(AtBOF ? 1 : 0);
    Reply().PackValue<uint8_t>(AtEOF ? 1 : 0);
  }
  void Ask() {
    const std::vector<uint8_t> record(FTable.RecordSize, 7);
    std::vector<TRemoteCallback> messages(6);
    messages[0].Type = ctFilter;
    messages[0].RecordImage = record;
    messages[0].RecordNumber = 4;
    messages[1].Type = ctProgress;
    messages[1].PercentDone = 40;
    messages[2].Type = ctSteppedProgress;
    messages[2].Text = "Schritt";
    messages[2].PercentDone = 50;
    messages[3].Type = ctLog;
    messages[3].Text = "Zeile";
    messages[4].Type = ctDataLost;
    messages[4].Cause = 2;
    messages[4].Text = "Feld";
    messages[5].Type = ctCachedUpdateError;
    messages[5].RecordImage = record;
    messages[5].OldRecordImage = record;
    messages[5].RecordNumber = 3;
    messages[5].Operation = cuUpdate;
    messages[5].Error.Message = "Datensatz geändert";
    for (const TRemoteCallback& message : messages) {
      const TRemoteCallbackAnswer answer = SendCallback(message);
      if (IsOneWayCallback(message.Type)) continue;
      const std::lock_guard<std::mutex> lock(FTable.Section);
      FTable.Answers.emplace_back(message.Type, answer);
    }
  }

  TAskedTable& FTable;
};

// A server's questions and reports while a request runs reach the cursor's
// own callbacks, and their answers go back before the reply: no callback
// filter refuses the record, a data loss is answered as the callback
// decided, and a failed cached update is skipped when its handler says so.
TEST_F(RemoteCursorTest, TheServersCallbacksAreAnsweredWhileARequestRuns) {
  auto table = OpenOn(*LocalBase);
  TAskedTable asked(*table);
  table.reset();
  TListener listener([&] { return std::make_unique<TAskingConnection>(Server().Core(), asked); });
  listener.Start("127.0.0.1", 0, 1, 4);
  TDataSession& session = NewSession();
  ConfigureRemote(session, "meyer", "Geheim1");
  session.SetPort(listener.BoundPort());
  session.Connect();
  auto far = OpenOn(session.OpenDataDirectory("Planung", "", {.CompareNames = true}));

  static std::vector<std::string> heard;
  heard.clear();
  far->SetProgressCallback(nullptr, [](void*, uint16_t Percent) { heard.push_back("progress " + std::to_string(Percent)); });
  far->SetSteppedProgressCallback(nullptr, [](void*, const AnsiString& Step, uint16_t Percent) {
    heard.push_back("step " + Step + " " + std::to_string(Percent));
  });
  far->SetLogCallback(nullptr, [](void*, const AnsiString& Line) { heard.push_back("log " + Line); });
  far->SetDataLostCallback(nullptr, [](void*, uint8_t Cause, const AnsiString& Context, bool& Continue, bool& StopAsking) {
    heard.push_back("lost " + std::to_string(Cause) + " " + Context);
    Continue = true;
    StopAsking = true;
  });
  far->SetCacheErrorCallback(nullptr, [](void*, int32_t RecordNumber, uint16_t, uint8_t* Record, const uint8_t*,
                                         const std::exception& E, uint8_t Operation, bool, uint8_t& Response) {
    heard.push_back("error " + std::to_string(RecordNumber) + " " + E.what() + " " + std::to_string(Operation) +
                    " " + std::to_string(Record[0]));
    Response = erSkip;
  });
  std::vector<uint8_t> record(far->RecordSize());
  EXPECT_EQ(far->GetNextRecord(record.data()), KELVOR_EOF);
  EXPECT_EQ(heard, (std::vector<std::string>{"progress 40", "step Schritt 50", "log Zeile", "lost 2 Feld",
                                             "error 3 Datensatz geändert 1 7"}));
  {
    const std::lock_guard<std::mutex> lock(asked.Section);
    EXPECT_EQ(asked.Answers, (std::vector<std::pair<uint16_t, TRemoteCallbackAnswer>>{
                                 {ctFilter, {0, 0}}, {ctDataLost, {1, 1}}, {ctCachedUpdateError, {erSkip, 0}}}));
  }
  far.reset();
  session.Logout();
  listener.Stop();
}

// The record blocks as a client sends them: the same blocks from a local
// and a remote cursor, per-record results for stale and changed records,
// and the rights of the single-record requests.
TEST_F(RemoteCursorTest, RecordBlocksReportEachRecordAndCheckTheRightsOfSingleRecords) {
  TDataSession& remote = RemoteSession();
  auto far = OpenOn(remote.OpenDataDirectory("Planung", "", {.CompareNames = true}));
  auto local = OpenOn(*LocalBase);
  const size_t recordSize = far->RecordSize();
  const size_t bookmarkSize = far->BookmarkSize();
  const auto idsOf = [&](TDataCursor& C, const std::vector<uint8_t>& Records, int32_t Count) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < Count; ++i)
      ids.push_back(IdOf(C, {Records.begin() + i * recordSize, Records.begin() + (i + 1) * recordSize}));
    return ids;
  };
  const auto statusOf = [&](const std::vector<uint8_t>& Records, int32_t Slot) {
    int32_t code = 0;
    std::memcpy(&code, Records.data() + Slot * recordSize + 1, sizeof code);
    return std::pair<int32_t, int32_t>{Records[Slot * recordSize], code};
  };

  // Reads around a record number and around a bookmark, locally and remotely.
  struct TRead {
    const char* Name;
    std::function<uint16_t(TDataCursor&, int32_t&, std::vector<uint8_t>&, std::vector<uint8_t>&)> Run;
    std::vector<int32_t> Ids;
    uint16_t Result;
  };
  const auto markOf = [&](TDataCursor& C, int32_t RecordNumber) {
    std::vector<uint8_t> mark(bookmarkSize);
    C.SetToRecordNumber(RecordNumber);
    C.GetBookmark(mark.data());
    return mark;
  };
  const std::vector<TRead> reads = {
      {"absolute 5", [](TDataCursor& C, int32_t& N, auto& R, auto& B) { return C.ReadAbsoluteRecordBlock(5, N, R.data(), B.data()); },
       {50, 60, 70}, 0},
      {"absolute 29", [](TDataCursor& C, int32_t& N, auto& R, auto& B) { return C.ReadAbsoluteRecordBlock(29, N, R.data(), B.data()); },
       {290, 300}, KELVOR_EOF},
      {"bookmark of 10, offset 1",
       [&](TDataCursor& C, int32_t& N, auto& R, auto& B) {
         const auto mark = markOf(C, 10);
         return C.ReadBookmarkRecordBlock(1, mark.data(), false, N, R.data(), B.data());
       },
       {110, 120, 130}, 0},
      {"bookmark of 10, offset -1, position kept",
       [&](TDataCursor& C, int32_t& N, auto& R, auto& B) {
         const auto mark = markOf(C, 10);
         const uint16_t result = C.ReadBookmarkRecordBlock(-1, mark.data(), true, N, R.data(), B.data());
         return C.RecordNumber() == 10 ? result : uint16_t{1};
       },
       {90, 100, 110}, 0},
  };
  for (const TRead& read : reads) {
    SCOPED_TRACE(read.Name);
    for (TDataCursor* cursor : {local.get(), far.get()}) {
      std::vector<uint8_t> records(3 * recordSize), bookmarks(3 * bookmarkSize);
      int32_t count = 3;
      EXPECT_EQ(read.Run(*cursor, count, records, bookmarks), read.Result);
      EXPECT_EQ(idsOf(*cursor, records, count), read.Ids);
    }
  }

  // Five bookmarks, one of a record another session deleted meanwhile: four
  // are deleted, the stale one is reported.
  std::vector<uint8_t> records(5 * recordSize), bookmarks(5 * bookmarkSize);
  int32_t count = 5;
  ASSERT_EQ(far->ReadAbsoluteRecordBlock(1, count, records.data(), bookmarks.data()), 0);
  ASSERT_EQ(count, 5);
  std::vector<uint8_t> gone(recordSize);
  local->SetToRecordNumber(3);
  ASSERT_EQ(local->GetCurrentRecord(gone.data(), false), 0);
  local->DeleteRecord(gone.data(), true);
  int32_t deleted = 0;
  far->DeleteRecordBlock(5, deleted, records.data(), bookmarks.data());
  EXPECT_EQ(deleted, 4);
  EXPECT_EQ(statusOf(records, 2), std::make_pair(1, int32_t{KELVOR_KEYORRECDELETED}));
  EXPECT_EQ(statusOf(records, 0), std::make_pair(1, 0));
  local->SetToBegin();
  EXPECT_EQ(local->RecordCount(), 25);

  // An update of a record another session changed since the client read it
  // fails with KELVOR_KEYORRECDELETED in the record; a fresh copy goes through.
  count = 1;
  std::vector<uint8_t> one(recordSize), mark(bookmarkSize);
  ASSERT_EQ(far->ReadAbsoluteRecordBlock(1, count, one.data(), mark.data()), 0);
  ASSERT_EQ(IdOf(*far, one), 60);
  local->SetToBegin();
  std::vector<uint8_t> mine(recordSize);
  ASSERT_EQ(local->GetNextRecord(mine.data()), 0);
  ASSERT_EQ(local->GetCurrentRecord(mine.data(), true), 0);
  local->ModifyRecord(Record(*local, 60, "Anders").data());
  const auto valuesFor = [&](int32_t Id, const char* Name) {
    TDataCursor::TBlockFieldValues values(2);
    values[0] = {false, std::vector<uint8_t>(far->GetFieldDefinitionByPos(1).DataSize, 0)};
    std::memcpy(values[0].Data.data(), &Id, sizeof Id);
    values[1] = {false, std::vector<uint8_t>(far->GetFieldDefinitionByPos(2).DataSize, 0)};
    std::memcpy(values[1].Data.data(), Name, std::strlen(Name));
    return values;
  };
  int32_t updated = -1;
  std::vector<uint8_t> stale = one;
  far->UpdateRecordBlock(updated, valuesFor(61, "Blockweise"), stale.data(), mark.data());
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(statusOf(stale, 0), std::make_pair(2, int32_t{KELVOR_KEYORRECDELETED}));
  far->RefreshRecordBlock(1, one.data(), mark.data());
  EXPECT_EQ(statusOf(one, 0), std::make_pair(0, 0));
  far->UpdateRecordBlock(updated, valuesFor(61, "Blockweise"), one.data(), mark.data());
  EXPECT_EQ(updated, 1);
  // Fewer values than fields: the fields after them keep their values, as
  // on a local cursor.
  const auto nameOf = [&](TDataCursor& C, int32_t RecordNumber) {
    std::vector<uint8_t> row(recordSize);
    C.SetToRecordNumber(RecordNumber);
    EXPECT_EQ(C.GetCurrentRecord(row.data(), false), 0);
    char name[21] = {};
    bool blank = true;
    C.GetField(2, row.data(), name, blank);
    return blank ? std::string("<blank>") : std::string(name);
  };
  far->RefreshRecordBlock(1, one.data(), mark.data());
  TDataCursor::TBlockFieldValues idOnly = valuesFor(61, "");
  idOnly.resize(1);
  far->UpdateRecordBlock(updated, idOnly, one.data(), mark.data());
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(nameOf(*local, 1), "Blockweise");
  int32_t added = 0;
  std::vector<uint8_t> fresh(recordSize), freshMark(bookmarkSize);
  far->InitRecord(fresh.data());
  far->AddRecordBlock(added, valuesFor(1, "Neu"), fresh.data(), freshMark.data());
  EXPECT_EQ(added, 1);
  EXPECT_EQ(idsOf(*local, [&] {
              std::vector<uint8_t> all(27 * recordSize), marks(27 * bookmarkSize);
              int32_t n = 27;
              local->ReadFirstRecordBlock(n, all.data(), marks.data());
              all.resize(n * recordSize);
              return all;
            }(), 3),
            (std::vector<int32_t>{1, 61, 70}));
  // A value of another size than its field's fails the record, locally and
  // remotely alike; nothing is added.
  for (const int32_t extra : {-1, 1}) {
    SCOPED_TRACE(extra);
    for (TDataCursor* cursor : {local.get(), far.get()}) {
      TDataCursor::TBlockFieldValues values = valuesFor(2, "Falsch");
      values[1].Data.resize(values[1].Data.size() + extra, 'x');
      added = -1;
      cursor->InitRecord(fresh.data());
      cursor->AddRecordBlock(added, values, fresh.data(), freshMark.data());
      EXPECT_EQ(added, 0);
      EXPECT_EQ(statusOf(fresh, 0), std::make_pair(2, int32_t{KELVOR_UNCOMPRESS}));
    }
  }
  local->SetToBegin();
  EXPECT_EQ(local->RecordCount(), 26);

  // A reader may read blocks but neither add, change nor delete through them.
  TDataSession& guest = NewSession();
  ConfigureRemote(guest, "gast", "Lesen1");
  guest.Connect();
  auto reader = OpenOn(guest.OpenDataDirectory("Planung", "", {.CompareNames = true}));
  count = 1;
  ASSERT_EQ(reader->ReadAbsoluteRecordBlock(2, count, one.data(), mark.data()), 0);
  EXPECT_EQ(CodeOf([&] { reader->AddRecordBlock(added, valuesFor(2, "Nein"), fresh.data(), freshMark.data()); }),
            KELVOR_REMOTENOTAUTH);
  EXPECT_EQ(CodeOf([&] { reader->UpdateRecordBlock(updated, valuesFor(62, "Nein"), one.data(), mark.data()); }),
            KELVOR_REMOTENOTAUTH);
  EXPECT_EQ(CodeOf([&] { reader->DeleteRecordBlock(1, deleted, one.data(), mark.data()); }), KELVOR_REMOTENOTAUTH);
  local->SetToBegin();
  EXPECT_EQ(local->RecordCount(), 26);
}


// The database's own operations on remote cursors' work: a rolled-back
// transaction takes back what a remote cursor wrote, a committed one keeps
// it, and a backup made through the server restores the table.
TEST_F(RemoteCursorTest, TransactionsAndBackupsCoverWhatRemoteCursorsWrote) {
  TDataDirectory& database = RemoteSession().OpenDataDirectory("Planung", "", {.CompareNames = true});
  auto far = OpenOn(database);
  const auto count = [&] {
    auto local = OpenOn(*LocalBase);
    return local->RecordCount();
  };
  database.StartTransaction(false, {});
  Append(*far, 901, "Verworfen");
  database.RollbackTransaction(false);
  EXPECT_EQ(count(), 30);
  database.StartTransaction(false, {});
  Append(*far, 902, "Behalten");
  database.CommitTransaction({.ForceFlush = true});
  EXPECT_EQ(count(), 31);

  ASSERT_TRUE(database.Backup("kunden.bkp", "Vor dem Leeren", 6, {"Kunden"}, false, false));
  std::vector<uint8_t> record(far->RecordSize());
  far->SetToBegin();
  for (int32_t i = 0; i < 5 && far->GetNextRecord(record.data()) == 0; ++i) far->DeleteRecord(record.data(), true);
  EXPECT_EQ(count(), 26);
  far.reset();
  AnsiString description;
  double made = 0;
  std::vector<AnsiString> tables;
  ASSERT_TRUE(database.BackupInfo("kunden.bkp", description, made, tables));
  EXPECT_EQ(description, "Vor dem Leeren");
  EXPECT_EQ(tables, std::vector<AnsiString>{"Kunden"});
  ASSERT_TRUE(database.Restore("kunden.bkp", {"Kunden"}, false, false));
  EXPECT_EQ(count(), 31);
}

// A Locate hands the record it found to the caller's buffer and leaves the
// buffer as it was when it finds nothing, through an index and through a
// filter alike, on a local and on a remote cursor.
TEST_F(RemoteCursorTest, ALocateThatFindsNothingLeavesTheCallersRecord) {
  TDataDirectory& remoteBase = RemoteSession().OpenDataDirectory("Planung", "", {.CompareNames = true});
  auto local = OpenOn(*LocalBase);
  auto far = OpenOn(remoteBase);
  struct TCase {
    const char* Name;
    uint16_t Field;
    int32_t Id;
    const char* Text;
    bool CaseInsensitive;
    int32_t IdAfter;  // 4711: the caller's record untouched
  };
  const TCase cases[] = {
      {"key index, none", 1, 999, "", false, 4711},
      {"key index", 1, 50, "", false, 50},
      {"name index, none", 2, 0, "Niemand", false, 4711},
      {"filter, none", 2, 0, "niemand", true, 4711},
      {"filter", 2, 0, "kunde 95", true, 50},
  };
  for (const TCase& c : cases) {
    for (TDataCursor* cursor : {local.get(), far.get()}) {
      SCOPED_TRACE(std::string(c.Name) + (cursor->IsRemote() ? ", remote" : ", local"));
      TDataCursor::TKeyFields fields{};
      fields[0] = c.Field;
      const std::vector<uint8_t> wanted = Record(*cursor, c.Id, c.Text);
      std::vector<uint8_t> buffer = Record(*cursor, 4711, "Merker");
      EXPECT_EQ(cursor->Locate(1, fields, wanted.data(), c.CaseInsensitive, 0, buffer.data()), c.IdAfter != 4711);
      EXPECT_EQ(IdOf(*cursor, buffer), c.IdAfter);
    }
  }
}

// Search arguments past their limits (a Locate over more fields than a field
// list holds, a negative partial length, one a search request's 16-bit field
// cannot carry) are refused by a remote cursor with the error a local cursor
// gives, before anything is sent; at the limits both search alike.
TEST_F(RemoteCursorTest, SearchArgumentsPastTheirLimitsAreRefusedAsLocally) {
  TDataDirectory& remoteBase = RemoteSession().OpenDataDirectory("Planung", "", {.CompareNames = true});
  auto local = OpenOn(*LocalBase);
  auto far = OpenOn(remoteBase);
  auto& counted = dynamic_cast<TRemoteCursor&>(*far);
  local->SetIndexName("ByName");
  far->SetIndexName("ByName");
  using TSearch = std::function<bool(TDataCursor&)>;
  const auto find = [](int32_t Partial) -> TSearch {
    return [=](TDataCursor& C) {
      const std::vector<uint8_t> wanted = Record(C, 0, "Kunde 9");
      return C.Find(false, wanted.data(), 0, false, Partial, nullptr);
    };
  };
  const auto locate = [](int32_t Count, int32_t Partial) -> TSearch {
    return [=](TDataCursor& C) {
      TDataCursor::TKeyFields fields{};
      fields.fill(2);
      const std::vector<uint8_t> wanted = Record(C, 0, "Kunde 9");
      return C.Locate(Count, fields, wanted.data(), false, Partial, nullptr);
    };
  };
  struct TCase {
    const char* Name;
    TSearch Search;
    uint16_t Code;
  };
  const TCase cases[] = {
      {"find, partial -3", find(-3), KELVOR_INVALIDKEY},
      {"find, partial 65536", find(65536), KELVOR_INVALIDKEY},
      {"find, partial 65535", find(65535), 0},
      {"find, partial 7", find(7), 0},
      {"locate, 129 fields", locate(129, 0), KELVOR_INDEXLIMIT},
      {"locate, 65537 fields", locate(65537, 0), KELVOR_INDEXLIMIT},
      {"locate, partial -1", locate(1, -1), KELVOR_INVALIDKEY},
      {"locate, partial 65536", locate(1, 65536), KELVOR_INVALIDKEY},
      {"locate, partial 7", locate(1, 7), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bool localFound = false;
    bool remoteFound = false;
    EXPECT_EQ(CodeOf([&] { localFound = c.Search(*local); }), c.Code);
    const int64_t before = counted.RequestCount();
    EXPECT_EQ(CodeOf([&] { remoteFound = c.Search(*far); }), c.Code);
    if (c.Code != 0) {
      EXPECT_EQ(counted.RequestCount(), before);
      continue;
    }
    EXPECT_EQ(remoteFound, localFound);
    EXPECT_EQ(far->RecordNumber(), local->RecordNumber());
  }
  // Without values to look for, a Locate finds nothing on either cursor and
  // sends nothing.
  TDataCursor::TKeyFields fields{};
  fields[0] = 2;
  const int64_t before = counted.RequestCount();
  for (TDataCursor* cursor : {local.get(), far.get()})
    EXPECT_FALSE(cursor->Locate(1, fields, nullptr, false, 0, nullptr)) << cursor->IsRemote();
  EXPECT_EQ(counted.RequestCount(), before);
}

// A table definition's counts travel in 16 and 8 bits: a remote cursor
// refuses counts a local cursor refuses, with its error and before anything
// is sent; a text transfer of more fields than its request counts is
// refused as too many fields.
TEST_F(RemoteCursorTest, DefinitionAndTransferCountsPastTheirLimitsAreRefusedBeforeSending) {
  TDataDirectory& remoteBase = RemoteSession().OpenDataDirectory("Planung", "", {.CompareNames = true});
  std::vector<std::string> names;
  for (int32_t i = 1; i <= KELVOR_MAX_FIELDS + 1; ++i) names.push_back("F" + std::to_string(i));
  std::vector<TFieldSetup> many;
  for (const std::string& name : names) many.push_back({name.c_str(), 6});
  struct TCase {
    const char* Name;
    std::function<void(TCreateTableRequest&)> Change;
    uint16_t Code;
  };
  const TCase cases[] = {
      {"too many fields", [&](TCreateTableRequest& R) { R.Table = TableParams(many, {}); }, KELVOR_FLDLIMIT},
      {"256 indexes", [](TCreateTableRequest& R) { R.Table.IndexCount = 256; }, KELVOR_INDEXLIMIT},
      {"-1 indexes", [](TCreateTableRequest& R) { R.Table.IndexCount = -1; }, KELVOR_INDEXLIMIT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCreateTableRequest request;
    request.Table = TableParams({{"ID", 6}}, {});
    c.Change(request);
    for (TDataDirectory* database : {LocalBase, &remoteBase}) {
      auto cursor = NewDataCursor(*database);
      cursor->SetTableName("Neu");
      cursor->SetExclusive(true);
      EXPECT_EQ(CodeOf([&] { cursor->CreateTable(request); }), c.Code) << cursor->IsRemote();
      if (!cursor->IsRemote()) continue;
      const int64_t before = dynamic_cast<TRemoteCursor&>(*cursor).RequestCount();
      TAlterTableRequest alter;
      alter.Table = request.Table;
      EXPECT_EQ(CodeOf([&] { cursor->AlterTable(alter); }), c.Code);
      EXPECT_EQ(dynamic_cast<TRemoteCursor&>(*cursor).RequestCount(), before);
    }
  }

  auto far = OpenOn(remoteBase);
  auto& counted = dynamic_cast<TRemoteCursor&>(*far);
  std::vector<TFieldDefinition> columns(65536, far->GetFieldDefinition(1));
  const int64_t before = counted.RequestCount();
  EXPECT_EQ(CodeOf([&] { far->ExportTable("kunden.txt", ';', columns, "", "", ',', false, false); }),
            KELVOR_FLDLIMIT);
  EXPECT_EQ(counted.RequestCount(), before);

  // A count the request carries but no table has: the server says which limit it passed.
  const auto refusal = [&](const std::function<void()>& Transfer) {
    try {
      Transfer();
    } catch (const EKELVOREngineError& e) {
      return std::string(e.what());
    }
    return std::string("none");
  };
  // (A count up to 65535 is refused alike; a request that size takes long under the sanitizers.)
  columns.resize(1024);
  EXPECT_EQ(refusal([&] { far->ExportTable("kunden.txt", ';', columns, "", "", ',', false, false); }),
            "KELVOR Engine Error # 11310 An error occurred during the export from the table 'Kunden' - "
            "More fields specified for export data than a table can have (1024, at most 1023)");
  EXPECT_EQ(refusal([&] { far->ImportTable("kunden.txt", ';', columns, "", "", ',', false, false); }),
            "KELVOR Engine Error # 11309 An error occurred during the import into the table 'Kunden' - "
            "More fields specified for import data than a table can have (1024, at most 1023)");
  EXPECT_FALSE(std::filesystem::exists(Path("planung") + "/kunden.txt"));
}

}  // namespace
}  // namespace remotecursor_test
}  // namespace kelvor::wiretest
