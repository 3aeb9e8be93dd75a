// Small text routines of the program.
#include "app/common/textroutines.h"

#include <QLocale>

namespace quib {

bool ContainsText(const QString& SubText, const QString& Text, bool CaseSensitive) {
  if (SubText.isEmpty()) return false;
  if (CaseSensitive) return Text.contains(SubText);
  const QLocale locale;
  return locale.toLower(Text).contains(locale.toLower(SubText));
}

namespace {

// A linear congruential generator over 32 bits of state; each draw advances the
// state and scales it to 0 .. n - 1 by the high half of state x n.
class TScrambleRandom {
 public:
  explicit TScrambleRandom(uint16_t Seed) : FState(Seed) {}
  uint32_t Next(uint32_t N) {
    FState = FState * 1664525u + 1013904223u;  // modulo 2^32
    return static_cast<uint32_t>((static_cast<uint64_t>(FState) * N) >> 32);
  }

 private:
  uint32_t FState;
};

}  // namespace

QString ScrambleText(const QString& Text, uint16_t Seed, bool Reverse) {
  const int direction = Reverse ? -1 : 1;
  TScrambleRandom random(Seed);
  QString result = Text;
  for (QChar& c : result) {
    int code = c.unicode();
    if (code < 32 || code > 122) continue;
    code += static_cast<int>(random.Next(90)) * direction;
    if (code < 32 || code > 122) code -= direction * 91;
    c = QChar(static_cast<char16_t>(code));
  }
  return result;
}

QStringList SplitToList(const QString& Text, QChar Delimiter, bool DropDelimiter) {
  QStringList list;
  qsizetype from = 0;
  for (qsizetype at; (at = Text.indexOf(Delimiter, from)) >= 0; from = at + 1)
    list.append(Text.mid(from, at - from + (DropDelimiter ? 0 : 1)));
  if (from < Text.size()) list.append(Text.mid(from));
  return list;
}

QString FileNameWithoutExt(const QString& Path) {
  const qsizetype slash = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
  const QString name = Path.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

}  // namespace quib
