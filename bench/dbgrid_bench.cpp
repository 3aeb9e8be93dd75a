// The data-aware grid scrolling a 100,000-row table end to end, a screen at a
// time, beside Qt's own table view paging the same rows from a plain
// in-memory model: the time per screen.
//   Grid:  the program's grid over the data-access base's in-memory dataset
//          (the table the controls' tests use): each Page Down moves the
//          dataset a screen on, the dataset reads that screen's records into
//          its buffer ring and the grid paints them (every cell through the
//          dataset's fields). "fetched" is the records read per screen.
//   QtView: a QTableView over a QAbstractTableModel holding the same texts in
//          memory, paged by its scroll bar and painted the same way.
// Like with like: one 800 x 600 window on Qt's headless screen, the same six
// columns and texts, the same default row height, every screen painted at
// once (repaint) before the next. Building the rows is not timed. Run by
// hand from a release build:
//   build/bench/dbgrid_bench
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>

#include "platform/data/core/formattext.h"
#include "platform/dbcontrols/grid/dbgrid.h"
#include "platform/dbcontrols/tests/testtables.h"

namespace {

namespace kp = kelvor::platform;

constexpr int kRows = 100000;

void ShowSized(QWidget& Window) {
  Window.resize(800, 600);
  Window.show();
  QCoreApplication::processEvents();
}

void BM_GridScrollsEndToEnd(benchmark::State& State) {
  auto tables = kp::testing::MakeTestTables();
  kp::TDataSet& kunden = tables->OpenKunden(kRows);
  kp::TDBGrid grid;
  grid.SetDataSource(&tables->Source());
  ShowSized(grid);
  int64_t screens = 0, fetched = 0;
  for (auto _ : State) {
    kunden.First();
    tables->ResetFetches();
    while (!kunden.Eof()) {
      QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
      QCoreApplication::sendEvent(&grid, &pageDown);
      grid.viewport()->repaint();
      ++screens;
    }
    fetched += tables->Fetches();
  }
  State.counters["rows_per_screen"] = grid.VisibleRowCount();
  State.counters["screens"] = benchmark::Counter(static_cast<double>(screens), benchmark::Counter::kAvgIterations);
  State.counters["fetched_per_screen"] = static_cast<double>(fetched) / static_cast<double>(screens);
  State.counters["s_per_screen"] =
      benchmark::Counter(static_cast<double>(screens), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same rows as texts in memory, as the grid shows them.
class TTextModel final : public QAbstractTableModel {
 public:
  TTextModel() {
    FCells.reserve(static_cast<size_t>(kRows) * 6);
    for (int n = 1; n <= kRows; ++n) {
      FCells.push_back(QString::number(n));
      FCells.push_back(kp::testing::KundenName(n));
      FCells.push_back(kp::testing::KundenOrt(n));
      FCells.push_back(n % 2 == 0 ? QStringLiteral("Wahr") : QStringLiteral("Falsch"));
      FCells.push_back(kp::DateTimeToStr(kp::testing::KundenSeit(n)));
      FCells.push_back(kp::testing::KundenNotiz(n).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    }
  }
  int rowCount(const QModelIndex& = QModelIndex()) const override { return kRows; }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 6; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return QVariant();
    return FCells[static_cast<size_t>(index.row()) * 6 + static_cast<size_t>(index.column())];
  }

 private:
  std::vector<QString> FCells;
};

void BM_QtViewScrollsEndToEnd(benchmark::State& State) {
  TTextModel model;
  QTableView view;
  view.setModel(&model);
  view.verticalHeader()->setDefaultSectionSize(kp::TDBGrid().DefaultRowHeight());
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ShowSized(view);
  QScrollBar* bar = view.verticalScrollBar();
  int64_t screens = 0;
  for (auto _ : State) {
    bar->setValue(0);
    while (bar->value() < bar->maximum()) {
      bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      view.viewport()->repaint();
      ++screens;
    }
  }
  State.counters["rows_per_screen"] = bar->pageStep();
  State.counters["screens"] = benchmark::Counter(static_cast<double>(screens), benchmark::Counter::kAvgIterations);
  State.counters["s_per_screen"] =
      benchmark::Counter(static_cast<double>(screens), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_GridScrollsEndToEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtViewScrollsEndToEnd)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
