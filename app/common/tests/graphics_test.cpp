// Colour helpers and the turned picture.
#include "app/common/graphics.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace quib {
namespace graphics_test {
namespace {

// These tests cover colours packed with red in the low byte, the luminance and text colour derived
// from them, and a label's picture turned in place.
TEST(Graphics, ChannelsPackRedLow) {
  EXPECT_EQ(MakeRGBColor(158, 158, 158), 0x9E9E9Eu);
  EXPECT_EQ(MakeRGBColor(1, 2, 3), 0x030201u);
  EXPECT_EQ(MakeRGBColor(255, 0, 0), kelvor::platform::clRed);
}

TEST(Graphics, LuminanceWeighsTheChannels) {
  EXPECT_DOUBLE_EQ(ColorLuminance(MakeRGBColor(255, 0, 0)), 0.299 * 255);
  EXPECT_DOUBLE_EQ(ColorLuminance(MakeRGBColor(0, 255, 0)), 0.587 * 255);
  EXPECT_DOUBLE_EQ(ColorLuminance(MakeRGBColor(0, 0, 255)), 0.114 * 255);
}

TEST(Graphics, TextIsBlackFromLuminance128On) {
  EXPECT_EQ(ContrastTextColor(MakeRGBColor(128, 128, 128)), kelvor::platform::clBlack);
  EXPECT_EQ(ContrastTextColor(MakeRGBColor(127, 127, 127)), kelvor::platform::clWhite);
  // Red and green are 78 and blue is 80, so the luminance is about 78.2, well below 128.
  EXPECT_EQ(ContrastTextColor(0x504E4E), kelvor::platform::clWhite);
  EXPECT_EQ(ContrastTextColor(0xE0E0E0), kelvor::platform::clBlack);
}

TEST(Graphics, MirrorImageTurnsThePictureBy180Degrees) {
  QImage source(3, 2, QImage::Format_RGB32);
  // Red grows with x and green with y, so all six pixels differ and a flip along only one axis
  // would be noticed.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) source.setPixel(x, y, qRgb(x * 80, y * 200, 7));
  QLabel image;
  image.setPixmap(QPixmap::fromImage(source));
  MirrorImage(&image);
  const QImage turned = image.pixmap().toImage();
  ASSERT_EQ(turned.size(), source.size());
  // Both axes are reversed: the pixel at (0, 0) must come from (2, 1), with red 160 and green 200.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(turned.pixel(x, y), source.pixel(2 - x, 1 - y)) << x << "," << y;

  QLabel empty;  // no picture: left alone
  MirrorImage(&empty);
  EXPECT_TRUE(empty.pixmap().isNull());
}

}  // namespace
}  // namespace graphics_test
}  // namespace quib
