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

inline AnsiString ToAnsi(const QString& Text) {
  return Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(Text.utf16()),
                                         static_cast<size_t>(Text.size())));
}

inline QString FromAnsi(std::string_view Text) {
  const std::u16string wide = AnsiToUtf16(Text);
  return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

inline QString BytesToQString(const QByteArray& Bytes) {
  return FromAnsi(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())));
}

inline QByteArray QStringToBytes(const QString& Text) {
  const AnsiString ansi = ToAnsi(Text);
  return QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size()));
}

}  // namespace kelvor::platform
