// Small text routines of the program: substring test, the reversible text
// scrambler, splitting at a delimiter, a file's name without folder and
// extension.
#pragma once

#include <cstdint>

#include <QChar>
#include <QString>
#include <QStringList>

namespace quib {

// True when `SubText` occurs in `Text`; without `CaseSensitive` both are
// lower-cased with the locale's rules first. An empty sub-text gives false.
bool ContainsText(const QString& SubText, const QString& Text, bool CaseSensitive);

// Scrambles (or, with `Reverse`, unscrambles) the characters 32 to 122 of the
// text with a random generator seeded by `Seed`; others stay as they are.
// ScrambleText(ScrambleText(t, s, false), s, true) gives t back.
QString ScrambleText(const QString& Text, uint16_t Seed, bool Reverse);

// The parts of `Text` up to each delimiter (with the delimiter unless
// `DropDelimiter`), then a non-empty remainder: "1,2,,3" gives 1, 2, "", 3.
QStringList SplitToList(const QString& Text, QChar Delimiter, bool DropDelimiter);

// The file name of `Path` without its folder and its last extension; '/' and
// '\' both end a folder.
QString FileNameWithoutExt(const QString& Path);

}  // namespace quib
