// Colour helpers: channel packing, luminance and the readable text colour.
#include "app/common/colors.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

// These tests pin a colour as a number with red in the low byte, then green, then blue, and check
// luminance and text colour on values packed that way.
TEST(Colors, ChannelsPackRedLow) {
  EXPECT_EQ(MakeRGBColor(158, 158, 158), 0x9E9E9Eu);
  EXPECT_EQ(MakeRGBColor(1, 2, 3), 0x030201u);
  EXPECT_EQ(MakeRGBColor(255, 0, 0), kelvor::platform::clRed);
}

TEST(Colors, LuminanceWeighsTheChannels) {
  EXPECT_DOUBLE_EQ(ColorLuminance(MakeRGBColor(255, 0, 0)), 0.299 * 255);
  EXPECT_DOUBLE_EQ(ColorLuminance(MakeRGBColor(0, 255, 0)), 0.587 * 255);
  EXPECT_DOUBLE_EQ(ColorLuminance(MakeRGBColor(0, 0, 255)), 0.114 * 255);
}

// The weights add up to 1, so a grey's luminance is its channel value and 128 and 127 lie on
// either side of the limit.
TEST(Colors, TextIsBlackFromLuminance128On) {
  EXPECT_EQ(ContrastTextColor(MakeRGBColor(128, 128, 128)), kelvor::platform::clBlack);
  EXPECT_EQ(ContrastTextColor(MakeRGBColor(127, 127, 127)), kelvor::platform::clWhite);
  EXPECT_EQ(ContrastTextColor(0x504E4E), kelvor::platform::clWhite);
  EXPECT_EQ(ContrastTextColor(0xE0E0E0), kelvor::platform::clBlack);
}

}  // namespace
}  // namespace quib
