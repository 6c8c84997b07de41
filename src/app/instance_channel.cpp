/*
 * Holds what a start needs to find and talk to the instance already running for this user: the
 * text form of requests, the private folder, the flock lock and the client side of the socket.
 * InstanceLock tells whether another process is the instance, and SendRequest delivers one line to
 * the socket beside the lock file and reads one line back. ParseRequest and RequestLine are the
 * two directions of the same format and have to change together. Failures are reported as text to
 * the caller, and waiting is bounded by steady clock deadlines, which changes of the system time
 * do not move.
 */
#include "app/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace korvel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSimPrefix = "SIM ";
constexpr std::string_view kOpenPrefix = "OPEN ";

// Call this right after the failing call, since a later one may overwrite errno.
std::string Errno() {
  return std::strerror(errno);
}

int MillisLeft(Clock::time_point deadline) {
  // Never negative, because poll takes a negative timeout as waiting for ever. The cast cuts off
  // fractions, so less than a millisecond counts as 0.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool IsActivationToken(std::string_view token) {
  if (token.empty() || token.size() > kMaxActivationToken) return false;
  // Space and newline lie outside this range, so a token cannot split the request line. Bytes
  // above 0x7F fail one of the two tests whether char is signed or not.
  for (const char c : token)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

InstanceRequest OpenRequest(const char* token) {
  InstanceRequest request{RequestKind::kOpen};
  // Null has to be ruled out first, since a string_view cannot be made from a null pointer.
  if (token && IsActivationToken(token)) request.activationToken = token;
  return request;
}

std::optional<InstanceRequest> ParseRequest(std::string_view line) {
  if (line == "OPEN") return InstanceRequest{RequestKind::kOpen};
  if (line.substr(0, kOpenPrefix.size()) == kOpenPrefix) {
    const std::string_view token = line.substr(kOpenPrefix.size());
    // A bad token refuses the whole line instead of turning it into a plain OPEN; "OPEN " with
    // nothing after it is refused too.
    if (!IsActivationToken(token)) return std::nullopt;
    InstanceRequest request{RequestKind::kOpen};
    request.activationToken = std::string(token);
    return request;
  }
  if (line == "KILL") return InstanceRequest{RequestKind::kKill};
  if (line == "APPLY") return InstanceRequest{RequestKind::kApply};
  if (line.substr(0, kSimPrefix.size()) == kSimPrefix) {
    const std::string_view name = line.substr(kSimPrefix.size());
    // Exactly the names we send: lower case, nothing around them.
    for (SimEvent e : {SimEvent::kAttach, SimEvent::kDetach, SimEvent::kBank, SimEvent::kLighting,
                       SimEvent::kBusy, SimEvent::kIdle, SimEvent::kLocked, SimEvent::kFailRead}) {
      if (name == SimEventName(e)) return InstanceRequest{RequestKind::kSimEvent, e};
    }
  }
  return std::nullopt;
}

std::string RequestLine(const InstanceRequest& request) {
  switch (request.kind) {
    case RequestKind::kOpen:
      // Checked again here, so a request filled in by other means still yields one well-formed
      // line. The longest is 5 + 255 + 1 = 261 bytes, within kMaxRequestLine.
      if (IsActivationToken(request.activationToken))
        return std::string(kOpenPrefix) + request.activationToken + "\n";
      return "OPEN\n";
    case RequestKind::kKill:
      return "KILL\n";
    case RequestKind::kApply:
      return "APPLY\n";
    case RequestKind::kSimEvent:
      return std::string(kSimPrefix) + std::string(SimEventName(request.event)) + "\n";
  }
  return "\n";
}

std::string ChannelName(uid_t uid) {
  return "QM47T25R-" + std::to_string(uid);
}

bool IsPrivateFolder(const std::filesystem::path& folder, uid_t uid, std::string* why) {
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the S_ISDIR test below.
  if (::lstat(folder.c_str(), &st) != 0) {
    *why = folder.string() + ": " + Errno();
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = folder.string() + " is not a folder";
    return false;
  }
  if (st.st_uid != uid) {
    *why = folder.string() + " belongs to another user";
    return false;
  }
  // Any permission bit for group or others counts: 0700 passes, while 0750 leaves 050 and is
  // refused.
  if ((st.st_mode & 077) != 0) {
    *why = folder.string() + " can be reached by other users";
    return false;
  }
  return true;
}

std::filesystem::path PrivateRuntimeFolder(const char* xdgRuntimeDir, uid_t uid, std::string* why,
                                           const std::filesystem::path& stateHome) {
  std::string ignored;
  // The reason for passing over the runtime folder is dropped, because the state home may still
  // serve and why is meant for a final failure.
  if (xdgRuntimeDir && xdgRuntimeDir[0] == '/' && IsPrivateFolder(xdgRuntimeDir, uid, &ignored)) {
    return xdgRuntimeDir;
  }
  if (stateHome.empty() || !stateHome.is_absolute()) {
    *why =
        "there is no runtime folder (XDG_RUNTIME_DIR) and no home folder to keep the "
        "instance lock in";
    return {};
  }
  // The state home's folders that are missing are made the user's only; those that exist are
  // the user's home's own business.
  const std::filesystem::path own = stateHome / "korvel";
  if (!MakePrivateFolders(own, why)) return {};
  // Our own folder that the user opened to others (in the user's own home nobody else can
  // have made it): private again. A link or someone else's folder is refused below.
  if (const int fd = ::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      fd >= 0) {
    // The check and the mode change both go through the open descriptor, so they concern the same
    // folder even if the name is replaced in between.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == uid && (st.st_mode & 077) != 0) {
      (void)::fchmod(fd, 0700);
    }
    ::close(fd);
  }
  // This check decides, whatever became of the mode change above.
  if (!IsPrivateFolder(own, uid, why)) return {};
  return own;
}

