// The file-open dialog on the screen: Qt's own dialog (the same on every
// platform, and one a test can drive).
#include "platform/base/filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

namespace kelvor::platform {

namespace {

// Qt's dialog for `request`: the chosen files, none when cancelled.
QStringList ChooseFiles(const TOpenDialogRequest& request, QFileDialog::FileMode mode) {
  QFileDialog dialog(request.Parent, request.Title, request.InitialDir, QtFileFilter(request.Filter));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(mode);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(request.DefaultExt);
  if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  QStringList chosen;
  for (const QString& file : dialog.selectedFiles()) chosen << QDir::cleanPath(file);
  return chosen;
}

class TSystemFileDialogs final : public TFileDialogs {
 public:
  bool Open(const TOpenDialogRequest& request, QString& fileName) override {
    const QStringList chosen = ChooseFiles(request, QFileDialog::ExistingFile);
    if (chosen.isEmpty()) return false;
    fileName = chosen.constFirst();
    return true;
  }
  bool OpenMany(const TOpenDialogRequest& request, QStringList& fileNames) override {
    fileNames = ChooseFiles(request, QFileDialog::ExistingFiles);
    return !fileNames.isEmpty();
  }
};

}  // namespace

bool TFileDialogs::OpenMany(const TOpenDialogRequest& request, QStringList& fileNames) {
  QString fileName;
  if (!Open(request, fileName)) return false;
  fileNames = QStringList{fileName};
  return true;
}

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
