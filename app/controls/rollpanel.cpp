// The rolling panel.
#include "app/controls/rollpanel.h"

#include <algorithm>

#include <QCoreApplication>

#include "platform/base/clock.h"

namespace quib {

// Rolls the panel by changing its fixed height in steps, within one blocking call of DoRoll.
// DoRoll takes the direction from RolledOut, fires the before event, flips RolledOut, hides or
// shows the direct children, lets RollTo run the steps and fires the after event. RollTo processes
// events between steps, so FRolling turns away a second DoRoll while the loop runs.
TRollPanel::TRollPanel(QWidget* Parent) : QWidget(Parent) { SetPanelHeight(40); }

void TRollPanel::SetPanelHeight(int32_t Height) { setFixedHeight(std::max(Height, 0)); }

void TRollPanel::Notify(const TNotifyEvent& Event) {
  if (Event && isEnabled()) Event(this);
}

void TRollPanel::DoRoll() {
  if (FRolling) return;  // a roll started from an event handler of this one would undo it half-way
  if (RolledOut) {
    if (MinHeight >= height()) return;
    Notify(OnBeforeRollIn);
    RolledOut = false;
    if (HideChildren)
      for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->hide();
    RollTo(MinHeight, -1);
    Notify(OnAfterRollIn);
  } else {
    if (height() >= MaxHeight) return;
    Notify(OnBeforeRollOut);
    RolledOut = true;
    if (HideChildren)
      for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->show();
    RollTo(MaxHeight, +1);
    Notify(OnAfterRollOut);
  }
}

// Steps of Speed pixels towards `Goal`; the last step is what remains.
void TRollPanel::RollTo(int32_t Goal, int32_t Direction) {
  // Clears FRolling on every way out, even if an OnRoll handler throws; otherwise the panel could
  // never roll again.
  struct TRollingScope {
    bool& Flag;
    explicit TRollingScope(bool& Rolling) : Flag(Rolling) { Flag = true; }
    ~TRollingScope() { Flag = false; }
  } rolling(FRolling);
  const int32_t speed = std::max(Speed, 1);  // a speed below 1 would never arrive
  int32_t current = height();
  // From 200 to 40 at speed 30 the heights are 170, 140, 110, 80, 50 and 40, the last step being
  // -10. The sum is 64 bits wide, so a huge Speed cannot overflow before it is cut to Goal.
  do {
    const int64_t next = static_cast<int64_t>(current) + int64_t{Direction} * speed;
    const int32_t height = Direction < 0 ? static_cast<int32_t>(std::max<int64_t>(next, Goal))
                                         : static_cast<int32_t>(std::min<int64_t>(next, Goal));
    const int32_t step = height - current;
    SetPanelHeight(height);
    current = height;
    kelvor::platform::Clock().Sleep(2);
    if (OnRoll && isEnabled()) OnRoll(this, step);
    QCoreApplication::processEvents();
  } while (Direction < 0 ? current > Goal : current < Goal);
}

}  // namespace quib
