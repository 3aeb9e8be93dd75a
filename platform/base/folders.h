// The folders the platform gives a program: its own folder and the temporary
// folder, as paths with a trailing '/'.
#pragma once

#include <QString>

namespace kelvor::platform {

// The folder of the program file.
QString ProgramFolder();
// The process's private temporary folder (mode 0700, the engine's own), which
// stands in for the user's temporary folder; empty when it cannot be made.
QString TempFolder();
// The path with a trailing '/' (an empty path stays empty); a '\' is taken as '/'.
QString IncludeTrailingDelimiter(QString Path);

}  // namespace kelvor::platform
