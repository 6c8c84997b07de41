// The named events, under a prefix of this test's own so that a running Korvel is never
// touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/named_events.h"

namespace korvel {
namespace {

class NamedEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  }
  std::string prefix_ = "KorvelTest" + std::to_string(getpid()) + "_";
  static std::string File(const std::string& name) { return "/dev/shm/sem." + name; }
};

TEST_F(NamedEventsTest, NamesArePrivateAndGoneAfterRemove) {
  NamedEvents events(prefix_);
  EXPECT_EQ(events.Name(1), prefix_ + "Main_01");
  EXPECT_EQ(events.Name(99), prefix_ + "Main_99");
  EXPECT_EQ(events.Name(210), prefix_ + "Main_210");
  EXPECT_EQ(std::string(NamedEvents::kPrefix) + "Main_07", NamedEvents().Name(7));

  ASSERT_EQ(events.Create(12), 12);
  EXPECT_EQ(events.Create(12), 12);  // once
  for (int n : {1, 12}) {
    struct stat st {};
    ASSERT_EQ(::stat(File(events.Name(n)).c_str(), &st), 0) << n;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, getuid());
  }
  // Open by name from outside, as another component would.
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

TEST_F(NamedEventsTest, OurStaleNamesAreTakenOverOthersAreSkipped) {
  NamedEvents events(prefix_);
  // Left by an instance that crashed: ours, taken over and removed at the end.
  sem_t* stale = ::sem_open(("/" + events.Name(2)).c_str(), O_CREAT | O_EXCL, 0600, 0);
  ASSERT_NE(stale, SEM_FAILED);
  ::sem_close(stale);
  bool foreign = false;
  if (geteuid() == 0) {
    // Another user's name (only root can make one here).
    sem_t* other = ::sem_open(("/" + events.Name(3)).c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(other, SEM_FAILED);
    ::sem_close(other);
    ASSERT_EQ(::chown(File(events.Name(3)).c_str(), 65534, 65534), 0);
    foreign = true;
  }
  EXPECT_EQ(events.Create(4), foreign ? 3 : 4);
  EXPECT_EQ(events.skipped(), foreign ? 1 : 0);
  events.Remove();
  EXPECT_FALSE(std::filesystem::exists(File(events.Name(2))));
  if (foreign) {
    EXPECT_TRUE(std::filesystem::exists(File(events.Name(3))));
    ::sem_unlink(("/" + events.Name(3)).c_str());
  }
}

}  // namespace
}  // namespace korvel
