// The task dialog of the component pack as a replaceable service: a title, a
// main instruction, a content text, an icon and buttons of the caller's own
// (each with its result) or a plain OK button. Tests install a stand-in that
// answers without a person.
#pragma once

#include <vector>

#include <QString>

#include "platform/base/messagedialog.h"
#include "platform/base/service.h"

class QWidget;

namespace kelvor::platform {

struct TTaskDialogButton {
  QString Caption;
  int Result = mrNone;
};

struct TTaskDialogRequest {
  QString Title;
  QString Instruction;
  QString Content;
  TMsgDlgType Icon = TMsgDlgType::mtInformation;
  // The caller's buttons; without any the dialog has one OK button (mrOk).
  std::vector<TTaskDialogButton> Buttons;
  QWidget* Over = nullptr;  // the form the dialog is centred over
};

class TTaskDialogs {
 public:
  virtual ~TTaskDialogs() = default;
  // Shows the dialog modally; the result of the button chosen, mrCancel when
  // it is closed without one.
  virtual int Execute(const TTaskDialogRequest& Request) = 0;

  static TTaskDialogs& System();
};

using TTaskDialogsScope = TServiceScope<TTaskDialogs>;

inline TTaskDialogs& TaskDialogs() { return TTaskDialogsScope::Current(); }

}  // namespace kelvor::platform
