// System colours resolved through Qt's palette, and conversions to QColor.
#include "platform/base/color.h"

#include <QGuiApplication>
#include <QPalette>

#include "platform/data/core/numbertext.h"

namespace kelvor::platform {

namespace {

// Turns 32-bit colour values into plain red-green-blue, into QColor and into texts, and back
// again. A system colour goes by its index through a table of palette entries and is looked up
// anew on each call, so the same value can give another colour once the palette changes. One table
// of names serves both text directions: ColorToString searches it by value, StringToColor by name.
// Colours that come from Qt are put into the form library's byte order by PackRGB.
struct TSystemColorRole {
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

// The palette entry that stands for each system colour index (0 to 30).
constexpr TSystemColorRole kSystemColorRoles[] = {
    {QPalette::Active, QPalette::Button},           // 0 scroll bar
    {QPalette::Active, QPalette::Dark},             // 1 desktop
    {QPalette::Active, QPalette::Highlight},        // 2 active caption
    {QPalette::Active, QPalette::Mid},              // 3 inactive caption
    {QPalette::Active, QPalette::Window},           // 4 menu
    {QPalette::Active, QPalette::Base},             // 5 window
    {QPalette::Active, QPalette::Shadow},           // 6 window frame
    {QPalette::Active, QPalette::WindowText},       // 7 menu text
    {QPalette::Active, QPalette::Text},             // 8 window text
    {QPalette::Active, QPalette::HighlightedText},  // 9 caption text
    {QPalette::Active, QPalette::Window},           // 10 active border
    {QPalette::Active, QPalette::Window},           // 11 inactive border
    {QPalette::Active, QPalette::Mid},              // 12 application workspace
    {QPalette::Active, QPalette::Highlight},        // 13 highlight
    {QPalette::Active, QPalette::HighlightedText},  // 14 highlight text
    {QPalette::Active, QPalette::Button},           // 15 button face
    {QPalette::Active, QPalette::Dark},             // 16 button shadow
    {QPalette::Disabled, QPalette::Text},           // 17 grey text
    {QPalette::Active, QPalette::ButtonText},       // 18 button text
    {QPalette::Inactive, QPalette::WindowText},     // 19 inactive caption text
    {QPalette::Active, QPalette::Light},            // 20 button highlight
    {QPalette::Active, QPalette::Shadow},           // 21 3-D dark shadow
    {QPalette::Active, QPalette::Midlight},         // 22 3-D light
    {QPalette::Active, QPalette::ToolTipText},      // 23 info text
    {QPalette::Active, QPalette::ToolTipBase},      // 24 info background
    {QPalette::Active, QPalette::Window},           // 25 (unused index)
    {QPalette::Active, QPalette::Link},             // 26 hot light
    {QPalette::Active, QPalette::Highlight},        // 27 gradient active caption
    {QPalette::Active, QPalette::Mid},              // 28 gradient inactive caption
    {QPalette::Active, QPalette::Highlight},        // 29 menu highlight
    {QPalette::Active, QPalette::Window},           // 30 menu bar
};

// No value and no name stands twice in the table below, so a name written by ColorToString reads
// back as the same value. A new entry must keep this: with a value listed twice, the first name
// would win when writing.
struct TColorName {
  TColor Color;
  const char* Name;
};

// The form library's named colours, as its colour property texts spell them.
constexpr TColorName kColorNames[] = {
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {clSystemColor | 10, "clActiveBorder"},
    {clSystemColor | 2, "clActiveCaption"},
    {clSystemColor | 12, "clAppWorkSpace"},
    {clSystemColor | 1, "clBackground"},
    {clSystemColor | 15, "clBtnFace"},
    {clSystemColor | 20, "clBtnHighlight"},
    {clSystemColor | 16, "clBtnShadow"},
    {clSystemColor | 18, "clBtnText"},
    {clSystemColor | 9, "clCaptionText"},
    {clDefault, "clDefault"},
    {clSystemColor | 27, "clGradientActiveCaption"},
    {clSystemColor | 28, "clGradientInactiveCaption"},
    {clSystemColor | 17, "clGrayText"},
    {clSystemColor | 13, "clHighlight"},
    {clSystemColor | 14, "clHighlightText"},
    {clSystemColor | 26, "clHotLight"},
    {clSystemColor | 11, "clInactiveBorder"},
    {clSystemColor | 3, "clInactiveCaption"},
    {clSystemColor | 19, "clInactiveCaptionText"},
    {clSystemColor | 24, "clInfoBk"},
    {clSystemColor | 23, "clInfoText"},
    {clSystemColor | 4, "clMenu"},
    {clSystemColor | 30, "clMenuBar"},
    {clSystemColor | 29, "clMenuHighlight"},
    {clSystemColor | 7, "clMenuText"},
    {clNone, "clNone"},
    {clSystemColor | 0, "clScrollBar"},
    {clSystemColor | 21, "cl3DDkShadow"},
    {clSystemColor | 22, "cl3DLight"},
    {clSystemColor | 5, "clWindow"},
    {clSystemColor | 6, "clWindowFrame"},
    {clSystemColor | 8, "clWindowText"},
};

// Red goes into the lowest byte: 255, 128, 0 gives 0x0080FF. The parts must lie between 0 and 255,
// because nothing is masked and a larger one would spill into its neighbour.
TColor PackRGB(int Red, int Green, int Blue) {
  return static_cast<TColor>(Red) | (static_cast<TColor>(Green) << 8) |
         (static_cast<TColor>(Blue) << 16);
}

}  // namespace

// Values with the top bit clear come back at once, clNone and clDefault among them, so a caller
// that gives those two a special meaning has to test for them itself.
TColor ColorToRGB(TColor Color) {
  if (!IsSystemColor(Color)) return Color;
  // clBtnFace is 0xFF00000F, so its index is 15, the Button entry. Bits 8 to 30 play no part in
  // the lookup.
  const unsigned index = Color & 0xFF;
  // The low byte can hold up to 255 while the table ends at 30; clSystemColor | 31 therefore comes
  // out black instead of reading past the end.
  if (index >= std::size(kSystemColorRoles)) return clBlack;
  // The application's palette needs a QGuiApplication. With a plain QCoreApplication, or none at
  // all, the cast gives null and a palette built from light grey takes its place.
  const QPalette palette =
      qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::palette()
                                                                   : QPalette(Qt::lightGray);
  // The group counts as well as the role: window text (8) and grey text (17) share the Text role
  // and differ just in Active and Disabled.
  const QColor c = palette.color(kSystemColorRoles[index].Group, kSystemColorRoles[index].Role);
  return PackRGB(c.red(), c.green(), c.blue());
}

// Bits 24 to 31 are dropped after resolving, so clNone (0x1FFFFFFF) becomes white and clDefault
// (0x20000000) black.
QColor ToQColor(TColor Color) {
  const TColor rgb = ColorToRGB(Color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Alpha is lost, as a TColor has no place for it. A system colour sent through ToQColor and back
// returns as plain RGB and no longer follows the palette.
TColor FromQColor(const QColor& Color) {
  const QColor rgb = Color.toRgb();
  return PackRGB(rgb.red(), rgb.green(), rgb.blue());
}

// The full 32 bits are compared, so a system colour is written by its own name even when it looks
// like clBlack at the moment. Index 25 has no name and becomes "$FF000019".
QString ColorToString(TColor Color) {
  for (const TColorName& entry : kColorNames)
    if (entry.Color == Color) return QString::fromLatin1(entry.Name);
  return QStringLiteral("$%1").arg(Color, 8, 16, QLatin1Char('0')).toUpper();
}

// Names are tried before numbers. The trimmed copy serves the name search alone; StrToInt gets the
// text as it was given.
TColor StringToColor(const QString& Text) {
  const QString name = Text.trimmed();
  for (const TColorName& entry : kColorNames)
    if (name.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0) return entry.Color;
  // The cast keeps the bit pattern of a negative number: -16777201 becomes 0xFF00000F, which is
  // clBtnFace.
  return static_cast<TColor>(StrToInt(Text));
}

}  // namespace kelvor::platform
