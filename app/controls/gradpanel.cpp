// Gradient painting and the gradient panel.
#include "app/controls/gradpanel.h"

#include <cmath>

#include <QPainter>

#include "platform/data/core/exceptions.h"

namespace quib {

namespace kp = kelvor::platform;

namespace {

struct TChannels {
  double Red, Green, Blue;
};

TChannels ChannelsOf(TColor color) {
  const TColor rgb = kp::ColorToRGB(color);
  return {static_cast<double>(rgb & 0xFF), static_cast<double>((rgb >> 8) & 0xFF),
          static_cast<double>((rgb >> 16) & 0xFF)};
}

int Blend(double from, double to, double t) { return static_cast<int>(std::trunc(from + (to - from) * t)); }

// Puts the painter's state (clipping) back however the painting ends.
class TPainterStateGuard {
 public:
  explicit TPainterStateGuard(QPainter& painter) : FPainter(painter) { FPainter.save(); }
  ~TPainterStateGuard() { FPainter.restore(); }
  TPainterStateGuard(const TPainterStateGuard&) = delete;
  TPainterStateGuard& operator=(const TPainterStateGuard&) = delete;

 private:
  QPainter& FPainter;
};

}  // namespace

void DrawGradient(QPainter& canvas, const QRect& rect, bool horizontal, const std::vector<TColor>& colors) {
  if (colors.size() < 2)
    throw kp::EMathError(QStringLiteral("Es m\u00FCssen mindestens zwei Farben angegeben werden."));
  const int extent = horizontal ? rect.width() : rect.height();
  std::vector<TChannels> channels;
  for (TColor c : colors) channels.push_back(ChannelsOf(c));

  const TPainterStateGuard guard(canvas);
  canvas.setClipRect(rect, Qt::IntersectClip);

  const int segments = static_cast<int>(colors.size()) - 1;
  const int length = static_cast<int>(std::nearbyint(static_cast<double>(extent) / segments));  // half to even
  for (int j = 0; j < segments; ++j) {
    const int last = j == segments - 1 ? extent - j * length - 1 : length;
    const TChannels& from = channels[j];
    const TChannels& to = channels[j + 1];
    for (int k = 0; k <= last; ++k) {
      const int p = j * length + k;
      const double t = last == 0 ? 0.0 : static_cast<double>(k) / last;
      const QColor color(Blend(from.Red, to.Red, t), Blend(from.Green, to.Green, t), Blend(from.Blue, to.Blue, t));
      // One line of pixels across the rectangle.
      if (horizontal)
        canvas.fillRect(QRect(rect.left() + p, rect.top(), 1, rect.height()), color);
      else
        canvas.fillRect(QRect(rect.left(), rect.top() + p, rect.width(), 1), color);
    }
  }
}

void TGradient::Changed() {
  if (OnChanged) OnChanged(this);
}

void TGradient::SetActive(bool value) {
  FActive = value;
  Changed();
}

void TGradient::SetStartColor(TColor value) {
  FStartColor = value;
  Changed();
}

void TGradient::SetEndColor(TColor value) {
  FEndColor = value;
  Changed();
}

TGradPanel::TGradPanel(QWidget* parent) : QWidget(parent), FGradient(new TGradient(this)) {}

void TGradPanel::SetColor(TColor color) {
  FColor = color;
  update();
}

void TGradPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The panel's own painting, its colour, stays where the gradient is not active.
  painter.fillRect(rect(), kp::ToQColor(FColor));
  if (FGradient->Active())
    DrawGradient(painter, rect(), FGradient->GradHorizontal, {FGradient->StartColor(), FGradient->EndColor()});
}

}  // namespace quib
