// Files of a folder by mask.
#include "app/common/filelists.h"

#include <QDir>
#include <QFile>

#include "app/common/textroutines.h"
#include "platform/base/folders.h"

namespace quib {

void ListFiles(const QString& folder, const QString& mask, QStringList& list, int flags) {
  const QString prefix = kelvor::platform::IncludeTrailingDelimiter(folder);
  const QStringList found = QDir(prefix).entryList(
      {mask}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
  if (found.isEmpty()) return;
  if (!(flags & lfAppend)) list.clear();
  for (const QString& name : found) {
    const QString shown = (flags & lfNoExtension) ? FileNameWithoutExt(name) : name;
    list.append((flags & lfFullPath) ? prefix + shown : shown);
  }
}

void DeleteFilesByMask(const QString& folder, const QString& mask) {
  const QString where = folder.isEmpty() ? kelvor::platform::TempFolder() : folder;
  if (where.isEmpty()) return;
  QStringList files;
  ListFiles(where, mask, files, lfFullPath);
  for (const QString& file : files) QFile::remove(file);
}

}  // namespace quib
