// What every data-aware edit control shares: its link to one field of a data
// source, with the DataSource, DataField and ReadOnly properties, and the key
// test that puts the dataset into edit state before a key changes the value.
#pragma once

#include <QString>

#include "platform/dbcontrols/links/fielddatalink.h"
#include "platform/dbcontrols/links/qtvalues.h"

class QKeyEvent;
class QWidget;

namespace kelvor::platform {

class TDataSource;
class TField;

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
  // A key that would change the control's text (a character, deleting,
  // pasting, cutting, undoing) first asks the dataset to edit; false when it
  // may not, and the key is to be dropped.
  bool EditBeforeKey(const QKeyEvent& Event);
  // Escape over a pending value drops it and shows the field's again; true
  // when it did.
  bool EscapeResets(const QKeyEvent& Event);
  // Writes the pending value when the control loses the focus; a value the
  // field refuses is shown as an error and the control keeps the focus.
  bool UpdateRecordOnExit(QWidget& Control);

  TFieldDataLink FDataLink;
};

}  // namespace kelvor::platform
