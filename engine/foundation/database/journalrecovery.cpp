// Resolving a table's journal mark, and the journals a database finds as it
// opens its folder (the protocol in journalrecovery.h).
#include "foundation/database/journalrecovery.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

#include "foundation/database/directorytable.h"
#include "foundation/database/tablesite.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/files/enginefile.h"
#include "foundation/files/rollbackjournal.h"
#include "foundation/os/os.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/lockfile.h"
#include "foundation/text/textlib.h"

namespace kelvor {
namespace {

// Rounds of the resolution: each either ends it or finds that another
// process moved the folder's journals on meanwhile.
constexpr int kRounds = 64;
constexpr uint32_t kBusyWait = 5;

constexpr size_t kMarkOffset = offsetof(TDataHeader, IsDirty);

bool SameName(const AnsiString& A, const AnsiString& B) { return CompareTextAnsi(A, B) == 0; }

// The first 512 bytes of a file as the disk holds them, read without the
// engine (a table nobody in this process has open); false when unreadable.
bool PeekHeader(const AnsiString& Name, TJournalHeaderImage& Header) {
  TFile file(OpenFileHandle(Name, {.ReadOnly = true}));
  return file.IsOpen() && ReadFileHandle(file.Handle(), Header.data(), kJournalHeaderImageSize) ==
                              kJournalHeaderImageSize;
}

// Raises the last OS error for the journal Name, WithoutOSError when there
// is none (a transfer that came back short).
[[noreturn]] void RaiseJournalError(TTableSite& Database, const AnsiString& Name, uint16_t WithoutOSError) {
  const uint16_t code = LastOSError() != 0 ? static_cast<uint16_t>(NoteOSError()) : WithoutOSError;
  Database.DataEngine().RaiseError(code,
                                   TErrorContext().WithTable(Name).WithDatabase(Database.ProperDataDirectoryName()));
}

// What a look at a journal found.
enum class TJournalLook {
  Skipped,  // held (a commit or a resolution is at it) or gone
  Torn,
  Loaded,
};

// Reads the journal Name when nobody holds it. Raises when it is there but
// cannot be read: only a journal known to be torn may go.
TJournalLook ReadJournal(TTableSite& Database, const AnsiString& Name, TJournalContent& Content) {
  SetLastOSError(0);
  TFile file(OpenFileHandle(Name, {.ReadOnly = true}));
  if (!file.IsOpen()) {
    const int32_t error = LastOSError();
    if (error == oserr::SharingViolation || error == oserr::FileNotFound) return TJournalLook::Skipped;
    RaiseJournalError(Database, Name, KELVOR_READERR);
  }
  switch (Content.Load(file.Handle())) {
    case TJournalLoad::Loaded:
      return TJournalLook::Loaded;
    case TJournalLoad::Torn:
      return TJournalLook::Torn;
    case TJournalLoad::Unreadable:
      break;
  }
  RaiseJournalError(Database, Name, KELVOR_READERR);
}

// A journal that owns none of its tables any more can put nothing back (a
// table that cannot be read counts as owned).
bool Stale(const TJournalContent& Content, const AnsiString& Folder) {
  for (size_t t = 0; t < Content.Tables().size(); ++t) {
    TJournalHeaderImage header{};
    if (!PeekHeader(Folder + Content.Tables()[t].Files.front().Name, header) || Content.Owns(t, header)) return false;
  }
  return true;
}

// Deletes the journal Name, looked at as Look and Content, when it can put
// nothing back: torn, or stale. Answers whether it could (one that its
// writer holds again by now is not deleted).
bool DropSpent(TJournalLook Look, const TJournalContent& Content, const AnsiString& Folder, const AnsiString& Name) {
  if (Look != TJournalLook::Torn && !Stale(Content, Folder)) return false;
  RemoveFile(Name);
  return true;
}

// Puts back the tables a journal still owns, under their write locks.
class TJournalResolver {
 public:
  // Own: the table whose mark is resolved (its files serve the restore), or
  // nullptr.
  TJournalResolver(TTableSite& Database, TDirectoryTable* Own)
      : FDatabase(Database), FFolder(Database.Directory()), FOwn(Own) {}

