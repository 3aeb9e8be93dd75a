// The colour dialog on QColorDialog.
#include "platform/base/colordialog.h"

#include <QColorDialog>

namespace kelvor::platform {

namespace {

// Shows Qt's colour dialog, offering a system colour in its resolved form and handing the choice
// back as plain RGB.
class TSystemColorDialogs final : public TColorDialogs {
 public:
  bool Execute(TColor& Color, QWidget* Parent) override {
    const QColor chosen = QColorDialog::getColor(ToQColor(Color), Parent, QStringLiteral("Farbe"));
    // Cancelling yields an invalid QColor; converting it would overwrite the caller's colour with
    // black.
    if (!chosen.isValid()) return false;
    Color = FromQColor(chosen);
    return true;
  }
};

}  // namespace

TColorDialogs& TColorDialogs::System() {
  static TSystemColorDialogs dialogs;
  return dialogs;
}

}  // namespace kelvor::platform
