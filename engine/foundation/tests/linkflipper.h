// A symbolic link to a folder that a second thread turns between two targets,
// as fast as it can, for as long as it lives: for tests of code that must
// judge a path once and then keep to what it judged. How long such a test
// runs comes from KELVOR_FLIP_MS (milliseconds, 1000 by default).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace kelvor::testing {

class TLinkFlipper {
 public:
  // Link must not exist; it is made pointing at First.
  TLinkFlipper(const std::string& Link, const std::string& First, const std::string& Second)
      : FLink(Link), FTargets{First, Second} {
    std::filesystem::create_directory_symlink(First, Link);
    FThread = std::thread([this] { Run(); });
  }
  ~TLinkFlipper() {
    FStop = true;
    FThread.join();
  }
  TLinkFlipper(const TLinkFlipper&) = delete;
  TLinkFlipper& operator=(const TLinkFlipper&) = delete;

  int64_t Flips() const { return FFlips; }

  // How long a flip test runs.
  static std::chrono::milliseconds TestLength() {
    const char* text = std::getenv("KELVOR_FLIP_MS");
    const long milliseconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 1000);
  }

 private:
  void Run() {
    // A new link under a second name, renamed over the old one: the link
    // always exists and always points at one of the two.
    const std::string next = FLink + ".neu";
    for (size_t turn = 1; !FStop; ++turn) {
      std::error_code error;
      std::filesystem::remove(next, error);
      std::filesystem::create_directory_symlink(FTargets[turn % 2], next, error);
      if (!error) std::filesystem::rename(next, FLink, error);
      if (!error) ++FFlips;
    }
  }

  const std::string FLink;
  const std::string FTargets[2];
  std::atomic<bool> FStop{false};
  std::atomic<int64_t> FFlips{0};
  std::thread FThread;
};

}  // namespace kelvor::testing
