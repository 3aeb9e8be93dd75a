// The planner's caption bar.
#include "platform/planner/view/plannercaption.h"

#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

namespace kelvor::platform {

// A gradient strip with the title centred on it and a tool button at each end. The bar does no
// navigating itself: it passes the buttons' clicks on as PrevClicked and NextClicked, and whoever
// owns the bar connects to those. resizeEvent and paintEvent both work from the bar's height, so a
// change to the button size or margin in one needs the matching change in the other.
TPlannerCaption::TPlannerCaption(QWidget* Parent)
    : QWidget(Parent), FPrev(new QToolButton(this)), FNext(new QToolButton(this)) {
  FPrev->setArrowType(Qt::LeftArrow);
  FNext->setArrowType(Qt::RightArrow);
  for (QToolButton* button : {FPrev, FNext}) {
    button->setAutoRaise(true);
    // A click on a button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
  }
  FPrev->setToolTip(QStringLiteral("Zur\u00FCck"));
  FNext->setToolTip(QStringLiteral("Weiter"));
  connect(FPrev, &QToolButton::clicked, this, &TPlannerCaption::PrevClicked);
  connect(FNext, &QToolButton::clicked, this, &TPlannerCaption::NextClicked);
}

void TPlannerCaption::SetTitle(const QString& Title) {
  FTitle = Title;
  update();
}

void TPlannerCaption::SetNavigatorButtons(bool Visible) {
  // resizeEvent places the buttons even while they are hidden, so showing them needs no new
  // layout.
  FPrev->setVisible(Visible);
  FNext->setVisible(Visible);
}

QSize TPlannerCaption::sizeHint() const { return QSize(200, fontMetrics().height() + 12); }

void TPlannerCaption::resizeEvent(QResizeEvent*) {
  const int side = height() - 4;
  FPrev->setGeometry(2, 2, side, side);
  FNext->setGeometry(width() - side - 2, 2, side, side);
}

void TPlannerCaption::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, QColor(0x7D, 0x9C, 0xC8));
  fill.setColorAt(1, QColor(0x4F, 0x72, 0xA6));
  painter.fillRect(rect(), fill);
  painter.setPen(QColor(0x3C, 0x58, 0x82));
  painter.drawLine(0, height() - 1, width(), height() - 1);
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(Qt::white);
  // The same inset on both sides keeps the title centred. At a height of 28 a button spans x 2 to
  // 25 and the text starts at 32, 6 pixels clear of it.
  const int inset = FPrev->isVisible() ? height() + 4 : 6;
  const QRect text = rect().adjusted(inset, 0, -inset, 0);
  painter.drawText(text, Qt::AlignCenter, painter.fontMetrics().elidedText(FTitle, Qt::ElideRight, text.width()));
}

}  // namespace kelvor::platform
