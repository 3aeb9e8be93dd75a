// Gradient painting and the gradient panel.
#include "app/controls/gradpanel.h"

#include <cmath>

#include <QPainter>

#include "platform/data/core/exceptions.h"

namespace quib {

namespace kp = kelvor::platform;

namespace {

// Paints gradients line by line and offers a panel that uses them. DrawGradient splits the colours
// into channels and blends each neighbouring pair over its own segment. TGradPanel reads its
// TGradient afresh at every paint, so changed settings show with the next repaint.
struct TChannels {
  double Red, Green, Blue;
};

TChannels ChannelsOf(TColor Color) {
  // System colours such as clBtnFace must become real RGB values before the split. Red is the
  // lowest byte, so 0xFF0000 gives Blue 255.
  const TColor rgb = kp::ColorToRGB(Color);
  return {static_cast<double>(rgb & 0xFF), static_cast<double>((rgb >> 8) & 0xFF),
          static_cast<double>((rgb >> 16) & 0xFF)};
}

// The fraction is cut off, not rounded: halfway from 255 to 0 is 127.
int Blend(double From, double To, double T) { return static_cast<int>(std::trunc(From + (To - From) * T)); }

// Puts the painter's state (clipping) back however the painting ends.
class TPainterStateGuard {
 public:
  explicit TPainterStateGuard(QPainter& Painter) : FPainter(Painter) { FPainter.save(); }
  ~TPainterStateGuard() { FPainter.restore(); }
  TPainterStateGuard(const TPainterStateGuard&) = delete;
  TPainterStateGuard& operator=(const TPainterStateGuard&) = delete;

 private:
  QPainter& FPainter;
};

}  // namespace

void DrawGradient(QPainter& Canvas, const QRect& Rect, bool Horizontal, const std::vector<TColor>& Colors) {
  if (Colors.size() < 2)
    throw kp::EMathError(QStringLiteral("Es m\u00FCssen mindestens zwei Farben angegeben werden."));
  const int extent = Horizontal ? Rect.width() : Rect.height();
  std::vector<TChannels> channels;
  for (TColor c : Colors) channels.push_back(ChannelsOf(c));

  const TPainterStateGuard guard(Canvas);
  // Rounding the segment length up can push lines past the edge: six colours over 3 pixels give
  // length 1, and segment 3 draws positions 3 and 4, which the clip removes.
  Canvas.setClipRect(Rect, Qt::IntersectClip);

  const int segments = static_cast<int>(Colors.size()) - 1;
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
      if (Horizontal)
        Canvas.fillRect(QRect(Rect.left() + p, Rect.top(), 1, Rect.height()), color);
      else
        Canvas.fillRect(QRect(Rect.left(), Rect.top() + p, Rect.width(), 1), color);
    }
  }
}

void TGradient::Changed() {
  if (OnChanged) OnChanged(this);
}

void TGradient::SetActive(bool Value) {
  // There is no comparison with the old value, so setting the same one still calls OnChanged.
  FActive = Value;
  Changed();
}

void TGradient::SetStartColor(TColor Value) {
  FStartColor = Value;
  Changed();
}

void TGradient::SetEndColor(TColor Value) {
  FEndColor = Value;
  Changed();
}

TGradPanel::TGradPanel(QWidget* Parent) : QWidget(Parent), FGradient(new TGradient(this)) {}

void TGradPanel::SetColor(TColor Color) {
  FColor = Color;
  update();
}

void TGradPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The panel's own painting, its colour, stays where the gradient is not active.
  painter.fillRect(rect(), kp::ToQColor(FColor));
  // Two colours make a single segment over the whole panel, covering the plain colour.
  if (FGradient->Active())
    DrawGradient(painter, rect(), FGradient->GradHorizontal, {FGradient->StartColor(), FGradient->EndColor()});
}

}  // namespace quib
