// quib: the booking program.
#include "app/pages/pages.h"
#include "app/shell/mainprogram.h"

// Sets up the application object, then the pages, and exits with MainProgram's result.
int main(int argc, char** argv) {
  quib::TApplication application(argc, argv);
  quib::RegisterPages();
  return quib::MainProgram();
}