bool SocketAddressOf(const std::filesystem::path& path, sockaddr_un& address, int& folder,
                     std::string* why) {
  folder = -1;
  address = {};
  address.sun_family = AF_UNIX;
  std::string name = path.string();
  if (name.empty()) {
    *why = "no socket path";
    return false;
  }
  // The terminating zero needs room as well: with the 108 bytes Linux gives sun_path, a path of
  // 107 characters still fits.
  if (name.size() >= sizeof address.sun_path) {
#ifdef O_PATH
    folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    errno = ENAMETOOLONG;  // no /proc/self/fd to go through
#endif
    if (folder < 0) {
      *why = "cannot open " + path.parent_path().string() + ": " + Errno();
      return false;
    }
    // The descriptor number is part of this name, so the folder has to stay open until the address
    // has been used.
    name = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
    if (name.size() >= sizeof address.sun_path) {
      ::close(folder);
      folder = -1;
      *why = "the socket path " + path.string() + " is too long";
      return false;
    }
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  return true;
}

// --- the lock ---

InstanceLock::InstanceLock(std::filesystem::path folder, uid_t uid)
    : folder_(std::move(folder)), uid_(uid) {}

InstanceLock::~InstanceLock() {
  Release();
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path InstanceLock::socketPath() const {
  return folder_ / ChannelName(uid_);
}

std::filesystem::path InstanceLock::lockPath() const {
  return folder_ / (ChannelName(uid_) + ".lock");
}

bool InstanceLock::Open(std::string* why) {
  // The descriptor is kept between attempts, so the polling in WaitForRelease opens the file only
  // once.
  if (fd_ >= 0) return true;
  // O_NOFOLLOW makes a link in the file's place an error, and O_CLOEXEC keeps programs started
  // later from inheriting the descriptor and the lock with it.
  const int fd =
      ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    *why = "cannot open " + lockPath().string() + ": " + Errno();
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid_) {
    ::close(fd);
    *why = lockPath().string() + " is not a file of this user";
    return false;
  }
  fd_ = fd;
  return true;
}

InstanceLock::Claim InstanceLock::TryClaim(std::string* why) {
  if (held_) return Claim::kPrimary;
  if (!Open(why)) return Claim::kError;
  // LOCK_NB makes flock return at once: EWOULDBLOCK means that another holder has the lock, and a
  // signal only causes another attempt.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Claim::kRunning;
    *why = "cannot lock " + lockPath().string() + ": " + Errno();
    return Claim::kError;
  }
  held_ = true;
  return Claim::kPrimary;
}

