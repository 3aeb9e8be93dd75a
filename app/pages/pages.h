// The pages the program has: each registers its maker with the main window's
// page factory here.
#pragma once

namespace quib {

void RegisterPages();

}  // namespace quib
