// The file-open dialog on the screen: Qt's own dialog (the same on every
// platform, and one a test can drive).
#include "platform/base/filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

namespace kelvor::platform {

namespace {

class TSystemFileDialogs final : public TFileDialogs {
 public:
  bool Open(const TOpenDialogRequest& request, QString& fileName) override {
    QFileDialog dialog(request.Parent, request.Title, request.InitialDir, QtFileFilter(request.Filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(request.DefaultExt);
    if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = QDir::cleanPath(dialog.selectedFiles().constFirst());
    return true;
  }
};

}  // namespace

TFileDialogs& TFileDialogs::System() {
  static TSystemFileDialogs dialogs;
  return dialogs;
}

QString QtFileFilter(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList lines;
  for (qsizetype i = 0; i < parts.size(); i += 2) lines << parts[i];
  return lines.join(QStringLiteral(";;"));
}

}  // namespace kelvor::platform
