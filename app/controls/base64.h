// Lenient Base64 decoding of the standard alphabet ("A"-"Z", "a"-"z", "0"-"9",
// "+", "/", "=" as padding), as the program's stored secrets were encoded.
#pragma once

#include <QByteArray>
#include <QString>

namespace quib {

// Decodes whole groups of four characters; 1 to 3 characters after the last
// group are ignored. In a group A B C D: A = "=" gives nothing, C = "=" one
// byte, D = "=" two bytes, else three: A·4 + B div 16, B·16 + C div 4, C·64 + D,
// each modulo 256, "=" counting as 0 after the test. A character outside the
// alphabet is not refused: it counts as 99.
QByteArray Base64Decode(const QString& Text);

}  // namespace quib
