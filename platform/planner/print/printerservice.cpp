// The system's printer service on Qt's printer and print dialog.
#include "platform/planner/print/printerservice.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/data/core/exceptions.h"

namespace kelvor::platform {

namespace {

class TSystemPrintJob final : public TPrintJob {
 public:
  // Beginning the painter opens the print job on the printer, so name and orientation must be set
  // by then. A refusal throws from the constructor, and the caller never holds a job that did not
  // start.
  explicit TSystemPrintJob(QPrinter& Printer) : FPrinter(Printer) {
    if (!FPainter.begin(&FPrinter)) throw Exception(QStringLiteral("Der Drucker kann den Auftrag nicht annehmen"));
  }
  QPainter& Painter() override { return FPainter; }
  // The painter's origin is the printable area's corner.
  QRect PageRect() const override {
    // Only the size of the paint rectangle is used; its offset from the paper's edge would shift
    // everything twice.
    return QRect(QPoint(0, 0), FPrinter.pageLayout().paintRectPixels(FPrinter.resolution()).size());
  }
  int Resolution() const override { return FPrinter.resolution(); }
  void NewPage() override { FPrinter.newPage(); }
  bool Finish() override { return FPainter.end(); }

 private:
  QPrinter& FPrinter;
  QPainter FPainter;
};

class TSystemPrinterService final : public TPrinterService {
 public:
  bool SetupDialog(QWidget* Parent) override {
    // The dialog edits the same printer object that BeginJob prints on, which is how its choices
    // reach the next job.
    QPrintDialog dialog(&Printer(), Parent);
    return dialog.exec() == QDialog::Accepted;
  }
  std::unique_ptr<TPrintJob> BeginJob(const TPrintJobSettings& Settings) override {
    QPrinter& printer = Printer();
    printer.setDocName(Settings.JobName);
    // Set for each job, so the job's orientation replaces one chosen in the dialog.
    printer.setPageOrientation(Settings.Orientation == TPrintOrientation::poLandscape ? QPageLayout::Landscape
                                                                                       : QPageLayout::Portrait);
    return std::make_unique<TSystemPrintJob>(printer);
  }

 private:
  // One printer for the program's life, so the set-up dialog's choice stays.
  static QPrinter& Printer() {
    // Created on first use. High resolution means many dots per inch, so callers scale their
    // distances by Resolution().
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
  }
};

}  // namespace

TPrinterService& TPrinterService::System() {
  static TSystemPrinterService service;
  return service;
}

}  // namespace kelvor::platform
