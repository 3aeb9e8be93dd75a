// Listing and deleting files by mask.
#include "app/common/filelists.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/base/folders.h"

namespace quib {
namespace filelists_test {
namespace {

// These tests run the mask routines on real files. SetUp fills a fresh temporary folder for each
// test, so deletions in one do not reach another. The names differ in letter case, extension and
// hidden state, which makes a single mask probe several rules at once.
class FileListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Buchungen.dat", "Buchungen.dbk", "Benutzer.IBK", ".versteckt.bbk", "Notiz.txt"}) {
      QFile file(FFolder.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Read-only, yet the listings below must still find it.
    QFile::setPermissions(FFolder.filePath("Notiz.txt"), QFileDevice::ReadOwner);
    // A folder whose name fits the mask "*.?bk", there to show that folders are neither listed nor
    // deleted.
    ASSERT_TRUE(QDir(FFolder.path()).mkdir("Ordner.dbk"));
  }
  QString Folder() const { return FFolder.path(); }
  QTemporaryDir FFolder;
};

TEST_F(FileListsTest, ListsMatchingFilesWithTheFlags) {
  QStringList list{"vorher"};
  ListFiles(Folder(), "*.?bk", list, 0);  // hidden files and any letter case, never folders
  EXPECT_EQ(list, QStringList({".versteckt.bbk", "Benutzer.IBK", "Buchungen.dbk"}));
  // lfAppend keeps the three earlier names, and lfNoExtension cuts "Buchungen.dat" to "Buchungen".
  ListFiles(Folder(), "B*.dat", list, lfAppend | lfNoExtension);
  EXPECT_EQ(list, QStringList({".versteckt.bbk", "Benutzer.IBK", "Buchungen.dbk", "Buchungen"}));
  // Without lfAppend the old entries are replaced. The slash at the end of the folder must not be
  // doubled in the full path.
  ListFiles(Folder() + "/", "*.txt", list, lfFullPath);
  EXPECT_EQ(list, QStringList({Folder() + "/Notiz.txt"}));
  ListFiles(Folder(), "*.xyz", list, 0);  // nothing matches: the list stays
  EXPECT_EQ(list, QStringList({Folder() + "/Notiz.txt"}));
}

TEST_F(FileListsTest, DeletesMatchingFilesOnly) {
  DeleteFilesByMask(Folder(), "*.?BK");
  QStringList left;
  ListFiles(Folder(), "*", left, 0);
  EXPECT_EQ(left, QStringList({"Buchungen.dat", "Notiz.txt"}));
  EXPECT_TRUE(QFileInfo(FFolder.filePath("Ordner.dbk")).isDir());
}

TEST_F(FileListsTest, AnEmptyFolderMeansTheTemporaryFolder) {
  const QString temp = kelvor::platform::TempFolder();
  ASSERT_FALSE(temp.isEmpty());
  for (const char* name : {"quib-test-1.tmp", "quib-test-2.tmp", "quib-bleibt.dat"}) {
    // The name is joined on directly, so this relies on TempFolder() ending with a separator.
    QFile file(temp + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  DeleteFilesByMask(QString(), "quib-test-*.tmp");
  EXPECT_FALSE(QFile::exists(temp + "quib-test-1.tmp"));
  EXPECT_FALSE(QFile::exists(temp + "quib-test-2.tmp"));
  // Removing the file proves that the mask spared it and also tidies the shared temporary folder.
  EXPECT_TRUE(QFile::remove(temp + "quib-bleibt.dat"));
}

}  // namespace
}  // namespace filelists_test
}  // namespace quib
