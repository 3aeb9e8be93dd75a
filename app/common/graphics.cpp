// Colour and picture helpers of the program.
#include "app/common/graphics.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace quib {

double ColorLuminance(TColor Color) {
  // Weighed in thousandths, so a grey of 128 gives exactly 128 (the sum of the
  // three decimal weights in binary floating point falls just short of it).
  const TColor rgb = kelvor::platform::ColorToRGB(Color);
  const unsigned weighed = 299 * (rgb & 0xFF) + 587 * ((rgb >> 8) & 0xFF) + 114 * ((rgb >> 16) & 0xFF);
  return weighed / 1000.0;
}

TColor ContrastTextColor(TColor Background) {
  return ColorLuminance(Background) >= 128 ? kelvor::platform::clBlack : kelvor::platform::clWhite;
}

void MirrorImage(QLabel* Image) {
  if (!Image) return;
  const QPixmap picture = Image->pixmap();
  if (picture.isNull()) return;
  Image->setPixmap(QPixmap::fromImage(picture.toImage().mirrored(true, true)));
}

}  // namespace quib
