// korvelctl apps: the rules as the window keeps them, read-only, the refused lines named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/run_process.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

// Runs the korvelctl program as a child process inside a temporary home and checks what its apps
// command reports as text and as JSON. A test either writes settings.ini under dir_ or leaves it
// out, then compares output, error text and exit code. HomeEnv() hands the child its environment,
// so the settings must be in place before Ctl() runs.
class KorvelctlApps : public test::TempHomeTest {
 protected:
  test::ProcessResult Ctl(const std::vector<std::string>& args) {
    return test::RunProcess(KORVELCTL, args, HomeEnv());
  }
  void Settings(const std::string& text) {
    const std::filesystem::path path = dir_ / "config" / "ARDENT KEYDECK" / "settings.ini";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
};

TEST_F(KorvelctlApps, ListsTheRulesWithProfilesFromOneAndNamesTheRefusedLines) {
  // The refused line costs only itself: bad=9 is outside 1 to 3, yet both good rules are listed
  // and the exit code stays 0.
  Settings("[Korvel_Ambrel\\APPS]\nEnabled=1\nDefault=0\nSteam=3\ncode=dword:00000001\nbad=9\n");
  const test::ProcessResult text = Ctl({"apps"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.out,
            "following: on\nother applications: leave the profile as it is\nSteam: profile 3\n"
            "code: profile 1\n");
  EXPECT_NE(text.err.find("refused bad=9: the profile must be 1, 2 or 3"), std::string::npos);

  const test::ProcessResult json = Ctl({"apps", "--json"});
  ASSERT_EQ(json.exitCode, 0);
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_TRUE(j["enabled"].get<bool>());
  EXPECT_TRUE(j["default_profile"].is_null());
  EXPECT_EQ(j["rules"][0]["application"], "Steam");
  EXPECT_EQ(j["rules"][0]["profile"], 3);
  EXPECT_EQ(j["refused"][0]["name"], "bad");
}

TEST_F(KorvelctlApps, NoSettingsIsFollowingOffAndAnUnreadableFileIsAnError) {
  EXPECT_EQ(Ctl({"apps"}).out, "following: off\nother applications: leave the profile as it is\n");
  // This makes settings.ini itself a folder, which cannot be read as a file even by root, where
  // permission bits would not stop the read.
  std::filesystem::create_directories(dir_ / "config" / "ARDENT KEYDECK" / "settings.ini");
  const test::ProcessResult r = Ctl({"apps"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace korvel
