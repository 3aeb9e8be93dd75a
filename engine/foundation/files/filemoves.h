// Renames (and deletions) of several files that a kill between any two of
// them cannot leave half done. Before the first step the whole list is written
// to a journal file beside the files; the mover holds the journal open
// exclusively while it works and deletes it after the last step. A journal
// nobody holds belongs to a mover that died: FinishFileMoves makes its
// remaining steps. A journal can also be held without running its steps
// (Hold): they are then what a kill must still do, for instance put back a
// copy of a file that is being rewritten in place, and Dismiss drops them
// when the work ended well.
//
// Finishing needs no record of progress. Every source exists when the journal
// is written, and no step's source is the target of an earlier one; so,
// looking from the last step down while none of the later ones was made, a
// step was made exactly when its source is gone. The first such step found is
// the last one made.
//
// Journal layout (integers little-endian):
//   offset  size  content
//   0       4     the marker "KMV1"
//   4       4     int32 size of the whole journal in bytes
//   8       4     int32 count of renames n
//   12      ...   n steps, each: source name, target name (empty: delete the
//                 source), every name an uint16 length and that many bytes
//                 (engine text)
//   size-4  4     uint32 CRC-32 (zlib) of the bytes before it
// A journal whose size or CRC does not match was cut short by a kill while it
// was written; no rename had been made then, and it is simply deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/os/os.h"

namespace kelvor {

class TFileRegistry;

class TFileMoves {
 public:
  // Memory files are renamed without a journal: a kill takes them along.
  TFileMoves(TFileRegistry& Registry, bool InMemory) : FRegistry(Registry), FInMemory(InMemory) {}

  // A held journal that was neither run nor dismissed stays for the next
  // FinishFileMoves.
  ~TFileMoves();
  TFileMoves(const TFileMoves&) = delete;
  TFileMoves& operator=(const TFileMoves&) = delete;

  // Adds a rename (or, with an empty Target, a deletion) to the end of the
  // list. The source must exist, and must not be the target of a step added
  // before.
  void Add(const AnsiString& Source, const AnsiString& Target);
  size_t Count() const { return FMoves.size(); }

  // Writes the journal JournalName (it must not exist: finish an earlier one
  // first), makes the steps in order and deletes the journal. Returns 0, or
  // the negated engine code of the first failure. After a failure the
  // renames made are reversed, last first, and the journal deleted; only when
  // a reversal fails too, or a deletion was made already, does the journal
  // stay (Pending), so that the next FinishFileMoves completes the list.
  [[nodiscard]] int32_t Run(const AnsiString& JournalName);
  bool Pending() const { return FPending; }

  // Writes the journal and holds it without making the steps: 0 or the
  // negated engine code. Dismiss then drops the journal and its steps.
  [[nodiscard]] int32_t Hold(const AnsiString& JournalName);
  void Dismiss();

 private:
  TFileRegistry& FRegistry;
  bool FInMemory;
  bool FPending = false;
  std::vector<std::pair<AnsiString, AnsiString>> FMoves;
  AnsiString FJournalName;
  TFile FJournal;
};

// Completes the renames of the journal JournalName (a disk file) when its
// mover died, then deletes the journal. Returns 0 when there is no journal or
// its renames are complete now; -KELVOR_OSEACCES while another mover holds
// the journal; the negated code of a rename that failed (the journal stays).
[[nodiscard]] int32_t FinishFileMoves(TFileRegistry& Registry, const AnsiString& JournalName);

// True when a journal of that name exists (its mover may still be running).
bool FileMovesPending(const AnsiString& JournalName);

}  // namespace kelvor
