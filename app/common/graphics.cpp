// Colour and picture helpers of the program.
#include "app/common/graphics.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace quib {

double ColorLuminance(TColor color) {
  // Weighed in thousandths, so a grey of 128 gives exactly 128 (the sum of the
  // three decimal weights in binary floating point falls just short of it).
  const TColor rgb = kelvor::platform::ColorToRGB(color);
  const unsigned weighed = 299 * (rgb & 0xFF) + 587 * ((rgb >> 8) & 0xFF) + 114 * ((rgb >> 16) & 0xFF);
  return weighed / 1000.0;
}

TColor ContrastTextColor(TColor background) {
  return ColorLuminance(background) >= 128 ? kelvor::platform::clBlack : kelvor::platform::clWhite;
}

void MirrorImage(QLabel* image) {
  if (!image) return;
  const QPixmap picture = image->pixmap();
  if (picture.isNull()) return;
  image->setPixmap(QPixmap::fromImage(picture.toImage().mirrored(true, true)));
}

}  // namespace quib
