// TDBNavigator: the row of buttons that moves through a dataset and edits
// it: first, prior, next, last, insert, delete, edit, post, cancel and
// refresh, each with its German hint. Buttons are enabled as the dataset's
// position and state allow (no moving back at the first record, post and
// cancel only while editing, nothing while it is closed). Delete asks
// "Datensatz löschen?" unless ConfirmDelete is off. BeforeAction runs before
// a button's action and may stop it by raising the silent abort.
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "platform/data/core/enumset.h"

class QToolButton;

namespace kelvor::platform {

class TDataSource;

enum class TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
using TNavButtonSet = TEnumSet<TNavigateBtn>;
inline constexpr int kNavButtonCount = 10;

class TDBNavigator : public QWidget {
  Q_OBJECT

 public:
  explicit TDBNavigator(QWidget* Parent = nullptr);
  ~TDBNavigator() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  TNavButtonSet VisibleButtons() const { return FVisibleButtons; }
  void SetVisibleButtons(TNavButtonSet Value);
  bool ConfirmDelete() const { return FConfirmDelete; }
  void SetConfirmDelete(bool Value) { FConfirmDelete = Value; }
  // Buttons whose action BeforeAction carries out itself (a delete through a
  // statement on a read-only list): enabled by the position alone, not by
  // whether the dataset can be modified.
  TNavButtonSet HandledButtons() const { return FHandledButtons; }
  void SetHandledButtons(TNavButtonSet Value);
  QToolButton* Button(TNavigateBtn Button) const;

  // Runs the button's action as a click does: BeforeAction, the action, then
  // clicked(). A failure is shown through the application's handler.
  void BtnClick(TNavigateBtn Button);

  // Called before each action; Abort() in it stops the action silently.
  std::function<void(TNavigateBtn Button)> BeforeAction;

 signals:
  // After a button's action has run.
  void clicked(kelvor::platform::TNavigateBtn Button);

 private:
  class TNavDataLink;
  void UpdateButtons();

  std::unique_ptr<TNavDataLink> FDataLink;
  QToolButton* FButtons[kNavButtonCount];
  TNavButtonSet FVisibleButtons;
  TNavButtonSet FHandledButtons;
  bool FConfirmDelete = true;
};

}  // namespace kelvor::platform
