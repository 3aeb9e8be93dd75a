// Commits of transactions against a second process with its own engine: a
// commit restricted to a table list writes all its tables or none, a table
// whose commit failed keeps other writers out until the rollback, and two
// processes in transactions never wait for each other beyond one try; the
// order in which a commit's writes and flushes reach the system, and every
// folder a power cut can leave of a commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/engine/errors.h"
#include "foundation/files/rollbackjournal.h"
#include "foundation/os/os.h"
#include "process_helper.h"
#include "tempfolder.h"
#include "testsupport.h"

using kelvor::testing::THelper;

namespace commit_test {
namespace {

using namespace kelvor;

// The first field's bytes (after the record header and its null byte).
constexpr size_t kTextOffset = 26;

class CommitTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    Engine().Initialize("kelvor.lck");
    FDatabase = &StartDataSession(Engine()).OpenDataDirectory("DB", FFolder);
    for (const char* name : {"T1", "T2"}) {
      TTableCreateParams params;
      TFieldDefinition field{};
      field.FieldName.Set("Name");
      field.FieldNum = 1;
      field.DataType = fldString;
      field.Length = 20;
      params.FieldDefinitions = {field};
      TIndexDefinition primary{};
      primary.KeyUnique = 1;
      primary.KeyFieldCount = 1;
      primary.KeyFields[0] = 65535;
      primary.KeySize = 5;
      params.IndexDefinitions = {primary};
      auto& table = static_cast<TDataTable&>(FDatabase->CreateDataTable(name, params, false));
      Put(table, 1, "old");
      table.FlushBuffers({.AdjustBuffers = true});
      FDatabase->CloseDataTable(&table);
    }
    // Shared opens enter the tables in the lock file: T1 gets id 1, T2 id 2.
    Table("T1");
    Table("T2");
  }
  void TearDown() override {
    Engine().Reset();
    TTempFolderTest::TearDown();
  }
  TDataEngine& Engine() { return FEngine.Engine(); }
  TDataTable& Table(const std::string& Name) {
    return static_cast<TDataTable&>(FDatabase->OpenDataTable(Name, "", {.IsSystemOpen = true}));
  }
  static void Put(TDataTable& ATable, int32_t Number, const std::string& AText) {
    TDataFile& data = ATable.DataFile();
    THeldBlock<TRecord> record;
    ASSERT_TRUE(data.GetRecord(nullptr, Number, false, rdNone, record));
    std::vector<uint8_t> image(data.RecordLength(), 0);
    image[kTextOffset - 1] = 1;
    std::memcpy(&image[kTextOffset], AText.data(), AText.size());
    record->CopyBuffer(image.data());
  }
  // The system's handle of a table file, as a read from its disk shows it.
  static int32_t SystemHandle(TBufferedFile& File) {
    int32_t handle = InvalidFileHandle;
    TOSHooksScope look(TOSHooks{.FileFault = [&](TFileTransfer, int32_t Handle, int64_t, int32_t) {
      handle = Handle;
      return TFileFault{};
    }});
    uint8_t byte = 0;
    File.ReadStored(0, &byte, 1);
    return handle;
  }
  std::string Text(TDataTable& ATable, int32_t Number) {
    ATable.Locks().ReadLockTable();
    THeldBlock<TRecord> record;
    EXPECT_TRUE(ATable.DataFile().GetRecord(nullptr, Number, false, rdNone, record));
    std::string text(reinterpret_cast<const char*>(record->Buffer() + kTextOffset));
    record.Release();
    ATable.Locks().ReadUnlockTable();
    return text;
  }

  TEngineInstanceUser FEngine;
  TDataDirectory* FDatabase = nullptr;
};

