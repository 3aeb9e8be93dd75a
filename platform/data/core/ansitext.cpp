// Conversions between UTF-16 and the engine's Windows-1252 text.
#include "platform/data/core/ansitext.h"

#include "foundation/base/codepage.h"

namespace kelvor::platform {

QString AnsiToQString(std::string_view Text) {
  const std::u16string wide = AnsiToUtf16(Text);
  // The length is taken from the string object, so a zero character inside the text does not end
  // it.
  return QString::fromStdU16String(wide);
}

// The text is copied into a standard UTF-16 string first, the form handed to the engine's
// converter.
std::string QStringToAnsi(const QString& Text) { return Utf16ToAnsi(Text.toStdU16String()); }

QString BytesToQString(const QByteArray& Bytes) {
  return AnsiToQString(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())));
}

QByteArray QStringToBytes(const QString& Text) {
  const std::string ansi = QStringToAnsi(Text);
  return QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size()));
}

}  // namespace kelvor::platform
