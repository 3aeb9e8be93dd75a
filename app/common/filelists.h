// Listing and deleting the files of a folder by a mask ('*' and '?', matched
// without regard to case).
#pragma once

#include <QString>
#include <QStringList>

namespace quib {

// Flags of ListFiles.
inline constexpr int lfAppend = 1;       // keep what the list holds
inline constexpr int lfFullPath = 2;     // names with their folder
inline constexpr int lfNoExtension = 4;  // names without their extension

// The plain files of `Folder` that match `Mask` (hidden and read-only ones too,
// no folders), in name order. When nothing matches the list stays as it was;
// otherwise it is cleared first unless lfAppend is set.
void ListFiles(const QString& Folder, const QString& Mask, QStringList& List, int Flags);

// Deletes every file of `Folder` (empty: the temporary folder) that matches
// `Mask`; files that cannot be deleted are left.
void DeleteFilesByMask(const QString& Folder, const QString& Mask);

}  // namespace quib
