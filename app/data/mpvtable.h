// TMPVTable: the table class of every table of the program's data module. It
// adds to the engine's table component a guarded opening, default error
// handlers that turn the engine's lock, change and validation errors into
// German questions and messages, and record and table utilities, among them
// the deletion of a master record's detail rows, which the data module's
// cascading deletes use.
#pragma once

#include <QString>
#include <QStringList>

#include "components/table/table.h"
#include "platform/base/messagedialog.h"

namespace quib {

// Shows a message of the data layer over the active form (through the
// message-dialog service, so tests answer it); answers the modal result.
int DataMessage(const QString& Text, kelvor::platform::TMsgDlgType Type, kelvor::platform::TMsgDlgButtons Buttons,
                kelvor::platform::TMsgDlgBtn DefaultButton);

class TMPVTable : public kelvor::components::TKELVORTable {
 public:
  explicit TMPVTable(kelvor::platform::TComponent* AOwner) : TKELVORTable(AOwner) {}

  // Opens the table when its files exist and reports any failure; installs
  // the default error handlers into the error events that have none (also
  // after a failed opening, but not when the files are missing).
  void OpenTable();
  // In edit or insert state: posts the change when PostChanges, else cancels it.
  void Browse(bool PostChanges);
  // Deletes the detail rows of a master key by SQL: 0 on success, -1 on a
  // failure, which is reported and never raised. The key travels as a
  // parameter; the table and field names are the program's own.
  int DeleteDetails(const QString& DetailTableName, const QString& KeyFieldName, int Key);
  // Empties the table record by record inside a transaction: all or nothing.
  void DeleteAllRecords();
  // Clears every field of the current record except auto-increment fields and posts.
  void EmptyRecord();
  // The display label of the first field named Feld (ignoring letter case); empty when none.
  QString DisplayLabel(const QString& Feld) const;
  // The name of the first field labelled DisplayLabel (ignoring letter case); empty when none.
  QString DisplayField(const QString& DisplayLabel) const;
  // True when another user has the table open, so it cannot be opened
  // exclusively; the table is left closed and not exclusive.
  bool IsNotExclusive(bool ShowMessage);
  // StartText, then the current text of each named field that the table has,
  // each followed by Separator unless its name is the last of the list.
  QString RecordIdentLabel(const QStringList& FieldNames, const QString& StartText,
                           const QString& Separator) const;

  void HandleEditError(kelvor::platform::TDataSet& DataSet, kelvor::platform::EDatabaseError& E,
                       kelvor::platform::TDataAction& Action);
  void HandlePostError(kelvor::platform::TDataSet& DataSet, kelvor::platform::EDatabaseError& E,
                       kelvor::platform::TDataAction& Action);
  void HandleDeleteError(kelvor::platform::TDataSet& DataSet, kelvor::platform::EDatabaseError& E,
                         kelvor::platform::TDataAction& Action);

 private:
  void InstallErrorHandlers();
};

}  // namespace quib
