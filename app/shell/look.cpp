// Background colours, title bands and their captions.
#include "app/shell/look.h"

#include <QCommandLinkButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "app/controls/gradpanel.h"

namespace quib {

// Builds the shared visual parts of the main window and the pages: coloured title bands, captions,
// framed panels, a scrolling page area and task links. The pieces stack: PagePanel sets its
// frame's background and puts a CaptionBand on top, which in turn is made of a TitleBand and a
// BandCaption. The band and page colours come from AppGlobals at the moment of the call, so that
// record must be filled before a page or band is built, and a later change does not recolour
// existing widgets.
TGradPanel* TitleBand(QWidget* Parent, const QString& Name, int Height, kelvor::platform::TColor Start,
                      kelvor::platform::TColor End) {
  auto* band = new TGradPanel(Parent);
  band->setObjectName(Name);
  band->setFixedHeight(Height);
  band->Gradient()->SetStartColor(Start);
  band->Gradient()->SetEndColor(End);
  band->Gradient()->SetActive(true);
  return band;
}

void SetBackground(QWidget* Widget, kelvor::platform::TColor Color) {
  // A plain child widget does not paint its own palette's Window colour unless this is on; without
  // it the parent's background would show through.
  Widget->setAutoFillBackground(true);
  QPalette palette = Widget->palette();
  palette.setColor(QPalette::Window, kelvor::platform::ToQColor(Color));
  Widget->setPalette(palette);
}

QLabel* BandCaption(QWidget* Band, const QString& Name, const QString& Caption, int ExtraPoints) {
  auto* label = new QLabel(Caption, Band);
  label->setObjectName(Name);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSize(font.pointSize() + ExtraPoints);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: #f0f0f0; background: transparent;"));
  return label;
}

TCaptionBand CaptionBand(QWidget* Parent, const QString& Caption, QStyle::StandardPixmap Icon,
                         kelvor::platform::TColor End) {
  TCaptionBand band;
  band.Band = TitleBand(Parent, QStringLiteral("GradPanel1"), 40, AppGlobals.Color4, End);
  band.Row = new QHBoxLayout(band.Band);
  band.Row->setContentsMargins(10, 0, 10, 0);
  auto* image = new QLabel(band.Band);
  image->setObjectName(QStringLiteral("Image1"));
  // The icon comes from the parent's style, so Parent must not be null here.
  image->setPixmap(Parent->style()->standardIcon(Icon).pixmap(24, 24));
  band.Caption = BandCaption(band.Band, QStringLiteral("Label1"), Caption, 3);
  band.Row->addWidget(image);
  band.Row->addWidget(band.Caption);
  return band;
}

TPagePanel PagePanel(QWidget* Page, const QString& Caption, QStyle::StandardPixmap Icon) {
  auto* frame = new QFrame(Page);
  frame->setObjectName(QStringLiteral("Panel1"));
  frame->setFrameShape(QFrame::StyledPanel);
  SetBackground(frame, 0xF4F4F4);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(10);
  const TCaptionBand band = CaptionBand(frame, Caption, Icon, AppGlobals.Color5);
  column->addWidget(band.Band);
  return {frame, column, band};
}

TPageScroll::TPageScroll(QWidget* Page) : QScrollArea(Page), FCanvas(new QWidget) {
  setObjectName(QStringLiteral("PageScroll"));
  FCanvas->setObjectName(QStringLiteral("PageCanvas"));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(true);
  // The scroll area takes ownership of the canvas, which was made without a parent.
  setWidget(FCanvas);
  // The page's colour around the panel, scrolled or not.
  SetBackground(viewport(), AppGlobals.Color5);
  SetBackground(FCanvas, AppGlobals.Color5);
  FCanvas->installEventFilter(this);
  // The layout is installed on the page itself, so the page must not have one already: Qt refuses
  // a second.
  auto* fill = new QVBoxLayout(Page);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(this);
}

bool TPageScroll::eventFilter(QObject* Watched, QEvent* Event) {
  // The canvas can change size before the page has set OnCanvasResize, and calling an empty
  // std::function would throw. The event is passed on afterwards, so the canvas still handles its
  // own resize.
  if (Watched == FCanvas && Event->type() == QEvent::Resize && OnCanvasResize) OnCanvasResize();
  return QScrollArea::eventFilter(Watched, Event);
}

QCommandLinkButton* TaskItem(QWidget* Parent, const QString& Name, const QString& Caption, const QString& Text,
                             QStyle::StandardPixmap Icon) {
  auto* item = new QCommandLinkButton(Caption, Text, Parent);
  item->setObjectName(Name);
  item->setIcon(Parent->style()->standardIcon(Icon));
  item->setIconSize(QSize(24, 24));
  return item;
}

}  // namespace quib
