// A fresh folder, removed with everything in it afterwards: TTempFolder owns
// one for as long as it lives, TTempFolderTest gives each test its own (the
// base of test fixtures that make files on disk).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kelvor {

class TTempFolder {
 public:
  // A new folder named Prefix and a random number under the system's
  // temporary folder; std::runtime_error when none could be made.
  explicit TTempFolder(const std::string& Prefix = "kelvor-test-") {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
      const auto folder = std::filesystem::temp_directory_path() / (Prefix + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(folder, error)) FPath = folder.string() + "/";
    }
    if (FPath.empty()) throw std::runtime_error("no test folder could be made");
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder, with its trailing '/'.
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

class TTempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FTempFolder.emplace();
    FFolder = FTempFolder->Path();
  }
  void TearDown() override { FTempFolder.reset(); }
  // The full name of a file in the folder.
  std::string Path(const std::string& Name) const { return FFolder + Name; }

  std::string FFolder;  // with its trailing '/'

 private:
  std::optional<TTempFolder> FTempFolder;
};

}  // namespace kelvor
