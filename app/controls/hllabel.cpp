// The highlighting label.
#include "app/controls/hllabel.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

namespace quib {

namespace kp = kelvor::platform;

// Changes the label's font as the mouse enters and leaves, and turns a left release inside it into
// a click; NormColor is read at construction so that leaving can restore it.
THLLabel::THLLabel(const QString& Caption, QWidget* Parent) : QLabel(Caption, Parent), NormColor(kp::FontColorOf(this)) {
  setCursor(Qt::PointingHandCursor);
}

void THLLabel::enterEvent(QEnterEvent* Event) {
  QLabel::enterEvent(Event);
  kp::SetFontColor(this, HighColor);
  kp::SetFontStyles(this, HighStyle);
  if (OnMouseEnter && isEnabled()) OnMouseEnter(this);
}

void THLLabel::leaveEvent(QEvent* Event) {
  QLabel::leaveEvent(Event);
  kp::SetFontColor(this, NormColor);
  kp::SetFontStyles(this, kp::FontStylesOf(font()) - HighStyle);
  if (OnMouseExit && isEnabled()) OnMouseExit(this);
}

void THLLabel::mouseReleaseEvent(QMouseEvent* Event) {
  QLabel::mouseReleaseEvent(Event);
  // The pressed label keeps receiving the mouse, so a release outside arrives here too and cancels
  // the click.
  if (Event->button() != Qt::LeftButton || !rect().contains(Event->position().toPoint())) return;
  const QPointer<THLLabel> self(this);  // the click may close the form that holds the label
  if (OnClick && isEnabled()) OnClick(this);
  // self is null once OnClick has destroyed the label, and no member may be touched then.
  if (self && PopupMenu) PopupMenu->popup(mapToGlobal(QPoint(0, height())));
}

}  // namespace quib
