// The lock that keeps two programs' flows on one keyboard apart.
//
// Every program that opens a hidraw node gets its own copy of every answer on it, so the
// keyboard cannot tell whose report it answers: a flow (DeviceService::LockFlow) takes an
// exclusive advisory lock (flock) on the keyboard's command node, the /dev/hidrawN that every
// program talks to, for as long as it runs. Locks on one node exclude each other across
// programs and users alike (whoever may open the node may lock it); a program that ends,
// however it ends, drops its lock with its descriptors. The lock is taken on a duplicate of
// the service's own read descriptor, so nothing else is opened, and it stays valid when the
// service closes the node meanwhile (the keyboard went away: the flow's exchanges fail then).
//
// A waiter looks again every few milliseconds and says so after a moment
// (`DeviceService::kFlowNotice`): "waiting for the keyboard /dev/hidraw3, which another
// program is using".
#pragma once

#include <string>

#include "device/service.h"

namespace korvel::hid {

// The line a waiting flow shows.
std::string WaitingForKeyboardLine(const std::string& nodePath);

class CommandNodeLock {
 public:
  CommandNodeLock() = default;
  ~CommandNodeLock() { Unlock(); }
  CommandNodeLock(const CommandNodeLock&) = delete;
  CommandNodeLock& operator=(const CommandNodeLock&) = delete;

  // Locks the node open at `nodeFd` (named `nodePath` in the waiting line), waiting for
  // another program as `wait` says. False only when the wait was called off; a node that
  // cannot be locked at all (the system refuses flock on it) is used unlocked.
  bool Lock(int nodeFd, const std::string& nodePath, const DeviceService::FlowWait& wait);
  void Unlock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace korvel::hid
