// Mouse input on a planner as a person gives it: a press, moves with the
// button held, and a release on the planner's grid.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "platform/planner/view/planner.h"

namespace kelvor::platform::testing {

inline void Drag(TPlanner& Planner, QPoint From, QPoint To, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  QWidget* grid = Planner.viewport();
  QTest::mousePress(grid, Qt::LeftButton, Modifiers, From);
  for (int step = 1; step <= 4; ++step) {
    const QPoint at = From + (To - From) * step / 4;
    QMouseEvent move(QEvent::MouseMove, at, grid->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Modifiers);
    QApplication::sendEvent(grid, &move);
  }
  QTest::mouseRelease(grid, Qt::LeftButton, Modifiers, To);
}

}  // namespace kelvor::platform::testing