TEST_F(CommitTest, ARestrictedCommitWritesNoTableUntilEveryWriteLockIsHeld) {
  Engine().SetWriteLockRetries(2);
  TSleepRecorder sleeps;
  THelper other("transaction_helper", {FFolder});
  ASSERT_TRUE(other.Started());
  // The other process reads T1 and holds its read lock.
  ASSERT_EQ(other.Ask("readlock T1"), "ok");

  FDatabase->StartTransaction(false, {"T1", "T2"});
  Put(Table("T1"), 1, "new one");
  Put(Table("T2"), 1, "new two");
  EXPECT_EQ(ErrorOf([&] { FDatabase->CommitTransaction(); }), KELVOR_WRITELOCK);
  EXPECT_TRUE(FDatabase->InTransaction());
  // Neither table was written: T2 is not new while T1 is old.
  EXPECT_EQ(other.Ask("read T2 1"), "text old");
  EXPECT_EQ(other.Ask("read T1 1"), "text old");

  ASSERT_EQ(other.Ask("readunlock T1"), "ok");
  FDatabase->CommitTransaction();
  EXPECT_FALSE(FDatabase->InTransaction());
  EXPECT_EQ(other.Ask("read T1 1"), "text new one");
  EXPECT_EQ(other.Ask("read T2 1"), "text new two");
  other.Send("quit");
  EXPECT_EQ(other.Wait(), 0);
}

TEST_F(CommitTest, ATableWhoseCommitFailedKeepsOtherWritersOutUntilTheRollback) {
  THelper other("transaction_helper", {FFolder});
  ASSERT_TRUE(other.Started());
  ASSERT_EQ(other.Ask("retries 2"), "ok");

  FDatabase->StartTransaction(false, {"T1"});
  Put(Table("T1"), 1, "rolled back");
  {
    TOSHooksScope full(TOSHooks{.FileFault = [](TFileTransfer Transfer, int32_t, int64_t, int32_t) {
      return Transfer == TFileTransfer::Write ? TFileFault{.Error = oserr::DiskFull} : TFileFault{};
    }});
    EXPECT_NE(ErrorOf([&] { FDatabase->CommitTransaction(); }), 0);
  }
  EXPECT_TRUE(Table("T1").InTransaction());
  // The transaction byte is still ours: nobody writes over what the rollback undoes.
  EXPECT_EQ(other.Ask("write T1 1 other"), "error " + std::to_string(KELVOR_WRITELOCK));

  FDatabase->RollbackTransaction(false);
  EXPECT_EQ(other.Ask("write T1 1 other"), "ok");
  EXPECT_EQ(Text(Table("T1"), 1), "other");
  // No rolled-back buffer is written later.
  Table("T1").FlushBuffers(
      {.AdjustBuffers = true, .ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
  EXPECT_EQ(other.Ask("read T1 1"), "text other");
  other.Send("quit");
  EXPECT_EQ(other.Wait(), 0);
}

// A rollback keeps the blocks it did not change when nobody else wrote the
// table. A failed commit has written some blocks already, so that they look
// unchanged in the cache, before the journal put the tables back: they must
// not outlive the rollback as the table's contents.
TEST_F(CommitTest, ARollbackAfterAPutBackCommitKeepsNoBlockTheCommitWrote) {
  THelper other("transaction_helper", {FFolder});
  ASSERT_TRUE(other.Started());
  EXPECT_EQ(Text(Table("T1"), 1), "old");
  EXPECT_EQ(Text(Table("T2"), 1), "old");
  const int32_t t2Data = SystemHandle(Table("T2").DataFile());

  FDatabase->StartTransaction(false, {"T1", "T2"});
  Put(Table("T1"), 1, "lost one");
  Put(Table("T2"), 1, "lost two");
  {
    // T1's blocks are written, T2's data file fails.
    TOSHooksScope fail(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t Handle, int64_t, int32_t) {
      return Transfer == TFileTransfer::Write && Handle == t2Data ? TFileFault{.Error = oserr::IoDevice}
                                                                  : TFileFault{};
    }});
    EXPECT_NE(ErrorOf([&] { FDatabase->CommitTransaction(); }), 0);
  }
  FDatabase->RollbackTransaction(false);
  EXPECT_EQ(other.Ask("read T1 1"), "text old");
  EXPECT_EQ(Text(Table("T1"), 1), "old");
  EXPECT_EQ(Text(Table("T2"), 1), "old");

  // The next transaction starts from the put-back tables and writes only its own change.
  FDatabase->StartTransaction(false, {"T1", "T2"});
  Put(Table("T2"), 1, "kept two");
  FDatabase->CommitTransaction();
  EXPECT_EQ(other.Ask("read T1 1"), "text old");
  EXPECT_EQ(other.Ask("read T2 1"), "text kept two");
  other.Send("quit");
  EXPECT_EQ(other.Wait(), 0);
}

