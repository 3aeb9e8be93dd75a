// The rollback journal of a commit. Before a commit overwrites any byte of a
// table file, it writes the bytes it is about to overwrite (the old images),
// the size of every file it writes and, for each table, the data header it
// is about to write, into a journal file of its own in the tables' folder; it
// holds the journal open exclusively while it writes the tables, and makes
// it empty (or, one it keeps, void: marker cleared) at its commit point. A
// journal that is complete (its size and CRC check out) and that nobody holds
// belongs to a commit that never reached its commit point: putting the old
// images back and cutting the files to their old sizes (RestoreFromJournal)
// returns every table it touched to its last commit. A journal that is torn
// (cut short while written, before any table was touched) or void is deleted.
//
// The commit writes a table's data header first, with the journal mark
// (KELVOR_DATA_JOURNAL_MARK in its IsDirty byte), and that marked header is
// what the journal keeps for the table: a table whose data header is still
// exactly that one was touched by this commit and by nothing since; one whose
// header is still the old one (its image in the journal) was not written by
// any commit since either. Every commit writes a new header (a new stamp and
// time), and another commit of a marked table only follows once the mark is
// resolved: a stale journal (its writer died before it touched a table)
// never puts back a table that moved on.
//
// Journal layout (integers little-endian; names are engine text):
//   offset  size  content
//   0       4     marker "KRJ1"
//   4       4     uint32 table count n (1 to 4096)
//   8       ...   n tables, each:
//                   uint8 name length, the table's name
//                   512 bytes: the data header the commit writes, with the mark
//                   uint8 file count f (1 to 3), then f files, the data file
//                   first, each: uint8 name length, the file's name in the
//                   folder (no path: neither '/' nor '\\', nor "." or ".."),
//                   int64 its size before the commit
//   ...     ...   old images up to the trailer, each:
//                   uint16 file ordinal (the files of all tables, counted in
//                   the order above from 0), int64 position, uint32 length,
//                   that many bytes, all within the file's old size
//   end-16  16    trailer: marker "KRJE", uint64 size of the whole journal,
//                 uint32 CRC-32 (zlib) of every byte before the CRC
// Every table's data header (position 0, 512 bytes) has an image of its own.
//
// Journals are named "journal-<32 hexadecimal digits>.rbj", a new name each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/errors.h"
#include "foundation/os/os.h"

namespace kelvor {

class TDataEngine;
class TEngineFile;

inline constexpr int32_t kJournalHeaderImageSize = 512;
using TJournalHeaderImage = std::array<uint8_t, kJournalHeaderImageSize>;

// The extension of journal files.
inline constexpr const char* kRollbackJournalExtension = ".rbj";

// The largest journal, trailer included: the file layer reads at most
// 2^31 - 1 bytes at a time, and a journal is read back whole. The writer
// refuses a commit whose journal would grow past it; a larger file is no
// journal of ours.
inline constexpr int64_t kMaxRollbackJournalSize = INT32_MAX;

struct TJournalFile {
  AnsiString Name;      // the file's name in the folder
  int64_t OldSize = 0;  // its size before the commit
};

struct TJournalTable {
  AnsiString Name;
  TJournalHeaderImage MarkedHeader{};
  std::vector<TJournalFile> Files;  // the data file first
};

// An allocator of plain bytes whose value-initialisation (a vector's resize)
// leaves them as they are, for buffers that are filled right after they grow.
template <class T>
struct TUninitialisedAllocator : std::allocator<T> {
  static_assert(std::is_trivial_v<T>);
  template <class U>
  struct rebind {
    using other = TUninitialisedAllocator<U>;
  };
  TUninitialisedAllocator() = default;
  template <class U>
  TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* Place) noexcept {
    ::new (static_cast<void*>(Place)) U;
  }
  template <class U, class... TArgs>
  void construct(U* Place, TArgs&&... Args) {
    ::new (static_cast<void*>(Place)) U(std::forward<TArgs>(Args)...);
  }
};

