// Gradient painting, checked on the pixels of grabbed panels and images.
#include "app/controls/gradpanel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/data/core/exceptions.h"

namespace quib {
namespace gradpanel_test {
namespace {

namespace kp = kelvor::platform;

// Compares single pixels with computed colours, so an error of one line or one channel step is
// noticed. TGradPanel is grabbed after its gradient is set, while DrawGradient paints straight
// onto a small image whose fill shows where nothing was painted. TColor holds red in its lowest
// byte, whereas qRgb takes red first, so constants go through Rgb before they are compared. The
// last test reads no pixels and counts calls of OnChanged instead.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

QImage Canvas(int Width, int Height) {
  // This format has no transparency, so its pixels compare equal to qRgb values, which are opaque.
  QImage image(Width, Height, QImage::Format_RGB32);
  image.fill(QColor(1, 2, 3));
  return image;
}

QRgb Rgb(TColor Color) { return kp::ToQColor(Color).rgb(); }

TEST(GradPanel, A101PixelPanelRunsFromTheStartColourOnLine0ToTheEndColourOnLine100) {
  TGradPanel panel;
  panel.resize(16, 101);
  panel.Gradient()->SetStartColor(kRed);
  panel.Gradient()->SetEndColor(kBlue);
  panel.Gradient()->SetActive(true);
  const QImage shot = panel.grab().toImage();
  ASSERT_EQ(shot.height(), 101);
  for (int y = 0; y <= 100; ++y) {
    // Between 101 lines lie 100 intervals, so t is exactly 0 on the first line and 1 on the last.
    const double t = y / 100.0;
    const QRgb expected = qRgb(static_cast<int>(255 - 255 * t), 0, static_cast<int>(255 * t));
    for (int x = 0; x < 16; ++x) ASSERT_EQ(shot.pixel(x, y), expected) << "line " << y << " x " << x;
  }
  EXPECT_EQ(shot.pixel(0, 0), Rgb(kRed));
  EXPECT_EQ(shot.pixel(0, 100), Rgb(kBlue));
  EXPECT_EQ(shot.pixel(0, 50), qRgb(127, 0, 127));  // channels are cut, not rounded
}

TEST(GradPanel, HorizontalGradientsRunAcrossAndAnInactiveOneShowsThePanelColour) {
  TGradPanel panel;
  panel.resize(11, 4);
  panel.Gradient()->SetStartColor(0x000000);
  panel.Gradient()->SetEndColor(0xFFFFFF);
  panel.Gradient()->GradHorizontal = true;
  panel.Gradient()->SetActive(true);
  QImage shot = panel.grab().toImage();
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(shot.pixel(0, y), qRgb(0, 0, 0));
    // Pixel 5 lies halfway between 0 and 10, and 127.5 is cut to 127.
    EXPECT_EQ(shot.pixel(5, y), qRgb(127, 127, 127));
    EXPECT_EQ(shot.pixel(10, y), qRgb(255, 255, 255));
  }
  panel.Gradient()->SetActive(false);
  panel.SetColor(0x00E0E0E0);
  shot = panel.grab().toImage();
  for (const QPoint p : {QPoint(0, 0), QPoint(5, 2), QPoint(10, 3)}) EXPECT_EQ(shot.pixel(p), qRgb(0xE0, 0xE0, 0xE0));
}

TEST(DrawGradient, SegmentLengthsRoundHalfToEvenAndSegmentsShareALine) {
  // Two segments over 11 lines: length round(5.5) = 6, so line 6 is exactly the
  // middle colour; over 9 lines round(4.5) = 4 puts it on line 4.
  for (const auto& [extent, middle] : {std::pair{11, 6}, std::pair{9, 4}}) {
    QImage image = Canvas(3, extent);
    {
      // The inner braces end the painter before the image is read.
      QPainter painter(&image);
      DrawGradient(painter, QRect(0, 0, 3, extent), false, {0x000000, 0x0000FF, 0xFFFFFF});
    }
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0)) << extent;
    EXPECT_EQ(image.pixel(1, middle), qRgb(255, 0, 0)) << extent;
    // The line before must still differ, which shows that the middle colour isn't reached too
    // early.
    EXPECT_NE(image.pixel(1, middle - 1), qRgb(255, 0, 0)) << extent;
    EXPECT_EQ(image.pixel(1, extent - 1), qRgb(255, 255, 255)) << extent;
  }
}

TEST(DrawGradient, PaintsOnlyInsideTheRectangleAndRestoresThePainter) {
  QImage image = Canvas(10, 10);
  QPainter painter(&image);
  // A pen unlike the default one, so that the comparison afterwards shows whether the painter got
  // its own pen back.
  const QPen pen(QColor(9, 9, 9), 3, Qt::DashLine);
  painter.setPen(pen);
  // Three pixels for four colours: the shared lines would run past the rectangle.
  DrawGradient(painter, QRect(2, 2, 3, 5), true, {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF});
  EXPECT_EQ(painter.pen(), pen);
  EXPECT_FALSE(painter.hasClipping());
  painter.end();
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      if (!QRect(2, 2, 3, 5).contains(x, y)) {
        ASSERT_EQ(image.pixel(x, y), qRgb(1, 2, 3)) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(image.pixel(2, 2), qRgb(255, 0, 0));
}

TEST(DrawGradient, OnePixelTakesTheStartColourAndOneColourIsRefused) {
  QImage image = Canvas(4, 1);
  QPainter painter(&image);
  // With a height of one line there is no distance to interpolate over, and the start colour must
  // come out.
  DrawGradient(painter, QRect(0, 0, 4, 1), false, {0x0000FF, 0xFF0000});
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
  // Caught by hand so that the message can be compared as well as the exception type.
  try {
    DrawGradient(painter, QRect(0, 0, 4, 1), false, {0x0000FF});
    FAIL() << "one colour was accepted";
  } catch (const kp::EMathError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Es m\u00FCssen mindestens zwei Farben angegeben werden."));
  }
}

TEST(Gradient, DefaultsAndTheChangeEvent) {
  TGradient gradient;
  EXPECT_FALSE(gradient.Active());
  EXPECT_EQ(gradient.StartColor(), 0xFFFFFFu);
  EXPECT_EQ(gradient.EndColor(), 0xFF0000u);
  EXPECT_FALSE(gradient.GradHorizontal);
  gradient.SetActive(true);  // no handler assigned: nothing to call
  int changes = 0;
  gradient.OnChanged = [&](QObject* Sender) {
    EXPECT_EQ(Sender, &gradient);
    ++changes;
  };
  gradient.SetActive(true);
  gradient.SetStartColor(1);
  gradient.SetEndColor(2);
  gradient.GradHorizontal = true;
  // The three setters count, even SetActive(true) on a gradient that was already active.
  // GradHorizontal is a plain field, and assigning it raises no event.
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace gradpanel_test
}  // namespace quib
