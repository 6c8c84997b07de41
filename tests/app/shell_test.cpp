// The program's shell without Qt: the command line, the instance lock and its requests, the
// private folder, the editors' close rules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "app/closable_editors.h"
#include "app/command_line.h"
#include "app/instance_channel.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Each row goes through ParseCommandLine and is compared field by field, with the error expected
// empty even where nothing matched. "/Kill=1", for example, is neither a kill nor an error: start,
// kill and simulate all stay false.
TEST(CommandLine, Switches) {
  // Filled by position, and three neighbouring members are bool, so a new member or a changed
  // order compiles without complaint and shifts the meaning of the rows.
  struct Case {
    std::vector<std::string> args;
    bool start, kill, simulate;
    std::string state;
  };
  const Case cases[] = {
      {{}, false, false, false, ""},
      {{"/Start"}, true, false, false, ""},
      {{"/start"}, true, false, false, ""},
      {{"/STaRT"}, true, false, false, ""},
      {{"--start"}, true, false, false, ""},
      {{"/Kill"}, false, true, false, ""},
      {{"/KILL"}, false, true, false, ""},
      {{"--Kill"}, false, true, false, ""},
      // Order does not matter; both are kept.
      {{"/Kill", "/Start"}, true, true, false, ""},
      {{"/Start", "/kill"}, true, true, false, ""},
      // A switch is a whole argument.
      {{"/Starting", "x/Kill", "/Kill=1"}, false, false, false, ""},
      // Unknown arguments and Qt's own are ignored.
      {{"hello", "-platform", "xcb", "/Start"}, true, false, false, ""},
      {{"--simulate", "/start"}, true, false, true, ""},
      {{"--simulate=kb.state"}, false, false, true, "kb.state"},
  };
  for (const Case& c : cases) {
    const CommandLine cl = ParseCommandLine(c.args);
    std::string joined;
    for (const auto& a : c.args)
      joined += a + " ";
    // The checks below are shared by all rows; the joined arguments in the trace tell which row
    // failed.
    SCOPED_TRACE(joined);
    EXPECT_TRUE(cl.error.empty()) << cl.error;
    EXPECT_EQ(cl.start, c.start);
    EXPECT_EQ(cl.kill, c.kill);
    EXPECT_EQ(cl.simulate, c.simulate);
    EXPECT_EQ(cl.simulateState, c.state);
  }
}

// A value may follow its option as the next argument or after "=". Event names are matched here
// whatever their case ("BUSY" gives kBusy), unlike in the requests tested below.
TEST(CommandLine, ValuesErrorsAndUnknownOptions) {
  CommandLine cl = ParseCommandLine({"--screenshot", "a.png", "--sim-event=BUSY"});
  EXPECT_EQ(cl.screenshot, "a.png");
  EXPECT_EQ(cl.simEvent, SimEvent::kBusy);
  cl = ParseCommandLine({"--sim-event", "detach", "--screenshot=b.png", "--trace", "t.txt"});
  EXPECT_EQ(cl.simEvent, SimEvent::kDetach);
  EXPECT_EQ(cl.screenshot, "b.png");
  EXPECT_EQ(cl.trace, "t.txt");
  EXPECT_EQ(ParseCommandLine({"--trace=u.txt"}).trace, "u.txt");

  // Each of these lacks a usable value: the argument ends early, nothing follows "=", or the event
  // name is unknown. A bare --simulate is valid, but "--simulate=" promises a state file and is an
  // error.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--screenshot"},
                                             {"--screenshot="},
                                             {"--sim-event"},
                                             {"--sim-event", "jump"},
                                             {"--simulate="}}) {
    EXPECT_FALSE(ParseCommandLine(bad).error.empty()) << bad[0];
  }
  // A mistyped long option is collected and parsing goes on, so --help after it still counts. "-x"
  // has a single dash and is not reported, as it could be one of Qt's.
  cl = ParseCommandLine({"--simulte", "--help", "-x"});
  EXPECT_TRUE(cl.help);
  EXPECT_EQ(cl.unknownOptions, std::vector<std::string>{"--simulte"});
  EXPECT_TRUE(cl.error.empty());
}

