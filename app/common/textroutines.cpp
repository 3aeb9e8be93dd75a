// Small text routines of the program.
#include "app/common/textroutines.h"

#include <QLocale>

namespace quib {

bool ContainsText(const QString& subText, const QString& text, bool caseSensitive) {
  if (subText.isEmpty()) return false;
  if (caseSensitive) return text.contains(subText);
  const QLocale locale;
  return locale.toLower(text).contains(locale.toLower(subText));
}

namespace {

// A linear congruential generator over 32 bits of state; each draw advances the
// state and scales it to 0 .. n - 1 by the high half of state x n.
class TScrambleRandom {
 public:
  explicit TScrambleRandom(uint16_t seed) : FState(seed) {}
  uint32_t Next(uint32_t n) {
    FState = FState * 1664525u + 1013904223u;  // modulo 2^32
    return static_cast<uint32_t>((static_cast<uint64_t>(FState) * n) >> 32);
  }

 private:
  uint32_t FState;
};

}  // namespace

QString ScrambleText(const QString& text, uint16_t seed, bool reverse) {
  const int direction = reverse ? -1 : 1;
  TScrambleRandom random(seed);
  QString result = text;
  for (QChar& c : result) {
    int code = c.unicode();
    if (code < 32 || code > 122) continue;
    code += static_cast<int>(random.Next(90)) * direction;
    if (code < 32 || code > 122) code -= direction * 91;
    c = QChar(static_cast<char16_t>(code));
  }
  return result;
}

QStringList SplitToList(const QString& text, QChar delimiter, bool dropDelimiter) {
  QStringList list;
  qsizetype from = 0;
  for (qsizetype at; (at = text.indexOf(delimiter, from)) >= 0; from = at + 1)
    list.append(text.mid(from, at - from + (dropDelimiter ? 0 : 1)));
  if (from < text.size()) list.append(text.mid(from));
  return list;
}

QString FileNameWithoutExt(const QString& path) {
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  const QString name = path.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

}  // namespace quib
