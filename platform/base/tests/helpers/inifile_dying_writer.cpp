// A workstation that dies while it writes an ini file: writes one value to the
// file named by its argument and kills itself as soon as the first piece of the
// new file has reached the disk.
#include <csignal>
#include <cstdio>

#include "platform/base/inifile.h"
#include "platform/base/wholefile.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using namespace kelvor::platform;
  SetWholeFileHooks({.AfterPiece = [](qint64) {
    std::raise(SIGKILL);
    return true;
  }});
  TIniFile ini(QString::fromLocal8Bit(argv[1]));
  ini.WriteString(QStringLiteral("Forms"), QStringLiteral("frmMain1920x1080"), QStringLiteral("1,2,3,4,0"));
  std::puts("written");  // never reached: the write dies first
  return 1;
}
