/*
 * Claims a numbered run of semaphore names and remembers each one it holds, so that removal
 * unlinks those names and leaves skipped ones alone.
 */
#include "platform/named_events.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvel {

namespace {

// Whether an existing semaphore belongs to this user.
bool OwnedByUs(const std::string& name) {
  struct stat st {};
  // glibc keeps "/NAME" as /dev/shm/sem.NAME.
  const std::string file = "/dev/shm/sem." + name.substr(1);
  // lstat does not follow a symbolic link, so a link under this name fails S_ISREG and counts as
  // not ours.
  if (::lstat(file.c_str(), &st) == 0) return S_ISREG(st.st_mode) && st.st_uid == ::getuid();
  sem_t* s = ::sem_open(name.c_str(), 0);
  if (s == SEM_FAILED) return false;
  ::sem_close(s);
  return true;
}

}  // namespace

std::string NamedEvents::Name(int n) const {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", n);
  return prefix_ + "Main_" + number;
}

int NamedEvents::Create(int count) {
  if (!held_.empty() || skipped_ != 0) return static_cast<int>(held_.size());  // once
  for (int n = 1; n <= count; ++n) {
    const std::string name = "/" + Name(n);
    // O_EXCL makes an existing name fail with EEXIST, which sends it to the ownership check
    // instead of silently opening it.
    if (sem_t* s = ::sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0); s != SEM_FAILED) {
      ::sem_close(s);
      held_.push_back(name);
    } else if (errno == EEXIST && OwnedByUs(name)) {
      held_.push_back(name);
    } else {
      ++skipped_;
    }
  }
  return static_cast<int>(held_.size());
}

void NamedEvents::Remove() {
  for (const std::string& name : held_)
    ::sem_unlink(name.c_str());
  // Emptying the list makes the destructor's call harmless after an explicit one.
  held_.clear();
}

}  // namespace korvel