TEST(InstanceRequests, OnlyTheKnownLinesAreRequests) {
  EXPECT_EQ(ParseRequest("OPEN"), InstanceRequest{RequestKind::kOpen});
  EXPECT_EQ(ParseRequest("KILL"), InstanceRequest{RequestKind::kKill});
  EXPECT_EQ(ParseRequest("APPLY"), InstanceRequest{RequestKind::kApply});
  // Round trip: what RequestLine writes must parse back to an equal request. The events are listed
  // by hand, so a new SimEvent has to be added here to be covered.
  for (SimEvent e : {SimEvent::kAttach, SimEvent::kDetach, SimEvent::kBank, SimEvent::kLighting,
                     SimEvent::kBusy, SimEvent::kIdle}) {
    const InstanceRequest r{RequestKind::kSimEvent, e};
    const std::string line = RequestLine(r);
    // An assertion, because the substr below drops the last character, which has to be the line
    // end and not part of the request.
    ASSERT_EQ(line.back(), '\n');
    EXPECT_LE(line.size(), kMaxRequestLine);
    EXPECT_EQ(ParseRequest(line.substr(0, line.size() - 1)), r) << line;
  }
  for (const char* junk : {"", "open", "OPEN ", " OPEN", "OPENX", "KILL\r", "SIM", "SIM ",
                           "SIM jump", "SIM ATTACH", "SIM attach "}) {
    EXPECT_FALSE(ParseRequest(junk)) << junk;
  }
  // The explicit length keeps the NUL inside the view. Built from the plain literal, the view
  // would end after four characters and be a valid OPEN.
  EXPECT_FALSE(ParseRequest(std::string_view("OPEN\0", 5)));
}

class InstanceFolder : public test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    run_ = dir_ / "run";
    // The mode of a new folder depends on the umask, so the chmod after this sets 0700 explicitly;
    // the tests start from a folder that counts as private.
    std::filesystem::create_directory(run_);
    ::chmod(run_.c_str(), 0700);
  }
  std::filesystem::path run_;
};

TEST_F(InstanceFolder, OnlyAPrivateFolderIsUsed) {
  std::string why;
  EXPECT_EQ(PrivateRuntimeFolder(run_.c_str(), getuid(), &why), run_);
  // A runtime folder others can reach, a link, or none: the own folder in the temp folder.
  const std::filesystem::path own =
      std::filesystem::temp_directory_path() / ("korvel-" + std::to_string(getuid()));
  ::chmod(run_.c_str(), 0755);
  EXPECT_EQ(PrivateRuntimeFolder(run_.c_str(), getuid(), &why), own);
  std::filesystem::create_directory_symlink(run_, dir_ / "link");
  EXPECT_EQ(PrivateRuntimeFolder((dir_ / "link").c_str(), getuid(), &why), own);
  EXPECT_EQ(PrivateRuntimeFolder(nullptr, getuid(), &why), own);
  EXPECT_EQ(PrivateRuntimeFolder("relative", getuid(), &why), own);
  // lstat does not follow links, so a link in place of the fallback folder would not pass for it.
  // The folder must exist by now, with no access for others.
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // run_ still has mode 0755 from above, so the refusal has to name other users.
  EXPECT_FALSE(IsPrivateFolder(run_, getuid(), &why));
  EXPECT_NE(why.find("other users"), std::string::npos) << why;
  ::chmod(run_.c_str(), 0700);
  // With the mode back at 0700, ownership is the one thing left to object to. Asking as uid + 1
  // plays another user without needing a second account.
  EXPECT_FALSE(IsPrivateFolder(run_, getuid() + 1, &why));  // someone else's
  EXPECT_NE(why.find("another user"), std::string::npos) << why;
}

