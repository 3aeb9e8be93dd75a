// What the tests of the resources and users pages share: a first-run data
// folder opened under the main window (users Admin, Erika, Neu) with two
// resources and bookings of both, the pages registered, message dialogs
// recorded and answered from a queue, and the page grids clicked and the
// navigators pressed as a person does.
#pragma once

#include <memory>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QToolButton>

#include "app/controls/myrxdbgrid.h"
#include "app/data/tests/datatest.h"
#include "app/pages/login/login.h"
#include "app/pages/resources/resso.h"
#include "app/pages/users/user.h"
#include "app/shell/tests/shelltest.h"
#include "platform/data/core/ansitext.h"
#include "sql/model/resultcursor.h"

namespace quib::testing {

class TAdminPageTest : public TShellTest {
 protected:
  static constexpr int kErika = 2;
  static constexpr int kBeamer = 1;
  static constexpr int kRaum = 2;

  void SetUp() override {
    TShellTest::SetUp();
    // These pages are the administrator's.
    LogInAsAdmin();
    AppGlobals.IFiles.GridsIni = AppGlobals.Folders.HomeDir + QStringLiteral("Grids.prm");
    RegisterLoginPage();
    RegisterResourcePage();
    RegisterUserPage();
    Sql(QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie, Ort) VALUES ('Beamer', 'Technik', 'Keller')"));
    Sql(QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Raum 1', 'Besprechungsraum')"));
    Book(kBeamer, kErika, 46000.375, QStringLiteral("Vortrag"));
    Book(kBeamer, 1, 46001.375, QStringLiteral("Abnahme"));
    Book(kRaum, kErika, 46000.5, QStringLiteral("Teamrunde"));
    for (TMPVTable* table : {&dm->tblResso, &dm->tblBenutzer}) table->Refresh();
  }

  void TearDown() override {
    TShellTest::TearDown();
    AppGlobals.Benutzer.IsAdmin = false;
  }

  static void Book(int Resource, int Owner, double Start, const QString& Title) {
    auto query = MainQuery(QStringLiteral("INSERT INTO Buchungen (RessourceID, BenutzerID, Start, Ende, Titel) "
                                          "VALUES (:R, :B, :S, :E, :T)"));
    query->ParamByName(QStringLiteral("R"))->SetAsInteger(Resource);
    query->ParamByName(QStringLiteral("B"))->SetAsInteger(Owner);
    query->ParamByName(QStringLiteral("S"))->SetAsDateTime(Start);
    query->ParamByName(QStringLiteral("E"))->SetAsDateTime(Start + 1.0 / 24);
    query->ParamByName(QStringLiteral("T"))->SetAsString(Title);
    query->ExecSQL();
  }
  // Pairs of bookings titled with their mark and number, the eight of four
  // pairs in a row starting together; one transaction writes them.
  struct TPairHalf {
    int Resource;
    int Owner;
    const char* Mark;
  };
  void BookPairs(int Pairs, const TPairHalf& First, const TPairHalf& Second) {
    dm->KELVORDatabase1.StartTransaction();
    for (int i = 0; i < Pairs; ++i) {
      const double start = 45000.375 + i / 4;
      for (const TPairHalf* half : {&First, &Second})
        Book(half->Resource, half->Owner, start, QString::fromLatin1(half->Mark) + QString::number(i));
    }
    dm->KELVORDatabase1.Commit(true);
  }
  int Bookings(const char* Where) {
    return Count(QStringLiteral("SELECT COUNT(*) FROM Buchungen WHERE ") + QString::fromUtf8(Where));
  }

  // The records a dataset shows (its filter applied), counted by walking it.
  static int Rows(kp::TDataSet& DataSet) {
    int rows = 0;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) ++rows;
    return rows;
  }

