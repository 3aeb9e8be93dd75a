// The colour dialog on QColorDialog.
#include "platform/base/colordialog.h"

#include <QColorDialog>

namespace kelvor::platform {

namespace {

class TSystemColorDialogs final : public TColorDialogs {
 public:
  bool Execute(TColor& color, QWidget* parent) override {
    const QColor chosen = QColorDialog::getColor(ToQColor(color), parent, QStringLiteral("Farbe"));
    if (!chosen.isValid()) return false;
    color = FromQColor(chosen);
    return true;
  }
};

}  // namespace

TColorDialogs& TColorDialogs::System() {
  static TSystemColorDialogs dialogs;
  return dialogs;
}

}  // namespace kelvor::platform
