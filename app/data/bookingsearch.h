// The booking list's SQL and its quick finder's search inside it. The list
// is every booking with its resource and owner, newest first. A search for a
// text in a column of the resources or users becomes a condition of the
// statement: those small tables are searched first and, when few of their
// rows match, the list reads only the bookings of those rows by number (a
// search without a match reads no booking); otherwise the engine tests each
// joined row as it reads the list, a screen at a time.
//
// A search in a text column of the bookings themselves (title, note, ...)
// is a condition too: the engine tests each booking's record in one pass
// before it makes the first rows, and reads a booking's note only where the
// note is searched or the booking is shown. Later screens use what that
// pass found.
//
// A row is found exactly when the quick finder's own test finds it: the
// text occurs in the column's text, letter case ignored the way the program
// lowers texts. The typed text is a parameter, never part of the statement
// text, and is matched as it stands (no wildcards). Times and numbers are
// left to the list's record filter, asked as the list is read: their text is
// the program's (its date and number formats), which no condition gives.
#pragma once

#include <QList>
#include <QString>

#include "components/query/query.h"

namespace quib {

class TBookingListSearch {
 public:
  // List: the booking list's query; Lookup: a query on the same database
  // that the search uses to find the matching resources or users.
  TBookingListSearch(kelvor::components::TKELVORQuery& List, kelvor::components::TKELVORQuery& Lookup)
      : FList(List), FLookup(Lookup) {}

  // Makes the list's statement search Text in the list's field FieldName,
  // or show every booking when Text is empty. Closes the list when its
  // statement or values change. False when the search cannot be made in
  // the statement: the list then shows every booking, for the caller's
  // record filter to narrow.
  bool Apply(const QString& FieldName, const QString& Text);

 private:
  void SetStatement(const QString& Condition);
  // Gives the list's parameter Name the value, closing the list when it changes.
  void SetValue(const QString& Name, const kelvor::platform::TVariant& Value);
  // The numbers of the rows of a resource or user table whose Column holds
  // Needle; Total: the rows of the table.
  QList<int> MatchingNumbers(const QString& Table, const QString& Key, const QString& Column, const QString& Needle,
                             qsizetype& Total);
  // The whole number in the first column of each row of Statement (of the
  // resources or users), run with the search text Needle.
  QList<int> Numbers(const QString& Statement, const QString& Needle);

  kelvor::components::TKELVORQuery& FList;
  kelvor::components::TKELVORQuery& FLookup;
  // The statement text last given to the list.
  QString FStatement;
};

}  // namespace quib
