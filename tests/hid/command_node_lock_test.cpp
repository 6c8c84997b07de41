// The lock that keeps two programs' flows on one keyboard apart, with a plain file standing in
// for the command node (flock treats both alike).
#include "hid/command_node_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace korvel::hid {
namespace {

class CommandNodeLockTest : public testing::Test {
 protected:
  void SetUp() override {
    node_ =
        std::filesystem::temp_directory_path() / ("korvel-node-lock-" + std::to_string(::getpid()));
    ::close(::open(node_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  }
  void TearDown() override { std::filesystem::remove(node_); }
  // Another open of the node: what another program has.
  int Open() const { return ::open(node_.c_str(), O_RDONLY | O_CLOEXEC); }
  bool FreeFor(int fd) const {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    ::flock(fd, LOCK_UN);
    return true;
  }
  std::filesystem::path node_;
};

TEST_F(CommandNodeLockTest, AnotherProgramWaitsAndIsToldAfterAMoment) {
  const int ours = Open();
  const int theirs = Open();
  CommandNodeLock held;
  ASSERT_TRUE(held.Lock(ours, "/dev/hidraw7", {}));
  EXPECT_TRUE(held.held());
  // The lock is on the open node, not on our descriptor: it stays while we keep `ours` open
  // for reading, and it excludes every other open of the node.
  EXPECT_FALSE(FreeFor(theirs));

  // The other program waits; after a moment it says so (here: and then we end our flow).
  std::vector<std::string> lines;
  CommandNodeLock waiting;
  ASSERT_TRUE(waiting.Lock(theirs, "/dev/hidraw7",
                           {[&](const std::string& line) {
                              lines.push_back(line);
                              held.Unlock();
                            },
                            {}}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "waiting for the keyboard /dev/hidraw7, which another program is using"}));
  EXPECT_FALSE(held.held());
  EXPECT_FALSE(FreeFor(ours));
  // Unlock lets go although the node stays open (a closed duplicate alone would keep it).
  waiting.Unlock();
  EXPECT_TRUE(FreeFor(ours));
  ::close(ours);
  ::close(theirs);
}

TEST_F(CommandNodeLockTest, AWaitCanBeCalledOffAndADeadHolderFreesTheNode) {
  // A holder in another process that dies without a word (killed) frees the node.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    CommandNodeLock lock;
    lock.Lock(Open(), "node", {});
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const int ours = Open();
  std::atomic<int> polls{0};
  CommandNodeLock lock;
  EXPECT_FALSE(lock.Lock(ours, "node", {{}, [&] { return ++polls > 3; }}));
  EXPECT_FALSE(lock.held());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(lock.Lock(ours, "node", {{}, [] { return true; }}));
  // Nothing to lock (no command node open): the flow goes on.
  CommandNodeLock none;
  EXPECT_TRUE(none.Lock(-1, "none", {}));
  EXPECT_FALSE(none.held());
  ::close(ours);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace korvel::hid
