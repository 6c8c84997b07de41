// One Korvel per user: the instance lock, the requests a second start sends, and where both
// live. Plain POSIX and the standard library; the listening side is `InstanceServer` (served
// from the Qt event loop).
//
// Where. A folder only the user can reach: $XDG_RUNTIME_DIR when it is a real folder (not a
// link) owned by the user with no access for group or others; otherwise the folder "korvel" in
// the user's state home ($XDG_STATE_HOME, default ~/.local/state), created with mode 0700 (and
// the state home's missing folders with it) and checked the same way. Not the shared temp
// folder: another user could make /tmp/korvel-<uid> first (a folder open to all, a link, a
// file, a folder with a listening socket), and the guard would be off for good. In it:
//   "QM47T25R-<uid>.lock"  the instance lock: an flock(2) lock held by the running instance for
//                          its whole life. The kernel drops it when the process ends however
//                          it ends, so a crash never blocks a later start. The file stays.
//   "QM47T25R-<uid>"       the local socket the running instance listens on. Whoever takes
//                          the lock removes a socket file left there by a crashed instance
//                          before listening: it is taken over, never trusted or talked to.
//
// Requests, one line each, at most `kMaxRequestLine` bytes with the newline:
//   "OPEN"         open the window (or say that no keyboard is attached)
//   "OPEN <token>" the same, with the activation token the desktop gave this start
//                 (XDG_ACTIVATION_TOKEN on Wayland): the running instance raises and focuses
//                 its window with it, which a Wayland compositor allows only with a token. The
//                 token is 1..`kMaxActivationToken` printable ASCII characters without spaces;
//                 a start whose token is not of that form sends plain "OPEN".
//   "KILL"         end as the tray's Exit does
//   "APPLY"        run Apply as the Apply button does
//   "SIM <event>"  drive the virtual keyboard (attach, detach, bank, lighting, busy, idle,
//                 locked)
// Anything else, a longer line, or a peer of another user is dropped without an answer. The
// instance answers a request it takes with one line: "OK", or "NOSIM" for a "SIM" request when
// it does not run on the virtual keyboard.
//
// Versions meet: an instance takes plain "OPEN" from any start, old or new. An instance from
// before tokens (up to 16 bytes a line) drops "OPEN <token>" unanswered; `SendRequest` then
// asks again with plain "OPEN", so a start after an upgrade still reaches the Korvel that runs.
#pragma once

#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "platform/paths.h"

namespace korvel {

enum class RequestKind { kOpen, kKill, kApply, kSimEvent };

struct InstanceRequest {
  RequestKind kind = RequestKind::kOpen;
  SimEvent event = SimEvent::kAttach;  // for kSimEvent
  std::string activationToken{};       // for kOpen: empty, or a token of the form above
  bool operator==(const InstanceRequest&) const = default;
};

inline constexpr std::size_t kMaxActivationToken = 255;
// "OPEN " + the longest token + the newline, and room to spare.
inline constexpr std::size_t kMaxRequestLine = 272;
inline constexpr std::string_view kAnswerOk = "OK";
inline constexpr std::string_view kAnswerNoSimulation = "NOSIM";

// The request of one line (without its newline); nothing for anything else.
std::optional<InstanceRequest> ParseRequest(std::string_view line);
// Whether `token` may travel with "OPEN" (see above).
bool IsActivationToken(std::string_view token);
// The "OPEN" this start sends: with `token` (the start's XDG_ACTIVATION_TOKEN, may be null)
// when it is of the form above, plain otherwise.
InstanceRequest OpenRequest(const char* token);
// The line of a request, newline included.
std::string RequestLine(const InstanceRequest& request);

// The channel's name: "QM47T25R-<uid>".
std::string ChannelName(uid_t uid);

// The user's private folder for the channel (see above); `stateHome` is the user's state
// home. Empty with `why` set when there is none that is safe to use (no home folder).
std::filesystem::path PrivateRuntimeFolder(
    const char* xdgRuntimeDir, uid_t uid, std::string* why,
    const std::filesystem::path& stateHome = StateHomeFolder());
// A real folder owned by `uid` that group and others cannot reach.
bool IsPrivateFolder(const std::filesystem::path& folder, uid_t uid, std::string* why);

// The address of the socket at `path`. A path longer than an address holds (a deep home
// folder) is reached through its folder instead: `folder` receives an open descriptor of it
// and the address names "/proc/self/fd/<folder>/<name>" (Linux resolves that like the path);
// the caller closes `folder` (-1 when the path fit). False with `why` when neither works.
bool SocketAddressOf(const std::filesystem::path& path, sockaddr_un& address, int& folder,
                     std::string* why);

class InstanceLock {
 public:
  explicit InstanceLock(std::filesystem::path folder, uid_t uid = getuid());
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  enum class Claim {
    kPrimary,  // the lock is ours: this start is the instance
    kRunning,  // another instance holds it
    kError,    // the lock file cannot be used (`why`)
  };
  Claim TryClaim(std::string* why);
  // After a "KILL": waits until the running instance has ended (the lock is free), taking and
  // releasing it; false when it still runs after `timeout`.
  bool WaitForRelease(std::chrono::milliseconds timeout);
  // Gives the lock up (the process ends soon after).
  void Release();
  bool held() const { return held_; }

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path socketPath() const;
  std::filesystem::path lockPath() const;

 private:
  bool Open(std::string* why);
  std::filesystem::path folder_;
  uid_t uid_;
  int fd_ = -1;
  bool held_ = false;
};

struct SendResult {
  bool answered = false;
  std::string answer;    // the instance's answer line, without the newline
  std::string error;     // why there is no answer
  bool dropped = false;  // it took the connection and closed it without an answer
};

// Sends one request to the instance listening at `socket` and waits for its answer. A socket
// that does not accept yet (the instance is still starting) is tried again until `patience`
// has passed. An "OPEN" with a token that goes unanswered is sent again without it (an older
// instance, see above).
SendResult SendRequest(const std::filesystem::path& socket, const InstanceRequest& request,
                       std::chrono::milliseconds patience);

}  // namespace korvel
