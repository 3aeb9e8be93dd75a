// The program's folder from Qt, the temporary folder from the engine's
// operating-system layer (one private folder per process for both).
#include "platform/base/folders.h"

#include <QCoreApplication>

#include "foundation/os/os.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::platform {

QString ProgramFolder() { return IncludeTrailingDelimiter(QCoreApplication::applicationDirPath()); }

QString TempFolder() { return IncludeTrailingDelimiter(FromAnsi(TempDirectoryText())); }

QString IncludeTrailingDelimiter(QString Path) {
  Path.replace(u'\\', u'/');
  if (!Path.isEmpty() && !Path.endsWith(u'/')) Path += u'/';
  return Path;
}

}  // namespace kelvor::platform
