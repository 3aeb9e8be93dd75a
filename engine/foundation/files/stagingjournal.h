// The journal of a staged table: a rebuild of a table (optimise, repair,
// alteration, upgrade, a copy into it) builds its new files as a table of
// their own beside it, under a temporary name, and swaps them in whole when
// they are complete. The journal is kept with the name of the table the run
// is for and names the staged table. The run holds the journal open
// exclusively while it works and deletes it once the staged table is gone
// (swapped in or deleted). A journal nobody holds belongs to a run that
// died, and the staged table it names is that run's: the next open,
// repair or optimisation of the table removes it, recognised by the journal
// alone, so that no table of another name or another run is ever taken for
// it.
//
// Journal layout (integers little-endian):
//   offset  size  content
//   0       4     the marker "KSJ1"
//   4       2     uint16 length n of the staged table's name
//   6       n     the staged table's name (engine text), a table of the
//                 journal's folder
//   6 + n   4     uint32 CRC-32 (zlib) of the bytes before it
// The journal is written whole and forced to disk before the staged table's
// first file is made; one whose size or CRC does not match was cut short
// while it was written, when its run had made no staged file yet.
#pragma once

#include <cstdint>

#include "foundation/base/codepage.h"
#include "foundation/os/os.h"

namespace kelvor {

class TStagingJournal {
 public:
  TStagingJournal() = default;
  // A journal still held is let go of and stays (see Release).
  ~TStagingJournal() = default;
  TStagingJournal(const TStagingJournal&) = delete;
  TStagingJournal& operator=(const TStagingJournal&) = delete;

  // Writes the journal JournalName (which must not exist) naming the staged
  // table StagedName, forced to disk, and holds it. 0, or the negated
  // engine code of the failure (nothing is left then).
  [[nodiscard]] int32_t Hold(const AnsiString& JournalName, const AnsiString& StagedName);
  // Takes over the journal JournalName that no run holds (its run died):
  // true when it is held now and names StagedName. False, changing nothing,
  // when there is none, a live run holds it or it cannot be read; a journal
  // cut short while it was written is deleted (false as well).
  bool TakeOver(const AnsiString& JournalName);

  bool Held() const { return FJournal.IsOpen(); }
  const AnsiString& StagedName() const { return FStagedName; }

  // Deletes the journal held: its staged table is gone.
  void Dismiss();
  // Lets go of the journal held, which stays for the next opener: its
  // staged table could not be removed.
  void Release() { FJournal.Close(); }

 private:
  TFile FJournal;
  AnsiString FJournalName;
  AnsiString FStagedName;
};

}  // namespace kelvor
