// A panel that rolls in and out by changing its height in steps: the main
// window's navigation panel.
#pragma once

#include <cstdint>
#include <functional>

#include <QWidget>

#include "platform/base/controls.h"

namespace quib {

using kelvor::platform::TNotifyEvent;

// After every step of a roll, with the step in pixels (negative rolling in).
using TRollEvent = std::function<void(QObject* Sender, int32_t Step)>;

class TRollPanel : public QWidget {
 public:
  // Rolled out, 40 pixels high until the form sets it.
  explicit TRollPanel(QWidget* Parent = nullptr);

  // The setters only store the value.
  int32_t Speed = 10;        // pixels per step
  int32_t MaxHeight = 200;   // height when rolled out
  int32_t MinHeight = 40;    // height when rolled in
  bool RolledOut = true;
  bool HideChildren = true;  // children are hidden while rolled in

  TRollEvent OnRoll;
  TNotifyEvent OnAfterRollOut;
  TNotifyEvent OnAfterRollIn;
  TNotifyEvent OnBeforeRollOut;
  TNotifyEvent OnBeforeRollIn;

  // Rolls in when rolled out and out when rolled in: the height moves by Speed
  // every 2 ms (at least one pixel a step) to MinHeight or MaxHeight, events
  // being processed between the steps; events fire only while the panel is
  // enabled. Nothing happens when the height already is at (or past) the goal,
  // or while a roll is under way.
  void DoRoll();

  // The panel's height, fixed for the layout it sits in.
  void SetPanelHeight(int32_t Height);

 private:
  void Notify(const TNotifyEvent& Event);
  void RollTo(int32_t Goal, int32_t Direction);

  bool FRolling = false;
};

}  // namespace quib
