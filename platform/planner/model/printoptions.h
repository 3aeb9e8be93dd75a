// How a planner prints: margins, a header and a footer band with their lines,
// the job's name and the paper's orientation. Distances are dots of 1/600
// inch measured from the edges of the printer's printable area, so the same
// numbers give the same page on every printer.
#pragma once

#include <QStringList>

namespace kelvor::platform {

inline constexpr int kPrintDotsPerInch = 600;

enum class TPrintAlignment { paLeft, paCenter, paRight };
enum class TPrintOrientation { poPortrait, poLandscape };

struct TPlannerPrintOptions {
  int LeftMargin = 0;
  int RightMargin = 0;
  int TopMargin = 0;
  int BottomMargin = 0;
  // The header band below the top margin and the footer band above the
  // bottom margin; their lines are printed on every page.
  int HeaderSize = 0;
  TPrintAlignment HeaderAlignment = TPrintAlignment::paCenter;
  int HeaderFontSize = 10;  // points
  QStringList Header;
  int FooterSize = 0;
  TPrintAlignment FooterAlignment = TPrintAlignment::paCenter;
  int FooterFontSize = 10;
  QStringList Footer;
  QString JobName;
  TPrintOrientation Orientation = TPrintOrientation::poPortrait;
  // Width of the time column on paper; 0 prints it as wide as on the screen.
  int SidebarWidth = 0;
};

}  // namespace kelvor::platform
