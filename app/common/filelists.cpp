// Files of a folder by mask.
#include "app/common/filelists.h"

#include <QDir>
#include <QFile>

#include "app/common/textroutines.h"
#include "platform/base/folders.h"

namespace quib {

// Collects the names of a folder's files that match a mask, and deletes files by the same search.
// DeleteFilesByMask asks ListFiles for full paths, since bare names would be looked up in the
// working directory.
void ListFiles(const QString& Folder, const QString& Mask, QStringList& List, int Flags) {
  const QString prefix = kelvor::platform::IncludeTrailingDelimiter(Folder);
  const QStringList found = QDir(prefix).entryList(
      {Mask}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
  if (found.isEmpty()) return;
  if (!(Flags & lfAppend)) List.clear();
  for (const QString& name : found) {
    // The flags combine: with lfFullPath and lfNoExtension an entry is the folder followed by the
    // shortened name, which no longer names the file on disk.
    const QString shown = (Flags & lfNoExtension) ? FileNameWithoutExt(name) : name;
    List.append((Flags & lfFullPath) ? prefix + shown : shown);
  }
}

void DeleteFilesByMask(const QString& Folder, const QString& Mask) {
  const QString where = Folder.isEmpty() ? kelvor::platform::TempFolder() : Folder;
  if (where.isEmpty()) return;
  QStringList files;
  ListFiles(where, Mask, files, lfFullPath);
  for (const QString& file : files) QFile::remove(file);
}

}  // namespace quib