TEST_F(CommitTest, TwoTransactionsWritingEachOthersTableNeverWaitForEachOther) {
  THelper other("transaction_helper", {FFolder});
  ASSERT_TRUE(other.Started());
  // This process holds T1 (id 1) in its transaction, the other one T2 (id 2).
  FDatabase->StartTransaction(false, {"T1"});
  ASSERT_EQ(other.Ask("start T2"), "ok");
  ASSERT_EQ(other.Ask("sleeps"), "sleeps 0");

  // T2 lies above every byte this process holds: it waits for it. While it
  // waits, the other process asks for T1, below its own T2: it tries once
  // and gives up at once, ends its transaction, and our wait ends.
  std::vector<std::string> replies;
  TOSHooksScope waits(TOSHooks{.Sleep = [&](uint32_t) {
    if (!replies.empty()) return;
    replies.push_back(other.Ask("write T1 1 theirs"));
    replies.push_back(other.Ask("sleeps"));
    replies.push_back(other.Ask("rollback"));
  }});
  EXPECT_EQ(ErrorOf([&] {
              TDataTable& t2 = Table("T2");
              t2.Locks().WriteLockTable();
              Put(t2, 1, "ours");
              t2.FlushBuffers({.AdjustBuffers = true});
              t2.Locks().WriteUnlockTable();
            }),
            0);
  EXPECT_EQ(replies, (std::vector<std::string>{"error " + std::to_string(KELVOR_WRITELOCK), "sleeps 0", "ok"}));
  FDatabase->CommitTransaction();
  EXPECT_EQ(other.Ask("read T2 1"), "text ours");
  EXPECT_EQ(other.Ask("read T1 1"), "text old");
  other.Send("quit");
  EXPECT_EQ(other.Wait(), 0);
}

// An old image whose read comes back short, inside the file's old size,
// fails the commit before any table byte is written (an image cut short
// would put back part of a block); the next commit goes through.
TEST_F(CommitTest, AnOldImageReadShortFailsTheCommitBeforeAnyTableIsWritten) {
  std::set<int32_t> tableHandles;
  for (const char* name : {"T1", "T2"})
    for (TBufferedFile* file : {static_cast<TBufferedFile*>(&Table(name).DataFile()),
                                static_cast<TBufferedFile*>(&Table(name).IndexFile())})
      tableHandles.insert(SystemHandle(*file));
  const int32_t t2Data = SystemHandle(Table("T2").DataFile());
  FDatabase->StartTransaction(false, {"T1", "T2"});
  Put(Table("T1"), 1, "new one");
  Put(Table("T2"), 1, "new two");
  bool shortened = false, written = false;
  {
    // The read of T2's record block (past its header) for the journal.
    TOSHooksScope cut(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t Handle, int64_t Position,
                                                int32_t Count) {
      written |= Transfer == TFileTransfer::Write && tableHandles.contains(Handle);
      if (Transfer != TFileTransfer::Read || Handle != t2Data || Position < kJournalHeaderImageSize || shortened)
        return TFileFault{};
      shortened = true;
      return TFileFault{.MaxCount = Count / 2};
    }});
    EXPECT_EQ(ErrorOf([&] { FDatabase->CommitTransaction(); }), KELVOR_READERR);
  }
  EXPECT_TRUE(shortened);
  EXPECT_FALSE(written);
  EXPECT_TRUE(FDatabase->InTransaction());
  FDatabase->CommitTransaction();
  EXPECT_EQ(Text(Table("T1"), 1), "new one");
  EXPECT_EQ(Text(Table("T2"), 1), "new two");
}

