// The planner with a week of bookings: 2,000 bookings of 100 resources over
// seven days (no two of one resource overlapping), in the in-memory dataset
// the planner's tests use, shown in the multi-resource view (one day, a
// column per resource) at 1280 x 800 on Qt's headless screen.
//   FirstPaint: the day source bound to the planner reads all 2,000 rows,
//               makes the items of the day shown, and the planner paints once.
//   ScrollRow:  the rows scroll by one cell and the grid repaints.
//   ScrollPage: the columns scroll by one page sideways and the grid repaints.
//   NextDay:    the day moves on: the items are rebuilt and the grid repaints.
// Run by hand from a release build:
//   build/bench/planner_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include "platform/planner/tests/bookingtables.h"
#include "platform/planner/view/planner.h"

namespace {

using namespace kelvor::platform;
using namespace kelvor::platform::testing;

constexpr int kResources = 100;
constexpr int kBookings = 2000;
constexpr int kDays = 7;

// The tables, made once: per resource and day, bookings of 30 minutes to 3
// hours between 07:00 and 19:00, one after another.
TBookingTables& Week() {
  static std::unique_ptr<TBookingTables> tables = [] {
    auto made = MakeBookingTables();
    for (int r = 1; r <= kResources; ++r) AddResource(*made->Resources, r, QStringLiteral("Raum %1").arg(r));
    std::mt19937 random(20240304);
    int id = 0;
    for (int day = 0; day < kDays && id < kBookings; ++day)
      for (int r = 1; r <= kResources && id < kBookings; ++r) {
        int minute = 7 * 60 + 30 * static_cast<int>(random() % 4);
        for (int n = 0; n < 3 && id < kBookings; ++n) {
          const int length = 30 * (1 + static_cast<int>(random() % 6));
          if (minute + length > 19 * 60) break;
          const double start = At(2024, 3, 4 + day) + minute / 1440.0;
          ++id;
          AddBooking(*made->Bookings, id, r, start, start + length / 1440.0, QStringLiteral("Buchung %1").arg(id),
                     QStringLiteral("{%1}").arg(id, 36, 10, QChar('0')), QStringLiteral("Notiz zur Buchung"));
          minute += length + 30 * static_cast<int>(random() % 3);
        }
      }
    return made;
  }();
  return *tables;
}

struct TView {
  TPlanner Planner;
  TDBDaySource Source{nullptr};
  explicit TView(bool Attach) {
    TBookingTables& tables = Week();
    Planner.resize(1280, 800);
    Planner.SetHeaderWrap(true);
    Planner.SetOverlap(false);
    Source.SetDataSource(&tables.BookingSource);
    Source.SetResourceDataSource(&tables.ResourceSource);
    MapBookingFields(Source);
    Source.SetMode(TDaySourceMode::dmMultiResource);
    Source.SetNumberOfResources(kResources);
    Source.SetDayIncrement(1);
    Source.SetDay(At(2024, 3, 6));
    if (Attach) Source.SetPlanner(&Planner);
  }
};

void FirstPaint(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    auto view = std::make_unique<TView>(false);
    State.ResumeTiming();
    view->Source.SetPlanner(&view->Planner);
    const QImage shot = view->Planner.grab().toImage();
    benchmark::DoNotOptimize(shot.constBits());
    State.PauseTiming();
    State.counters["items"] = view->Planner.ItemCount();
    view.reset();
    State.ResumeTiming();
  }
}

void ScrollRow(benchmark::State& State) {
  TView view(true);
  view.Planner.show();
  QApplication::processEvents();
  QScrollBar* bar = view.Planner.verticalScrollBar();
  int step = 0;
  for (auto _ : State) {
    bar->setValue((step++ % 24) * view.Planner.Geometry().RowHeight());
    view.Planner.viewport()->repaint();
  }
}

void ScrollPage(benchmark::State& State) {
  TView view(true);
  view.Planner.show();
  QApplication::processEvents();
  QScrollBar* bar = view.Planner.horizontalScrollBar();
  for (auto _ : State) {
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
    view.Planner.viewport()->repaint();
  }
}

void NextDay(benchmark::State& State) {
  TView view(true);
  view.Planner.show();
  QApplication::processEvents();
  int day = 0;
  for (auto _ : State) {
    view.Source.SetDay(At(2024, 3, 4 + day++ % kDays));
    view.Planner.viewport()->repaint();
  }
}

BENCHMARK(FirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(ScrollRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScrollPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(NextDay)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
