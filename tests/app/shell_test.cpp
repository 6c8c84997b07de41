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
#include <optional>
#include <thread>
#include <vector>

#include "app/closable_editors.h"
#include "app/command_line.h"
#include "app/instance_channel.h"
#include "support/temp_home.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Checks argument parsing, the text form of requests, the choice of a private folder, the instance
// lock, the socket exchange and the closing of editors, using real files, sockets and forked
// processes. The parts chain together: PrivateRuntimeFolder picks a folder, an InstanceLock built
// on it gives the lock and socket paths, and SendRequest writes a request to that socket path.
// InstanceLock does not listen in these tests, so a test that expects an answer binds its own
// listener first. The InstanceFolder tests share a fixture whose run_ folder starts with mode
// 0700, and some of them loosen that mode as they go.
TEST(CommandLine, Switches) {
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
    // The EXPECT checks let the loop go on after a failure, so the trace is what ties a failed
    // line to its arguments.
    SCOPED_TRACE(joined);
    // Arguments that are not recognised leave the error empty; they must not stop the program from
    // starting.
    EXPECT_TRUE(cl.error.empty()) << cl.error;
    EXPECT_EQ(cl.start, c.start);
    EXPECT_EQ(cl.kill, c.kill);
    EXPECT_EQ(cl.simulate, c.simulate);
    EXPECT_EQ(cl.simulateState, c.state);
  }
}

TEST(CommandLine, ValuesErrorsAndUnknownOptions) {
  // A value may be the next argument or follow '=', and event names match in either case: "BUSY"
  // gives kBusy here and "detach" gives kDetach below.
  CommandLine cl = ParseCommandLine({"--screenshot", "a.png", "--sim-event=BUSY"});
  EXPECT_EQ(cl.screenshot, "a.png");
  EXPECT_EQ(cl.simEvent, SimEvent::kBusy);
  cl = ParseCommandLine({"--sim-event", "detach", "--screenshot=b.png", "--trace", "t.txt"});
  EXPECT_EQ(cl.simEvent, SimEvent::kDetach);
  EXPECT_EQ(cl.screenshot, "b.png");
  EXPECT_EQ(cl.trace, "t.txt");
  EXPECT_EQ(ParseCommandLine({"--trace=u.txt"}).trace, "u.txt");

  // Each of these is an error rather than a note: a value that is missing, empty after '=', or not
  // a known event. A bare --simulate is valid, yet "--simulate=" is not, because the '=' promises
  // a file name.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"--screenshot"},
                                             {"--screenshot="},
                                             {"--sim-event"},
                                             {"--sim-event", "jump"},
                                             {"--simulate="}}) {
    EXPECT_FALSE(ParseCommandLine(bad).error.empty()) << bad[0];
  }
  cl = ParseCommandLine({"--simulte", "--help", "-x"});
  EXPECT_TRUE(cl.help);
  // Only the misspelt double-dash option is listed. "--help" is known, and "-x" has a single dash,
  // the form Qt's own options take.
  EXPECT_EQ(cl.unknownOptions, std::vector<std::string>{"--simulte"});
  EXPECT_TRUE(cl.error.empty());

  // What is ignored is said, with the form that was meant.
  const struct {
    std::vector<std::string> args;
    std::string note;
  } notes[] = {
      {{"--simulat"}, "ignoring the unknown option --simulat; did you mean --simulate?"},
      {{"--screnshot=a.png"},
       "ignoring the unknown option --screnshot=a.png; did you mean --screenshot=a.png?"},
      {{"--frobnicate"}, "ignoring the unknown option --frobnicate (see korvel --help)"},
      {{"--simulate", "kb.state"},
       "ignoring 'kb.state'; to keep the virtual keyboard in that file, write "
       "--simulate=kb.state (with '=', no space)"},
  };
  for (const auto& n : notes) {
    // Comparing whole vectors also proves that there is exactly one note. The suggestion carries
    // the value over, so --screnshot=a.png is answered with --screenshot=a.png and can be copied
    // as it stands.
    cl = ParseCommandLine(n.args);
    EXPECT_EQ(cl.notes, std::vector<std::string>{n.note}) << n.args[0];
  }
  // A switch after --simulate is a switch.
  cl = ParseCommandLine({"--simulate", "/Start"});
  EXPECT_TRUE(cl.start);
  EXPECT_TRUE(cl.notes.empty());
}

