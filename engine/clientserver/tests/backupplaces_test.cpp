// Backup files a client names, judged where they land at the moment they
// land: while a second thread turns a folder link in the database folder
// between a folder inside it and one outside (or another database's folder),
// repeated backups and restores through that link never make, change or
// remove a file outside, never read another folder's backup, and leave no
// temporary file anywhere; a link at the last step of a name is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cursor/tests/cursortables.h"
#include "foundation/database/datadirectory.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/tests/linkflipper.h"
#include "remotefixture.h"

namespace kelvor::wiretest {
namespace backupplaces_test {
namespace {

namespace fs = std::filesystem;
using kelvor::testing::TLinkFlipper;

class BackupPlacesTest : public RemoteTest {
 protected:
  void SetUp() override {
    RemoteTest::SetUp();
    // "Andere" is a database meyer has no right on.
    StartServer([this](TConfiguration& Config) {
      bool directoryError = false;
      Config.AddDatabase("Andere", "", Path("andere"), directoryError);
      Config.AddDatabaseUser("Andere", "chef", 0x7FF);
    });
    for (const char* folder : {"planung/innen", "andere", "draussen"}) fs::create_directories(Path(folder));
    MakeTable(Path("planung"), "Kunden");
    // Another database's table and its nightly backup.
    TDataDirectory& other = MakeTable(Path("andere"), "Geheim");
    ASSERT_TRUE(other.Backup(Path("andere/nightly.bak"), "Nacht", 0, {"Geheim"}, false, false));
    // Files outside that a backup through a link must never touch.
    std::ofstream(Path("draussen/b.bak")) << "alte Sicherung";
    std::ofstream(Path("draussen/kvserver.cfg")) << "[Server]";
    Client = LoggedInClient();
    Database = Client->OpenDatabase("Planung");
    ASSERT_NE(Database, 0);
  }

  TDataDirectory& MakeTable(const std::string& Folder, const std::string& Name) {
    TDataDirectory& base = NewSession().OpenDataDirectory(Name, Folder);
    base.CloseDataTable(&base.CreateDataTable(
        Name, kelvor::testing::TableParams({{"ID", fldInteger}, {"Text", fldString, 20}}, {}), false));
    return base;
  }

  // A request on the database naming File, then Tables (with Tables): the
  // reply's code, and its success byte (false when the request failed).
  std::pair<uint16_t, bool> Ask(uint16_t Code, const AnsiString& File,
                                const std::function<void(TMessageWriter&)>& Tables = {}) {
    const TReply reply = Client->Ask(Code, [&](TMessageWriter& W) {
      W.PackValue<int32_t>(Database);
      W.PackString(File);
      if (Tables) Tables(W);
    });
    return {reply.Code, reply.Code == 0 && Client->Reply().UnpackValue<uint8_t>() != 0};
  }
  static void PackTables(TMessageWriter& W, const std::vector<AnsiString>& Tables) {
    W.PackValue<int32_t>(static_cast<int32_t>(Tables.size()));
    for (const AnsiString& table : Tables) W.PackString(table);
    W.PackValue<uint8_t>(0);  // no progress
    W.PackValue<uint8_t>(0);  // no log
  }
  std::pair<uint16_t, bool> Backup(const AnsiString& File, const std::vector<AnsiString>& Tables) {
    return Ask(REQUEST_BACKUP, File, [&](TMessageWriter& W) {
      W.PackString("Sicherung");
      W.PackValue<uint8_t>(0);
      PackTables(W, Tables);
    });
  }
  std::pair<uint16_t, bool> Restore(const AnsiString& File, const std::vector<AnsiString>& Tables) {
    return Ask(REQUEST_RESTORE, File, [&](TMessageWriter& W) { PackTables(W, Tables); });
  }
  std::pair<uint16_t, bool> BackupInfo(const AnsiString& File) { return Ask(REQUEST_BACKUPINFO, File); }

  // Every entry of a folder (links not followed) with its size and a hash of
  // its bytes, or the name a link holds.
  std::map<std::string, std::string> Contents(const std::string& Folder) const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(Path(Folder))) {
      std::string& text = files[entry.path().filename().string()];
      if (entry.is_symlink()) {
        text = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        std::ostringstream bytes;
        bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
        text = std::to_string(bytes.str().size()) + " bytes #" +
               std::to_string(std::hash<std::string>()(bytes.str()));
      }
    }
    return files;
  }

