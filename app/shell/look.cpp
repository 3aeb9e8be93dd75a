// Background colours, title bands and their captions.
#include "app/shell/look.h"

#include <QCommandLinkButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include "app/common/appglobals.h"
#include "app/controls/gradpanel.h"

namespace quib {

TGradPanel* TitleBand(QWidget* parent, const QString& name, int height, kelvor::platform::TColor start,
                      kelvor::platform::TColor end) {
  auto* band = new TGradPanel(parent);
  band->setObjectName(name);
  band->setFixedHeight(height);
  band->Gradient()->SetStartColor(start);
  band->Gradient()->SetEndColor(end);
  band->Gradient()->SetActive(true);
  return band;
}

void SetBackground(QWidget* widget, kelvor::platform::TColor color) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, kelvor::platform::ToQColor(color));
  widget->setPalette(palette);
}

QLabel* BandCaption(QWidget* band, const QString& name, const QString& caption, int extraPoints) {
  auto* label = new QLabel(caption, band);
  label->setObjectName(name);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSize(font.pointSize() + extraPoints);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: #f0f0f0; background: transparent;"));
  return label;
}

TCaptionBand CaptionBand(QWidget* parent, const QString& caption, QStyle::StandardPixmap icon,
                         kelvor::platform::TColor end) {
  TCaptionBand band;
  band.Band = TitleBand(parent, QStringLiteral("GradPanel1"), 40, AppGlobals.Color4, end);
  band.Row = new QHBoxLayout(band.Band);
  band.Row->setContentsMargins(10, 0, 10, 0);
  auto* image = new QLabel(band.Band);
  image->setObjectName(QStringLiteral("Image1"));
  image->setPixmap(parent->style()->standardIcon(icon).pixmap(24, 24));
  band.Caption = BandCaption(band.Band, QStringLiteral("Label1"), caption, 3);
  band.Row->addWidget(image);
  band.Row->addWidget(band.Caption);
  return band;
}

TPagePanel PagePanel(QWidget* page, const QString& caption, QStyle::StandardPixmap icon) {
  auto* frame = new QFrame(page);
  frame->setObjectName(QStringLiteral("Panel1"));
  frame->setFrameShape(QFrame::StyledPanel);
  SetBackground(frame, 0xF4F4F4);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 12);
  column->setSpacing(10);
  const TCaptionBand band = CaptionBand(frame, caption, icon, AppGlobals.Color5);
  column->addWidget(band.Band);
  return {frame, column, band};
}

QCommandLinkButton* TaskItem(QWidget* parent, const QString& name, const QString& caption, const QString& text,
                             QStyle::StandardPixmap icon) {
  auto* item = new QCommandLinkButton(caption, text, parent);
  item->setObjectName(name);
  item->setIcon(parent->style()->standardIcon(icon));
  item->setIconSize(QSize(24, 24));
  return item;
}

}  // namespace quib
