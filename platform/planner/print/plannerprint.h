// Printing a planner: on every page the header band (its lines at the top,
// aligned as the print options say), the planner's header row and the rows
// of that page stretched to fill the page's height, and the footer band.
// The rows shown are split evenly over the pages asked for; the columns fit
// the page's width.
#pragma once

#include <vector>

namespace kelvor::platform {

class TPlanner;

// The shown cells split over Pages pages: each page's first and last cell.
struct TPrintRows {
  int FirstCell = 0;
  int LastCell = 0;
};
std::vector<TPrintRows> SplitPrintRows(int FirstCell, int LastCell, int Pages);

// Prints through the printer service (PrinterService()).
void PrintPlanner(const TPlanner& Planner, int Pages);

}  // namespace kelvor::platform