  std::unique_ptr<TRawClient> Client;
  int32_t Database = 0;
};

bool IsTemporary(const std::string& Name) {
  return Name.size() > 4 && Name.substr(Name.size() - 4) == ".tmp";
}

// Backups of "swdir/b.bak" while swdir turns between planung/innen and a
// folder outside: each one is refused or written whole inside; a backup
// that fails (a table it names is missing) leaves no temporary file.
TEST_F(BackupPlacesTest, BackupsThroughATurningLinkStayInsideTheFolder) {
  const auto outside = Contents("draussen");
  int written = 0, refused = 0, failed = 0;
  {
    TLinkFlipper flipper(Path("planung/swdir"), Path("planung/innen"), Path("draussen"));
    const auto end = std::chrono::steady_clock::now() + TLinkFlipper::TestLength();
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
      const bool failing = round % 2 == 1;
      const auto [code, done] = Backup("swdir/b.bak", failing ? std::vector<AnsiString>{"Kunden", "Fehlt"}
                                                              : std::vector<AnsiString>{"Kunden"});
      ASSERT_TRUE(code == 0 || code == KELVOR_REMOTENOTAUTH) << code;
      EXPECT_FALSE(failing && done);
      ++(code == KELVOR_REMOTENOTAUTH ? refused : done ? written : failed);
    }
  }
  EXPECT_GT(written, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(failed, 0);
  EXPECT_EQ(Contents("draussen"), outside) << "a file outside was made, changed or removed";
  for (const char* folder : {"planung", "planung/innen"})
    for (const auto& [name, bytes] : Contents(folder))
      EXPECT_FALSE(IsTemporary(name)) << folder << "/" << name;
  EXPECT_TRUE(BackupInfo("innen/b.bak").second);
}

// Restores and backup information of "swdir/nightly.bak" while swdir turns
// between planung/innen (without such a file) and another database's
// folder: none reads that folder's backup.
TEST_F(BackupPlacesTest, RestoresThroughATurningLinkNeverReadAnotherFolder) {
  int missing = 0, refused = 0;
  {
    TLinkFlipper flipper(Path("planung/swdir"), Path("planung/innen"), Path("andere"));
    const auto end = std::chrono::steady_clock::now() + TLinkFlipper::TestLength();
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
      const auto [code, done] =
          round % 2 == 0 ? Restore("swdir/nightly.bak", {"Geheim"}) : BackupInfo("swdir/nightly.bak");
      ASSERT_TRUE(code == 0 || code == KELVOR_REMOTENOTAUTH) << code;
      ASSERT_FALSE(done) << "another folder's backup was read in round " << round;
      (code == 0 ? missing : refused)++;
    }
  }
  EXPECT_GT(missing, 0);
  EXPECT_GT(refused, 0);
  EXPECT_FALSE(fs::exists(Path("planung/Geheim.dat")));
}

// A folder link that leads inside serves; a link at the last step of the
// name is refused, wherever it leads.
TEST_F(BackupPlacesTest, ALinkAtTheLastStepIsRefused) {
  fs::create_directory_symlink(Path("planung/innen"), Path("planung/drinnen"));
  ASSERT_EQ(Backup("drinnen/b.bak", {"Kunden"}), std::make_pair(uint16_t{0}, true));
  ASSERT_EQ(Restore("drinnen/b.bak", {"Kunden"}), std::make_pair(uint16_t{0}, true));
  fs::create_symlink(Path("planung/innen/b.bak"), Path("planung/zeiger.bak"));
  fs::create_symlink(Path("andere/nightly.bak"), Path("planung/fremd.bak"));
  for (const char* file : {"zeiger.bak", "fremd.bak"}) {
    EXPECT_EQ(Backup(file, {"Kunden"}).first, KELVOR_REMOTENOTAUTH) << file;
    EXPECT_EQ(Restore(file, {"Kunden"}).first, KELVOR_REMOTENOTAUTH) << file;
    EXPECT_EQ(BackupInfo(file).first, KELVOR_REMOTENOTAUTH) << file;
  }
  EXPECT_TRUE(fs::is_symlink(Path("planung/zeiger.bak")));
}

}  // namespace
}  // namespace backupplaces_test
}  // namespace kelvor::wiretest
