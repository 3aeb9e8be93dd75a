// What the tests of the program's grid share: a form "Panel1" holding the
// grid "gdUser" on the test table with the columns a test designs, a short
// text of the columns, and the column dialog opened by a right click as a
// person opens it.
#pragma once

#include <functional>
#include <initializer_list>

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "app/controls/columnsdlg.h"
#include "app/controls/myrxdbgrid.h"
#include "platform/dbcontrols/tests/dbtesthelpers.h"
#include "platform/dbcontrols/tests/testtables.h"

namespace quib::testing {

struct TColumnSetup {
  const char* FieldName;
  int Width;
  bool Visible = true;
};

struct TGridForm {
  // Grid, when given, is the grid to use (a test's own kind of it).
  TGridForm(kelvor::platform::testing::TTestTables& Tables, QSize Size, TMyRXDBGrid* Made = nullptr) {
    Form.setObjectName("Panel1");
    Form.resize(Size);
    Grid = Made != nullptr ? Made : new TMyRXDBGrid(&Form);
    Grid->setParent(&Form);
    Grid->setObjectName("gdUser");
    Grid->setGeometry(QRect(QPoint(0, 0), Size));
    Grid->SetDataSource(&Tables.Source());
  }
  void AddColumns(std::initializer_list<TColumnSetup> Columns) {
    Grid->Columns().BeginUpdate();
    for (const TColumnSetup& setup : Columns) {
      kelvor::platform::TDBGridColumn& column = Grid->Columns().Add();
      column.SetFieldName(QString::fromLatin1(setup.FieldName));
      column.SetWidth(setup.Width);
      column.SetVisible(setup.Visible);
    }
    Grid->Columns().EndUpdate();
  }
  // Each column as "field:caption:width" with "+" when shown, "-" when hidden.
  QStringList ColumnsText() const {
    QStringList columns;
    for (int i = 0; i < Grid->Columns().Count(); ++i) {
      const kelvor::platform::TDBGridColumn& c = Grid->Columns()[i];
      columns.append(QStringLiteral("%1:%2:%3%4")
                         .arg(c.FieldName(), c.TitleCaption())
                         .arg(c.Width())
                         .arg(c.Visible() ? "+" : "-"));
    }
    return columns;
  }
  // Right-clicks a cell of the grid and runs Work in the dialog that opens
  // (closing it afterwards when Work did not); false when none opened.
  bool InColumnsDialog(const std::function<void(TfrmColumnsDlg&)>& Work) {
    bool opened = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = dynamic_cast<TfrmColumnsDlg*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      opened = true;
      Work(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    const QRect cell = Grid->CellRect(1 + Grid->IndicatorOffset(), 1 + Grid->TitleOffset());
    QTest::mouseClick(Grid->viewport(), Qt::RightButton, Qt::NoModifier, Grid->viewport()->mapFrom(Grid, cell.center()));
    QApplication::processEvents();
    return opened;
  }

  QWidget Form;
  TMyRXDBGrid* Grid = nullptr;
};

}  // namespace quib::testing
