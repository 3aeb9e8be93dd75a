// The program's version and its text.
#include "app/pages/info/version.h"

namespace quib {

TFileVersion ProgramVersion() {
#ifdef NDEBUG
  constexpr uint32_t flags = 0;
#else
  constexpr uint32_t flags = vfDebug;
#endif
  return {1, 0, 0, 0, flags};
}

QString FileVersionText(const std::optional<TFileVersion>& Version) {
  if (!Version) return QStringLiteral("Keine VersionsInfo");
  QString text = QStringLiteral("%1.%2.%3.%4").arg(Version->Major).arg(Version->Minor).arg(Version->Release).arg(
      Version->Build);
  const std::pair<uint32_t, const char*> marks[] = {
      {vfDebug, " debug"}, {vfPreRelease, " beta"}, {vfPrivateBuild, " private"}, {vfSpecialBuild, " special"}};
  // Each set bit adds its word in the array's order: flags 33, which is 1 + 32, append " debug
  // special".
  for (const auto& [flag, word] : marks)
    if (Version->Flags & flag) text += QString::fromLatin1(word);
  return text;
}

}  // namespace quib
