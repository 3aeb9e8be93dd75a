// Grid layouts in the layout file and the page grids' options.
#include "app/common/gridlayout.h"

#include <algorithm>

#include "app/controls/myrxdbgrid.h"
#include "platform/base/inifile.h"
#include "platform/data/core/numbertext.h"
#include "platform/data/core/updatescope.h"

namespace quib {

namespace kp = kelvor::platform;

namespace {

// Saves the columns of a grid to an ini file, takes them back, and sets the options the grids
// share. Saving and restoring build section and keys in the same way, from LayoutSection and from
// the grid's object name plus the column index, so a change to one must be made in the other.
// ApplyGridDefaults does not touch the file.
const QString kColumnsCount = QStringLiteral("ColumnsCount");

}  // namespace

void SaveGridColumns(TMyRXDBGrid* Grid, const QString& FileName) {
  if (FileName.isEmpty()) return;
  kp::TIniFile ini(FileName);
  const QString section = Grid->LayoutSection();
  const int count = Grid->Columns().Count();
  for (int i = 0; i < count; ++i) ini.WriteString(section, Grid->objectName() + QString::number(i), Grid->ColumnEntry(i));
  // Entries beyond this count, left by an earlier layout with more columns, stay in the file, but
  // the restore does not read them.
  ini.WriteInteger(section, kColumnsCount, count);
}

void RestoreGridColumns(TMyRXDBGrid* Grid, const QString& FileName) {
  if (FileName.isEmpty()) return;
  const kp::TIniFile ini(FileName);
  const QString section = Grid->LayoutSection();
  kp::TDBGridColumns& columns = Grid->Columns();
  // The default of -1 can equal no column count, so a section without the key is turned down as
  // well.
  if (!ini.SectionExists(section) || ini.ReadInteger(section, kColumnsCount, -1) != columns.Count()) return;
  kp::TDataSet* dataSet = Grid->DataSet();
  const kp::TUpdateScope update(columns);
  for (int i = 0; i < columns.Count(); ++i) {
    const QString entry = ini.ReadString(section, Grid->objectName() + QString::number(i), QString());
    if (entry.isEmpty()) continue;
    const TColumnLayout layout = TMyRXDBGrid::SplitColumnEntry(entry);
    // Without a dataset no field can be checked, so the columns stay as they are.
    if (dataSet == nullptr || dataSet->FindField(layout.FieldName) == nullptr) continue;
    kp::TDBGridColumn& column = columns[i];
    // Columns are not moved: place i is given the field stored for i. If the user had dragged
    // "Ort" before "Name", column 0 becomes "Ort" and column 1 "Name".
    column.SetFieldName(layout.FieldName);
    if (!layout.Caption.isEmpty()) column.SetTitleCaption(layout.Caption);
    int32_t width = 0;
    if (kp::TryStrToInt(layout.Width, width)) column.SetWidth(width < 0 ? 10 : std::min(width, kMaxLayoutColumnWidth));
    column.SetVisible(layout.Visible.isEmpty() || layout.Visible == QLatin1String("1"));
  }
}

void ApplyGridDefaults(TMyRXDBGrid* Grid) {
  // Starts from the grid's present options and only adds to them, so others already set stay on.
  kp::TDBGridOptions options = Grid->Options();
  for (kp::TDBGridOption option : {kp::TDBGridOption::dgIndicator, kp::TDBGridOption::dgColumnResize,
                                   kp::TDBGridOption::dgTitleClick, kp::TDBGridOption::dgTitleHotTrack})
    options.Include(option);
  Grid->SetOptions(options);
  Grid->SetShowHint(true);
  // Changes a copy of the present font, so family and size are kept.
  QFont titles = Grid->TitleFont();
  titles.setBold(true);
  Grid->SetTitleFont(titles);
  Grid->SetGrOptions(Grid->GrOptions() + TGrOptions{TGrOption::grCellHint});
  Grid->SetOldRowHighlight(true);
  Grid->SetShowGlyphs(false);
}

}  // namespace quib
