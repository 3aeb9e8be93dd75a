// The delete question of the data-aware controls.
#include "platform/dbcontrols/links/deletequestion.h"

#include <QWidget>

#include "platform/base/messagedialog.h"
#include "platform/dbcontrols/links/dbtexts.h"

namespace kelvor::platform {

// Puts the delete question to the user through the shared message dialogs and reduces the answer
// to a bool. Any result other than mrYes counts as a refusal, and a null Over asks without an
// owner window.
bool ConfirmRecordDelete(QWidget* Over) {
  return MessageDialogs().Show({.Text = QString::fromUtf8(SDeleteRecordQuestion),
                                .Type = TMsgDlgType::mtConfirmation,
                                .Buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                                .DefaultButton = TMsgDlgBtn::mbNo,
                                .Over = Over != nullptr ? Over->window() : nullptr}) == mrYes;
}

}  // namespace kelvor::platform
