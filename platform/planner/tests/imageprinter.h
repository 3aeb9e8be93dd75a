// A printer service for tests: every page becomes an image (A4 at 100 dots
// per inch, the whole page printable), the set-up dialog answers as told.
#pragma once

#include <memory>
#include <vector>

#include <QImage>
#include <QPainter>

#include "platform/planner/print/printerservice.h"

namespace kelvor::platform::testing {

// Starting a job records its name and orientation, empties Pages and opens the first page at once.
// The job paints on one image at a time and appends it to the printer's Pages when the next page
// starts or the job finishes. It holds a reference to the printer, which must outlive it.
class TImagePrinter final : public TPrinterService {
 public:
  static constexpr int kDpi = 100;

  bool SetupDialog(QWidget*) override {
    ++SetupCalls;
    return SetupAnswer;
  }
  std::unique_ptr<TPrintJob> BeginJob(const TPrintJobSettings& Settings) override {
    JobName = Settings.JobName;
    Orientation = Settings.Orientation;
    Pages.clear();
    return std::make_unique<TJob>(*this);
  }

  bool SetupAnswer = true;
  int SetupCalls = 0;
  QString JobName;
  TPrintOrientation Orientation = TPrintOrientation::poPortrait;
  std::vector<QImage> Pages;

 private:
  class TJob final : public TPrintJob {
   public:
    explicit TJob(TImagePrinter& Printer) : FPrinter(Printer) { StartPage(); }
    QPainter& Painter() override { return FPainter; }
    QRect PageRect() const override { return FPage.rect(); }
    int Resolution() const override { return kDpi; }
    void NewPage() override {
      EndPage();
      StartPage();
    }
    bool Finish() override {
      EndPage();
      return true;
    }

   private:
    void StartPage() {
      const bool landscape = FPrinter.Orientation == TPrintOrientation::poLandscape;
      FPage = QImage(landscape ? 1169 : 827, landscape ? 827 : 1169, QImage::Format_RGB32);
      // 100 / 0.0254 is about 3937.01 dots per metre; adding 0.5 before the cast rounds it to
      // 3937.
      FPage.setDotsPerMeterX(static_cast<int>(kDpi / 0.0254 + 0.5));
      FPage.setDotsPerMeterY(static_cast<int>(kDpi / 0.0254 + 0.5));
      FPage.fill(Qt::white);
      FPainter.begin(&FPage);
    }
    void EndPage() {
      // The painter must let go of the image before StartPage replaces it.
      FPainter.end();
      FPrinter.Pages.push_back(FPage);
    }
    TImagePrinter& FPrinter;
    QImage FPage;
    // Declared after FPage so that it is destroyed first, while its image still exists.
    QPainter FPainter;
  };
};

}  // namespace kelvor::platform::testing
