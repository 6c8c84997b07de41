#include "hid/command_node_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace korvel::hid {

std::string WaitingForKeyboardLine(const std::string& nodePath) {
  return "waiting for the keyboard " + nodePath + ", which another program is using";
}

bool CommandNodeLock::Lock(int nodeFd, const std::string& nodePath,
                           const DeviceService::FlowWait& wait) {
  Unlock();
  if (nodeFd < 0) return true;
  const int fd = ::fcntl(nodeFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return true;
  const FileResult locked =
      LockExclusive(fd, DeviceService::FlowLockWait(wait, WaitingForKeyboardLine(nodePath)));
  if (!locked) {
    ::close(fd);
    // Busy here means called off; anything else: the node cannot be locked, go on without.
    return locked.error != FileError::kBusy;
  }
  fd_ = fd;
  return true;
}

void CommandNodeLock::Unlock() {
  if (fd_ < 0) return;
  // The duplicate shares the open node with the service's descriptor: the lock must be let go
  // explicitly, closing this copy alone would keep it.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace korvel::hid
