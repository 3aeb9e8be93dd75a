// Opening documents and web addresses through Qt's desktop services.
#include "platform/base/shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace kelvor::platform {

namespace {

class TSystemShell final : public TShell {
 public:
  bool OpenDocument(const QString& FileName) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(FileName)); }
};

}  // namespace

bool TShell::OpenUrl(const QString& Url) { return QDesktopServices::openUrl(QUrl(Url)); }

TShell& TShell::System() {
  static TSystemShell shell;
  return shell;
}

}  // namespace kelvor::platform
