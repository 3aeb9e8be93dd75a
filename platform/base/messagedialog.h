// The form library's message dialogs: types, buttons and modal results, and the
// service that shows them. The program asks through MessageDialogs(); tests
// install a stand-in that records each question and answers it, so no dialog
// waits for a person.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "platform/data/core/enumset.h"
#include "platform/base/service.h"

class QMessageBox;
class QWidget;

namespace kelvor::platform {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose };

using TMsgDlgButtons = TEnumSet<TMsgDlgBtn>;

// Modal results, as the form library numbers them.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrClose = 8;
inline constexpr int mrHelp = 9;
inline constexpr int mrAll = 12;
inline constexpr int mrNoToAll = 13;
inline constexpr int mrYesToAll = 14;

// The modal result of a button.
int ModalResultOf(TMsgDlgBtn Button);

// One message dialog: its text, type, buttons and default button, and the form
// it is centred over (the dialog's left edge at the form's client origin on the
// screen + (client width - dialog width) div 2, its top likewise).
struct TMessageDialogRequest {
  QString Text;
  TMsgDlgType Type = TMsgDlgType::mtInformation;
  TMsgDlgButtons Buttons;
  TMsgDlgBtn DefaultButton = TMsgDlgBtn::mbOK;
  QWidget* Over = nullptr;
};

class TMessageDialogs {
 public:
  virtual ~TMessageDialogs() = default;
  // Shows the dialog modally and returns its modal result (mrCancel when it is
  // closed without a button).
  virtual int Show(const TMessageDialogRequest& Request) = 0;

  // Real dialogs on the screen.
  static TMessageDialogs& System();
};

using TMessageDialogsScope = TServiceScope<TMessageDialogs>;

inline TMessageDialogs& MessageDialogs() { return TMessageDialogsScope::Current(); }

// The dialog the system service shows, built but not shown: German title by
// type ("Warnung", "Fehler", "Information", "Bestätigung"), German button
// texts, the default button set; when shown it is at least as wide as its
// whole title in the title bar, and centres itself over `Over`.
// Each button's modal result is its property "modalResult".
std::unique_ptr<QMessageBox> CreateMessageDialog(const TMessageDialogRequest& Request);

}  // namespace kelvor::platform
