// A folder held open by descriptor: files made, replaced, removed and read
// where it was when it was opened, whatever its name leads to afterwards;
// folders below it judged by where they lead; no link followed at the last
// step unless asked for; replacements refused for folders and files in use.
#include "foundation/os/heldfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/os/os.h"
#include "tempfolder.h"

namespace kelvor {
namespace heldfolder_test {
namespace {

namespace fs = std::filesystem;
using HeldFolderTest = TTempFolderTest;

std::string Text(const std::string& File) {
  std::ostringstream text;
  text << std::ifstream(File).rdbuf();
  return text.str();
}

std::string ReadAll(TFileHandle Handle) {
  char bytes[64] = {};
  const int32_t count = ReadFileHandle(Handle, bytes, sizeof bytes);
  return std::string(bytes, static_cast<size_t>(count > 0 ? count : 0));
}

TEST_F(HeldFolderTest, FilesStayWhereTheFolderWasWhenItsNameNowLeadsElsewhere) {
  fs::create_directories(Path("a"));
  fs::create_directories(Path("b"));
  fs::create_directory_symlink(Path("a"), Path("sw"));
  THeldFolder folder;
  ASSERT_TRUE(folder.Open(Path("sw")));
  fs::remove(Path("sw"));
  fs::create_directory_symlink(Path("b"), Path("sw"));

  EXPECT_EQ(folder.RealPath(), fs::canonical(Path("a")).string());
  TFile made(folder.CreateNewFile("neu.tmp"));
  ASSERT_TRUE(made.IsOpen());
  ASSERT_EQ(WriteFileHandle(made.Handle(), "neu", 3), 3);
  EXPECT_EQ(folder.CreateNewFile("NEU.tmp"), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), oserr::AlreadyExists);
  // Replacing waits for the file to be closed.
  EXPECT_FALSE(folder.ReplaceFile("neu.tmp", "ziel"));
  EXPECT_EQ(LastOSError(), oserr::SharingViolation);
  made.Close();
  std::ofstream(Path("a/ziel")) << "alt";
  ASSERT_TRUE(folder.ReplaceFile("neu.tmp", "Ziel"));
  EXPECT_EQ(Text(Path("a/ziel")), "neu") << "an existing entry keeps its case";
  EXPECT_FALSE(fs::exists(Path("a/neu.tmp")));
  ASSERT_TRUE(folder.RemoveFile("ziel"));
  EXPECT_TRUE(fs::is_empty(Path("a")));
  EXPECT_TRUE(fs::is_empty(Path("b")));
  EXPECT_FALSE(folder.RemoveFile("ziel"));
  EXPECT_EQ(LastOSError(), oserr::FileNotFound);
}

TEST_F(HeldFolderTest, AFolderBelowIsJudgedByWhereItLeads) {
  fs::create_directories(Path("db/sub/tief"));
  fs::create_directories(Path("draussen"));
  fs::create_directory_symlink(Path("db/sub"), Path("db/rein"));
  fs::create_directory_symlink(Path("draussen"), Path("db/raus"));
  fs::create_directory_symlink("../../draussen", Path("db/sub/hoch"));
  THeldFolder base;
  ASSERT_TRUE(base.Open(Path("db")));
  struct TCase {
    const char* Relative;
    int32_t Error;  // 0: opened
    bool Inside;
  };
  for (const TCase& c :
       {TCase{"", 0, true}, TCase{"sub", 0, true}, TCase{"SUB\\Tief", 0, true},
        TCase{"./rein/tief/", 0, true}, TCase{"raus", 0, false}, TCase{"sub/hoch", 0, false},
        TCase{"sub/../raus", oserr::InvalidName, false}, TCase{"/tmp", oserr::InvalidName, false},
        TCase{"fehlt", oserr::FileNotFound, false}}) {
    THeldFolder below;
    EXPECT_EQ(below.OpenBelow(base, c.Relative), c.Error == 0) << c.Relative;
    if (c.Error != 0) {
      EXPECT_EQ(LastOSError(), c.Error) << c.Relative;
      continue;
    }
    EXPECT_EQ(below.LiesInside(base), c.Inside) << c.Relative;
  }
}

TEST_F(HeldFolderTest, TheLastStepFollowsNoLinkUnlessAskedTo) {
  fs::create_directories(Path("db/ordner"));
  fs::create_directories(Path("draussen"));
  std::ofstream(Path("db/echt")) << "echt";
  std::ofstream(Path("draussen/geheim")) << "geheim";
  fs::create_symlink(Path("draussen/geheim"), Path("db/zeiger"));
  THeldFolder folder;
  ASSERT_TRUE(folder.Open(Path("db/")));
  EXPECT_TRUE(folder.EntryIsLink("ZEIGER"));
  EXPECT_FALSE(folder.EntryIsLink("echt"));

  EXPECT_EQ(folder.OpenForReading("zeiger", false), InvalidFileHandle);
  EXPECT_EQ(LastOSError(), oserr::InvalidName);
  {
    TFile followed(folder.OpenForReading("zeiger", true));
    EXPECT_EQ(ReadAll(followed.Handle()), "geheim");
    TFile read(folder.OpenForReading("ECHT", false));
    EXPECT_EQ(ReadAll(read.Handle()), "echt");
    // Read exclusively: nobody replaces the file meanwhile.
    TFile made(folder.CreateNewFile("neu"));
    made.Close();
    EXPECT_FALSE(folder.ReplaceFile("neu", "echt"));
    EXPECT_EQ(LastOSError(), oserr::SharingViolation);
  }
  EXPECT_EQ(folder.OpenForReading("ordner", false), InvalidFileHandle);

  // A link is replaced itself; what it led to stays as it was.
  ASSERT_TRUE(folder.ReplaceFile("neu", "zeiger"));
  EXPECT_FALSE(fs::is_symlink(Path("db/zeiger")));
  EXPECT_EQ(Text(Path("draussen/geheim")), "geheim");
  // Folders are neither replaced nor removed; neither are bad entry names.
  std::ofstream(Path("db/neu")) << "neu";
  EXPECT_FALSE(folder.ReplaceFile("neu", "ordner"));
  EXPECT_EQ(LastOSError(), oserr::AccessDenied);
  EXPECT_FALSE(folder.RemoveFile("ordner"));
  EXPECT_EQ(LastOSError(), oserr::AccessDenied);
  for (const char* bad : {"", ".", "..", "ordner/x", "ordner\\x"}) {
    EXPECT_EQ(folder.CreateNewFile(bad), InvalidFileHandle) << bad;
    EXPECT_EQ(LastOSError(), oserr::InvalidName) << bad;
  }
  EXPECT_TRUE(fs::is_directory(Path("db/ordner")));
}

}  // namespace
}  // namespace heldfolder_test
}  // namespace kelvor
