// The form library's colour value: 32 bits, red in the low byte, then green and
// blue ($00BBGGRR); a value with the top bit set names a system colour by its
// index in the low byte, resolved through the application's palette.
#pragma once

#include <cstdint>

#include <QColor>
#include <QString>

namespace kelvor::platform {

using TColor = uint32_t;

inline constexpr TColor clSystemColor = 0xFF000000u;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

constexpr bool IsSystemColor(TColor Color) { return (Color & 0x80000000u) != 0; }

// The colour as red, green and blue ($00BBGGRR): a system colour is looked up
// in the application's palette (fixed defaults without an application); any
// other value is returned as it is.
TColor ColorToRGB(TColor Color);

// Conversions to and from Qt's colours (system colours resolved first).
QColor ToQColor(TColor Color);
TColor FromQColor(const QColor& Color);

// Colours as stored texts, the form library's way: a named colour by its
// name ("clInfoBk", "clRed"), any other value as "$" and eight upper-case hex
// digits ("$00C0FFEE").
QString ColorToString(TColor Color);
// The colour of a name (letter case ignored) or of a whole number in any form
// the form library reads ("$00C0FFEE", "12648430"); EConvertError "'%s' ist
// kein gültiger Integerwert" for other text.
TColor StringToColor(const QString& Text);

}  // namespace kelvor::platform
