// The task dialog on the screen: a message box with the caller's buttons.
#include "platform/base/taskdialog.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace kelvor::platform {

namespace {

// Takes icon, centring and the "modalResult" property from CreateMessageDialog, then lays the
// caller's title, content and buttons over that box.
class TSystemTaskDialogs final : public TTaskDialogs {
 public:
  int Execute(const TTaskDialogRequest& Request) override {
    TMessageDialogRequest base;
    base.Text = Request.Instruction;
    base.Type = Request.Icon;
    base.Over = Request.Over;
    // With caller's buttons the set stays empty, so CreateMessageDialog adds none of its own.
    if (Request.Buttons.empty()) base.Buttons = TMsgDlgButtons{TMsgDlgBtn::mbOK};
    const std::unique_ptr<QMessageBox> dialog = CreateMessageDialog(base);
    // An empty title keeps the one set by type, such as "Fehler" for mtError.
    if (!Request.Title.isEmpty()) dialog->setWindowTitle(Request.Title);
    dialog->setInformativeText(Request.Content);
    for (const TTaskDialogButton& each : Request.Buttons) {
      QPushButton* button = dialog->addButton(each.Caption, QMessageBox::ActionRole);
      // Must be the property name CreateMessageDialog uses, since the return below reads either
      // kind of button.
      button->setProperty("modalResult", each.Result);
    }
    dialog->exec();
    const QAbstractButton* clicked = dialog->clickedButton();
    return clicked ? clicked->property("modalResult").toInt() : mrCancel;
  }
};

}  // namespace

TTaskDialogs& TTaskDialogs::System() {
  static TSystemTaskDialogs dialogs;
  return dialogs;
}

}  // namespace kelvor::platform
