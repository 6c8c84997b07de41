// The autostart entry: written, read back as on, turned off by the desktop or removed.
#include "platform/autostart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvel {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("korvel-autostart-" + std::to_string(getpid()));
    fs::remove_all(root_);
    file_ = root_ / "autostart/korvel.desktop";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_, file_;
};

TEST_F(AutostartTest, RoundTrip) {
  EXPECT_FALSE(AutostartEnabled(file_));
  ASSERT_TRUE(SetAutostart(true, "/usr/bin/korvel", file_));  // makes the folder
  EXPECT_TRUE(AutostartEnabled(file_));
  EXPECT_NE(Read(file_).find("\nExec=\"/usr/bin/korvel\" /Start\n"), std::string::npos);
  ASSERT_TRUE(SetAutostart(false, "/usr/bin/korvel", file_));
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_FALSE(AutostartEnabled(file_));
  EXPECT_TRUE(SetAutostart(false, "/usr/bin/korvel", file_));  // already off
}

// The desktop's own settings turn an entry off without removing it.
TEST_F(AutostartTest, DesktopSwitchesReadAsOff) {
  for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    ASSERT_TRUE(SetAutostart(true, "/usr/bin/korvel", file_));
    std::ofstream(file_, std::ios::app) << line << "\n";
    EXPECT_FALSE(AutostartEnabled(file_)) << line;
  }
  fs::remove(file_);
  fs::create_directories(file_);  // not a regular file
  EXPECT_FALSE(AutostartEnabled(file_));
}

// A program path with the characters an Exec line treats specially is quoted so that the
// desktop runs exactly that file; one with a line break is refused.
TEST_F(AutostartTest, ExecLineQuotesThePath) {
  const std::string entry = AutostartEntry("/opt/my $dir/50%\"x\\y`/korvel");
  EXPECT_NE(entry.find("\nExec=\"/opt/my \\\\$dir/50%%\\\\\"x\\\\\\\\y\\\\`/korvel\" /Start\n"),
            std::string::npos)
      << entry;
  EXPECT_TRUE(AutostartEntry("/opt/a\nb/korvel").empty());
  EXPECT_FALSE(SetAutostart(true, "/opt/a\nb/korvel", file_));
  EXPECT_FALSE(fs::exists(file_));
  // desktop-file-validate, when it is installed, accepts the entry.
  ASSERT_TRUE(SetAutostart(true, "/opt/my $dir/korvel", file_));
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + file_.string() + "'").c_str()), 0);
  }
}

}  // namespace
}  // namespace korvel
