// The look the main window and the pages share: a plain background colour,
// the title band and the bold light caption on it.
#pragma once

#include <QString>

#include "platform/base/color.h"

class QLabel;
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

}  // namespace quib
