// The form library's reading of whole numbers from text: optional blanks in
// front, an optional sign, decimal digits or hexadecimal ones after "$", "x" or
// "0x"; nothing may follow. Decimal values must fit the type; hexadecimal ones
// may use its whole unsigned range (0xFFFFFFFF reads as -1).
#pragma once

#include <cstdint>

#include <QString>

namespace kelvor::platform {

bool TryStrToInt(const QString& text, int32_t& value);
bool TryStrToInt64(const QString& text, int64_t& value);
// The value of the text; EConvertError "'%s' ist kein gültiger Integerwert"
// when it is none.
int32_t StrToInt(const QString& text);
QString IntToStr(int64_t value);

inline int32_t StrToIntDef(const QString& text, int32_t defaultValue) {
  int32_t value;
  return TryStrToInt(text, value) ? value : defaultValue;
}
inline int64_t StrToInt64Def(const QString& text, int64_t defaultValue) {
  int64_t value;
  return TryStrToInt64(text, value) ? value : defaultValue;
}

}  // namespace kelvor::platform
