// TAdvColorSelector: a button that shows a colour and drops down a palette
// to choose another: an "Automatic" entry (the selector's automatic colour),
// a tool list of fixed colours and a colour cube of six shades of red, green
// and blue (216 colours). A click on an entry chooses it and closes the
// palette; Escape or a click outside closes it and changes nothing.
#pragma once

#include <functional>
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include "platform/base/color.h"

namespace quib {

using kelvor::platform::TColor;

class TAdvColorSelector;

// The dropped-down palette: rows of colour cells under the automatic entry.
class TColorPalette final : public QFrame {
 public:
  explicit TColorPalette(TAdvColorSelector& Selector);

  // The colours in the order of their cells: the tool list, then the cube.
  const std::vector<TColor>& Colors() const { return FColors; }
  // Where the automatic entry and a colour's cell lie in the palette.
  QRect AutomaticRect() const;
  QRect CellRect(int Index) const;
  // The cell at a point: -1 for the automatic entry, -2 for none.
  int HitTest(const QPoint& Pos) const;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  TAdvColorSelector& FSelector;
  std::vector<TColor> FColors;
  int FHover = -2;
};

class TAdvColorSelector final : public QToolButton {
 public:
  explicit TAdvColorSelector(QWidget* Parent);

  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // The colour the "Automatic" entry stands for.
  TColor AutomaticColor() const { return FAutomaticColor; }
  void SetAutomaticColor(TColor Value) { FAutomaticColor = Value; }

  // Drops the palette down below the button (it stays open until a choice,
  // Escape or a click outside).
  void DropDown();
  // The palette while it is dropped down, else nullptr.
  TColorPalette* Palette() const { return FPalette; }

  // A colour was chosen from the palette.
  std::function<void(TAdvColorSelector& Sender)> OnSelect;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  friend class TColorPalette;
  void Choose(TColor Value);

  TColor FColor = kelvor::platform::clWhite;
  TColor FAutomaticColor = kelvor::platform::clWhite;
  QPointer<TColorPalette> FPalette;
};

}  // namespace quib
