// Font styles and colours of widgets.
#include "platform/base/controls.h"

#include <QPalette>
#include <QWidget>

namespace kelvor::platform {

TFontStyles FontStylesOf(const QFont& font) {
  TFontStyles styles;
  if (font.bold()) styles.Include(TFontStyle::fsBold);
  if (font.italic()) styles.Include(TFontStyle::fsItalic);
  if (font.underline()) styles.Include(TFontStyle::fsUnderline);
  if (font.strikeOut()) styles.Include(TFontStyle::fsStrikeOut);
  return styles;
}

void SetFontStyles(QWidget* widget, TFontStyles styles) {
  QFont font = widget->font();
  font.setBold(styles.Contains(TFontStyle::fsBold));
  font.setItalic(styles.Contains(TFontStyle::fsItalic));
  font.setUnderline(styles.Contains(TFontStyle::fsUnderline));
  font.setStrikeOut(styles.Contains(TFontStyle::fsStrikeOut));
  widget->setFont(font);
}

TColor FontColorOf(const QWidget* widget) { return FromQColor(widget->palette().color(QPalette::WindowText)); }

void SetFontColor(QWidget* widget, TColor color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, ToQColor(color));
  widget->setPalette(palette);
}

QString GetShortHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.left(bar);
}

QString GetLongHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(u'|');
  return bar < 0 ? hint : hint.mid(bar + 1);
}

void SetHint(QWidget* widget, const QString& hint) {
  widget->setToolTip(GetShortHint(hint));
  widget->setStatusTip(GetLongHint(hint));
}

}  // namespace kelvor::platform
