// Folders made with their parents, paths made absolute, a file replaced in
// one step, and paths that leave a folder through "..", absolute names or
// symbolic links.
#include "foundation/os/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/os/os.h"
#include "tempfolder.h"

namespace kelvor {
namespace folders_test {
namespace {

using FoldersTest = TTempFolderTest;

TEST_F(FoldersTest, FoldersAreMadeWithTheirParents) {
  EXPECT_FALSE(FolderExists(Path("a")));
  EXPECT_TRUE(ForceFolders(Path("a/b/c")));
  EXPECT_TRUE(FolderExists(Path("a/b/c")));
  // Read as a separator, the backslash makes this a/b, which the call above already made, so an
  // existing folder counts as success.
  EXPECT_TRUE(ForceFolders(Path("a\\b")));
  std::ofstream(Path("a/file")).put('x');
  EXPECT_FALSE(FolderExists(Path("a/file")));
  // A plain file stands where a parent folder would have to be, so nothing can be made below it.
  EXPECT_FALSE(ForceFolders(Path("a/file/d")));
  EXPECT_FALSE(ForceFolders(""));
}

TEST_F(FoldersTest, PathsAreMadeAbsoluteWithoutDotParts) {
  // The "." is dropped and ".." takes y away with it, which leaves /x/z.
  EXPECT_EQ(AbsolutePath("/x/./y/../z"), "/x/z");
  EXPECT_EQ(AbsolutePath("/.."), "/");
  EXPECT_EQ(AbsolutePath("rel\\datei"), CurrentDirectoryText() + "/rel/datei");
  // An empty path stays empty instead of turning into the current directory.
  EXPECT_EQ(AbsolutePath(""), "");
}

TEST_F(FoldersTest, AReplacedFileIsTheNewOneWhole) {
  // Each temporary stream closes at the end of its statement, so both texts are written before the
  // replacement.
  std::ofstream(Path("alt")) << "alt";
  std::ofstream(Path("neu")) << "neu";
  ASSERT_TRUE(ReplaceFileAtomically(Path("neu"), Path("alt")));
  std::ifstream in(Path("alt"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "neu");
  EXPECT_FALSE(std::filesystem::exists(Path("neu")));
  EXPECT_FALSE(ReplaceFileAtomically(Path("fehlt"), Path("alt")));
  // Check the error before making other calls, which may set it anew.
  EXPECT_EQ(LastOSError(), oserr::FileNotFound);
}

TEST_F(FoldersTest, APathStaysInsideItsFolderOnlyWithoutClimbingOrLinkingOut) {
  std::filesystem::create_directories(Path("db/sub"));
  std::filesystem::create_directories(Path("outside"));
  std::filesystem::create_directory_symlink(Path("outside"), Path("db/out"));
  std::filesystem::create_directory_symlink(Path("db/sub"), Path("db/in"));
  std::ofstream(Path("outside/secret")).put('x');
  std::filesystem::create_symlink(Path("outside/secret"), Path("db/file"));
  // Dangling links lead where a create through them would make the file.
  std::filesystem::create_symlink("sub/later.bak", Path("db/later"));
  std::filesystem::create_symlink(Path("outside/later.bak"), Path("db/away"));
  // The target is relative to the link's own folder: db/chain leads to db/away and from there to
  // outside/later.bak, so one resolved link is not enough.
  std::filesystem::create_symlink("away", Path("db/chain"));
  struct TCase {
    const char* Path;
    bool Inside;
  };
  // Parts that don't exist yet are allowed, and db counts as inside itself. In db/missing/../../x
  // the first ".." returns to db and the second leaves it. FILE and OUT match the links file and
  // out despite their case, so they lead outside too.
  for (const TCase& c : {TCase{"db/new.bak", true}, TCase{"db/sub/new.bak", true}, TCase{"db/in/new.bak", true},
                         TCase{"db/missing/deeper/new.bak", true}, TCase{"db", true},
                         TCase{"db/out/new.bak", false}, TCase{"db/file", false},
                         TCase{"db/../outside/new.bak", false}, TCase{"db/missing/../../x", false},
                         TCase{"outside/new.bak", false}, TCase{"db/later", true}, TCase{"db/away", false},
                         TCase{"db/chain", false}, TCase{"db/FILE", false}, TCase{"db/OUT/new.bak", false}}) {
    EXPECT_EQ(PathStaysInsideFolder(Path("db"), Path(c.Path)), c.Inside) << c.Path;
  }
  // The base folder must exist, even when the path's text lies below it.
  EXPECT_FALSE(PathStaysInsideFolder(Path("kein"), Path("kein/x")));
  // A folder named like the start of another does not contain it.
  std::filesystem::create_directories(Path("db2"));
  EXPECT_FALSE(PathStaysInsideFolder(Path("db"), Path("db2/x")));
}

}  // namespace
}  // namespace folders_test
}  // namespace kelvor
