// The look the main window and the pages share: a plain background colour,
// the title band and the bold light caption on it.
#pragma once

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

// A title band `height` pixels high, its gradient from `start` to `end` (top
// to bottom).
TGradPanel* TitleBand(QWidget* parent, const QString& name, int height, kelvor::platform::TColor start,
                      kelvor::platform::TColor end);

// Fills the widget's background with `color`.
void SetBackground(QWidget* widget, kelvor::platform::TColor color);

// A bold caption in light text on a title band, `extraPoints` larger than the
// band's font.
QLabel* BandCaption(QWidget* band, const QString& name, const QString& caption, int extraPoints);

// The title band of a page or dialog: 40 pixels high from the program's
// band colour (Color4) to `end`, with the style's `icon` ("Image1") and the
// caption ("Label1") in its row; callers add what goes after them.
struct TCaptionBand {
  TGradPanel* Band;
  QHBoxLayout* Row;
  QLabel* Caption;
};
TCaptionBand CaptionBand(QWidget* parent, const QString& caption, QStyle::StandardPixmap icon,
                         kelvor::platform::TColor end);

// The framed light panel ("Panel1") a page keeps centred: a column whose top
// is the caption band ("GradPanel1", to the page colour Color5).
struct TPagePanel {
  QFrame* Panel;
  QVBoxLayout* Column;
  TCaptionBand Band;
};
TPagePanel PagePanel(QWidget* page, const QString& caption, QStyle::StandardPixmap icon);

// A task item: a link button with a caption, a line of description and an
// icon of the style.
QCommandLinkButton* TaskItem(QWidget* parent, const QString& name, const QString& caption, const QString& text,
                             QStyle::StandardPixmap icon);

}  // namespace quib
