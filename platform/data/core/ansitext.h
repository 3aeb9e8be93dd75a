// Text at the edge between the program (UTF-16, QString) and what it stores in
// 8-bit form (ini files, engine text, BLOB bytes): Windows-1252 through the
// engine's one code-page table. Characters the code page lacks become '?';
// every byte reads back to one character, so bytes survive a round trip.
// What a person types is checked first (UnstorableCharacters), so that no
// typed character becomes '?' without a word.
#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "foundation/base/codepage.h"

namespace kelvor::platform {

inline AnsiString ToAnsi(const QString& Text) {
  return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(Text.utf16()),
                                         static_cast<size_t>(Text.size())));
}

inline QString FromAnsi(std::string_view Text) {
  const std::u16string wide = AnsiToUtf16(Text);
  return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

// The characters of Text that the code page has no byte for, each once, in
// the order they first occur (a character outside the 16-bit range as its
// surrogate pair); empty when Text is stored as it is.
inline QString UnstorableCharacters(const QString& Text) {
  QString unstorable;
  for (qsizetype i = 0; i < Text.size();) {
    char32_t cp = Text[i].unicode();
    qsizetype length = 1;
    if (Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(Text[i], Text[i + 1]);
      length = 2;
    }
    if (!IsAnsiRepresentable(cp)) {
      const QString character = Text.mid(i, length);
      if (!unstorable.contains(character)) unstorable += character;
    }
    i += length;
  }
  return unstorable;
}

inline QString BytesToQString(const QByteArray& Bytes) {
  return FromAnsi(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())));
}

inline QByteArray QStringToBytes(const QString& Text) {
  const AnsiString ansi = ToAnsi(Text);
  return QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size()));
}

}  // namespace kelvor::platform