// The journal a database keeps in its folder between its commits: void (its
// marker cleared: it puts nothing back) and held exclusively (nobody else
// opens it), so that the next commit neither makes a file nor puts a new name
// in the folder that must reach the disk before the tables are touched. One
// left by a process that died is torn, and whoever finds it deletes it.
// Safe for commits on several threads: one journal is kept, any other that
// comes back meanwhile goes.
class TKeptJournal {
 public:
  TKeptJournal() = default;
  // The kept journal is deleted.
  ~TKeptJournal();
  TKeptJournal(const TKeptJournal&) = delete;
  TKeptJournal& operator=(const TKeptJournal&) = delete;

  // Hands the kept journal over (positioned at its start); false when none
  // is kept.
  bool Take(TFile& File, AnsiString& Name);
  // Keeps File, the void journal Name whose entry in the folder is on disk;
  // File is closed either way.
  void Keep(TFile& File, AnsiString& Name) noexcept;

 private:
  // Guards FFile and FName: commits on several threads take the one kept
  // journal and hand theirs back.
  std::mutex FJournalMutex;
  TFile FFile;     // guarded by FJournalMutex
  AnsiString FName;  // guarded by FJournalMutex
};

// Writes one commit's journal. Errors are raised through Engine naming
// Context's table and database.
class TJournalWriter {
 public:
  // With Kept, the journal is taken from there and goes back there at the
  // commit point, instead of being made and deleted.
  TJournalWriter(TDataEngine& Engine, const AnsiString& Folder, TErrorContext Context,
                 TKeptJournal* Kept = nullptr);
  // A journal neither committed, discarded nor abandoned is abandoned.
  ~TJournalWriter();
  TJournalWriter(const TJournalWriter&) = delete;
  TJournalWriter& operator=(const TJournalWriter&) = delete;

  // Creates the journal under a new name in the folder (or takes the kept
  // one), held exclusively, and writes the tables' part.
  void Begin(const std::vector<TJournalTable>& Tables);
  // The old image of Length bytes at Position of file File (its ordinal).
  // Raises KELVOR_INTERNALLIMIT, before it reads Bytes, when the image would
  // take the journal past kMaxRollbackJournalSize.
  void AddImage(uint16_t File, int64_t Position, const void* Bytes, uint32_t Length);
  // Reads the image of at most Length bytes straight into the journal:
  // Read(Into, Count) fills Into and answers how many bytes it read (fewer at
  // the end of the file). The bytes read are the image (none when it read
  // none); answers their count. The limit is checked as AddImage checks it,
  // before Read is called; when Read raises, the journal is as it was.
  using TImageReader = std::function<int32_t(void* Into, int32_t Count)>;
  int32_t AddImageRead(uint16_t File, int64_t Position, uint32_t Length, const TImageReader& Read);
  // Writes the trailer. With Durable the journal and its entry in the folder
  // (when it is new) reach the disk before this returns.
  void Finish(bool Durable);
  // The commit point: the journal is made void (its marker cleared in place,
  // with Durable on disk) and kept, or ended (EndJournal). Raises when it
  // could not be, a failed flush of the void mark included (its marker is
  // written back): the commit has not taken effect then, and the journal
  // still puts the tables back. A marker that cannot be written back leaves
  // the journal void for everyone: the commit stands, not durable.
  void Commit(bool Durable);
  // Before any table was touched: the journal is closed and deleted.
  void Discard() noexcept;
  // Leaves the journal for whoever opens its tables next: closed, not deleted.
  void Abandon() noexcept;

  bool Held() const { return FFile.IsOpen(); }
  const AnsiString& Name() const { return FName; }
  // The journal's handle while held (for reading it back).
  TFileHandle Handle() const { return FFile.Handle(); }

 private:
  void Put(const void* Bytes, size_t Length);
  // Raises KELVOR_INTERNALLIMIT when an image of Length bytes does not fit.
  void CheckImageRoom(uint32_t Length);
  void WriteOut();
  [[noreturn]] void RaiseWriteFailure();