  // A list file in the data folder's lists, as Windows-1252 text.
  void WriteListFile(const QString& Name, const QString& Text) {
    QFile file(AppGlobals.Folders.CbxDir + Name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(kp::QStringToBytes(Text));
  }

  // Clicks the data row Row (0: the first shown) of a grid.
  static void ClickRow(TMyRXDBGrid* Grid, int Row) {
    const QRect cell = Grid->CellRect(Grid->IndicatorOffset(), Row + Grid->TitleOffset());
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      Grid->viewport()->mapFrom(Grid, cell.center() + QPoint(cell.width(), 0)));
  }
  // Clicks the title of column Column (0: the first data column).
  static void ClickTitle(TMyRXDBGrid* Grid, int Column) {
    const QRect cell = Grid->CellRect(Column + Grid->IndicatorOffset(), 0);
    QWidget* at = Grid->childAt(cell.center());
    ASSERT_NE(at, nullptr);
    QTest::mouseClick(at, Qt::LeftButton, Qt::NoModifier, at->mapFrom(Grid, cell.center()));
  }
  static void Press(kp::TDBNavigator* Navigator, kp::TNavigateBtn Button) {
    QTest::mouseClick(Navigator->Button(Button), Qt::LeftButton);
  }

  // A history longer than the rows its first read makes, with bookings that
  // start together: the last button shows the oldest booking current, and
  // the prior button then walks back through the very rows, in the very
  // order, that reading the history from its start gives. Key is the master
  // row's number under the history's parameter Param; the page shows it.
  static void ExpectLastWalksBackTheHistory(TListPage* Page, kc::TKELVORQuery& History, const char* Param,
                                            int Key) {
    const QString title = QStringLiteral("Titel");
    auto whole = MainQuery(History.SQL().Text());
    whole->ParamByName(QString::fromLatin1(Param))->SetAsInteger(Key);
    whole->Open();
    QStringList expected;
    for (; !whole->Eof(); whole->Next()) expected.prepend(whole->FieldByName(title)->AsString());
    ASSERT_GT(expected.size(), 300);
    ASSERT_EQ(History.ParamByName(QString::fromLatin1(Param))->AsInteger(), Key);
    ASSERT_TRUE(kelvor::RowsPending(History.Handle()));  // only the first rows are made yet
    Press(Page->DBNavigator2, kp::TNavigateBtn::nbLast);
    ASSERT_TRUE(History.Eof());
    // The last button makes the history's last rows, not every row of it.
    const auto* made = static_cast<const kelvor::TLocalCursor*>(History.Handle());
    EXPECT_LT(made->TLocalCursor::TotalRecordCount(), expected.size());
    QStringList walked{History.FieldByName(title)->AsString()};
    for (int i = 0; i < 3; ++i) {
      Press(Page->DBNavigator2, kp::TNavigateBtn::nbPrior);
      walked << History.FieldByName(title)->AsString();
    }
    for (History.Prior(); !History.Bof(); History.Prior()) walked << History.FieldByName(title)->AsString();
    EXPECT_EQ(walked, expected);
  }

  // Writes the page's picture into the build folder.
  static void Screenshot(QWidget* Widget, const char* Name) {
    const QString path = QDir(QStringLiteral(KELVOR_TEST_BIN_DIR)).filePath(QString::fromLatin1(Name));
    EXPECT_TRUE(Widget->window()->grab().save(path));
  }

  // Another workstation holding one row of a table in edit, so that
  // nobody else can change or delete it.
  struct TRowHolder {
    TRowHolder(const QString& Table, const QString& Field, const QString& Value) {
      Holder.SetSessionName(QStringLiteral("Andere"));
      Holder.SetDatabaseName(QStringLiteral("AndereDaten"));
      Holder.SetTableName(Table);
      Holder.OpenTable();
      EXPECT_TRUE(Holder.Locate(Field, kp::TVariant(Value), {}));
      Holder.Edit();
    }
    ~TRowHolder() { Holder.Cancel(); }
    TOtherWorkstation Other{AppGlobals.Folders.DatenDir};
    TMPVTable Holder{nullptr};
  };

  TRecordingDialogs FDialogs;
  kp::TMessageDialogsScope FDialogsScope{FDialogs};
};

}  // namespace quib::testing
