// The program speaks German whatever the system's locale: Qt's own texts
// (file and print dialogs, the text fields' context menus, the standard
// buttons) from Qt's German translations, and German month and day names on
// every calendar and date edit.
#pragma once

#include <QLocale>

class QCalendarWidget;
class QCoreApplication;
class QDateTimeEdit;

namespace quib {

// German as spoken in Germany.
QLocale GermanLocale();

// Installs Qt's German translations on the application (they stay with it)
// and makes German the default locale of every widget made from now on.
// False when the translations are not installed: Qt's texts stay English.
bool InstallGermanTexts(QCoreApplication& Application);

// German names on a calendar, and on a date edit with its pop-up calendar.
void GermanCalendar(QCalendarWidget* Calendar);
void GermanCalendar(QDateTimeEdit* Edit);

}  // namespace quib
