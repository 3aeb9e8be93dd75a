// Qt's German texts and the German calendars.
#include "app/common/german.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLibraryInfo>
#include <QTranslator>

namespace quib {

// Makes German the locale of the program, of Qt's own texts and of single calendars and date
// edits. The other functions take their locale from GermanLocale, so they cannot differ.
QLocale GermanLocale() { return QLocale(QLocale::German, QLocale::Germany); }

bool InstallGermanTexts(QCoreApplication& Application) {
  // Set before the translations are loaded, so the default locale is German even when the function
  // returns false.
  QLocale::setDefault(GermanLocale());
  auto* translator = new QTranslator(&Application);
  if (!translator->load(GermanLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

void GermanCalendar(QCalendarWidget* Calendar) { Calendar->setLocale(GermanLocale()); }

void GermanCalendar(QDateTimeEdit* Edit) {
  Edit->setLocale(GermanLocale());
  // Without a pop-up, calendarWidget() returns a null pointer, which the other overload would
  // dereference.
  if (Edit->calendarPopup()) GermanCalendar(Edit->calendarWidget());
}

}  // namespace quib
