// The program's 210 named events: POSIX named semaphores "Korvel_Event_<uid>_Main_01" ..
// "Korvel_Event_<uid>_Main_210" (the prefix "Korvel_Event_" with the user's id, "Main_", the
// number with at least two digits).
//
// Korvel never waits on or posts them: they are there, from start-up to the exit, for
// components outside the program to open by name. Each is created private to the user
// (mode 0600) and exclusively (O_EXCL), initially 0, and the handle is closed at once: a named
// semaphore lives by its name, not by our handle, so keeping 210 handles open would only cost
// 210 mappings. At exit every name this program holds is unlinked.
//
// Named semaphores are the system's, not the user's (glibc keeps them as /dev/shm/sem.NAME,
// a folder every user may write in). The user id in the names keeps the users of one machine
// apart: two users' Korvels no longer split one set of names between them, and what a Korvel
// creates no other user may open. A name that exists already is looked at, not trusted:
//   - it belongs to this user: it was left by an instance that ended without its exit (the
//     caller holds the instance lock, so no other instance of this user runs): it is taken
//     over (made 0600 again) and unlinked at exit;
//   - it belongs to another user, who made it first to take it (nobody else has a reason to
//     use our user id): it is left alone, not opened, and `squatted()` tells how many and
//     whose, for the one line the window program prints about it.
// Whose a name is, is read from the semaphore's file in /dev/shm; where there is none, a name
// we may open is taken as ours.
// Two Korvels of one user can only run side by side with different runtime folders (tests):
// they then share the names, and the first to end removes them.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace korvel {

class NamedEvents {
 public:
  static constexpr int kCount = 210;
  static constexpr const char* kPrefix = "Korvel_Event_";

  // The prefix of `uid`'s names: "Korvel_Event_<uid>_".
  static std::string UserPrefix(uid_t uid);

  explicit NamedEvents(std::string prefix = UserPrefix(::getuid())) : prefix_(std::move(prefix)) {}
  ~NamedEvents() { Remove(); }
  NamedEvents(const NamedEvents&) = delete;
  NamedEvents& operator=(const NamedEvents&) = delete;

  // The name of event n (1..): prefix + "Main_" + n as "%02d".
  std::string Name(int n) const;
  // Creates (or takes over) events 1..count; the number this program now holds.
  int Create(int count = kCount);
  // Unlinks every name held. Idempotent.
  void Remove();

  // The names held ("/" + Name(n)).
  const std::vector<std::string>& held() const { return held_; }
  // How many names another user holds, and the first such user (-1: not known).
  int squatted() const { return squatted_; }
  long long squatter() const { return squatter_; }
  // One line for the user when names are held by someone else ("35 of the 210 named events
  // Korvel_Event_0_Main_NN are held by user 65534 ..."), empty when none are.
  std::string SquattedMessage() const;

 private:
  std::string prefix_;
  std::vector<std::string> held_;
  int asked_ = 0;
  int squatted_ = 0;
  long long squatter_ = -1;
};

}  // namespace korvel
