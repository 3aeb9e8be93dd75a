// The form library's text forms of numbers and date-times under the program's
// format settings (German: decimal comma, "dd.MM.yyyy" and "HH:mm:ss").
#pragma once

#include <QDateTime>
#include <QString>

namespace kelvor::platform {

// The shortest text that reads back to the same number, with a decimal comma
// ("0,1", "-2,5", "1E+20").
QString FloatToStr(double value);
// Reads a number written with a decimal comma or point and an optional exponent;
// false for any other text (blanks around it are allowed).
bool TryStrToFloat(const QString& text, double& value);

// "dd.MM.yyyy HH:mm:ss"; the time is left out at midnight, the date on day 0
// (30 December 1899), as the form library writes them.
QString DateTimeToStr(const QDateTime& value);
// Reads "d.M.yyyy", "d.M.yyyy H:mm", "d.M.yyyy H:mm:ss" or a time alone (on
// day 0); false for any other text.
bool TryStrToDateTime(const QString& text, QDateTime& value);

}  // namespace kelvor::platform