TEST(InstanceRequests, OnlyTheKnownLinesAreRequests) {
  EXPECT_EQ(ParseRequest("OPEN"), InstanceRequest{RequestKind::kOpen});
  EXPECT_EQ(ParseRequest("KILL"), InstanceRequest{RequestKind::kKill});
  EXPECT_EQ(ParseRequest("APPLY"), InstanceRequest{RequestKind::kApply});
  // Each event has to survive the trip through RequestLine and ParseRequest, so a new event needs
  // its name in both directions.
  for (SimEvent e : {SimEvent::kAttach, SimEvent::kDetach, SimEvent::kBank, SimEvent::kLighting,
                     SimEvent::kBusy, SimEvent::kIdle}) {
    const InstanceRequest r{RequestKind::kSimEvent, e};
    const std::string line = RequestLine(r);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_LE(line.size(), kMaxRequestLine);
    // RequestLine ends the line with a newline while ParseRequest expects it already removed, so
    // the last character is cut before parsing.
    EXPECT_EQ(ParseRequest(line.substr(0, line.size() - 1)), r) << line;
  }
  // Matching is exact: another case, a space at either end, a carriage return or a missing event
  // name makes the line no request at all.
  for (const char* junk : {"", "open", "OPEN ", " OPEN", "OPENX", "KILL\r", "SIM", "SIM ",
                           "SIM jump", "SIM ATTACH", "SIM attach "}) {
    EXPECT_FALSE(ParseRequest(junk)) << junk;
  }
  // The explicit length of 5 keeps the zero byte inside the view. Built from a plain C string, the
  // view would end at that byte and read as a valid "OPEN".
  EXPECT_FALSE(ParseRequest(std::string_view("OPEN\0", 5)));
}

// The desktop's activation token travels with "OPEN", as it stands, only when it is plain
// printable ASCII without spaces and within the bound; any other is left behind, never sent
// or taken.
TEST(InstanceRequests, OpenCarriesAnActivationTokenOfTheRightForm) {
  // Exactly at the bound, so it must pass; further down the same string with one more character
  // must not.
  const std::string longest(kMaxActivationToken, 'k');
  for (const std::string& token :
       {std::string("a"), std::string("kwin-42_ab.c"),
        std::string("gnome-shell/korvel/1234-5-host_TIME98765"), longest}) {
    const InstanceRequest r = OpenRequest(token.c_str());
    EXPECT_EQ(r.activationToken, token);
    const std::string line = RequestLine(r);
    EXPECT_EQ(line, "OPEN " + token + "\n");
    // The longest token sets the lower limit for kMaxRequestLine: "OPEN " takes 5 bytes and the
    // newline 1, so it must be at least kMaxActivationToken + 6.
    EXPECT_LE(line.size(), kMaxRequestLine);
    EXPECT_EQ(ParseRequest(line.substr(0, line.size() - 1)), r) << line;
  }
  // Both directions are checked, since the receiver cannot rely on the sender having filtered. The
  // empty string matters to the parser too: it yields "OPEN " with a trailing space, which is
  // refused.
  for (const char* bad : {"", "two words", "tab\there", "new\nline", "\x7f", "caf\xc3\xa9"}) {
    EXPECT_EQ(RequestLine(OpenRequest(bad)), "OPEN\n") << bad;
    EXPECT_FALSE(ParseRequest(std::string("OPEN ") + bad)) << bad;
  }
  EXPECT_EQ(RequestLine(OpenRequest(nullptr)), "OPEN\n");
  // A token one character too long is dropped whole, not shortened, and the request still goes out
  // as a plain "OPEN".
  EXPECT_EQ(RequestLine(OpenRequest((longest + "k").c_str())), "OPEN\n");
  EXPECT_FALSE(ParseRequest("OPEN " + longest + "k"));
  EXPECT_FALSE(ParseRequest("OPEN  token"));
}

class InstanceFolder : public test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    run_ = dir_ / "run";
    // The mode of a new folder depends on the umask, so it is set explicitly afterwards; the tests
    // need exactly 0700 to start from.
    std::filesystem::create_directory(run_);
    ::chmod(run_.c_str(), 0700);
  }
  std::filesystem::path run_;
};

