// What every data-aware edit control shares: its link to one field of a data
// source, with the DataSource, DataField and ReadOnly properties, the key
// test that puts the dataset into edit state before a key changes the value,
// and the length limit of a line edit over a field.
#pragma once

#include <QString>

#include "platform/dbcontrols/links/fielddatalink.h"
#include "platform/dbcontrols/links/qtvalues.h"

class QFocusEvent;
class QKeyEvent;
class QLineEdit;
class QWidget;

namespace kelvor::platform {

class TDataSource;
class TField;

// A line edit over Field takes at most what the field holds (FieldTextLimit),
// any length over a field without a size (or no field).
void LimitEditToField(QLineEdit& Edit, const TField* Field);

class TDBControlLink {
 public:
  explicit TDBControlLink(QWidget* Control) : FDataLink(Control) {}

  TDataSource* DataSource() const { return FDataLink.DataSource(); }
  void SetDataSource(TDataSource* Value) { FDataLink.SetDataSource(Value); }
  const QString& DataField() const { return FDataLink.FieldName(); }
  void SetDataField(const QString& Value) { FDataLink.SetFieldName(Value); }
  TField* Field() const { return FDataLink.Field(); }
  // The control shows its field but never changes it.
  bool ReadOnly() const { return FDataLink.ReadOnly(); }
  void SetReadOnly(bool Value) { FDataLink.SetReadOnly(Value); }
  TFieldDataLink& DataLink() { return FDataLink; }

 protected:
  // Asks the dataset to edit; an error it raises goes to the application's
  // handler. False when the field may not change now.
  bool EditGuarded();
  // A key that would change the control's text (a character, deleting,
  // pasting, cutting, undoing) first asks the dataset to edit; false when it
  // may not, and the key is to be dropped.
  bool EditBeforeKey(const QKeyEvent& Event);
  // Escape over a pending value drops it and shows the field's again; true
  // when it did.
  bool EscapeResets(const QKeyEvent& Event);
  // Writes the pending value when the control loses the focus; a value the
  // field refuses is shown as an error and the control keeps the focus
  // (false). A focus that goes to a popup (a context menu, a calendar, a
  // drop-down list) leaves the value pending.
  bool UpdateRecordOnExit(QWidget& Control, const QFocusEvent& Event);

  TFieldDataLink FDataLink;
};

}  // namespace kelvor::platform
