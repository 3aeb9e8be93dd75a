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

// The focus left Editor for somewhere outside its page: a popup (a context
// menu, a calendar, a drop-down list), another window (a message box, a
// dialog), another page of the main window, or no widget at all (the program
// lost the keyboard); or the page was hidden under it (closed, or put behind
// another page). A data-aware editor then keeps its pending value as
// typed, unwritten, until the dataset posts or the focus moves on within the
// page: writing it there, and taking the focus back when the field refuses
// it, would fight the window that takes over and open the refusal's message
// inside that change.
bool FocusLeftPage(const QWidget& Editor, const QFocusEvent& Event);

// Page (a window, or a page of the main window) is closing: each data-aware
// control on it writes the value it still holds unwritten (typed before the
// focus went to another page) into its field, as leaving the control would,
// so the record's next post stores it. A value its field refuses is said
// (the application's handler) and dropped with the page: nothing raises it
// again when the record is posted after the page has gone.
void WritePendingValues(QWidget& Page);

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
  // Writes the pending value, if any; a refused one is said and dropped.
  void WritePendingValue();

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
  // Writes the pending value when the focus moves on within the control's
  // page; a value the field refuses is shown as an error and the control
  // keeps the focus (false). Where FocusLeftPage holds nothing is written
  // (true).
  bool UpdateRecordOnExit(QWidget& Control, const QFocusEvent& Event);

  TFieldDataLink FDataLink;
};

}  // namespace kelvor::platform
