// Renames of several files that a kill between any two of them cannot leave
// half done. Before the first rename the whole list is written to a journal
// file beside the files; the mover holds the journal open exclusively while it
// renames and deletes it after the last rename. A journal nobody holds belongs
// to a mover that died: FinishFileMoves makes its remaining renames.
//
// Finishing needs no record of progress. Every source exists when the journal
// is written, and no rename's source is the target of an earlier one; so,
// looking from the last rename down while none of the later ones was made, a
// rename was made exactly when its source is gone. The first such rename found
// is the last one made.
//
// Journal layout (integers little-endian):
//   offset  size  content
//   0       4     the marker "KMV1"
//   4       4     int32 size of the whole journal in bytes
//   8       4     int32 count of renames n
//   12      ...   n renames, each: source name, target name, every name an
//                 uint16 length and that many bytes (engine text)
//   size-4  4     uint32 CRC-32 (zlib) of the bytes before it
// A journal whose size or CRC does not match was cut short by a kill while it
// was written; no rename had been made then, and it is simply deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/base/codepage.h"

namespace kelvor {

class TFileRegistry;

class TFileMoves {
 public:
  // Memory files are renamed without a journal: a kill takes them along.
  TFileMoves(TFileRegistry& Registry, bool InMemory) : FRegistry(Registry), FInMemory(InMemory) {}

  // Adds a rename to the end of the list. The source must exist, and must not
  // be the target of a rename added before.
  void Add(const AnsiString& Source, const AnsiString& Target);
  size_t Count() const { return FMoves.size(); }

  // Writes the journal JournalName (it must not exist: finish an earlier one
  // first), makes the renames in order and deletes the journal. Returns 0, or
  // the negated engine code of the first failure. After a failure the renames
  // made are reversed, last first, and the journal deleted; only when a
  // reversal fails too does the journal stay (Pending), so that the next
  // FinishFileMoves completes the list.
  [[nodiscard]] int32_t Run(const AnsiString& JournalName);
  bool Pending() const { return FPending; }

 private:
  TFileRegistry& FRegistry;
  bool FInMemory;
  bool FPending = false;
  std::vector<std::pair<AnsiString, AnsiString>> FMoves;
};

// Completes the renames of the journal JournalName (a disk file) when its
// mover died, then deletes the journal. Returns 0 when there is no journal or
// its renames are complete now; -KELVOR_OSEACCES while another mover holds
// the journal; the negated code of a rename that failed (the journal stays).
[[nodiscard]] int32_t FinishFileMoves(TFileRegistry& Registry, const AnsiString& JournalName);

// True when a journal of that name exists (its mover may still be running).
bool FileMovesPending(const AnsiString& JournalName);

}  // namespace kelvor
