// The system's file-open dialog as a person sees it: Qt's own dialog, its
// list of files dated in the program's language whatever the system's is.
#include "platform/base/filedialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

namespace kelvor::platform {
namespace filedialog_test {
namespace {

// The program speaks German (its default locale) on a system that speaks
// English: the date column says "17.12.26 16:41", not "17 Dec 2026 16:41".
TEST(FileDialog, TheListDatesFilesInTheProgramsLanguage) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile file(folder.filePath(QStringLiteral("quib-sys.dat")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
  file.close();
  const QDateTime stamp(QDate(2026, 12, 17), QTime(16, 41));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
  file.close();
  const QLocale program = QLocale();
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

  QString shown;
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, &shown] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (list == nullptr) return;
    dialog->setViewMode(QFileDialog::Detail);
    QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
      const QModelIndex name = model->index(row, 0, list->rootIndex());
      if (name.data().toString() == QStringLiteral("quib-sys.dat"))
        shown = model->index(row, 3, list->rootIndex()).data().toString();
    }
    if (shown.isEmpty()) return;  // the folder is still being read
    poll->stop();
    poll->deleteLater();
    dialog->resize(760, 420);
    dialog->grab().save(QStringLiteral(KELVOR_TEST_BIN_DIR "/filedialog-dates.png"));
    dialog->reject();
  });
  poll->start(10);
  QString chosen;
  TOpenDialogRequest request;
  request.Title = QStringLiteral("Steuerdatei auswählen");
  request.Filter = QStringLiteral("Steuerdatei (*.dat)|*.dat");
  request.InitialDir = folder.path();
  const bool picked = TFileDialogs::System().Open(request, chosen);
  QLocale::setDefault(program);
  EXPECT_FALSE(picked);
  EXPECT_EQ(shown, QStringLiteral("17.12.26 16:41"));
}

}  // namespace
}  // namespace filedialog_test
}  // namespace kelvor::platform
