// Resolving a table's journal mark (the protocol in journalrecovery.h).
#include "foundation/database/journalrecovery.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

#include "foundation/database/datadirectory.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/files/enginefile.h"
#include "foundation/files/rollbackjournal.h"
#include "foundation/os/os.h"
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
  TFile file(OpenFileHandle(Name, true, false));
  return file.IsOpen() && ReadFileHandle(file.Handle(), Header.data(), kJournalHeaderImageSize) ==
                              kJournalHeaderImageSize;
}

// Reads the journal Name when nobody holds it (false otherwise: a commit or
// a resolution is at it). Valid is false for a torn journal.
bool ReadJournal(const AnsiString& Name, TJournalContent& Content, bool& Valid) {
  TFile file(OpenFileHandle(Name, true, false));
  if (!file.IsOpen()) return false;
  Valid = Content.Load(file.Handle());
  return true;
}

// A journal none of whose tables still carries the header it keeps can put
// nothing back (a table it could still own that cannot be read counts).
bool Stale(const TJournalContent& Content, const AnsiString& Folder) {
  for (const TJournalTable& table : Content.Tables()) {
    TJournalHeaderImage header{};
    if (!PeekHeader(Folder + table.Files.front().Name, header) || header == table.MarkedHeader) return false;
  }
  return true;
}

class TResolution {
 public:
  explicit TResolution(TDataTable& Table)
      : FTable(Table), FDatabase(Table.DataDirectory()), FFolder(FDatabase.Directory()) {}

  void Run() {
    for (int round = 0; round < kRounds; ++round) {
      TJournalHeaderImage stored{};
      if (FTable.DataFile().ReadStored(0, stored.data(), kJournalHeaderImageSize) != kJournalHeaderImageSize) return;
      if (stored[kMarkOffset] != KELVOR_DATA_JOURNAL_MARK) return;
      AnsiString journal;
      if (!FindJournal(stored, journal)) {
        // The commit ended before its mark went: only the mark goes.
        stored[kMarkOffset] = 0;
        WriteAt(FTable.DataFile(), 0, stored.data(), kJournalHeaderImageSize);
        return;
      }
      PutBack(journal);
    }
    FTable.DataFile().RaiseTableError(KELVOR_HEADERCORRUPT);
  }

 private:
  static void WriteAt(TEngineFile& File, int64_t Position, const void* Bytes, int32_t Count) {
    TEngineFileLock guard(File);
    if (File.Seek(Position, SeekFromStart) != Position) File.RaiseFileError(KELVOR_WRITEERR);
    File.Write(Bytes, Count);
  }

  // The journal that keeps Stored as this table's header. Torn journals
  // nobody holds are deleted on the way, and so are stale ones.
  bool FindJournal(const TJournalHeaderImage& Stored, AnsiString& Found) {
    const AnsiString ownData = FTable.DataFile().FileName();
    for (const AnsiString& name : ListJournals(FFolder)) {
      TJournalContent content;
      bool valid = false;
      if (!ReadJournal(name, content, valid)) continue;  // held: it cannot list this table
      for (const TJournalTable& table : content.Tables()) {
        if (SameName(FFolder + table.Files.front().Name, ownData) && table.MarkedHeader == Stored) {
          Found = name;
          return true;
        }
      }
      // Refused while its writer still holds it.
      if (!valid || Stale(content, FFolder)) RemoveFile(name);
    }
    return false;
  }

  // The file of a journal's table, opened for the restore: this table's own,
  // a table this database has open, or one opened for the while.
  TEngineFile* FileOf(const TJournalTable& Table, size_t Index) {
    const AnsiString name = FFolder + Table.Files[Index].Name;
    std::vector<TDataTable*> candidates{&FTable};
    size_t position = 0;
    if (FDatabase.SearchDataTable(Table.Name, position))
      if (auto* open = dynamic_cast<TDataTable*>(FDatabase.DataTableList()[position].get()); open != nullptr)
        candidates.push_back(open);
    for (TDataTable* table : candidates) {
      if (!table->IsOpen()) continue;
      for (TEngineFile* file : {static_cast<TEngineFile*>(&table->DataFile()), static_cast<TEngineFile*>(&table->IndexFile()),
                                static_cast<TEngineFile*>(&table->BlobFile())})
        if (file->IsOpen() && SameName(file->FileName(), name)) return file;
    }
    auto file = std::make_unique<TEngineFile>(FDatabase.DataEngine());
    file->SetFileName(name);
    if (!file->Exists()) return nullptr;
    file->OpenFile();
    FOpened.push_back(std::move(file));
    return FOpened.back().get();
  }

