// Text at the engine boundary: the engine's 8-bit text is Windows-1252, the
// form library's text is UTF-16. One code-page table, the engine's, serves
// both sides; characters outside the code page become "?".
#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

namespace kelvor::platform {

QString AnsiToQString(std::string_view Text);
std::string QStringToAnsi(const QString& Text);
// Bytes as 8-bit text and back, for values that hold bytes (BLOBs, byte arrays).
QString BytesToQString(const QByteArray& Bytes);
QByteArray QStringToBytes(const QString& Text);

}  // namespace kelvor::platform
