// Whole-file reads and replacements for small files the program keeps (ini
// files): a replacement is written to a temporary file in the same folder,
// flushed to the disk and renamed over the old file, so a reader, or the next
// start after a crash part-way, finds either the old contents or the new ones.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

namespace kelvor::platform {

enum class TReadResult { Read, Missing, Failed };

// Reads the whole file into `Contents`: Missing (contents empty) when there is no
// such file, Failed with the reason in `Error` when it exists but cannot be read.
TReadResult ReadWholeFile(const QString& Path, QByteArray& Contents, QString* Error = nullptr);

// Replaces the file's contents (creating the file when it is missing); false with
// the reason in `Error` when the new contents could not be put in place, the old
// file then being untouched. A read-only file (no write bit) is refused.
bool ReplaceWholeFile(const QString& Path, const QByteArray& Contents, QString* Error = nullptr);

// Test seam: called after each piece of a replacement has reached the temporary
// file, with the bytes written so far; false makes the write fail there.
struct TWholeFileHooks {
  std::function<bool(qint64 Written)> AfterPiece;
};
void SetWholeFileHooks(TWholeFileHooks NewHooks);

// The size of the pieces a replacement is written in.
inline constexpr qint64 WholeFilePieceSize = 4096;

}  // namespace kelvor::platform