  // Puts back the journal Name, read as Content, and deletes it; nothing
  // when it is gone (or held) by then. Marked: the marked table's write lock
  // when this resolution took it itself (nullptr otherwise); it is held
  // again on return.
  void Resolve(const AnsiString& Name, const TJournalContent& Content, TDataTableLocks* Marked = nullptr) {
    // Every table of the journal under its write lock, in ascending id; a
    // reader slot of this database's own goes for the while.
    TDataDirectoryLocks& locks = *FDatabase.Locks();
    std::vector<TDataTableLocks*> entries;
    for (const TJournalTable& table : Content.Tables()) entries.push_back(&locks.AddDataTable(table.Name));
    std::sort(entries.begin(), entries.end(),
              [](const TDataTableLocks* A, const TDataTableLocks* B) { return A->TableID() < B->TableID(); });
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    // The marked table's write lock came first, out of that order. Held
    // while waiting for a table below it, it closes a circle with another
    // process that resolves the same journal from that table (it holds that
    // one and waits for ours): both would wait until their retries ran out.
    // It goes back and is taken again in its turn.
    const bool yield =
        Marked != nullptr && (Marked->LockStates() & lsWriteLocked) != 0 &&
        std::find(entries.begin(), entries.end(), Marked) != entries.end() &&
        std::any_of(entries.begin(), entries.end(), [Marked](const TDataTableLocks* Entry) {
          return Entry->TableID() < Marked->TableID() && (Entry->LockStates() & lsWriteLocked) == 0;
        });
    if (yield) Marked->WriteUnlock(false);
    std::vector<TDataTableLocks*> taken, readers;
    std::exception_ptr failure;
    try {
      for (TDataTableLocks* entry : entries) {
        if ((entry->LockStates() & lsWriteLocked) != 0) continue;
        if ((entry->LockStates() & lsReadLocked) != 0) {
          entry->ReadUnlock();
          readers.push_back(entry);
        }
        entry->WriteLock(false);
        taken.push_back(entry);
      }
      Restore(Name, Content);
    } catch (...) {
      failure = std::current_exception();
    }
    const auto keepFirst = [&failure](auto Step) {
      try {
        Step();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    };
    for (auto entry = taken.rbegin(); entry != taken.rend(); ++entry)
      if (!(yield && *entry == Marked)) keepFirst([&] { (*entry)->WriteUnlock(false); });
    for (TDataTableLocks* entry : readers) keepFirst([&] { entry->ReadLockBack(); });
    FOpened.clear();
    if (failure) std::rethrow_exception(failure);
  }

 private:
  // Under the write locks of the journal's tables: nobody else can be at it.
  void Restore(const AnsiString& Name, const TJournalContent& Content) {
    TFile file(OpenFileHandle(Name, {.Exclusive = true}));
    if (!file.IsOpen()) {
      // Gone (another process resolved it first) or looked at this moment.
      if (FileIsPresent(Name)) SleepMilliseconds(kBusyWait);
      return;
    }
    // A whole journal is not written again while anyone else could read it:
    // only its end empties it, and a database that keeps it for its next
    // commit writes it again only while it holds it exclusively. Still of its
    // size, it is the one read (an empty one puts nothing back: another
    // process resolved it and could not delete it).
    SetLastOSError(0);
    const int64_t size = FileHandleSize(file.Handle());
    if (size < 0) RaiseJournalError(FDatabase, Name, KELVOR_READERR);
    if (size == Content.Size()) {
      RestoreFromJournal(
          Content, [&](size_t Table, size_t File) { return FileOf(Content.Tables()[Table], File); }, false, true);
    }
    SetLastOSError(0);
    if (!EndJournal(file, Name, true)) RaiseJournalError(FDatabase, Name, KELVOR_OSUNKNOWN);
  }

  // The file of a journal's table, opened for the restore: the own table's,
  // a table this database has open, or one opened for the while.
  TEngineFile* FileOf(const TJournalTable& Table, size_t Index) {
    const AnsiString name = FFolder + Table.Files[Index].Name;
    if (FOwn != nullptr)
      if (TEngineFile* file = FOwn->OpenFileNamed(name)) return file;
    if (TEngineFile* file = FDatabase.OpenTableFile(Table.Name, name)) return file;
    auto file = std::make_unique<TEngineFile>(FDatabase.DataEngine());
    file->SetFileName(name);
    if (!file->Exists()) return nullptr;
    file->OpenFile();
    FOpened.push_back(std::move(file));
    return FOpened.back().get();
  }

  TTableSite& FDatabase;
  AnsiString FFolder;
  TDirectoryTable* FOwn;
  std::vector<std::unique_ptr<TEngineFile>> FOpened;
};

// The journal that keeps Stored as Table's data header, marked: its name
// and its content. Torn journals nobody holds are deleted on the way, and so
// are stale ones.
bool FindJournal(const TMarkedTable& Table, const TJournalHeaderImage& Stored, AnsiString& Found,
                 TJournalContent& Content) {
  const AnsiString folder = Table.Database.Directory();
  const AnsiString ownData = Table.DataFile.FileName();
  for (const AnsiString& name : ListJournals(folder)) {
    const TJournalLook look = ReadJournal(Table.Database, name, Content);
    if (look == TJournalLook::Skipped) continue;  // held: it cannot list this table
    for (const TJournalTable& table : Content.Tables()) {
      if (SameName(folder + table.Files.front().Name, ownData) && table.MarkedHeader == Stored) {
        Found = name;
        return true;
      }
    }
    DropSpent(look, Content, folder, name);
  }
  return false;
}

// Marked: as for TJournalResolver::Resolve.
void ResolveMark(const TMarkedTable& Table, TDataTableLocks* Marked) {
  for (int round = 0; round < kRounds; ++round) {
    TJournalHeaderImage stored{};
    if (Table.DataFile.ReadStored(0, stored.data(), kJournalHeaderImageSize) != kJournalHeaderImageSize) return;
    if (stored[kMarkOffset] != KELVOR_DATA_JOURNAL_MARK) return;
    AnsiString journal;
    TJournalContent content;
    if (!FindJournal(Table, stored, journal, content)) {
      // The commit ended before its mark went: only the mark goes.
      stored[kMarkOffset] = 0;
      TEngineFile& data = Table.DataFile;
      TEngineFileLock guard(data);
      if (data.Seek(0, SeekFromStart) != 0) data.RaiseFileError(KELVOR_WRITEERR);
      data.Write(stored.data(), kJournalHeaderImageSize);
      return;
    }
    TJournalResolver(Table.Database, &Table.Table).Resolve(journal, content, Marked);
  }
  Table.DataFile.RaiseTableError(KELVOR_HEADERCORRUPT);
}

// A table that can only be read cannot be put back: while a journal nobody
// holds still keeps its marked header, its files hold part of a commit that
// did not end, and reading it raises that it waits for a writer's recovery;
// so does a journal that cannot be read. A held journal may be the commit
// running now: its mark is given a few rounds to go. Without such a journal
// the commit ended and the table is read as it is.
void CheckMarkReadOnly(const TMarkedTable& Table) {
  const AnsiString folder = Table.Database.Directory();
  const AnsiString ownData = Table.DataFile.FileName();
  for (int round = 0; round < kRounds; ++round) {
    if (round > 0) SleepMilliseconds(kBusyWait);
    TJournalHeaderImage stored{};
    if (Table.DataFile.ReadStored(0, stored.data(), kJournalHeaderImageSize) != kJournalHeaderImageSize) return;
    if (stored[kMarkOffset] != KELVOR_DATA_JOURNAL_MARK) return;
    bool held = false;
    for (const AnsiString& name : ListJournals(folder)) {
      SetLastOSError(0);
      TFile file(OpenFileHandle(name, {.ReadOnly = true}));
      if (!file.IsOpen()) {
        // A journal this reader may not read could be the one.
        const int32_t error = LastOSError();
        if (error != oserr::SharingViolation && error != oserr::FileNotFound)
          Table.DataFile.RaiseTableError(KELVOR_READLOCK);
        held |= error == oserr::SharingViolation;
        continue;
      }
      TJournalContent content;
      const TJournalLoad load = content.Load(file.Handle());
      if (load == TJournalLoad::Unreadable) Table.DataFile.RaiseTableError(KELVOR_READLOCK);
      if (load != TJournalLoad::Loaded) continue;
      for (const TJournalTable& table : content.Tables())
        if (SameName(folder + table.Files.front().Name, ownData) && table.MarkedHeader == stored)
          Table.DataFile.RaiseTableError(KELVOR_READLOCK);
    }
    if (!held) return;
  }
  Table.DataFile.RaiseTableError(KELVOR_READLOCK);
}

}  // namespace

void ResolveJournalsAtOpen(TTableSite& Database) {
  const AnsiString& folder = Database.Directory();
  for (const AnsiString& name : ListJournals(folder)) {
    try {
      TJournalContent content;
      const TJournalLook look = ReadJournal(Database, name, content);
      if (look == TJournalLook::Skipped) continue;
      if (DropSpent(look, content, folder, name)) continue;
      TJournalResolver(Database, nullptr).Resolve(name, content);
    } catch (const EKELVOREngineError&) {
      // A journal that cannot be read or put back now is left to the first
      // lock on one of its tables (whose mark shows it), or to the next
      // database that opens the folder.
    }
  }
}

void ResolveJournalMark(const TMarkedTable& Table) {
  TTableSite& database = Table.Database;
  if (database.InMemory() || database.Locks() == nullptr) return;
  if (Table.ReadOnly || database.ReadOnly()) {
    CheckMarkReadOnly(Table);
    return;
  }
  // The table's write lock for the resolution: a reader slot of its own
  // would stand in its way, and goes for the while.
  TDataTableLocks* entry = Table.LocksEntry;
  const TLockStates before = entry != nullptr ? entry->LockStates() : 0;
  if ((before & lsReadLocked) != 0) entry->ReadUnlock();
  std::exception_ptr failure;
  bool tookWrite = false;
  try {
    if (entry != nullptr && (before & lsWriteLocked) == 0) {
      entry->WriteLock(false);
      tookWrite = true;
    }
    ResolveMark(Table, tookWrite ? entry : nullptr);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    if (tookWrite) entry->WriteUnlock(false);
    if ((before & lsReadLocked) != 0) entry->ReadLockBack();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kelvor
