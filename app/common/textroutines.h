// Small text routines of the program: substring test, the reversible text
// scrambler, splitting at a delimiter, a file's name without folder and
// extension.
#pragma once

#include <cstdint>

#include <QChar>
#include <QString>
#include <QStringList>

namespace quib {

// True when `subText` occurs in `text`; without `caseSensitive` both are
// lower-cased with the locale's rules first. An empty sub-text gives false.
bool ContainsText(const QString& subText, const QString& text, bool caseSensitive);

// Scrambles (or, with `reverse`, unscrambles) the characters 32 to 122 of the
// text with a random generator seeded by `seed`; others stay as they are.
// ScrambleText(ScrambleText(t, s, false), s, true) gives t back.
QString ScrambleText(const QString& text, uint16_t seed, bool reverse);

// The parts of `text` up to each delimiter (with the delimiter unless
// `dropDelimiter`), then a non-empty remainder: "1,2,,3" gives 1, 2, "", 3.
QStringList SplitToList(const QString& text, QChar delimiter, bool dropDelimiter);

// The file name of `path` without its folder and its last extension; '/' and
// '\' both end a folder.
QString FileNameWithoutExt(const QString& path);

}  // namespace quib