TEST_F(InstanceFolder, OnlyAPrivateFolderIsUsed) {
  std::string why;
  const std::filesystem::path state = dir_ / "home/.local/state";
  // A runtime folder that passes the checks is returned as it is, with no "korvel" folder added
  // below it.
  EXPECT_EQ(PrivateRuntimeFolder(run_.c_str(), getuid(), &why, state), run_);
  // A runtime folder others can reach, a link, or none: the own folder in the state home,
  // made with the state home's missing folders, each the user's only.
  const std::filesystem::path own = state / "korvel";
  ::chmod(run_.c_str(), 0755);
  EXPECT_EQ(PrivateRuntimeFolder(run_.c_str(), getuid(), &why, state), own) << why;
  std::filesystem::create_directory_symlink(run_, dir_ / "link");
  EXPECT_EQ(PrivateRuntimeFolder((dir_ / "link").c_str(), getuid(), &why, state), own);
  EXPECT_EQ(PrivateRuntimeFolder(nullptr, getuid(), &why, state), own);
  EXPECT_EQ(PrivateRuntimeFolder("relative", getuid(), &why, state), own);
  for (const auto& folder : {dir_ / "home/.local", state, own}) {
    struct stat st {};
    // lstat does not follow links, so a link in place of one of these folders would show its own
    // mode instead of its target's.
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  // The user's own folder opened to others is made private again.
  ::chmod(own.c_str(), 0755);
  EXPECT_EQ(PrivateRuntimeFolder(nullptr, getuid(), &why, state), own);
  EXPECT_EQ(std::filesystem::status(own).permissions(), std::filesystem::perms::owner_all);
  // A link where the folder belongs is refused; so is no home at all.
  std::filesystem::remove(own);
  std::filesystem::create_directory_symlink(run_, own);
  // Nothing comes after the own folder in the state home, so a refusal here returns an empty path
  // and leaves the reason in why.
  EXPECT_TRUE(PrivateRuntimeFolder(nullptr, getuid(), &why, state).empty());
  EXPECT_NE(why.find("not a folder"), std::string::npos) << why;
  EXPECT_TRUE(PrivateRuntimeFolder(nullptr, getuid(), &why, {}).empty());
  EXPECT_NE(why.find("no home folder"), std::string::npos) << why;

  // run_ still has the mode 0755 it was given above, which is what makes this check fail.
  EXPECT_FALSE(IsPrivateFolder(run_, getuid(), &why));
  EXPECT_NE(why.find("other users"), std::string::npos) << why;
  ::chmod(run_.c_str(), 0700);
  // Asking on behalf of the next user id makes the folder a foreign one without root or a second
  // account.
  EXPECT_FALSE(IsPrivateFolder(run_, getuid() + 1, &why));  // someone else's
  EXPECT_NE(why.find("another user"), std::string::npos) << why;
}

// Another user prepares the shared temp folder's korvel-<uid> first, every way it can: the
// guard no longer looks there, so it stays on.
TEST_F(InstanceFolder, WhatAnotherUserPlantsInTheTempFolderIsNeverUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant the folders as another user";
  // A temp folder of this test's own (short: a socket's path must fit an address), which the
  // code looks at as it would at /tmp.
  const std::filesystem::path temp = "/tmp/korvel-plant-" + std::to_string(getpid());
  std::filesystem::create_directory(temp);
  ::chmod(temp.c_str(), 01777);
  const std::filesystem::path planted = temp / ("korvel-" + std::to_string(getuid()));
  const std::filesystem::path state = dir_ / "home/.local/state";
  // Puts TMPDIR back and removes the temp folder in its destructor, so that this also happens when
  // an ASSERT leaves the test early. The optional keeps an unset TMPDIR apart from an empty one.
  struct Restore {
    std::optional<std::string> saved;
    std::filesystem::path temp;
    ~Restore() {
      if (saved) {
        ::setenv("TMPDIR", saved->c_str(), 1);
      } else {
        ::unsetenv("TMPDIR");
      }
      std::filesystem::remove_all(temp);
    }
  } restore{
      std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt,
      temp};
  ::setenv("TMPDIR", temp.c_str(), 1);
  for (const char* how : {"folder open to all", "link", "file", "folder with a socket"}) {
    SCOPED_TRACE(how);
    std::filesystem::remove_all(planted);
    // The planting happens in a child because giving up root cannot be undone; the parent needs
    // root again to clear the folder for the next round.
    const pid_t child = ::fork();
    if (child == 0) {
      // The group has to change first: once the user id is no longer root's, setgid would be
      // refused. The child leaves through _exit throughout, so the destructor of restore does not
      // run in it and delete the folder under the parent.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      ::umask(0);
      const std::string kind = how;
      if (kind == "link") {
        ::_exit(::symlink(dir_.c_str(), planted.c_str()) == 0 ? 0 : 1);
      } else if (kind == "file") {
        ::_exit(::open(planted.c_str(), O_CREAT | O_WRONLY, 0666) >= 0 ? 0 : 1);
      }
      if (::mkdir(planted.c_str(), 0777) != 0) ::_exit(1);
      if (kind == "folder with a socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = (planted / ChannelName(getuid())).string();
        // The path needs room for its terminating zero as well, so a name as long as sun_path is
        // already too long.
        if (name.size() >= sizeof address.sun_path) ::_exit(2);
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not plant it";
    std::string why;
    // No runtime folder is given, which is the case where a fallback has to be chosen while TMPDIR
    // points at the planted one.
    const std::filesystem::path folder = PrivateRuntimeFolder(nullptr, getuid(), &why, state);
    EXPECT_EQ(folder, state / "korvel") << why;
    // Both locks live in one process, so the claim must conflict between two objects and not just
    // between processes. They go out of scope each round, and the next round expects kPrimary in
    // the same folder, so destroying a lock has to free it.
    InstanceLock first(folder), second(folder);
    EXPECT_EQ(first.TryClaim(&why), InstanceLock::Claim::kPrimary) << why;
    EXPECT_EQ(second.TryClaim(&why), InstanceLock::Claim::kRunning);
  }
}

// A home deep enough that the socket's path does not fit an address still works.
TEST_F(InstanceFolder, ADeepFolderStillCarriesRequests) {
  std::filesystem::path deep = dir_;
  // 120 characters for the folder alone exceed sun_path, which holds 108 bytes on Linux.
  while (deep.string().size() < 120)
    deep /= "a-folder-deep-in-the-home";
  std::filesystem::create_directories(deep);
  ::chmod(deep.c_str(), 0700);
  InstanceLock lock(deep);
  ASSERT_GE(lock.socketPath().string().size(), sizeof(sockaddr_un{}.sun_path));
  sockaddr_un address{};
  int folder = -1;
  std::string why;
  // Fills in an address that fits and a folder descriptor that the caller must close; it stays
  // open until bind has used the address.
  ASSERT_TRUE(SocketAddressOf(lock.socketPath(), address, folder, &why)) << why;
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(folder);
  // The socket must appear under its full path, although bind was given a shorter address.
  ASSERT_TRUE(std::filesystem::is_socket(lock.socketPath()));
  ASSERT_EQ(::listen(listener, 1), 0);
  // SendRequest blocks until it is answered, so the answer has to come from another thread. The
  // socket is listening already, so a connection made before accept runs simply waits in the
  // queue.
  std::thread answer([&] {
    const int peer = ::accept(listener, nullptr, nullptr);
    char line[16];
    (void)!::read(peer, line, sizeof line);
    (void)!::write(peer, "OK\n", 3);
    ::close(peer);
  });
  const SendResult r = SendRequest(lock.socketPath(), {RequestKind::kOpen}, 2s);
  answer.join();
  ::close(listener);
  EXPECT_TRUE(r.answered) << r.error;
  EXPECT_EQ(r.answer, "OK");
}

TEST_F(InstanceFolder, TheLockIsHeldByOneInstanceAndFreedWhenItDies) {
  std::string why;
  InstanceLock first(run_);
  ASSERT_EQ(first.TryClaim(&why), InstanceLock::Claim::kPrimary) << why;
  struct stat st {};
  ASSERT_EQ(::stat(first.lockPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(first.socketPath().filename(), "QM47T25R-" + std::to_string(getuid()));

  InstanceLock second(run_);
  EXPECT_EQ(second.TryClaim(&why), InstanceLock::Claim::kRunning);
  // WaitForRelease reports whether the lock came free within the time given: false while first
  // holds it, true after Release.
  EXPECT_FALSE(second.WaitForRelease(30ms));
  first.Release();
  EXPECT_TRUE(second.WaitForRelease(1s));

  // A holder that dies without a word (a crash) never blocks the next start.
  const pid_t child = fork();
  if (child == 0) {
    InstanceLock crashed(run_);
    std::string w;
    // Ends the child with no Release and no destructors, as a crash would. The claim succeeds only
    // because WaitForRelease above left the lock free instead of taking it for second.
    _exit(crashed.TryClaim(&w) == InstanceLock::Claim::kPrimary ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(second.TryClaim(&why), InstanceLock::Claim::kPrimary);
}

TEST_F(InstanceFolder, ALockFileThatIsNotOursIsRefused) {
  InstanceLock lock(run_);
  // The link points to a file that does not exist. Opening it with creation and following the link
  // would make that file, which the last check rules out.
  std::filesystem::create_symlink(dir_ / "elsewhere", lock.lockPath());
  std::string why;
  EXPECT_EQ(lock.TryClaim(&why), InstanceLock::Claim::kError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

TEST_F(InstanceFolder, ARequestToNobodyOrAStaleSocketFailsInTime) {
  InstanceLock lock(run_);
  // Nothing exists at the socket path yet, so the request has to give up by itself and say why.
  SendResult r = SendRequest(lock.socketPath(), {RequestKind::kOpen}, 60ms);
  EXPECT_FALSE(r.answered);
  EXPECT_FALSE(r.error.empty());

  // A socket file whose listener is gone (a crashed instance).
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, lock.socketPath().c_str());
  // The socket is bound but never listens, and closing it leaves its file behind, so a connection
  // finds a file with nobody there.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  const auto t0 = std::chrono::steady_clock::now();
  r = SendRequest(lock.socketPath(), {RequestKind::kKill}, 60ms);
  EXPECT_FALSE(r.answered);
  // Far above the 60 ms asked for, so a loaded machine does not fail the test while a hang still
  // does.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// A Korvel from before activation tokens, as it served its socket: at most 16 bytes a line,
// a longer one dropped unanswered, "OPEN" answered "OK". Serves `connections` peers on its own
// thread and keeps the lines it took.
class OldInstance {
 public:
  OldInstance(const std::filesystem::path& socket, int connections) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    // Listening starts before the thread does, so once bound_ is true a peer can connect at once.
    bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(listener_, 4) == 0;
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i) {
        const int peer = ::accept(listener_, nullptr, nullptr);
        if (peer < 0) return;
        std::string line;
        char c;
        // Stops at the newline or once 17 characters are held. "OPEN " with the 23-character token
        // of the test below makes 28, so that line is given up at 17 and its peer closed without
        // an answer.
        while (line.size() <= 16 && ::recv(peer, &c, 1, 0) == 1 && c != '\n')
          line += c;
        if (line.size() <= 16) {
          taken.push_back(line);
          if (line == "OPEN") ::send(peer, "OK\n", 3, MSG_NOSIGNAL);
        }
        ::close(peer);
      }
    });
  }
  // The shutdown wakes an accept that is still waiting, so join can return. The descriptor is
  // closed only after that, when the thread no longer uses it.
  ~OldInstance() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  bool bound_ = false;
  std::vector<std::string> taken;

 private:
  int listener_ = -1;
  std::thread thread_;
};

TEST_F(InstanceFolder, AnOpenWithATokenStillReachesAnOlderInstance) {
  InstanceLock lock(run_);
  SendResult r;
  std::vector<std::string> taken;
  {
    // Two connections: the first brings the line with the token, which is dropped, and the second
    // the plain "OPEN" that SendRequest falls back to.
    OldInstance old(lock.socketPath(), 2);
    ASSERT_TRUE(old.bound_);
    r = SendRequest(lock.socketPath(), OpenRequest("kwin-42_ab.c-0123456789"), 5s);
    // The thread stores a line before it sends "OK", so after an answered request the "OPEN" is
    // already in the list.
    taken = old.taken;
  }
  ASSERT_TRUE(r.answered) << r.error;
  EXPECT_EQ(r.answer, "OK");
  EXPECT_EQ(taken, std::vector<std::string>{"OPEN"});
}

// An editor that counts how often it is asked to close and answers with willClose, which a test
// can change between calls.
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
  // Add also takes a callable, for something to close that is not itself a ClosableEditor.
  editors.Add([&] { return last.CloseIfOpen(); });
  EXPECT_FALSE(editors.CloseAll());
  EXPECT_EQ(about.asked, 1);
  EXPECT_EQ(refusing.asked, 1);
  EXPECT_EQ(last.asked, 0);

  // The result is still false because of the one refusal, but the editor behind it has now been
  // asked as well.
  EXPECT_FALSE(editors.CloseEvery());
  EXPECT_EQ(last.asked, 1);

  refusing.willClose = true;
  EXPECT_TRUE(editors.CloseAll());
  // Once by CloseEvery and once by this CloseAll; the first CloseAll never reached it.
  EXPECT_EQ(last.asked, 2);
}

}  // namespace
}  // namespace korvel
