#include "platform/named_events.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvel {

namespace {

// glibc keeps "/NAME" as /dev/shm/sem.NAME.
std::string FileOf(const std::string& name) {
  return "/dev/shm/sem." + name.substr(1);
}

enum class Owner { kUs, kOther, kUnknown };

// Whose an existing semaphore is; `other` receives another owner's id.
Owner OwnerOf(const std::string& name, uid_t& other) {
  struct stat st {};
  if (::lstat(FileOf(name).c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode) && st.st_uid == ::getuid()) return Owner::kUs;
    other = st.st_uid;
    return Owner::kOther;
  }
  // No file to look at (another C library): a name we may open is ours.
  sem_t* s = ::sem_open(name.c_str(), 0);
  if (s == SEM_FAILED) return Owner::kUnknown;
  ::sem_close(s);
  return Owner::kUs;
}

}  // namespace

std::string NamedEvents::UserPrefix(uid_t uid) {
  return std::string(kPrefix) + std::to_string(uid) + "_";
}

std::string NamedEvents::Name(int n) const {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", n);
  return prefix_ + "Main_" + number;
}

int NamedEvents::Create(int count) {
  if (asked_ != 0) return static_cast<int>(held_.size());  // once
  asked_ = count;
  for (int n = 1; n <= count; ++n) {
    const std::string name = "/" + Name(n);
    if (sem_t* s = ::sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0); s != SEM_FAILED) {
      ::sem_close(s);
      // The umask may have taken more than group and others away; never less.
      ::chmod(FileOf(name).c_str(), 0600);
      held_.push_back(name);
      continue;
    }
    if (errno != EEXIST) continue;  // no room: nothing anyone could open
    uid_t other = 0;
    switch (OwnerOf(name, other)) {
      case Owner::kUs:
        // Left by an instance of ours that crashed, possibly by an older Korvel with another
        // mode: private again.
        ::chmod(FileOf(name).c_str(), 0600);
        held_.push_back(name);
        break;
      case Owner::kOther:
        if (squatted_++ == 0) squatter_ = static_cast<long long>(other);
        break;
      case Owner::kUnknown:
        ++squatted_;
        break;
    }
  }
  return static_cast<int>(held_.size());
}

std::string NamedEvents::SquattedMessage() const {
  if (squatted_ == 0) return {};
  return std::to_string(squatted_) + " of the " + std::to_string(asked_) + " named events " +
         prefix_ + "Main_NN are held by " +
         (squatter_ >= 0 ? "user " + std::to_string(squatter_) : std::string("another user")) +
         " (in /dev/shm); Korvel leaves them alone and runs without them";
}

void NamedEvents::Remove() {
  for (const std::string& name : held_)
    ::sem_unlink(name.c_str());
  // Emptying the list makes the destructor's call harmless after an explicit one.
  held_.clear();
}

}  // namespace korvel
