// The highlighting label.
#include "app/controls/hllabel.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace quib {

namespace kp = kelvor::platform;

THLLabel::THLLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent), NormColor(kp::FontColorOf(this)) {
  setCursor(Qt::PointingHandCursor);
}

void THLLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  kp::SetFontColor(this, HighColor);
  kp::SetFontStyles(this, HighStyle);
  if (OnMouseEnter && isEnabled()) OnMouseEnter(this);
}

void THLLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  kp::SetFontColor(this, NormColor);
  kp::SetFontStyles(this, kp::FontStylesOf(font()) - HighStyle);
  if (OnMouseExit && isEnabled()) OnMouseExit(this);
}

void THLLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  const QPointer<THLLabel> self(this);  // the click may close the form that holds the label
  if (OnClick && isEnabled()) OnClick(this);
  if (self && PopupMenu) PopupMenu->popup(mapToGlobal(QPoint(0, height())));
}

}  // namespace quib
