// Printing a planner through the printer service.
#include "platform/planner/print/plannerprint.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>

#include "platform/data/core/exceptions.h"
#include "platform/planner/print/printerservice.h"
#include "platform/planner/view/planner.h"

namespace kelvor::platform {

namespace {

Qt::Alignment AlignmentOf(TPrintAlignment Alignment) {
  switch (Alignment) {
    case TPrintAlignment::paLeft: return Qt::AlignLeft;
    case TPrintAlignment::paRight: return Qt::AlignRight;
    case TPrintAlignment::paCenter: break;
  }
  return Qt::AlignHCenter;
}

// The lines are joined into one text block, so alignment and font apply to all of them. Save and
// restore keep the band's font and black pen out of whatever is painted next.
void PaintBand(QPainter& P, const QRect& Band, const QStringList& Lines, TPrintAlignment Alignment, int FontSize,
               const QFont& Base, Qt::Alignment Vertical) {
  if (Lines.isEmpty() || Band.height() <= 0) return;
  QFont font = Base;
  // Qt accepts only point sizes above zero, so a size of 0 or less becomes 1.
  font.setPointSize(std::max(1, FontSize));
  P.save();
  P.setFont(font);
  P.setPen(Qt::black);
  P.drawText(Band, AlignmentOf(Alignment) | Vertical, Lines.join(QLatin1Char('\n')));
  P.restore();
}

}  // namespace

// Both ends come from the running total rows * page / Pages, so neighbouring pages meet without
// gap or overlap and their sizes differ by at most one row. Cells 0 to 9 over 3 pages give 0-2,
// 3-5 and 6-9.
std::vector<TPrintRows> SplitPrintRows(int FirstCell, int LastCell, int Pages) {
  const int rows = LastCell - FirstCell + 1;
  // More pages than rows would leave some pages empty, so 5 pages asked for 3 rows become 3.
  Pages = std::clamp(Pages, 1, std::max(1, rows));
  std::vector<TPrintRows> split;
  for (int page = 0; page < Pages; ++page) {
    const int from = FirstCell + rows * page / Pages;
    const int to = FirstCell + rows * (page + 1) / Pages - 1;
    split.push_back(TPrintRows{from, to});
  }
  return split;
}

void PrintPlanner(const TPlanner& Planner, int Pages) {
  const TPlannerPrintOptions& options = Planner.PrintOptions();
  std::unique_ptr<TPrintJob> job = PrinterService().BeginJob(TPrintJobSettings{options.JobName, options.Orientation});
  QPainter& painter = job->Painter();
  // Print distances are dots of 1/600 inch; the planner's own sizes are
  // screen pixels of 1/96 inch.
  const double perDot = job->Resolution() / static_cast<double>(kPrintDotsPerInch);
  // On a 600 dpi printer this is 6.25, so a 64 pixel time column becomes 400 dots.
  const double perPixel = job->Resolution() / 96.0;
  // Adding 0.5 before the cut rounds to the nearest device dot: at 300 dpi, 25 print dots give
  // 12.5 and become 13.
  auto dots = [&](int Value) { return static_cast<int>(Value * perDot + 0.5); };
  const QRect inner = job->PageRect().adjusted(dots(options.LeftMargin), dots(options.TopMargin),
                                               -dots(options.RightMargin), -dots(options.BottomMargin));
  const QRect header(inner.left(), inner.top(), inner.width(), dots(options.HeaderSize));
  // QRect's bottom() is the last row inside the rectangle, hence the + 1. With an inner area of 0
  // to 999 and a footer of 100, the footer starts at 900.
  const QRect footer(inner.left(), inner.bottom() + 1 - dots(options.FooterSize), inner.width(),
                     dots(options.FooterSize));
  const QRect body(inner.left(), header.bottom() + 1, inner.width(), footer.top() - header.bottom() - 1);
  if (body.width() <= 0 || body.height() <= 0) throw Exception(QStringLiteral("Die R\u00E4nder lassen keinen Platz zum Drucken"));

  const QFont font = Planner.font();
  painter.setFont(font);
  // Measured against the painter's device, so text sizes are in printer dots like the rest of the
  // layout.
  const QFontMetrics metrics(font, painter.device());
  TGeometryInput input;
  input.ViewWidth = body.width();
  input.SidebarWidth = options.SidebarWidth > 0 ? dots(options.SidebarWidth)
                                                : static_cast<int>(Planner.SidebarWidth() * perPixel + 0.5);
  input.PositionWidth = 1;  // every column on the page
  input.HeaderWrap = Planner.HeaderWrap();
  const std::vector<TPrintRows> pages = SplitPrintRows(Planner.FirstCell(), Planner.LastCell(), Pages);
  for (size_t page = 0; page < pages.size(); ++page) {
    // The job already begins on its first page; a call for page 0 too would put out a blank sheet.
    if (page > 0) job->NewPage();
    PaintBand(painter, header, options.Header, options.HeaderAlignment, options.HeaderFontSize, font, Qt::AlignTop);
    PaintBand(painter, footer, options.Footer, options.FooterAlignment, options.FooterFontSize, font, Qt::AlignBottom);
    // The page's rows fill the body below the header row.
    TPlannerGeometry geometry;
    // The header row's height is known only after an Update, so a first pass with a placeholder
    // row height measures it and the second lays out the real rows.
    input.RowHeight = 1;
    geometry.Update(Planner, input, metrics);
    const int rows = pages[page].LastCell - pages[page].FirstCell + 1;
    // The division rounds down: 800 dots for 24 rows give 33 each, and the 8 left over stay blank
    // at the foot.
    input.RowHeight = std::max(1, (body.height() - geometry.HeaderHeight()) / rows);
    geometry.Update(Planner, input, metrics);
    TPaintState state;
    state.Model = &Planner;
    state.Geometry = &geometry;
    state.ScrollY = geometry.CellTop(pages[page].FirstCell);
    state.Size = QSize(body.width(), geometry.HeaderHeight() + rows * geometry.RowHeight());
    state.ActiveColor = Planner.ActiveColor();
    state.InactiveColor = Planner.InactiveColor();
    state.ShowSelection = false;
    state.IndicateHidden = false;
    state.HeaderWrap = Planner.HeaderWrap();
    painter.save();
    // The planner paints from (0, 0), and the clip is set in these shifted coordinates. The
    // restore below must undo both before the next page's bands, which use page coordinates.
    painter.translate(body.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), state.Size));
    PaintPlanner(painter, state);
    painter.restore();
  }
  if (!job->Finish()) throw Exception(QStringLiteral("Der Druckauftrag ist fehlgeschlagen"));
}

}  // namespace kelvor::platform