TEST_F(InstanceFolder, TheLockIsHeldByOneInstanceAndFreedWhenItDies) {
  std::string why;
  InstanceLock first(run_);
  ASSERT_EQ(first.TryClaim(&why), InstanceLock::Claim::kPrimary) << why;
  struct stat st {};
  ASSERT_EQ(::stat(first.lockPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(first.socketPath().filename(), "QM47T25R-" + std::to_string(getuid()));

  // Both locks live in one process, so a lock owned by the process, as fcntl record locks are,
  // would let the second claim succeed as well.
  InstanceLock second(run_);
  EXPECT_EQ(second.TryClaim(&why), InstanceLock::Claim::kRunning);
  EXPECT_FALSE(second.WaitForRelease(30ms));
  first.Release();
  // Waiting must not take the lock: the child below still expects to become the primary instance.
  EXPECT_TRUE(second.WaitForRelease(1s));

  // A holder that dies without a word (a crash) never blocks the next start.
  const pid_t child = fork();
  // _exit skips destructors and exit handlers, so nothing releases the lock in an orderly way; the
  // kernel just closes the child's files. The exit status carries the result of the claim back, 0
  // for primary.
  if (child == 0) {
    InstanceLock crashed(run_);
    std::string w;
    _exit(crashed.TryClaim(&w) == InstanceLock::Claim::kPrimary ? 0 : 1);
  }
  int status = 0;
  // Once waitpid returns the child is gone, so the last claim meets a lock file left behind by a
  // dead holder.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(second.TryClaim(&why), InstanceLock::Claim::kPrimary);
}

TEST_F(InstanceFolder, ALockFileThatIsNotOursIsRefused) {
  InstanceLock lock(run_);
  // The link dangles on purpose. Opening the lock path through it with creation allowed would make
  // "elsewhere", which is why both the result and the missing target are checked.
  std::filesystem::create_symlink(dir_ / "elsewhere", lock.lockPath());
  std::string why;
  EXPECT_EQ(lock.TryClaim(&why), InstanceLock::Claim::kError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

TEST_F(InstanceFolder, ARequestToNobodyOrAStaleSocketFailsInTime) {
  // No claim is made; the lock object just supplies the socket path, where no file exists for the
  // first request.
  InstanceLock lock(run_);
  SendResult r = SendRequest(lock.socketPath(), {RequestKind::kOpen}, 60ms);
  EXPECT_FALSE(r.answered);
  EXPECT_FALSE(r.error.empty());

  // A socket file whose listener is gone (a crashed instance).
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, lock.socketPath().c_str());
  // bind creates the socket file and close leaves it in the folder, so the path exists but a
  // connection is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  const auto t0 = std::chrono::steady_clock::now();
  r = SendRequest(lock.socketPath(), {RequestKind::kKill}, 60ms);
  EXPECT_FALSE(r.answered);
  // The limit is far above the 60 ms timeout, so a loaded machine passes while a request that
  // hangs does not.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// An editor whose answer the test sets, counting how often it is asked.
struct StandIn : ClosableEditor {
  explicit StandIn(bool closes) : willClose(closes) {}
  bool CloseIfOpen() override {
    ++asked;
    return willClose;
  }
  bool willClose;
  int asked = 0;
};

TEST(ClosableEditorsTest, TheExitStopsAtAnEditorThatStaysOpenRemovalAsksThemAll) {
  StandIn about(true), refusing(false), last(true);
  ClosableEditors editors;
  editors.Add(about);
  editors.Add(refusing);
  // Add also takes a callable, used here for an editor behind a lambda. Editors are asked in the
  // order they were added.
  editors.Add([&] { return last.CloseIfOpen(); });
  EXPECT_FALSE(editors.CloseAll());
  EXPECT_EQ(about.asked, 1);
  EXPECT_EQ(refusing.asked, 1);
  EXPECT_EQ(last.asked, 0);

  // One refusal makes the result false, yet the editors after it are still asked: last.asked goes
  // from 0 to 1.
  EXPECT_FALSE(editors.CloseEvery());
  EXPECT_EQ(last.asked, 1);

  refusing.willClose = true;
  EXPECT_TRUE(editors.CloseAll());
  EXPECT_EQ(last.asked, 2);
}

}  // namespace
}  // namespace korvel
