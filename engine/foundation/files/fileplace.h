// Where a whole file of the engine's making, such as a backup, is written or
// read: the folder it lies in, held open from the moment the place is set
// (os/heldfolder.h), and the file's name in that folder. Every file made,
// replaced, removed or read at the place goes through the held folder, never
// again through the path it was named by, so that a folder renamed or a link
// changed meanwhile cannot send it elsewhere: a place judged inside a folder
// stays inside it. Errors are engine errors naming the place as it was given.
#pragma once

#include <cstdint>

#include "foundation/base/codepage.h"
#include "foundation/os/heldfolder.h"

namespace kelvor {

class TDataEngine;
class TEngineFile;

class TFilePlace {
 public:
  // The place Path names, for a program that may name any file it may
  // write: its folder as it is now, links followed, and a link at its last
  // part followed when the file is read.
  static TFilePlace OfPath(const AnsiString& Path);
  // The place a client's Name names inside Folder. Name is relative, without
  // a ".." part; its folder is held where it leads now, links followed, and
  // judged that once: the place is Refused when that folder is not Folder or
  // below it, or when Name ends in a link (no file at the place is reached
  // through a link).
  static TFilePlace Inside(const AnsiString& Folder, const AnsiString& Name);

  TFilePlace(TFilePlace&&) noexcept = default;
  TFilePlace& operator=(TFilePlace&&) noexcept = default;
  TFilePlace(const TFilePlace&) = delete;
  TFilePlace& operator=(const TFilePlace&) = delete;

  // The name the place was given by, for logs and messages.
  const AnsiString& Name() const { return FName; }
  bool Refused() const { return FRefused; }

  // Opens the place's file, read-only and exclusively, as File (named Name).
  // A folder that could not be held raises its error here, as do the
  // operations below.
  void OpenForReading(TEngineFile& File) const;
  // Creates a new file beside the place's file under a free temporary name
  // ending in Extension, as File; returns that name (an entry of the folder).
  AnsiString CreateBeside(TEngineFile& File, const AnsiString& Extension) const;
  // Moves the file Entry of the place's folder over the place's file in one
  // step.
  void ReplaceWith(TDataEngine& Engine, const AnsiString& Entry) const;
  // Removes the file Entry of the place's folder; false when it could not be.
  bool Remove(const AnsiString& Entry) const noexcept;

 private:
  TFilePlace() = default;
  // The name File gets for the entry: the place's folder as it was named.
  AnsiString NameOf(const AnsiString& Entry) const;
  // Raises why the place cannot be used (refused, its folder not held, no
  // file name), naming the place.
  void CheckHeld(TDataEngine& Engine) const;
  [[noreturn]] void RaiseOSError(TDataEngine& Engine) const;

  AnsiString FName;
  // Name up to and with its last delimiter, and the part after it.
  AnsiString FNamedFolder;
  AnsiString FEntry;
  THeldFolder FFolder;
  // Why the folder is not held: a Windows error number.
  int32_t FFolderError = 0;
  bool FFollowLink = false;
  bool FRefused = false;
};

}  // namespace kelvor