// A commit forced to disk whose void journal cannot be flushed has not taken
// effect: it raises, the tables are put back, and the transaction can commit
// again. With the flush failing for good the tables cannot be put back
// either: the journal and the marks stay, and the next reader of the tables
// finds them as before the commit.
TEST_F(CommitTest, ACommitWhoseVoidJournalIsNotFlushedFailsAndIsPutBack) {
  THelper other("transaction_helper", {FFolder});
  ASSERT_TRUE(other.Started());
  for (const bool lasting : {false, true}) {
    SCOPED_TRACE(lasting ? "the flush fails for good" : "the flush fails once");
    std::set<int32_t> tableHandles;
    for (const char* name : {"T1", "T2"})
      for (TBufferedFile* file : {static_cast<TBufferedFile*>(&Table(name).DataFile()),
                                  static_cast<TBufferedFile*>(&Table(name).IndexFile())})
        tableHandles.insert(SystemHandle(*file));
    FDatabase->StartTransaction(false, {"T1", "T2"});
    Put(Table("T1"), 1, "lost one");
    Put(Table("T2"), 1, "lost two");
    int32_t journal = InvalidFileHandle;
    int journalFlushes = 0;
    bool tablesWritten = false;
    {
      TOSHooksScope fail(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t Handle, int64_t, int32_t) {
        if (Handle == InvalidFileHandle) return TFileFault{};
        if (tableHandles.contains(Handle)) {
          tablesWritten |= Transfer == TFileTransfer::Write;
          return TFileFault{};
        }
        if (Transfer == TFileTransfer::Write && journal == InvalidFileHandle) journal = Handle;
        // The journal's flushes after the tables were written: the void mark's.
        if (Transfer != TFileTransfer::Flush || Handle != journal || !tablesWritten) return TFileFault{};
        return ++journalFlushes == 1 || lasting ? TFileFault{.Error = oserr::IoDevice} : TFileFault{};
      }});
      EXPECT_NE(ErrorOf([&] { FDatabase->CommitTransaction({.ForceFlush = true}); }), 0);
    }
    EXPECT_GE(journalFlushes, 1);
    EXPECT_TRUE(FDatabase->InTransaction());
    EXPECT_EQ(other.Ask("read T1 1"), "text old");
    EXPECT_EQ(other.Ask("read T2 1"), "text old");
    FDatabase->RollbackTransaction(false);
  }
  EXPECT_EQ(Text(Table("T1"), 1), "old");
  EXPECT_EQ(Text(Table("T2"), 1), "old");
  // The journal the failed put-back left goes with the next database that
  // opens the folder.
  TDataSession& session = StartDataSession(Engine());
  session.OpenDataDirectory("Again", FFolder);
  EXPECT_TRUE(FilledJournals(FFolder).empty());
  CloseDataSession(Engine(), &session);
  other.Send("quit");
  EXPECT_EQ(other.Wait(), 0);
}

