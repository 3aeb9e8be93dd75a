// Number and date-time texts under the program's German format settings.
#include "platform/base/formattext.h"

#include <QRegularExpression>

namespace kelvor::platform {

namespace {

// Writes and reads numbers and date-times in fixed German forms, whatever the default locale. This
// day means "no date": DateTimeToStr leaves it out and TryStrToDateTime fills it in for a time
// alone, so both must use the same constant. The readers set `value` just before returning true
// and leave it alone on failure.
const QDate kDayZero(1899, 12, 30);

}  // namespace

QString FloatToStr(double value) {
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest).toUpper();
  text.replace(u'.', u',');
  return text;
}

bool TryStrToFloat(const QString& text, double& value) {
  static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d+)?$"));
  QString t = text.trimmed();
  if (!number.match(t).hasMatch()) return false;
  t.replace(u',', u'.');
  bool ok = false;
  const double parsed = t.toDouble(&ok);  // C locale: '.' and the exponent only
  // A well-formed number can still be out of range, such as "1E999".
  if (!ok) return false;
  value = parsed;
  return true;
}

QString DateTimeToStr(const QDateTime& value) {
  const QString date = value.date().toString(QStringLiteral("dd.MM.yyyy"));
  const QString time = value.time().toString(QStringLiteral("HH:mm:ss"));
  // Tested before day 0, so midnight on day 0 gives "30.12.1899" and not an empty text.
  if (value.time() == QTime(0, 0)) return date;
  if (value.date() == kDayZero) return time;
  return date + u' ' + time;
}

bool TryStrToDateTime(const QString& text, QDateTime& value) {
  static const QRegularExpression withDate(QStringLiteral(
      "^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
  // Three empty groups keep the time in groups 4 to 6, as in the pattern with a date.
  static const QRegularExpression timeAlone(QStringLiteral("^()()()(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
  const QString t = text.trimmed();
  QRegularExpressionMatch m = withDate.match(t);
  if (!m.hasMatch()) m = timeAlone.match(t);
  if (!m.hasMatch()) return false;
  QDate date = kDayZero;
  if (!m.captured(1).isEmpty()) {
    date = QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    // The pattern lets "31.2.2024" through; QDate refuses it.
    if (!date.isValid()) return false;
  }
  QTime time(0, 0);
  if (!m.captured(4).isEmpty()) {
    time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (!time.isValid()) return false;
  }
  value = QDateTime(date, time);
  return true;
}

}  // namespace kelvor::platform
