// The look the main window and the pages share: a plain background colour,
// the title band and the bold light caption on it.
#pragma once

#include <functional>

#include <QScrollArea>
#include <QString>

#include "platform/base/color.h"

#include <QStyle>

class QCommandLinkButton;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace quib {

class TGradPanel;

// A title band `Height` pixels high, its gradient from `Start` to `End` (top
// to bottom).
TGradPanel* TitleBand(QWidget* Parent, const QString& Name, int Height, kelvor::platform::TColor Start,
                      kelvor::platform::TColor End);

// Fills the widget's background with `Color`.
void SetBackground(QWidget* Widget, kelvor::platform::TColor Color);

// A bold caption in light text on a title band, `ExtraPoints` larger than the
// band's font.
QLabel* BandCaption(QWidget* Band, const QString& Name, const QString& Caption, int ExtraPoints);

// The title band of a page or dialog: 40 pixels high from the program's
// band colour (Color4) to `End`, with the style's `Icon` ("Image1") and the
// caption ("Label1") in its row; callers add what goes after them.
struct TCaptionBand {
  TGradPanel* Band;
  QHBoxLayout* Row;
  QLabel* Caption;
};
TCaptionBand CaptionBand(QWidget* Parent, const QString& Caption, QStyle::StandardPixmap Icon,
                         kelvor::platform::TColor End);

// The framed light panel ("Panel1") a page keeps centred: a column whose top
// is the caption band ("GradPanel1", to the page colour Color5).
struct TPagePanel {
  QFrame* Panel;
  QVBoxLayout* Column;
  TCaptionBand Band;
};
TPagePanel PagePanel(QWidget* Page, const QString& Caption, QStyle::StandardPixmap Icon);

// The scrolling area of a page: it fills the page (through a layout of the
// page's), and its canvas grows with the page but never below the least
// size the page gives it, so a page smaller than its panel gets scroll bars
// instead of a panel cut off. OnCanvasResize runs whenever the canvas
// changes size: the page places its panel on the canvas then. It takes no
// focus: a click on the page's background or on a control that takes none
// (a navigator's button) leaves the focus in the edit that has it, as on a
// form, so the edit's value is written once, by the button's action.
class TPageScroll : public QScrollArea {
 public:
  explicit TPageScroll(QWidget* Page);
  QWidget* Canvas() const { return FCanvas; }
  std::function<void()> OnCanvasResize;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QWidget* FCanvas;
};

// A task item: a link button with a caption, a line of description and an
// icon of the style.
QCommandLinkButton* TaskItem(QWidget* Parent, const QString& Name, const QString& Caption, const QString& Text,
                             QStyle::StandardPixmap Icon);

}  // namespace quib
