// Window positions per screen size in the parameter file.
#include "app/common/formplacement.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include "platform/base/inifile.h"

namespace quib {
namespace formplacement_test {
namespace {

// These tests save and restore a window's bounds through a parameter file in a temporary folder.
// An entry in the section "Forms" has the form's object name and the screen size as its key, and
// left, top, width, height and window state as its value. Each test starts with a new form and no
// file, and passes the screen size itself, so results do not depend on the real screen.
class FormPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FForm.setObjectName("frmMain");
    FForm.setGeometry(10, 20, 800, 600);
  }
  QString Path() const { return FFolder.filePath("Quib.prm"); }
  QTemporaryDir FFolder;
  QWidget FForm;
};

TEST_F(FormPlacementTest, SavedBoundsComeBackExactly) {
  SaveFormPosition(&FForm, Path(), QSize(1920, 1080));
  QFile file(Path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "[Forms]\r\nfrmMain1920x1080=10,20,800,600,0\r\n");

  // The form is moved and resized first, otherwise a restore that did nothing would pass too.
  FForm.setGeometry(300, 300, 200, 100);
  RestoreFormPosition(&FForm, Path(), QSize(1920, 1080));
  EXPECT_EQ(FForm.geometry(), QRect(10, 20, 800, 600));
  EXPECT_FALSE(FForm.isMaximized());
}

TEST_F(FormPlacementTest, EachScreenSizeHasItsOwnEntry) {
  SaveFormPosition(&FForm, Path(), QSize(1920, 1080));
  FForm.setGeometry(0, 0, 400, 300);
  RestoreFormPosition(&FForm, Path(), QSize(1280, 1024));  // no entry for this size: centred
  // The form keeps its size and is centred by its frame: without a frame, 400 x 300 on 1280 x 1024
  // lands at (440, 362).
  EXPECT_EQ(FForm.frameGeometry().topLeft(), QPoint((1280 - FForm.frameGeometry().width()) / 2,
                                                    (1024 - FForm.frameGeometry().height()) / 2));
  EXPECT_EQ(FForm.size(), QSize(400, 300));
}

TEST_F(FormPlacementTest, AMaximisedWindowKeepsItsNormalBounds) {
  // The last field, 2, stands for maximised; the four before it are the bounds the window returns
  // to.
  kelvor::platform::TIniFile(Path()).WriteString("Forms", "frmMain1920x1080", "30,40,700,500,2");
  RestoreFormPosition(&FForm, Path(), QSize(1920, 1080));
  EXPECT_TRUE(FForm.windowState() & Qt::WindowMaximized);
  FForm.show();
  // The window now fills the screen, but the saved entry must still hold 700 x 500, or the normal
  // size would be lost at the next start.
  SaveFormPosition(&FForm, Path(), QSize(1920, 1080));
  EXPECT_EQ(kelvor::platform::TIniFile(Path()).ReadString("Forms", "frmMain1920x1080", ""), "30,40,700,500,2");
}

TEST_F(FormPlacementTest, MalformedValuesKeepTheFormCentred) {
  // In turn: nothing, too few and too many fields, a letter, zero width, negative height, a state
  // above 2, the wrong separator and an empty last field. Each one must discard the whole entry,
  // not just the bad field.
  const char* values[] = {"", "10,20,800,600", "10,20,800,600,0,5", "a,20,800,600,0", "10,20,0,600,0",
                          "10,20,800,-1,0", "10,20,800,600,3", "10;20;800;600;0", "10,20,800,600,"};
  for (const char* value : values) {
    kelvor::platform::TIniFile(Path()).WriteString("Forms", "frmMain1280x1024", value);
    FForm.setGeometry(5, 5, 400, 300);
    RestoreFormPosition(&FForm, Path(), QSize(1280, 1024));
    EXPECT_EQ(FForm.size(), QSize(400, 300)) << value;
    EXPECT_EQ(FForm.frameGeometry().topLeft(), QPoint((1280 - FForm.frameGeometry().width()) / 2,
                                                      (1024 - FForm.frameGeometry().height()) / 2))
        << value;
  }
}

TEST_F(FormPlacementTest, AWidgetThatIsNoWindowIsNotSaved) {
  // With a parent and no window flag the widget is no window, so not even the file may be created.
  QWidget child(&FForm);
  child.setObjectName("child");
  SaveFormPosition(&child, Path(), QSize(1920, 1080));
  EXPECT_FALSE(QFile::exists(Path()));
}

}  // namespace
}  // namespace formplacement_test
}  // namespace quib
