// The in-place time editor of planner items.
#include "platform/planner/view/inplaceedit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimeEdit>

namespace kelvor::platform {

// Holds two time fields in one frame and turns their Enter and Escape keys into signals. It
// changes no item and does not close itself; whoever created it does both on Confirmed or
// Cancelled.
TInplaceTimeEdit::TInplaceTimeEdit(QWidget* Parent, QTime Start, QTime End)
    : QFrame(Parent), FStart(new QTimeEdit(Start, this)), FEnd(new QTimeEdit(End, this)) {
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(3);
  for (QTimeEdit* edit : {FStart, FEnd}) {
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->installEventFilter(this);
  }
  layout->addWidget(FStart);
  layout->addWidget(new QLabel(QStringLiteral("-"), this));
  layout->addWidget(FEnd);
  setFocusProxy(FStart);
}

// Runs before the field handles the key. Enter in one field reports the times of both, and
// returning true stops the key there, so neither the field nor a parent widget acts on it too.
bool TInplaceTimeEdit::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      emit Confirmed(FStart->time(), FEnd->time());
      return true;
    }
    if (key == Qt::Key_Escape) {
      emit Cancelled();
      return true;
    }
  }
  return QFrame::eventFilter(Watched, Event);
}

}  // namespace kelvor::platform
