// Font styles and colours of widgets.
#include "platform/base/controls.h"

#include <QPalette>
#include <QWidget>

namespace kelvor::platform {

// Translates between Qt's fonts, palettes and tips and the form library's styles, colours and
// hints. The setters copy the widget's font or palette, change their part and set the copy back,
// so the font family, the size and the other colour roles stay as they were.
TFontStyles FontStylesOf(const QFont& Font) {
  TFontStyles styles;
  if (Font.bold()) styles.Include(TFontStyle::fsBold);
  if (Font.italic()) styles.Include(TFontStyle::fsItalic);
  if (Font.underline()) styles.Include(TFontStyle::fsUnderline);
  if (Font.strikeOut()) styles.Include(TFontStyle::fsStrikeOut);
  return styles;
}

void SetFontStyles(QWidget* Widget, TFontStyles Styles) {
  QFont font = Widget->font();
  font.setBold(Styles.Contains(TFontStyle::fsBold));
  font.setItalic(Styles.Contains(TFontStyle::fsItalic));
  font.setUnderline(Styles.Contains(TFontStyle::fsUnderline));
  font.setStrikeOut(Styles.Contains(TFontStyle::fsStrikeOut));
  Widget->setFont(font);
}

TColor FontColorOf(const QWidget* Widget) { return FromQColor(Widget->palette().color(QPalette::WindowText)); }

// A system colour is resolved at this moment, so FontColorOf later returns its RGB value, not the
// index.
void SetFontColor(QWidget* Widget, TColor Color) {
  QPalette palette = Widget->palette();
  palette.setColor(QPalette::WindowText, ToQColor(Color));
  Widget->setPalette(palette);
}

// The first bar divides the hint: "Open|Opens a|b" gives "Open" here and "Opens a|b" in
// GetLongHint.
QString GetShortHint(const QString& Hint) {
  const qsizetype bar = Hint.indexOf(u'|');
  return bar < 0 ? Hint : Hint.left(bar);
}

QString GetLongHint(const QString& Hint) {
  const qsizetype bar = Hint.indexOf(u'|');
  return bar < 0 ? Hint : Hint.mid(bar + 1);
}

void SetHint(QWidget* Widget, const QString& Hint) {
  Widget->setToolTip(GetShortHint(Hint));
  Widget->setStatusTip(GetLongHint(Hint));
}

}  // namespace kelvor::platform
