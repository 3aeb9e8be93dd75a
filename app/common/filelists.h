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

// The plain files of `folder` that match `mask` (hidden and read-only ones too,
// no folders), in name order. When nothing matches the list stays as it was;
// otherwise it is cleared first unless lfAppend is set.
void ListFiles(const QString& folder, const QString& mask, QStringList& list, int flags);

// Deletes every file of `folder` (empty: the temporary folder) that matches
// `mask`; files that cannot be deleted are left.
void DeleteFilesByMask(const QString& folder, const QString& mask);

}  // namespace quib
