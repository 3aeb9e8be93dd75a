// The program's pick-list files (".cbx" in the lists folder): plain text, one
// entry per line, each line ending in CR LF, in Windows-1252, as the users
// and resources pages offer them in their boxes.
#pragma once

#include <QString>
#include <QStringList>

namespace quib {

// The entries of the file; a missing file is an empty list. A file that
// exists but cannot be read raises EFOpenError.
QStringList ReadPickList(const QString& FileName);

// Replaces the file with the entries (created when missing); the old file
// stays whole until the new one is in place. A failure raises EFCreateError.
void WritePickList(const QString& FileName, const QStringList& Entries);

}  // namespace quib
