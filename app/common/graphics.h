// Colour and picture helpers of the program: colours from their channels,
// brightness, a text colour that stays readable on a given background, and a
// picture turned by 180 degrees.
#pragma once

#include <cstdint>

#include "platform/base/color.h"

class QLabel;

namespace quib {

using kelvor::platform::TColor;

// R + G x 256 + B x 65536.
constexpr TColor MakeRGBColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return static_cast<TColor>(Red) + static_cast<TColor>(Green) * 256u +
         static_cast<TColor>(Blue) * 65536u;
}

// 0.299 R + 0.587 G + 0.114 B, system colours resolved first.
double ColorLuminance(TColor Color);

// Black on a background whose luminance is at least 128, else white.
TColor ContrastTextColor(TColor Background);

// When the image shows a picture, replaces it by a copy turned by 180 degrees:
// pixel (x, y) of the copy is pixel (width - 1 - x, height - 1 - y) of the
// source. An image without a picture is left alone.
void MirrorImage(QLabel* Image);

}  // namespace quib
