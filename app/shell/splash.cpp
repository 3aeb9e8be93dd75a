// The start picture, painted: the program's colours and its name.
#include "app/shell/splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "app/controls/gradpanel.h"

namespace quib {

// Paints the start picture in code, without an image file: size and position are fixed once at
// construction, and every paint event redraws the gradient and both text lines from scratch.
TSplashForm::TSplashForm(QWidget* Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint), FVersion(new QLabel(this)) {
  setObjectName(QStringLiteral("SplashForm"));
  setFixedSize(320, 320);
  FVersion->setObjectName(QStringLiteral("lblVersion"));
  FVersion->hide();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The screen's own origin is added because it need not be 0,0; at 0,0 with 1920 x 1080 the
    // window lands at 800,380. Without a screen no position is set.
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
}

void TSplashForm::showEvent(QShowEvent* Event) {
  FVersion->setText(QStringLiteral("Version 1.0"));
  QWidget::showEvent(Event);
}

void TSplashForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawGradient(painter, rect(), false, {0x504E4E, 0x2A2828});
  painter.setPen(QColor(0xF0, 0xF0, 0xF0));
  QFont font = painter.font();
  font.setBold(true);
  font.setPointSize(26);
  painter.setFont(font);
  painter.drawText(QRect(0, 110, width(), 60), Qt::AlignCenter, QStringLiteral("vintera:Quib"));
  // The painter holds a copy of the font, so changes count only after the next setFont.
  font.setBold(false);
  font.setPointSize(10);
  painter.setFont(font);
  painter.setPen(QColor(0xC8, 0xC8, 0xC8));
  // Starts at 170, where the title's box (110 + 60) ends.
  painter.drawText(QRect(0, 170, width(), 30), Qt::AlignCenter, QStringLiteral("Ressourcen planen und buchen"));
}

}  // namespace quib