  TDataEngine& FEngine;
  AnsiString FFolder;
  TErrorContext FContext;
  TKeptJournal* FKept;
  AnsiString FName;
  TFile FFile;
  // The journal's name is in the folder on disk: it was kept, or Finish put
  // it there. Only such a journal is kept.
  bool FEntryOnDisk = false;
  // Written out in large pieces; grown without zero-filling, as what is
  // read into it (AddImageRead) overwrites the new bytes at once.
  std::vector<uint8_t, TUninitialisedAllocator<uint8_t>> FPending;
  uint64_t FSize = 0;
  uint32_t FCrc = 0;
};

// What reading a journal back found.
enum class TJournalLoad {
  Loaded,      // a whole journal, checked
  Torn,        // empty, cut short, damaged or no journal: nothing to put back
  Unreadable,  // the file could not be read (the last OS error says why; 0 for
               // a read that came back short)
};

// A journal read back whole and checked.
class TJournalContent {
 public:
  struct TImage {
    uint16_t File;
    int64_t Position;
    const uint8_t* Bytes;
    uint32_t Length;
  };

  // Reads the journal at Handle from its start; nothing is kept unless it
  // is Loaded.
  TJournalLoad Load(TFileHandle Handle);

  // The journal's size in bytes as it was read.
  int64_t Size() const { return static_cast<int64_t>(FBytes.size()); }
  const std::vector<TJournalTable>& Tables() const { return FTables; }
  const std::vector<TImage>& Images() const { return FImages; }
  // The table and the file within it of a file ordinal.
  std::pair<size_t, size_t> FileOf(uint16_t Ordinal) const { return FFiles[Ordinal]; }
  // Whether Header, a data header as table Table's data file holds it now,
  // is one the journal's commit may have left: its marked header (the
  // commit touched the table), or its old one (no commit touched the table
  // since; when a power cut lost the mark, the commit's blocks may be on
  // disk all the same). Either way the journal still owns the table: no
  // other commit has written it since, and putting it back is right.
  bool Owns(size_t Table, const TJournalHeaderImage& Header) const;

 private:
  bool Parse();
  void Clear();

  std::vector<uint8_t> FBytes;
  std::vector<TJournalTable> FTables;
  std::vector<std::pair<size_t, size_t>> FFiles;
  std::vector<TImage> FImages;
};

// Ends the journal held as Journal, Name its file, once what it guards is
// settled: it becomes empty (an empty journal puts nothing back), with
// Durable on disk, and is closed and deleted; one that cannot be deleted is
// an empty journal the next recovery deletes. Answers false, the journal
// still held and the last OS error saying why, when it could not be
// emptied. A failed flush of the empty journal is not reported: the tables
// are settled by then, and a journal that comes back whole owns none of
// them any more or finds them as it would leave them.
bool EndJournal(TFile& Journal, const AnsiString& Name, bool Durable);
// The first step of EndJournal: Journal becomes empty (with Durable on
// disk), positioned at its start, still held. False, with the last OS error
// saying why, when it could not be emptied.
bool EmptyJournal(TFile& Journal, bool Durable);

// The journal files in Folder (names with the folder).
std::vector<AnsiString> ListJournals(const AnsiString& Folder);

// Gives the open, writable file of a journal's table and file (by index);
// nullptr when the file no longer exists (its table is left alone).
using TJournalFileSource = std::function<TEngineFile*(size_t Table, size_t File)>;

// Puts back the tables of Journal: with Force every table, else each table
// the journal still owns (TJournalContent::Owns). A table is put back image by
// image and cut to its old sizes, all of which reaches the disk (Durable)
// before its data header is put back last: a restore cut short leaves the
// marked header, and so the table, to the next restore. Answers how many
// tables were put back; raises the file errors.
size_t RestoreFromJournal(const TJournalContent& Journal, const TJournalFileSource& Files, bool Force,
                          bool Durable);

}  // namespace kelvor
