// The program's 210 named events: POSIX named semaphores "Korvel_Event_Main_01" ..
// "Korvel_Event_Main_210" (the prefix, "Main_", the number with at least two digits).
//
// Korvel never waits on or posts them: they are there, from start-up to the exit, for
// components outside the program to open by name. Each is created private to the user
// (mode 0600) and exclusively (O_EXCL), initially 0, and the handle is closed at once: a named
// semaphore lives by its name, not by our handle, so keeping 210 handles open would only cost
// 210 mappings. At exit every name this program holds is unlinked.
//
// A name that exists already is looked at, not trusted:
//   - it belongs to this user: it was left by an instance that ended without its exit (the
//     caller holds the instance lock, so no other instance of this user runs): it is taken
//     over as it is and unlinked at exit;
//   - it belongs to another user (names are system-wide): it is skipped, without harm.
// Whose a name is, is read from the semaphore's file in /dev/shm; where there is none, a name
// we may open is taken as ours.
// Two Korvels of one user can only run side by side with different runtime folders (tests):
// they then share the names, and the first to end removes them.
#pragma once

#include <string>
#include <vector>

namespace korvel {

class NamedEvents {
 public:
  static constexpr int kCount = 210;
  static constexpr const char* kPrefix = "Korvel_Event_";

  explicit NamedEvents(std::string prefix = kPrefix) : prefix_(std::move(prefix)) {}
  ~NamedEvents() { Remove(); }
  NamedEvents(const NamedEvents&) = delete;
  NamedEvents& operator=(const NamedEvents&) = delete;

  // The name of event n (1..): prefix + "Main_" + n as "%02d".
  std::string Name(int n) const;
  // Creates (or takes over) events 1..count; the number this program now holds.
  int Create(int count = kCount);
  // Unlinks every name held. Idempotent.
  void Remove();

  // The names held ("/" + Name(n)), and how many were skipped (another user's).
  const std::vector<std::string>& held() const { return held_; }
  int skipped() const { return skipped_; }

 private:
  std::string prefix_;
  std::vector<std::string> held_;
  int skipped_ = 0;
};

}  // namespace korvel