// Polls every 10 ms and tries at least once, even with a zero timeout. True reserves nothing, so
// the caller still has to claim the lock. Do not call it while holding the lock: TryClaim would
// report kPrimary and the lock would be given up.
bool InstanceLock::WaitForRelease(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string why;
  for (;;) {
    const Claim claim = TryClaim(&why);
    if (claim == Claim::kPrimary) {
      Release();
      return true;
    }
    if (claim == Claim::kError || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void InstanceLock::Release() {
  if (!held_) return;
  ::flock(fd_, LOCK_UN);
  // The descriptor stays open, so the same object can claim the lock again.
  held_ = false;
}

// --- the client ---

namespace {

SendResult SendOnce(const std::filesystem::path& socketPath, const InstanceRequest& request,
                    Clock::time_point deadline) {
  SendResult result;
  sockaddr_un address{};
  int folder = -1;
  const std::string path = socketPath.string();
  if (!SocketAddressOf(socketPath, address, folder, &result.error)) return result;
  // Closes the folder on each way out, but not before: the address may lead through it, and the
  // connect attempts below need it.
  struct FolderCloser {
    int fd;
    ~FolderCloser() {
      if (fd >= 0) ::close(fd);
    }
  } closer{folder};

  int fd = -1;
  for (;;) {
    // Each attempt takes a new socket, since POSIX leaves a socket's state unspecified after a
    // failed connect.
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      result.error = "cannot create a socket: " + Errno();
      return result;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    fd = -1;
    // Not listening yet: the instance holds the lock but is still starting.
    const bool notYet = err == ENOENT || err == ECONNREFUSED || err == EAGAIN || err == EINTR;
    // Tested after the attempt, so one connect is made even when the deadline has passed.
    if (!notYet || Clock::now() >= deadline) {
      result.error = "cannot reach it at " + path + ": " + std::strerror(err);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  const std::string line = RequestLine(request);
  std::size_t sent = 0;
  while (sent < line.size()) {
    // If the peer has gone, MSG_NOSIGNAL turns the SIGPIPE that would end this process into an
    // error. A send may take only part of the line, so the loop continues from sent.
    const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result.error = "cannot send the request: " + Errno();
      ::close(fd);
      return result;
    }
    sent += static_cast<std::size_t>(n);
  }

  std::string answer;
  char buffer[64];
  // A stream may deliver the answer in pieces, so reading goes on until the newline; the size
  // bound stops a peer that never sends one.
  while (answer.find('\n') == std::string::npos && answer.size() < kMaxRequestLine) {
    pollfd p{fd, POLLIN, 0};
    // The time left is worked out anew each round. Once it is 0, poll still reports an answer that
    // has already arrived.
    const int ready = ::poll(&p, 1, MillisLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      result.error = "it did not answer";
      break;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result.error = "it closed the connection without an answer";
      // Set only when the connection ends, not on a timeout, because SendRequest repeats a request
      // only after a drop.
      result.dropped = true;
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (const auto end = answer.find('\n'); end != std::string::npos) {
    result.answered = true;
    result.answer = answer.substr(0, end);
    result.error.clear();
  }
  return result;
}

}  // namespace

SendResult SendRequest(const std::filesystem::path& socketPath, const InstanceRequest& request,
                       std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  SendResult result = SendOnce(socketPath, request, deadline);
  if (result.dropped && request.kind == RequestKind::kOpen && !request.activationToken.empty()) {
    // Dropped unanswered: an instance from before tokens. The window still opens, unfocused
    // where the desktop insists on a token.
    SendResult plain = SendOnce(socketPath, InstanceRequest{RequestKind::kOpen},
                                std::max(deadline, Clock::now() + std::chrono::seconds(1)));
    // The second try replaces the first result only if it was answered; otherwise the first error
    // is the one reported.
    if (plain.answered) return plain;
  }
  return result;
}

}  // namespace korvel
