// A folder held open by its descriptor, for files that must stay where the
// folder was when it was opened and judged: every file below it is made,
// opened, replaced and removed relative to the descriptor, never again
// through a path, so that a folder renamed or a symbolic link changed
// afterwards cannot send a file anywhere else, nor make one vanish there.
//
// An entry is one name without a delimiter, matched ignoring case as
// everywhere in this layer: an existing entry keeps its case, a new one gets
// the case given. Names are engine text (Windows-1252, '\' taken as '/').
// Failures leave their Windows error number for LastOSError; nothing raises.
#pragma once

#include "foundation/base/codepage.h"
#include "foundation/os/os.h"

namespace kelvor {

class THeldFolder {
 public:
  THeldFolder() = default;
  ~THeldFolder();
  THeldFolder(THeldFolder&& Other) noexcept;
  THeldFolder& operator=(THeldFolder&& Other) noexcept;
  THeldFolder(const THeldFolder&) = delete;
  THeldFolder& operator=(const THeldFolder&) = delete;

  // Holds the folder Path leads to now, links followed (an empty Path: the
  // current folder). False when it is no folder; a folder held before is let
  // go in any case.
  [[nodiscard]] bool Open(const AnsiString& Path);
  // Holds the folder that Relative leads to from Base: its parts are taken
  // one by one, each from the folder the part before led to, a link followed
  // wherever it leads; an empty Relative holds Base itself. An absolute
  // Relative or one with a ".." part is refused (123).
  [[nodiscard]] bool OpenBelow(const THeldFolder& Base, const AnsiString& Relative);
  bool IsOpen() const { return FFd >= 0; }

  // Where the folder is now: absolute, without a link; empty when that
  // cannot be told.
  AnsiString RealPath() const;
  // True when this folder is Base or lies below it, judged by where both are
  // now.
  bool LiesInside(const THeldFolder& Base) const;

  // The name Entry has in the folder: the exact name when it exists, else the
  // single entry that matches it ignoring case, else Entry as given. Empty
  // for a name that is no entry (empty, ".", "..", with a delimiter).
  AnsiString EntryName(const AnsiString& Entry) const;
  // True when Entry is a symbolic link (not followed).
  bool EntryIsLink(const AnsiString& Entry) const;

  // Creates Entry, which must not exist yet (183; a link in its place counts
  // as existing), opened read-write and exclusively.
  TFileHandle CreateNewFile(const AnsiString& Entry) const;
  // Opens the existing plain file Entry read-only and exclusively. A link
  // there is followed only with FollowLink, else refused (123).
  TFileHandle OpenForReading(const AnsiString& Entry, bool FollowLink) const;
  // Moves the file Source over the entry Target in one step: Target is the
  // old file or the new one, never missing, also when the process dies. A
  // link at Target is replaced itself, never followed; a folder there or a
  // read-only file is refused (5), and so is a file any handle has open (32).
  // The folder's entries then reach the disk. Offered to the fault hook as a
  // rename of Source.
  bool ReplaceFile(const AnsiString& Source, const AnsiString& Target) const;
  // Removes the file or link Entry; refused for a folder or a read-only file
  // (5) and while any handle has the file open (32). Offered to the fault
  // hook as a removal.
  bool RemoveFile(const AnsiString& Entry) const;

 private:
  void Close();

  int FFd = -1;
};

}  // namespace kelvor
