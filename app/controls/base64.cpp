// Lenient Base64 decoding.
#include "app/controls/base64.h"

#include <array>

namespace quib {

namespace {

// Turns Base64 text into bytes with a 256-entry table built at compile time, appending one to
// three bytes per group and reporting no input as an error.
constexpr int kPadding = 64;
constexpr int kForeign = 99;

constexpr std::array<int, 256> MakeValues() {
  std::array<int, 256> values{};
  for (int& v : values) v = kForeign;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = i;
  values['='] = kPadding;
  return values;
}

constexpr std::array<int, 256> kValues = MakeValues();

// A character above 255 would index past the table, so it counts as foreign here.
int ValueOf(QChar C) { return C.unicode() < 256 ? kValues[C.unicode()] : kForeign; }

}  // namespace

QByteArray Base64Decode(const QString& Text) {
  QByteArray result;
  const qsizetype groups = Text.size() / 4;
  for (qsizetype g = 0; g < groups; ++g) {
    const int a = ValueOf(Text[g * 4]);
    const int b = ValueOf(Text[g * 4 + 1]);
    int c = ValueOf(Text[g * 4 + 2]);
    int d = ValueOf(Text[g * 4 + 3]);
    if (a == kPadding) continue;
    int count = 3;
    if (c == kPadding) {
      c = 0;
      d = 0;
      count = 1;
    } else if (d == kPadding) {
      d = 0;
      count = 2;
    }
    // The modulo drops the bits the byte before has already used: "QUI=" has the values 16, 20 and
    // 8, so 64 + 1 = 65 and 322 mod 256 = 66, giving "AB".
    const char bytes[3] = {static_cast<char>((a * 4 + b / 16) % 256), static_cast<char>((b * 16 + c / 4) % 256),
                           static_cast<char>((c * 64 + d) % 256)};
    result.append(bytes, count);
  }
  return result;
}

}  // namespace quib
