// The column layouts of the page grids in the layout file "Grids.prm", and
// the options every page grid gets. A grid's section is its parent's name
// followed by its own (Panel4gdResso); per column i the key grid name + i
// holds "field,width,visible,caption" (visible "1" or "0"; the caption is the
// rest and may hold commas), and "ColumnsCount" the number of columns.
#pragma once

#include <QString>

namespace quib {

class TMyRXDBGrid;

// Writes the grid's columns and their count; nothing for an empty file name.
void SaveGridColumns(TMyRXDBGrid* Grid, const QString& FileName);
// Takes the stored layout back when the section's "ColumnsCount" equals the
// grid's column count (otherwise the grid keeps its designed columns). Each
// stored column whose field the dataset has takes its place with that field,
// a non-empty caption, its width (a negative one as 10, one above
// kMaxLayoutColumnWidth as that; one that is no number leaves the designed
// width) and its visibility (an empty one counts as
// visible); a column whose field is gone keeps its designed settings.
void RestoreGridColumns(TMyRXDBGrid* Grid, const QString& FileName);
// After its layout is restored: indicator, column resizing, title clicks and
// hot-tracked titles on; hints shown, cell hints on, bold titles; selected
// rows in the highlight colours; no glyphs for memo and BLOB cells.
void ApplyGridDefaults(TMyRXDBGrid* Grid);

}  // namespace quib
