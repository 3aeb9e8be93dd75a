// Opening documents through Qt's desktop services.
#include "platform/base/shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace kelvor::platform {

namespace {

class TSystemShell final : public TShell {
 public:
  bool OpenDocument(const QString& fileName) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)); }
};

}  // namespace

TShell& TShell::System() {
  static TSystemShell shell;
  return shell;
}

}  // namespace kelvor::platform
