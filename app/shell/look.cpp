// Background colours, title bands and their captions.
#include "app/shell/look.h"

#include <QLabel>
#include <QPalette>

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

}  // namespace quib
