// Opening documents and web addresses through Qt's desktop services.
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

bool TShell::OpenUrl(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

TShell& TShell::System() {
  static TSystemShell shell;
  return shell;
}

}  // namespace kelvor::platform
