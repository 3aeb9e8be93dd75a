// A fresh folder per test, removed afterwards: the base of test fixtures that
// make files on disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace kelvor {

class TTempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && FFolder.empty(); ++attempt) {
      const auto folder = std::filesystem::temp_directory_path() /
                          ("kelvor-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(folder, error)) FFolder = folder.string() + "/";
    }
    ASSERT_FALSE(FFolder.empty()) << "no test folder could be made";
  }
  void TearDown() override {
    std::error_code ignored;
    if (!FFolder.empty()) std::filesystem::remove_all(FFolder, ignored);
  }
  // The full name of a file in the folder.
  std::string Path(const std::string& Name) const { return FFolder + Name; }

  std::string FFolder;  // with its trailing '/'
};

}  // namespace kelvor
