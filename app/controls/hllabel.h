// A label that highlights itself while the mouse is over it: the links of the
// main window's navigation.
#pragma once

#include <QLabel>

#include "platform/base/color.h"
#include "platform/base/controls.h"

class QMenu;

namespace quib {

using kelvor::platform::TColor;
using kelvor::platform::TFontStyles;
using kelvor::platform::TNotifyEvent;

class THLLabel : public QLabel {
 public:
  // A hand cursor; NormColor is the font colour the label starts with.
  explicit THLLabel(const QString& Caption = QString(), QWidget* Parent = nullptr);

  // The setters only store the value.
  TColor HighColor = 0x0000FF;  // red
  TColor NormColor;
  TFontStyles HighStyle{kelvor::platform::TFontStyle::fsUnderline};
  QMenu* PopupMenu = nullptr;  // not owned

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseExit;
  TNotifyEvent OnClick;

 protected:
  // Entering: font colour HighColor, font style exactly HighStyle, then
  // OnMouseEnter. Leaving: font colour NormColor, the HighStyle styles taken off
  // (others stay), then OnMouseExit. Both events only while enabled.
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  // A click: OnClick, then the popup menu (if any) at the label's bottom-left corner.
  void mouseReleaseEvent(QMouseEvent* Event) override;
};

}  // namespace quib