// What a power cut may keep is what was flushed. Recorded for every commit
// (none of them asks for a forced flush): each table byte is written only
// once the journal (and the folder naming it, when it is new) is flushed, and
// every table file written is flushed before the journal is emptied (or
// removed) - after a put-back that failed commit too. The database keeps its
// journal between commits, so its emptying is seen as the folder holding no
// filled journal at the next event.
TEST_F(CommitTest, EveryCommitFlushesTheJournalBeforeTheTablesAndTheTablesBeforeItsEnd) {
  struct TEvent {
    enum TKind { Write, Flush, JournalRemoved } Kind;
    int32_t Handle;
    bool JournalFilled = false;  // at the event, a journal held the commit
  };
  struct TCase {
    const char* Name;
    std::function<void()> Commit;
    bool FailT2Flush;  // the first flush of T2's data file fails
  };
  const std::vector<TCase> cases = {
      {"a transaction over two tables",
       [this] {
         FDatabase->StartTransaction(false, {"T1", "T2"});
         Put(Table("T1"), 1, "one");
         Put(Table("T2"), 1, "two");
         FDatabase->CommitTransaction();
       },
       false},
      {"one table's flush",
       [this] {
         TDataTable& t1 = Table("T1");
         t1.Locks().WriteLockTable();
         Put(t1, 1, "alone");
         t1.FlushBuffers({.AdjustBuffers = true});
         t1.Locks().WriteUnlockTable();
       },
       false},
      {"a commit put back after a failing flush",
       [this] {
         FDatabase->StartTransaction(false, {"T1", "T2"});
         Put(Table("T1"), 1, "lost one");
         Put(Table("T2"), 1, "lost two");
         EXPECT_NE(ErrorOf([&] { FDatabase->CommitTransaction(); }), 0);
         FDatabase->RollbackTransaction(false);
       },
       true},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    const auto systemHandle = [](TBufferedFile& File) { return SystemHandle(File); };
    std::set<int32_t> tableHandles;
    for (const char* name : {"T1", "T2"})
      for (TBufferedFile* file : {static_cast<TBufferedFile*>(&Table(name).DataFile()),
                                  static_cast<TBufferedFile*>(&Table(name).IndexFile())})
        tableHandles.insert(systemHandle(*file));
    ASSERT_EQ(tableHandles.size(), 4U);
    ASSERT_FALSE(tableHandles.contains(InvalidFileHandle));
    const int32_t t2Data = systemHandle(Table("T2").DataFile());
    std::mutex guard;
    std::vector<TEvent> events;
    bool failed = !test.FailT2Flush;
    {
      TOSHooksScope record(TOSHooks{
          .FileFault =
              [&](TFileTransfer Transfer, int32_t Handle, int64_t, int32_t) {
                std::lock_guard<std::mutex> lock(guard);
                if (Transfer == TFileTransfer::Flush && Handle == t2Data && !failed) {
                  failed = true;
                  return TFileFault{.Error = oserr::IoDevice};
                }
                const bool filled = !FilledJournals(FFolder).empty();
                if (Transfer == TFileTransfer::Write) events.push_back({TEvent::Write, Handle, filled});
                if (Transfer == TFileTransfer::Flush) events.push_back({TEvent::Flush, Handle, filled});
                return TFileFault{};
              },
          .NameFault =
              [&](TNameChange Change, const AnsiString& Name) {
                std::lock_guard<std::mutex> lock(guard);
                if (Change == TNameChange::Remove && Name.ends_with(kRollbackJournalExtension))
                  events.push_back({TEvent::JournalRemoved, InvalidFileHandle});
                return 0;
              }});
      test.Commit();
    }
    EXPECT_TRUE(failed);

    const auto isTableWrite = [&](const TEvent& Event) {
      return Event.Kind == TEvent::Write && tableHandles.contains(Event.Handle);
    };
    const auto firstTableWrite = std::find_if(events.begin(), events.end(), isTableWrite);
    ASSERT_NE(firstTableWrite, events.end());
    std::set<int32_t> journals;
    for (auto event = events.begin(); event != firstTableWrite; ++event)
      if (event->Kind == TEvent::Write) journals.insert(event->Handle);
    ASSERT_EQ(journals.size(), 1U);
    const int32_t journal = *journals.begin();
    // The journal's flush and the folder's flush after its last write.
    const auto lastJournalWrite = std::find_if(std::make_reverse_iterator(firstTableWrite), events.rend(),
                                               [&](const TEvent& Event) { return Event.Kind == TEvent::Write; });
    std::set<int32_t> flushedFirst;
    for (auto event = lastJournalWrite.base(); event != firstTableWrite; ++event)
      if (event->Kind == TEvent::Flush) flushedFirst.insert(event->Handle);
    EXPECT_TRUE(flushedFirst.contains(journal));
    flushedFirst.erase(InvalidFileHandle);
    EXPECT_EQ(flushedFirst, std::set<int32_t>{journal});

    // The journal's end: removed, or emptied and kept.
    const auto removed = std::find_if(firstTableWrite, events.end(), [](const TEvent& Event) {
      return Event.Kind == TEvent::JournalRemoved || !Event.JournalFilled;
    });
    for (const int32_t handle : tableHandles) {
      const auto lastWrite = std::find_if(std::make_reverse_iterator(removed), events.rend(), [&](const TEvent& Event) {
        return Event.Kind == TEvent::Write && Event.Handle == handle;
      });
      if (lastWrite == events.rend()) continue;
      EXPECT_TRUE(std::any_of(lastWrite.base(), removed, [&](const TEvent& Event) {
        return Event.Kind == TEvent::Flush && Event.Handle == handle;
      })) << "table file handle " << handle << " not flushed after its last write";
    }
  }
  // The failed commit left nothing behind.
  EXPECT_EQ(Text(Table("T1"), 1), "alone");
  EXPECT_EQ(Text(Table("T2"), 1), "two");
}

