// A test with its own temporary home: a fresh folder per test, removed afterwards, and the
// environment that points a program's settings and user data into it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvel::test {

class TempHomeTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvel-test-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_STATE_HOME inside the folder, plus `extra`: the
  // virtual keyboard a plain --simulate keeps is the test's own.
  std::vector<std::string> HomeEnv(std::vector<std::string> extra = {}) const {
    extra.insert(extra.begin(), {"XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                 "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                 "XDG_STATE_HOME=" + (dir_ / "state").string()});
    return extra;
  }
  // The user data folders of the real keyboard and of the virtual one (--simulate).
  std::filesystem::path RealData() const { return dir_ / "data" / "ARDENT KEYDECK"; }
  std::filesystem::path VirtualData() const {
    return dir_ / "data" / "ARDENT KEYDECK (virtual keyboard)";
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

}  // namespace korvel::test
