// TPlannerItemEditor: the base of the dialogs that edit one planner item. The
// planner runs the protocol: OnBeforeEditShow (a handler refuses with the
// silent EAbort), CreateEditor, PlannerItemToEdit, Execute; when Execute
// returns mrOk, EditToPlannerItem; DestroyEditor in every case. An editor
// that writes the item itself (Update) leaves it unmodified, otherwise the
// planner writes it back after EditToPlannerItem.
#pragma once

#include <functional>

#include <QString>

#include "platform/data/core/component.h"

class QWidget;

namespace kelvor::platform {

class TPlannerItem;
class TPlannerItemEditor;

using TItemEditorEvent = std::function<void(TPlannerItemEditor& Sender, TPlannerItem& Item)>;

class TPlannerItemEditor : public TComponent {
 public:
  explicit TPlannerItemEditor(TComponent* AOwner) : TComponent(AOwner) {}

  // The dialog's caption.
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& Value) { FCaption = Value; }

  // Creates the dialog as a child window of AOwner.
  virtual void CreateEditor(QWidget* AOwner) = 0;
  virtual void DestroyEditor() = 0;
  // Shows the dialog modally; its modal result.
  virtual int Execute() = 0;
  virtual void PlannerItemToEdit(TPlannerItem& Item) = 0;
  virtual void EditToPlannerItem(TPlannerItem& Item) = 0;

  TItemEditorEvent OnBeforeEditShow;

 private:
  QString FCaption;
};

}  // namespace kelvor::platform
