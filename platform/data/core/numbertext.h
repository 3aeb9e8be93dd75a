// The form library's reading of whole numbers from text: optional blanks in
// front, an optional sign, decimal digits or hexadecimal ones after "$", "x" or
// "0x"; nothing may follow. Decimal values must fit the type; hexadecimal ones
// may use its whole unsigned range (0xFFFFFFFF reads as -1).
#pragma once

#include <cstdint>

#include <QString>

namespace kelvor::platform {

bool TryStrToInt(const QString& Text, int32_t& Value);
bool TryStrToInt64(const QString& Text, int64_t& Value);
// The value of the text; EConvertError "'%s' ist kein gültiger Integerwert"
// when it is none.
int32_t StrToInt(const QString& Text);
QString IntToStr(int64_t Value);

inline int32_t StrToIntDef(const QString& Text, int32_t DefaultValue) {
  int32_t value;
  return TryStrToInt(Text, value) ? value : DefaultValue;
}
inline int64_t StrToInt64Def(const QString& Text, int64_t DefaultValue) {
  int64_t value;
  return TryStrToInt64(Text, value) ? value : DefaultValue;
}

}  // namespace kelvor::platform
