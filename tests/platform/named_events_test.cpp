// The named events, under a prefix of this test's own so that a running Korvel is never
// touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/named_events.h"

namespace korvel {
namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

class NamedEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  }
  // Our names and another user's, as UserPrefix makes them, under this test's own prefix.
  std::string base_ = "KorvelTest" + std::to_string(getpid()) + "_";
  std::string prefix_ = base_ + std::to_string(getuid()) + "_";
  std::string otherPrefix_ = base_ + std::to_string(kOtherUser) + "_";
  static std::string File(const std::string& name) { return "/dev/shm/sem." + name; }
  static uint32_t Mode(const std::string& name) {
    struct stat st {};
    return ::stat(File(name).c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
};

TEST_F(NamedEventsTest, NamesArePrivateAndGoneAfterRemove) {
  EXPECT_EQ(NamedEvents::UserPrefix(1000), "Korvel_Event_1000_");
  EXPECT_EQ(NamedEvents().Name(7), "Korvel_Event_" + std::to_string(getuid()) + "_Main_07");
  NamedEvents events(prefix_);
  EXPECT_EQ(events.Name(1), prefix_ + "Main_01");
  EXPECT_EQ(events.Name(99), prefix_ + "Main_99");
  EXPECT_EQ(events.Name(210), prefix_ + "Main_210");

  const mode_t umask = ::umask(0);  // even so: nobody else may open them
  ASSERT_EQ(events.Create(12), 12);
  ::umask(umask);
  EXPECT_EQ(events.Create(12), 12);  // once
  EXPECT_TRUE(events.SquattedMessage().empty());
  for (int n : {1, 12}) {
    struct stat st {};
    ASSERT_EQ(::stat(File(events.Name(n)).c_str(), &st), 0) << n;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, getuid());
  }
  // Open by name from outside, as another component of this user would.
  sem_t* s = ::sem_open(("/" + events.Name(5)).c_str(), 0);
  ASSERT_NE(s, SEM_FAILED);
  int value = -1;
  ::sem_getvalue(s, &value);
  EXPECT_EQ(value, 0);
  ::sem_close(s);

  events.Remove();
  for (int n = 1; n <= 12; ++n)
    EXPECT_FALSE(std::filesystem::exists(File(events.Name(n)))) << n;
}

TEST_F(NamedEventsTest, OurStaleNamesAreTakenOverAndMadePrivate) {
  NamedEvents events(prefix_);
  // Left by an instance that crashed (an older one, that made it readable by everyone).
  const mode_t umask = ::umask(0);
  sem_t* stale = ::sem_open(("/" + events.Name(2)).c_str(), O_CREAT | O_EXCL, 0666, 0);
  ::umask(umask);
  ASSERT_NE(stale, SEM_FAILED);
  ::sem_close(stale);
  EXPECT_EQ(events.Create(3), 3);
  EXPECT_EQ(events.squatted(), 0);
  EXPECT_EQ(Mode(events.Name(2)), 0600u);
  events.Remove();
  EXPECT_FALSE(std::filesystem::exists(File(events.Name(2))));
}

// Another user makes some of our names first, and runs a Korvel of its own at the same time.
TEST_F(NamedEventsTest, AnotherUserCannotTakeOrReachOurNames) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a part of the test as another user";
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The other user: squats our names 2 and 3 open to everyone, holds its own four, and then
    // tries to open one of ours.
    char go = 0;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
      ::_exit(99);
    ::umask(0);
    NamedEvents ours(prefix_);
    for (int n : {2, 3}) {
      sem_t* s = ::sem_open(("/" + ours.Name(n)).c_str(), O_CREAT | O_EXCL, 0666, 0);
      if (s == SEM_FAILED) ::_exit(98);
      ::sem_close(s);
    }
    NamedEvents theirs(otherPrefix_);
    if (theirs.Create(4) != 4) ::_exit(97);
    (void)!::write(toParent[1], "s", 1);
    if (::read(toChild[0], &go, 1) != 1) ::_exit(96);
    sem_t* reached = ::sem_open(("/" + ours.Name(1)).c_str(), 0);
    ::_exit(reached == SEM_FAILED && errno == EACCES ? 0 : 95);
  }
  char ready = 0;
  ASSERT_EQ(::read(toParent[0], &ready, 1), 1) << "the other user could not start";

  NamedEvents events(prefix_);
  EXPECT_EQ(events.Create(4), 2);  // 1 and 4: the squatted ones are left alone
  EXPECT_EQ(events.squatted(), 2);
  EXPECT_EQ(events.squatter(), kOtherUser);
  EXPECT_EQ(events.SquattedMessage(),
            "2 of the 4 named events " + prefix_ +
                "Main_NN are held by user 65534 (in /dev/shm); Korvel leaves them alone and "
                "runs without them");
  EXPECT_EQ(Mode(prefix_ + "Main_02"), 0666u);  // not touched
  // Both users hold their own names at once: nothing is split between them.
  struct stat st {};
  ASSERT_EQ(::stat(File(otherPrefix_ + "Main_04").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOtherUser);

  (void)!::write(toChild[1], "g", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user reached a name of ours (95) or failed";
  events.Remove();
  EXPECT_TRUE(std::filesystem::exists(File(prefix_ + "Main_02")));
  for (int n : {2, 3})
    ::sem_unlink(("/" + prefix_ + "Main_0" + std::to_string(n)).c_str());
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
    ::close(fd);
}

}  // namespace
}  // namespace korvel
