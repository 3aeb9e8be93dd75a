// Second process for the temporary-folder tests: an engine object's life
// with files and a link left in the process's temporary folder, then a
// folder asked for with no engine, left for the exit.
//
//   tempfolder_helper <outside file>
//
// Exit status: 0 when the engine's end removed the folder (the link's target
// untouched), 1 when the folder stayed, 2 when the target went, 3 when no
// folder could be made, 100 for bad arguments.
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/engine/dataengine.h"
#include "foundation/os/os.h"

using namespace kelvor;
namespace fs = std::filesystem;

int main(int Argc, char** Argv) {
  if (Argc != 2) return 100;
  const fs::path outside = Argv[1];
  fs::path folder;
  {
    TDataEngine engine;
    const TTempFolderHold second;  // a second owner: the folder waits for both
    folder = fs::path(TempDirectoryText()).parent_path();
    if (folder.empty()) return 3;
    std::ofstream(folder / "spill-1.tmp") << "left behind";
    std::error_code error;
    fs::create_symlink(outside, folder / "link", error);
    if (error) return 3;
  }
  if (fs::exists(fs::symlink_status(folder))) return 1;
  if (!fs::exists(outside)) return 2;
  // Asked for again, the folder comes back on the same path; with no owner
  // left it goes at exit.
  if (fs::path(TempDirectoryText()).parent_path() != folder) return 3;
  std::ofstream(folder / "spill-2.tmp") << "left at exit";
  return 0;
}
