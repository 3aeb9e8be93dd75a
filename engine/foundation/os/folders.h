// Folder and whole-file services of the database server: whether a folder
// exists, making one with its parents, a path made absolute, a file replaced
// by another in one step, and whether a path a client gave stays inside a
// folder once symbolic links are followed.
//
// Names are engine text (Windows-1252, '\' taken as '/'), as everywhere in
// the operating-system layer. Failures leave their Windows error number for
// LastOSError; nothing raises.
#pragma once

#include "foundation/base/codepage.h"

namespace kelvor {

// True when Path names an existing folder (links followed).
bool FolderExists(const AnsiString& Path);
// Makes the folder and every missing parent; true when it exists afterwards.
bool ForceFolders(const AnsiString& Path);
// Path joined to the current folder when relative, with "." parts dropped and
// ".." parts taken back; links are not followed. Empty for an empty path.
AnsiString AbsolutePath(const AnsiString& Path);
// Moves Source over Target in one step: Target is either the old file or the
// new one, never missing or half-written, even when the process dies.
// Both must be in one file system.
bool ReplaceFileAtomically(const AnsiString& Source, const AnsiString& Target);
// True when what Path finally leads to lies inside Folder (with its own links
// followed): names matched ignoring case as the layer's opens match them,
// every symbolic link along the existing part followed, a dangling one to the
// name a create would make. The part of Path that does not exist yet must hold
// no ".." part. False when Folder does not exist.
bool PathStaysInsideFolder(const AnsiString& Folder, const AnsiString& Path);

}  // namespace kelvor
