// Second process for the temporary-folder sweep: makes its temporary folder
// under a given base folder, leaves a file in it, prints the folder's path
// and waits for a line on its standard input (or its end) before it ends
// normally; a test kills some of them hard on purpose.
//
//   tempfolder_owner_helper <base folder>
//
// Exit status: 0 after a normal end, 3 when no folder could be made, 100 for
// bad arguments.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "foundation/os/os.h"

int main(int Argc, char** Argv) {
  if (Argc != 2) return 100;
  setenv("TMPDIR", Argv[1], 1);
  const std::string folder = kelvor::TempDirectoryText();
  if (folder.empty()) return 3;
  std::ofstream(folder + "spill-1.tmp") << "in use";
  std::cout << folder << std::endl;
  std::string line;
  std::getline(std::cin, line);
  return 0;
}
