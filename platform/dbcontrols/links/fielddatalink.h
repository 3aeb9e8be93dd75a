// TFieldDataLink: the link of a data-aware control to one field of the
// dataset behind a data source. It finds the field by name whenever the
// dataset opens or its fields change, and tells its control through four
// notices: show the field's value (the record moved or the field changed),
// the dataset started or ended editing, write your pending value into the
// field (before a post or a move), and the dataset opened or closed. A
// control that the dataset asks to take the focus for its field (a required
// field left empty) gets it.
//
// The notices are plain callbacks, called in line: the control's write may
// raise (a text that is no number) and must stop the post that asked for it.
#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/data/db/datasource.h"

namespace kelvor::platform {

class TField;

class TFieldDataLink : public TDataLink {
 public:
  explicit TFieldDataLink(QWidget* Control = nullptr);

  QWidget* Control() const { return FControl; }
  const QString& FieldName() const { return FFieldName; }
  // Binds the link to another field; a name the open dataset does not have
  // raises "Das Feld '%s' wurde nicht gefunden".
  void SetFieldName(const QString& Value);
  // The bound field while the dataset is open; nullptr otherwise.
  TField* Field() const { return FField; }

  // The link, the field and the dataset let the control change the value.
  bool CanModify() const;
  // The dataset is editing and the control may change its field.
  bool Editing() const { return FFieldEditing; }
  // Puts a browsing dataset into edit state (as its source's AutoEdit
  // allows) when the field may be changed; whether the control may edit now.
  bool Edit();
  // The control's value differs from the field's; the next UpdateData writes it.
  bool Modified() const { return FModified; }
  void SetModified() { FModified = true; }
  // Forgets the control's pending value and shows the field's again.
  void Reset() { RecordChanged(nullptr); }

  // What the control does on each notice; each is called only when set.
  std::function<void()> OnDataChange;
  std::function<void()> OnEditingChange;
  std::function<void()> OnUpdateData;
  std::function<void()> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField** Field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  void SetField(TField* Value);
  void SetFieldEditing(bool Value);

  QPointer<QWidget> FControl;
  QString FFieldName;
  TField* FField = nullptr;
  bool FFieldEditing = false;
  bool FModified = false;
};

}  // namespace kelvor::platform
