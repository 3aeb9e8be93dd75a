// The program's main window, held without owning it.
#include "platform/base/application.h"

#include <QPointer>
#include <QWidget>

namespace kelvor::platform {

namespace {
QPointer<QWidget>& MainFormSlot() {
  static QPointer<QWidget> slot;
  return slot;
}
}  // namespace

QWidget* MainForm() { return MainFormSlot().data(); }
void SetMainForm(QWidget* Form) { MainFormSlot() = Form; }

}  // namespace kelvor::platform