// The folder a power cut can leave behind at any moment of a commit: each
// file as it was at its last flush, with any choice of the writes made to it
// since (the system writes them back in any order, or not at all). A commit
// over two tables, forced to disk or not, must come back whole from every
// such folder: both tables old or both new, however the database that opens
// the folder first resolves the journal.
TEST_F(CommitTest, EveryFolderAPowerCutCanLeaveOfATwoTableCommitOpensWhole) {
  namespace fs = std::filesystem;
  using TFiles = std::map<std::string, std::string>;  // name in the folder -> content
  const auto readFiles = [this] {
    TFiles files;
    for (const auto& entry : fs::directory_iterator(FFolder)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name == "kelvor.lck") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  };
  // Every commit keeps its journal afterwards: the recorded one writes over it.
  FDatabase->StartTransaction(false, {"T1", "T2"});
  Put(Table("T1"), 1, "warm one");
  Put(Table("T2"), 1, "warm two");
  FDatabase->CommitTransaction();
  for (const bool durable : {false, true}) {
    SCOPED_TRACE(durable ? "forced to disk" : "not forced");
    const std::string one = durable ? "forced one" : "plain one";
    const std::string two = durable ? "forced two" : "plain two";
    const std::string oldOne = Text(Table("T1"), 1), oldTwo = Text(Table("T2"), 1);
    std::map<int32_t, std::string> names;  // system handle -> file name
    for (const char* name : {"T1", "T2"})
      for (TBufferedFile* file : {static_cast<TBufferedFile*>(&Table(name).DataFile()),
                                  static_cast<TBufferedFile*>(&Table(name).IndexFile())})
        names[SystemHandle(*file)] = fs::path(file->FileName()).filename().string();
    // Any other handle the commit writes is its journal's (the one in the folder).
    std::string journal;
    for (const auto& entry : fs::directory_iterator(FFolder))
      if (entry.path().extension() == kRollbackJournalExtension) journal = entry.path().filename().string();
    ASSERT_FALSE(journal.empty());
    std::set<int32_t> journalHandles;
    const auto nameOf = [&](int32_t Handle) {
      if (const auto found = names.find(Handle); found != names.end()) return found->second;
      journalHandles.insert(Handle);
      return journal;
    };

    struct TEvent {
      bool Flush;
      std::string File;
      int64_t Position;
      int32_t Count;
      TFiles Before;  // the folder before the event
    };
    std::vector<TEvent> events;
    std::mutex guard;
    FDatabase->StartTransaction(false, {"T1", "T2"});
    Put(Table("T1"), 1, one);
    Put(Table("T2"), 1, two);
    const TFiles start = readFiles();
    {
      TOSHooksScope record(TOSHooks{.FileFault = [&](TFileTransfer Transfer, int32_t Handle, int64_t Position,
                                                     int32_t Count) {
        const std::lock_guard<std::mutex> lock(guard);
        if ((Transfer == TFileTransfer::Write || Transfer == TFileTransfer::Flush) && Handle != InvalidFileHandle)
          events.push_back({Transfer == TFileTransfer::Flush, nameOf(Handle), Position, Count, readFiles()});
        return TFileFault{};
      }});
      FDatabase->CommitTransaction({.ForceFlush = durable});
    }
    const TFiles end = readFiles();
    ASSERT_GT(events.size(), 8U);
    ASSERT_EQ(journalHandles.size(), 1U);
    ASSERT_EQ(end.size(), start.size());  // the kept journal, no new one

    // The folders of a cut before each event and after the last.
    std::set<TFiles> images;
    size_t mostPending = 0;
    for (size_t cut = 0; cut <= events.size(); ++cut) {
      TFiles durableState = start;
      std::vector<size_t> pending;  // writes since their file's last flush
      for (size_t e = 0; e < cut; ++e) {
        if (!events[e].Flush) {
          pending.push_back(e);
          continue;
        }
        durableState[events[e].File] = events[e].Before[events[e].File];
        std::erase_if(pending, [&](size_t Write) { return events[Write].File == events[e].File; });
      }
      mostPending = std::max(mostPending, pending.size());
      ASSERT_LE(pending.size(), 16U);
      for (uint32_t choice = 0; choice < (uint32_t{1} << pending.size()); ++choice) {
        TFiles image = durableState;
        for (size_t p = 0; p < pending.size(); ++p) {
          if ((choice & (uint32_t{1} << p)) == 0) continue;
          const TEvent& write = events[pending[p]];
          const TFiles& after = pending[p] + 1 < events.size() ? events[pending[p] + 1].Before : end;
          std::string& content = image[write.File];
          const auto position = static_cast<size_t>(write.Position);
          if (content.size() < position + static_cast<size_t>(write.Count))
            content.resize(position + static_cast<size_t>(write.Count));
          content.replace(position, static_cast<size_t>(write.Count),
                          after.at(write.File).substr(position, static_cast<size_t>(write.Count)));
        }
        images.insert(std::move(image));
      }
    }
    // Opened by a database of its own, as the first open after the cut.
    int rolledBack = 0, kept = 0;
    for (const TFiles& image : images) {
      const std::string folder = FFolder + "cut/";
      fs::remove_all(folder);
      fs::create_directory(folder);
      for (const auto& [name, content] : image) std::ofstream(folder + name, std::ios::binary) << content;
      TDataSession& session = StartDataSession(Engine());
      std::string first, second;
      const uint16_t code = ErrorOf([&] {
        TDataDirectory& database = session.OpenDataDirectory("Cut", folder);
        first = Text(static_cast<TDataTable&>(database.OpenDataTable("T1", "", {.IsSystemOpen = true})), 1);
        second = Text(static_cast<TDataTable&>(database.OpenDataTable("T2", "", {.IsSystemOpen = true})), 1);
      });
      CloseDataSession(Engine(), &session);
      EXPECT_EQ(code, 0);
      if (first == oldOne && second == oldTwo) {
        ++rolledBack;
      } else if (first == one && second == two) {
        ++kept;
      } else {
        ADD_FAILURE() << "torn: \"" << first << "\", \"" << second << '"';
      }
    }
    // Both outcomes occur; every write was seen by some image.
    EXPECT_GT(rolledBack, 0);
    EXPECT_GT(kept, 0);
    std::cout << (durable ? "forced" : "plain") << ": " << events.size() << " writes and flushes, "
              << images.size() << " folders (" << rolledBack << " rolled back, " << kept
              << " kept), at most " << mostPending << " writes pending\n";
    fs::remove_all(FFolder + "cut/");
  }
}

}  // namespace
}  // namespace commit_test
