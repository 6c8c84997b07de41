// korvelctl against hostile and unlucky files: full disks, FIFOs and devices in place of files,
// symbolic link loops, names too long, enormous claims in small inputs, misspelt JSON, damaged
// state files, and two commands on one state file. Nothing may hang, crash, report success
// for a failure, or change the file that was there before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/run_process.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using test::RunProcess;

class KorvelctlFiles : public test::TempHomeTest {
 protected:
  // "@name" stands for a file in the test's folder, in arguments and messages.
  std::string Expand(std::string text) const {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      const std::size_t end = text.find_first_of(" :", at);
      const std::string name = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
      const std::string path = Path(name);
      text.replace(at, name.size() + 1, path);
      at += path.size();
    }
    return text;
  }
  // Runs korvelctl through the shell, so that a case can set a file-size limit (KiB, 0 for
  // none); `timeout` turns a hang into a failure instead of a stuck test run.
  test::ProcessResult Ctl(const std::vector<std::string>& args, int fileSizeLimit = 0,
                          std::vector<std::string> env = {}) {
    std::string script =
        fileSizeLimit > 0 ? "ulimit -f " + std::to_string(fileSizeLimit) + "; " : "";
    script += "exec timeout 60 \"$0\" \"$@\"";
    std::vector<std::string> argv = {"-c", script, KORVELCTL};
    for (const std::string& a : args)
      argv.push_back(Expand(a));
    env.push_back("LANGUAGE=en");
    return RunProcess("/bin/sh", argv, HomeEnv(env));
  }
  std::vector<uint8_t> Bytes(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string Text(const std::string& name) const {
    const std::vector<uint8_t> bytes = Bytes(name);
    return {bytes.begin(), bytes.end()};
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  void Fifo(const std::string& name) const { ASSERT_EQ(::mkfifo(Path(name).c_str(), 0600), 0); }
};

// A profile file whose header claims a string area of 100 MiB, and is as long as that
// (sparse, so it costs no disk).
void WriteSparseProfile(const std::string& path) {
  std::vector<uint8_t> h(32, 0);
  auto put16 = [&](int at, unsigned v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  const uint32_t s = 100u << 20;
  put16(0, 0x4446), put16(2, 32), put16(4, 3), put16(6, 1);
  put32(8, 32832 + s), put16(12, 2048), put32(16, s);
  unsigned sum = 0;
  for (int i = 0; i < 31; ++i)
    sum += h[i];
  h[31] = static_cast<uint8_t>(sum);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(h.data()), 32);
  std::filesystem::resize_file(path, 32832 + s);
}

TEST_F(KorvelctlFiles, HostilePathsAndInputs) {
  ASSERT_EQ(Ctl({"kbp", "new", "@good.kbp"}).exitCode, 0);
  const std::string good = Text("good.kbp");
  const std::string state = "--simulate=@kb.state";
  ASSERT_EQ(Ctl({state, "status"}).exitCode, 0);
  const std::string goodState = Text("kb.state");
  const std::string longName(300, 'n');

  struct Case {
    const char* what;  // what is put where
    std::function<void()> put;
    std::vector<std::string> args;
    int exit;
    std::string message;  // first words of stderr ("" for none)
    std::string keep;     // a file (or FIFO) that must be as it was
    int fileSizeLimit = 0;
    std::vector<std::string> env = {};
  };
  const Case cases[] = {
      // A full disk: every save fails whole, names the cause and keeps the old file.
      {"old file, 16 KiB file-size limit",
       [&] { Write("old.kbp", "old contents"); },
       {state, "backup", "@old.kbp"},
       5,
       "korvelctl: cannot write @old.kbp: the file is too large",
       "old.kbp",
       16},
      {"old file, 16 KiB file-size limit",
       [&] { Write("old.kbp", "old contents"); },
       {"kbp", "new", "@old.kbp"},
       5,
       "korvelctl: cannot write @old.kbp: the file is too large",
       "old.kbp",
       16},
      {"old file, 16 KiB file-size limit",
       [&] { Write("in.json", "{}"); },
       {"kbp", "build", "@in.json", "@old.kbp"},
       5,
       "korvelctl: cannot write @old.kbp: the file is too large",
       "old.kbp",
       16},
      {"old state file, 16 KiB file-size limit",
       [] {},
       {state, "rate", "2"},
       5,
       "korvelctl: virtual keyboard state not saved: cannot write @kb.state: the file is too "
       "large",
       "kb.state",
       16},
      // Things that are not regular files where files belong.
      {"FIFO as backup target",
       [&] { Fifo("f.kbp"); },
       {"--simulate", "backup", "@f.kbp"},
       5,
       "korvelctl: cannot write @f.kbp: it is a FIFO",
       "f.kbp"},
      {"FIFO as new file",
       [&] { Fifo("f.kbp"); },
       {"kbp", "new", "@f.kbp"},
       5,
       "korvelctl: cannot write @f.kbp: it is a FIFO",
       "f.kbp"},
      {"FIFO as built file",
       [&] { Fifo("f.kbp"), Write("in.json", "{}"); },
       {"kbp", "build", "@in.json", "@f.kbp"},
       5,
       "korvelctl: cannot write @f.kbp: it is a FIFO",
       "f.kbp"},
      {"FIFO as dump output",
       [&] { Fifo("f.json"); },
       {"kbp", "dump", "@good.kbp", "-o", "@f.json"},
       5,
       "korvelctl: cannot write @f.json: it is a FIFO",
       "f.json"},
      {"device as dump output",
       [] {},
       {"kbp", "dump", "@good.kbp", "-o", "/dev/full"},
       5,
       "korvelctl: cannot write /dev/full: it is a device",
       ""},
      {"FIFO to check",
       [&] { Fifo("f.kbp"); },
       {"kbp", "check", "@f.kbp"},
       5,
       "korvelctl: cannot read @f.kbp: it is a FIFO",
       "f.kbp"},
      {"FIFO to build from",
       [&] { Fifo("f.json"); },
       {"kbp", "build", "@f.json", "@out.kbp"},
       5,
       "korvelctl: cannot read @f.json: it is a FIFO",
       "f.json"},
      {"FIFO as trace, nobody reading",
       [&] { Fifo("trace"); },
       {"--simulate", "--trace=@trace", "status"},
       2,
       "korvelctl: cannot open the trace file @trace for appending: it is a FIFO or device",
       "trace"},
      // Paths that cannot be examined.
      {"name over 255 bytes",
       [] {},
       {"kbp", "check", "@" + longName},
       5,
       "korvelctl: cannot read @" + longName + ": a name in the path is too long",
       ""},
      {"symbolic link loop",
       [&] { std::filesystem::create_symlink("loop", Path("loop")); },
       {"--simulate", "restore", "@loop"},
       5,
       "korvelctl: cannot read @loop: the symbolic links loop",
       ""},
      // Small inputs that claim huge sizes.
      {"100 MiB string area (sparse)",
       [&] { WriteSparseProfile(Path("big.kbp")); },
       {"--simulate", "restore", "@big.kbp"},
       5,
       "korvelctl: @big.kbp is not",
       ""},
      {"60-byte JSON, 4 GiB string area",
       [&] { Write("in.json", R"({"string_area": {"size": 4294934463}})"); },
       {"kbp", "build", "@in.json", "@good.kbp"},
       5,
       "korvelctl: @in.json: string_area.size must be a whole number from 0 to 16777216",
       "good.kbp"},
      // JSON that would lose something silently.
      {"\"format\" not a string",
       [&] { Write("in.json", R"({"format": 5})"); },
       {"kbp", "build", "@in.json", "@good.kbp"},
       5,
       "korvelctl: @in.json: format must be a string",
       "good.kbp"},
      {"misspelt field",
       [&] { Write("in.json", R"({"records": [{"slot": 0, "key": "A", "tpye": "KF_KEY"}]})"); },
       {"kbp", "build", "@in.json", "@good.kbp"},
       5,
       "korvelctl: @in.json: records[0]: unknown field \"tpye\"",
       "good.kbp"},
      {"overlapping texts",
       [&] {
         Write("in.json", R"({"records": [
           {"slot": 0, "key": "A", "type": "KF_TEXT", "value": 0, "text": "abc"},
           {"slot": 0, "key": "B", "type": "KF_TEXT", "value": 2, "text": "xyz"}],
           "string_area": {"size": 16}})");
       },
       {"kbp", "build", "@in.json", "@good.kbp"},
       5,
       "korvelctl: @in.json: records[1].text overlaps the text of records[0]",
       "good.kbp"},
      {"text holding U+0000",
       [&] {
         Write("in.json",
               R"({"records": [{"slot": 0, "key": "A", "type": "KF_TEXT", "text": "a\u0000b"}]})");
       },
       {"kbp", "build", "@in.json", "@good.kbp"},
       5,
       "korvelctl: @in.json: records[0].text holds U+0000",
       "good.kbp"},
      // State files that are not whole.
      {"truncated state file",
       [&] { Write("kb.state", goodState.substr(0, 3000)); },
       {state, "status"},
       5,
       "korvelctl: the virtual keyboard's state file was rejected",
       "kb.state"},
      {"/dev/zero as state file",
       [] {},
       {"--simulate=/dev/zero", "status"},
       5,
       "korvelctl: the virtual keyboard's state file was rejected: cannot read /dev/zero: it is a "
       "device",
       ""},
      {"FIFO as state file",
       [&] { Fifo("f.state"); },
       {"--simulate=@f.state", "status"},
       5,
       "korvelctl: the virtual keyboard's state file was rejected: cannot read @f.state: it is a "
       "FIFO",
       "f.state"},
      // FIFOs where data files belong are read as missing files: no hang.
      {"FIFO as language file",
       [&] {
         std::filesystem::create_directory(Path("lang"));
         Fifo("lang/Lang0409.ini");
         Write("bad.kbp", "X" + good.substr(1));
       },
       {"kbp", "check", "@bad.kbp"},
       5,
       "korvelctl: PROFILE_FORMAT_ERROR: @bad.kbp",
       "bad.kbp",
       0,
       {"KORVEL_DATA_DIR=" + Path("lang")}},
      {"FIFO as settings file",
       [&] {
         std::filesystem::create_directories(Path("config/ARDENT KEYDECK"));
         Fifo("config/ARDENT KEYDECK/settings.ini");
       },
       {"--simulate", "status"},
       0,
       "",
       "config/ARDENT KEYDECK/settings.ini"},
      {"FIFO as user colour file",
       [&] {
         std::filesystem::create_directories(Path("data/ARDENT KEYDECK (virtual keyboard)"));
         Fifo("data/ARDENT KEYDECK (virtual keyboard)/UserDengColor_0.userd");
       },
       {"--simulate", "lighting", "slot"},
       0,
       "",
       "data/ARDENT KEYDECK (virtual keyboard)/UserDengColor_0.userd"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": korvelctl " + c.args.back());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Write("good.kbp", good);
    Write("kb.state", goodState);
    c.put();
    const bool fifo = !c.keep.empty() && std::filesystem::is_fifo(Path(c.keep));
    const std::vector<uint8_t> before =
        c.keep.empty() || fifo ? std::vector<uint8_t>() : Bytes(c.keep);

    const auto r = Ctl(c.args, c.fileSizeLimit, c.env);
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    EXPECT_EQ(r.err.substr(0, Expand(c.message).size()), Expand(c.message)) << r.err;
    if (c.exit != 0) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    if (fifo) {
      EXPECT_TRUE(std::filesystem::is_fifo(Path(c.keep)));
    } else if (!c.keep.empty()) {
      EXPECT_EQ(Bytes(c.keep), before);
    }
    // Nothing left behind: no temporary files beside the targets.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// A folder the user may not search: as root every folder may be searched, so there is
// nothing to see then.
TEST_F(KorvelctlFiles, FolderWithoutSearchPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may search every folder";
  std::filesystem::create_directory(Path("locked"));
  ASSERT_EQ(Ctl({"kbp", "new", "@locked/a.kbp"}).exitCode, 0);
  std::filesystem::permissions(Path("locked"), std::filesystem::perms::owner_read);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"kbp", "check", "@locked/a.kbp"},
        std::vector<std::string>{"--simulate", "restore", "@locked/a.kbp"}}) {
    const auto r = Ctl(args);
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("permission denied"), std::string::npos) << r.err;
  }
  std::filesystem::permissions(Path("locked"), std::filesystem::perms::owner_all);
}