  void PutBack(const AnsiString& Journal) {
    TJournalContent content;
    {
      TFile file(OpenFileHandle(Journal, true, false));
      if (!file.IsOpen() || !content.Load(file.Handle())) return;  // gone meanwhile: look again
    }
    // Every table of the journal under its write lock, in ascending id.
    TDataDirectoryLocks& locks = *FDatabase.Locks();
    std::vector<TDataTableLocks*> entries;
    for (const TJournalTable& table : content.Tables()) entries.push_back(&locks.AddDataTable(table.Name));
    std::sort(entries.begin(), entries.end(),
              [](const TDataTableLocks* A, const TDataTableLocks* B) { return A->TableID() < B->TableID(); });
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    std::vector<TDataTableLocks*> taken;
    std::vector<TDataTableLocks*> readers;  // reader slots of this database, given up for the while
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
      Restore(Journal);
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
    for (auto entry = taken.rbegin(); entry != taken.rend(); ++entry) keepFirst([&] { (*entry)->WriteUnlock(false); });
    for (TDataTableLocks* entry : readers) keepFirst([&] { entry->ReadLockBack(); });
    FOpened.clear();
    if (failure) std::rethrow_exception(failure);
  }

  // Under the write locks of the journal's tables: nobody else can be at it.
  void Restore(const AnsiString& Journal) {
    TFile file(OpenFileHandle(Journal, false, true));
    if (!file.IsOpen()) {
      // Gone (another process resolved it first) or looked at this moment.
      if (FileIsPresent(Journal)) SleepMilliseconds(kBusyWait);
      return;
    }
    TJournalContent content;
    if (content.Load(file.Handle())) {
      RestoreFromJournal(
          content,
          [&](size_t Table, size_t File) { return FileOf(content.Tables()[Table], File); }, false, true);
    }
    // The journal's end: empty on disk before it is deleted.
    if (SeekFileHandle(file.Handle(), SeekFromStart, 0) != 0 || !TruncateFileHandle(file.Handle()) ||
        !FlushFileHandle(file.Handle()))
      FDatabase.DataEngine().RaiseError(static_cast<uint16_t>(NoteOSError()), FTable.TableErrorContext());
    file.Close();
    RemoveFile(Journal);
  }

  TDataTable& FTable;
  TDataDirectory& FDatabase;
  AnsiString FFolder;
  std::vector<std::unique_ptr<TEngineFile>> FOpened;
};

}  // namespace

void DropStaleJournals(const AnsiString& Folder) {
  for (const AnsiString& name : ListJournals(Folder)) {
    TJournalContent content;
    bool valid = false;
    if (ReadJournal(name, content, valid) && (!valid || Stale(content, Folder))) RemoveFile(name);
  }
}

void ResolveJournalMark(TDataTable& Table) {
  TDataDirectory& database = Table.DataDirectory();
  if (Table.ReadOnly() || database.ReadOnly() || database.InMemory() || database.Locks() == nullptr) return;
  // The table's write lock for the resolution: a reader slot of its own
  // would stand in its way, and goes for the while.
  TDataTableLocks* entry = Table.DataTableLocksEntry();
  const TLockStates before = entry != nullptr ? entry->LockStates() : 0;
  if ((before & lsReadLocked) != 0) entry->ReadUnlock();
  std::exception_ptr failure;
  bool tookWrite = false;
  try {
    if (entry != nullptr && (before & lsWriteLocked) == 0) {
      entry->WriteLock(false);
      tookWrite = true;
    }
    TResolution(Table).Run();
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
