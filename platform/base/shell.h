// Opening a document with the desktop's default program for its type, and a
// web address in the desktop's browser, as a replaceable service: tests
// record what the program asked to open.
#pragma once

#include <QString>

#include "platform/base/service.h"

namespace kelvor::platform {

class TShell {
 public:
  virtual ~TShell() = default;
  // Asks the desktop to open the file; false when nothing could open it.
  virtual bool OpenDocument(const QString& FileName) = 0;
  // Asks the desktop's browser to show the web address; false when nothing
  // could show it.
  virtual bool OpenUrl(const QString& Url);

  static TShell& System();
};

using TShellScope = TServiceScope<TShell>;

inline TShell& Shell() { return TShellScope::Current(); }

}  // namespace kelvor::platform
