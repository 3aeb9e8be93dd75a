// The balloon window of planner items.
#include "platform/planner/view/balloon.h"

#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QStyle>

#include "platform/planner/model/plannermodel.h"

namespace kelvor::platform {

// Fills and places a small floating window with an icon, a title and a text. The constructor
// builds the three labels once in a grid, the icon beside both text rows. ShowBalloon then refills
// them on each call, fits the window to the new content and moves it close to the given point.
TBalloonWindow::TBalloonWindow(QWidget* Parent)
    : QFrame(Parent, Qt::ToolTip | Qt::FramelessWindowHint),
      FIcon(new QLabel(this)),
      FTitle(new QLabel(this)),
      FText(new QLabel(this)) {
  setObjectName(QStringLiteral("PlannerBalloon"));
  setStyleSheet(QStringLiteral("#PlannerBalloon { background: #FFFFE1; border: 1px solid #767676; border-radius: 4px; }"));
  FTitle->setTextFormat(Qt::PlainText);
  FText->setTextFormat(Qt::PlainText);
  QFont bold = FTitle->font();
  bold.setBold(true);
  FTitle->setFont(bold);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 6, 10, 8);
  layout->setHorizontalSpacing(8);
  layout->addWidget(FIcon, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(FTitle, 0, 1);
  layout->addWidget(FText, 1, 1);
}

void TBalloonWindow::ShowBalloon(const TBalloon& Balloon, const QPoint& GlobalPos) {
  static constexpr QStyle::StandardPixmap kIcons[] = {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxInformation,
                                                     QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical};
  FIcon->setVisible(Balloon.Icon > 0 && Balloon.Icon <= 3);
  if (FIcon->isVisible()) FIcon->setPixmap(style()->standardIcon(kIcons[Balloon.Icon]).pixmap(24, 24));
  FTitle->setText(Balloon.Title);
  // The layout gives a hidden label no room, so a balloon without a title has no blank row above
  // its text.
  FTitle->setVisible(!Balloon.Title.isEmpty());
  // The lines as given (CR LF or LF), each line plain.
  FText->setText(QString(Balloon.Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // The new size must be known here, because width() and height() enter the limits below. On a
  // screen area that ends at x = 1919, a balloon 200 wide asked for at 1900 first gets 1912 and is
  // pulled back to 1719.
  adjustSize();
  QPoint at = GlobalPos + QPoint(12, 18);
  if (const QScreen* screen = QWidget::screen()) {
    const QRect area = screen->availableGeometry();
    at.setX(std::min(at.x(), area.right() - width()));
    at.setY(std::min(at.y(), area.bottom() - height()));
  }
  move(at);
  show();
}

QString TBalloonWindow::Title() const { return FTitle->text(); }

QString TBalloonWindow::Text() const { return FText->text(); }

}  // namespace kelvor::platform