// Saves keep the mode of the file they replace and write through symbolic links.
TEST_F(KorvelctlFiles, SavesKeepModeAndLinks) {
  Write("private.kbp", "x");
  ASSERT_EQ(::chmod(Path("private.kbp").c_str(), 0600), 0);
  std::filesystem::create_symlink("private.kbp", Path("link.kbp"));
  const auto r = Ctl({"--simulate", "backup", "@link.kbp"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.kbp")));
  EXPECT_EQ(Bytes("private.kbp").size(), 32832u);
  struct stat st {};
  ASSERT_EQ(::stat(Path("private.kbp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(Ctl({"--simulate=@kb.state", "rate", "1"}).exitCode, 0);
  ASSERT_EQ(::chmod(Path("kb.state").c_str(), 0400), 0);
  ASSERT_EQ(Ctl({"--simulate=@kb.state", "rate", "2"}).exitCode, 0);
  ASSERT_EQ(::stat(Path("kb.state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0400u);
}

// Commands on one state file run one after the other: none loses another's change.
TEST_F(KorvelctlFiles, ConcurrentCommandsSeeOneKeyboard) {
  const std::string state = "--simulate=" + Path("kb.state");
  std::string script;
  // Profile p + 1 gets rate p + 2 (index p + 1) and brightness p + 1.
  for (int p = 0; p < 3; ++p) {
    const std::string profile = std::to_string(p + 1);
    for (const std::string& command :
         {" rate " + std::to_string(p + 2) + " --profile " + profile,
          " lighting set --profile " + profile + " brightness=" + std::to_string(p + 1)}) {
      script += "(\"$0\" '" + state + "'" + command + " || echo failed >&2) & ";
    }
  }
  script += "wait";
  const auto r = RunProcess("/bin/sh", {"-c", script, KORVELCTL}, HomeEnv({"LANGUAGE=en"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
  for (int p = 0; p < 3; ++p) {
    const auto show = Ctl(
        {"--simulate=@kb.state", "lighting", "show", "--profile", std::to_string(p + 1), "--json"});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_NE(show.out.find("\"report_rate\": " + std::to_string(p + 1)), std::string::npos)
        << show.out;
    EXPECT_NE(show.out.find("\"brightness\": " + std::to_string(p + 1)), std::string::npos)
        << show.out;
  }
}

// Without HOME and without an entry in the password database there is no safe place for the
// settings: korvelctl refuses to run rather than use a shared folder.
TEST_F(KorvelctlFiles, NoHomeFolderIsRefused) {
  if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to run as a user without a password entry";
  }
  // The build tree may lie in a folder that user may not enter (a checkout under /root): a copy
  // of the program in the test's own folder, which everyone may search, runs for any user.
  namespace fs = std::filesystem;
  const fs::path program = dir_ / "korvelctl";
  fs::copy_file(KORVELCTL, program);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  const auto r = RunProcess(
      "/usr/bin/setpriv", {"--reuid=54321", "--regid=54321", "--clear-groups", "/usr/bin/env", "-i",
                           program.string(), "--simulate", "status"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.err.rfind("korvelctl: there is no home folder", 0), 0u) << r.err;
}

}  // namespace
}  // namespace korvel
