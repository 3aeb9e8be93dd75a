// The multi-resource planner's settings pop-up.
#include "app/pages/popups/popplannermr.h"

#include <QGroupBox>
#include <QSpinBox>

#include "platform/base/controls.h"
#include "platform/planner/view/planner.h"

namespace quib {

namespace kp = kelvor::platform;

// Edits two column widths of a planner, the smallest and the zoomed one, with 0 for automatic.
// FormShow reads them from the planner, and each handler first settles the pair with
// KeepMaxAboveMin, then writes its own width. SetPlanner must be called before the pop-up is
// shown, as FPlanner is used without a null test.
TfrmPopPlannerMR* frmPopPlannerMR = nullptr;

namespace {

constexpr int kWidestColumn = 2000;

}  // namespace

TfrmPopPlannerMR::TfrmPopPlannerMR(QWidget* AOwner) : TPlannerPopup(AOwner) {
  setObjectName(QStringLiteral("frmPopPlannerMR"));
  seMin = PopupSpin(ScaleGroup(), "seMin", 0, kWidestColumn, 5);
  kp::SetHint(seMin, QStringLiteral("|Minimale Spaltenbreite, 0 f\u00FCr Automatik"));
  seMax = PopupSpin(ScaleGroup(), "seMax", 0, kWidestColumn, 5);
  kp::SetHint(seMax, QStringLiteral("|Maximale, zoombare Spaltenbreite, 0 f\u00FCr Automatik"));
  AddPopupRow(ScaleGroup(), QStringLiteral("Min Spaltenbreite"), seMin);
  AddPopupRow(ScaleGroup(), QStringLiteral("Max Spaltenbreite"), seMax);
  connect(seMin, &QSpinBox::valueChanged, this, [this] { seMinChange(); });
  connect(seMax, &QSpinBox::valueChanged, this, [this] { seMaxChange(); });
}

void TfrmPopPlannerMR::FormShow() {
  TPlannerPopup::FormShow();
  seMin->setValue(FPlanner->PositionWidth());
  seMax->setValue(FPlanner->PositionZoomWidth());
}

void TfrmPopPlannerMR::KeepMaxAboveMin() {
  // With 50 typed over a largest width of 40, seMax becomes 51; its signal runs seMaxChange, which
  // writes 51 before seMinChange writes 50. A set smallest width also replaces an automatic 0
  // above it, while a smallest width of 0 leaves seMax as it is.
  if (seMin->value() > 0 && seMin->value() >= seMax->value()) seMax->setValue(seMin->value() + 1);
}

void TfrmPopPlannerMR::seMinChange() {
  if (Filling()) return;
  KeepMaxAboveMin();
  FPlanner->SetPositionWidth(seMin->value());
}

void TfrmPopPlannerMR::seMaxChange() {
  if (Filling()) return;
  KeepMaxAboveMin();
  FPlanner->SetPositionZoomWidth(seMax->value());
}

}  // namespace quib
