// Text at the edge between the program (UTF-16, QString) and what it stores in
// 8-bit form (ini files, engine text, BLOB bytes): Windows-1252 through the
// engine's one code-page table. Characters the code page lacks become '?';
// every byte reads back to one character, so bytes survive a round trip.
#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

#include "foundation/base/codepage.h"

namespace kelvor::platform {

inline AnsiString ToAnsi(const QString& text) {
  return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<size_t>(text.size())));
}

inline QString FromAnsi(std::string_view text) {
  const std::u16string wide = AnsiToUtf16(text);
  return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

inline QString BytesToQString(const QByteArray& bytes) {
  return FromAnsi(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

inline QByteArray QStringToBytes(const QString& text) {
  const AnsiString ansi = ToAnsi(text);
  return QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size()));
}

}  // namespace kelvor::platform
