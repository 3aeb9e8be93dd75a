// Colour values: byte order, system colours through the palette, Qt round trip.
#include "platform/base/color.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include "platform/base/clock.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::platform {
namespace color_test {
namespace {

TEST(Color, RedIsTheLowByteAndBlueTheThird) {
  EXPECT_EQ(ToQColor(clRed), QColor(255, 0, 0));
  EXPECT_EQ(ToQColor(clBlue), QColor(0, 0, 255));
  // Low byte 4E is red, the middle 4E green and the third, 50, blue.
  EXPECT_EQ(ToQColor(0x504E4E), QColor(0x4E, 0x4E, 0x50));
  EXPECT_EQ(FromQColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
}

TEST(Color, SystemColoursComeFromTheApplicationPalette) {
  QPalette palette = QApplication::palette();
  // Three different components, so a swapped byte order would show: 1, 2, 3 must read back as
  // 0x030201.
  palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
  // The palette belongs to the whole application, so the old one is kept and put back for later
  // tests.
  const QPalette previous = QApplication::palette();
  QApplication::setPalette(palette);
  EXPECT_EQ(ColorToRGB(clBtnFace), 0x030201u);
  EXPECT_EQ(ColorToRGB(0x00ABCDEF), 0x00ABCDEFu);  // plain colours stay as they are
  QApplication::setPalette(previous);
}

TEST(Color, StoredTextsUseTheNamesOrEightHexDigits) {
  // Each pair is checked in both directions. A value without a name is padded to eight digits, and
  // index 25 becomes 19 in hexadecimal.
  const std::pair<TColor, const char*> texts[] = {
      {clInfoBk, "clInfoBk"}, {clRed, "clRed"},    {clWindow, "clWindow"},
      {clNone, "clNone"},     {0xC0FFEE, "$00C0FFEE"}, {clSystemColor | 25, "$FF000019"},
  };
  for (const auto& [color, text] : texts) {
    EXPECT_EQ(ColorToString(color), QString::fromLatin1(text));
    EXPECT_EQ(StringToColor(QString::fromLatin1(text)), color) << text;
  }
  EXPECT_EQ(StringToColor("CLINFOBK"), clInfoBk);
  // Plain decimal is read too: 12648430 is 0xC0FFEE.
  EXPECT_EQ(StringToColor("12648430"), 0xC0FFEEu);
  EXPECT_THROW(StringToColor("hellblau"), EConvertError);
}

// The program's waits measure time as the unsigned difference of two ticks.
TEST(Clock, ElapsedTicksAreRightAcrossTheWrap) {
  // 16 ticks up to the wrap and 16 after it make 0x20.
  EXPECT_EQ(TicksBetween(0xFFFFFFF0u, 0x00000010u), 0x20u);
  // Crossing the top bit must not matter, as it would in a signed difference.
  EXPECT_EQ(TicksBetween(0x7FFFFFFFu, 0x80000001u), 2u);
  EXPECT_EQ(TicksBetween(5, 5), 0u);
}

TEST(Clock, AnInstalledClockReplacesTheMachinesForItsScope) {
  struct TFixedClock : TClock {
    uint32_t TickCount() override { return 42; }
    void Sleep(uint32_t) override {}
  } fixed;
  {
    // The inner block ends this scope before the last check, which compares addresses to see the
    // system's clock back.
    TClockScope scope(fixed);
    EXPECT_EQ(Clock().TickCount(), 42u);
  }
  EXPECT_EQ(&Clock(), &TClock::System());
}

}  // namespace
}  // namespace color_test
}  // namespace kelvor::platform
