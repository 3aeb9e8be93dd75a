// A panel painted with a two-colour gradient: the coloured header band of the
// program's forms. DrawGradient paints a gradient of any number of colours.
#pragma once

#include <vector>

#include <QObject>
#include <QRect>
#include <QWidget>

#include "platform/base/color.h"
#include "platform/base/controls.h"

class QPainter;

namespace quib {

using kelvor::platform::TColor;
using kelvor::platform::TNotifyEvent;

// Paints `Rect` with a gradient through `Colors` (at least two; fewer raise
// EMathError "Es müssen mindestens zwei Farben angegeben werden."), one line at
// a time: across the width when `Horizontal` (vertical lines), else down the
// height. With extent E and S = colours - 1 segments of length L = E / S
// rounded half to even, segment j draws the lines k = 0 .. its last index (L,
// or E - j·L - 1 for the last segment) at position j·L + k, each channel being
// Trunc(c_j + (c_j+1 - c_j) · k / last index); consecutive segments share a
// line. A last index of 0 paints that line in the segment's first colour.
// Nothing is painted outside `Rect`; the painter's state is restored.
void DrawGradient(QPainter& Canvas, const QRect& Rect, bool Horizontal, const std::vector<TColor>& Colors);

// The gradient settings of a panel.
class TGradient : public QObject {
 public:
  explicit TGradient(QObject* Owner = nullptr) : QObject(Owner) {}

  bool Active() const { return FActive; }
  TColor StartColor() const { return FStartColor; }
  TColor EndColor() const { return FEndColor; }
  // Each setter stores the value and then calls OnChanged when it is assigned.
  void SetActive(bool Value);
  void SetStartColor(TColor Value);
  void SetEndColor(TColor Value);

  bool GradHorizontal = false;
  TNotifyEvent OnChanged;

 private:
  void Changed();

  bool FActive = false;
  TColor FStartColor = 0xFFFFFF;  // white
  TColor FEndColor = 0xFF0000;    // blue
};

// A panel whose client area shows its gradient when the gradient is active, and
// its colour otherwise. The panel does not repaint when the gradient's settings
// change: the forms set them when they are created.
class TGradPanel : public QWidget {
 public:
  explicit TGradPanel(QWidget* Parent = nullptr);

  TGradient* Gradient() const { return FGradient; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Color);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TGradient* FGradient;  // owned as a child object
  TColor FColor = kelvor::platform::clBtnFace;
};

}  // namespace quib
