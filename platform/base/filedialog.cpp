// The file-open dialog on the screen: Qt's own dialog (the same on every
// platform, and one a test can drive).
#include "platform/base/filedialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStringList>

namespace kelvor::platform {

namespace {

// Qt's file list writes its date column in the system's language (English
// month names, "17 Dec", where the system has no German locale): this view
// of it writes the dates in the program's language, the default locale.
class TProgramLocaleDates final : public QIdentityProxyModel {
 public:
  QVariant data(const QModelIndex& Index, int Role) const override {
    // The file list's columns: name, size, type, date modified.
    constexpr int kDateColumn = 3;
    if (Role == Qt::DisplayRole && Index.column() == kDateColumn)
      if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
        return QLocale().toString(files->lastModified(mapToSource(Index)), QLocale::ShortFormat);
    return QIdentityProxyModel::data(Index, Role);
  }
};

// Qt's dialog for `Request`: the chosen files, none when cancelled.
QStringList ChooseFiles(const TOpenDialogRequest& Request, QFileDialog::FileMode Mode) {
  QFileDialog dialog(Request.Parent, Request.Title, Request.InitialDir, QtFileFilter(Request.Filter));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setProxyModel(new TProgramLocaleDates);  // the dialog owns it
  dialog.setFileMode(Mode);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(Request.DefaultExt);
  if (!Request.FileName.isEmpty()) dialog.selectFile(Request.FileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  QStringList chosen;
  for (const QString& file : dialog.selectedFiles()) chosen << QDir::cleanPath(file);
  return chosen;
}

class TSystemFileDialogs final : public TFileDialogs {
 public:
  bool Open(const TOpenDialogRequest& Request, QString& FileName) override {
    const QStringList chosen = ChooseFiles(Request, QFileDialog::ExistingFile);
    if (chosen.isEmpty()) return false;
    FileName = chosen.constFirst();
    return true;
  }
  bool OpenMany(const TOpenDialogRequest& Request, QStringList& FileNames) override {
    FileNames = ChooseFiles(Request, QFileDialog::ExistingFiles);
    return !FileNames.isEmpty();
  }
};

}  // namespace

bool TFileDialogs::OpenMany(const TOpenDialogRequest& Request, QStringList& FileNames) {
  QString fileName;
  if (!Open(Request, fileName)) return false;
  FileNames = QStringList{fileName};
  return true;
}

TFileDialogs& TFileDialogs::System() {
  static TSystemFileDialogs dialogs;
  return dialogs;
}

QString QtFileFilter(const QString& Filter) {
  const QStringList parts = Filter.split(u'|');
  QStringList lines;
  for (qsizetype i = 0; i < parts.size(); i += 2) lines << parts[i];
  return lines.join(QStringLiteral(";;"));
}

}  // namespace kelvor::platform
