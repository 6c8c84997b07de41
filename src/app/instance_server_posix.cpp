// The instance channel's listening side on a Unix domain socket (see instance_server.h).
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/instance_server.h"

namespace korvel {

namespace {

// One accepted peer: its socket, what it sent so far, and the deadline for its line: a short
// one for its first byte (a start of the program sends its line as it connects), the line's
// own once it has begun.
class Connection : public QObject {
 public:
  Connection(int fd, QObject* parent)
      : QObject(parent), fd_(fd), notifier_(fd, QSocketNotifier::Read, this) {
    timer_.setSingleShot(true);
    timer_.setInterval(InstanceServer::kIdleTimeoutMs);
    timer_.start();
    since_.start();
  }
  // The first bytes came: the rest of the line has until the line's deadline.
  void Begun() {
    if (begun_) return;
    begun_ = true;
    timer_.start(
        std::max<int>(0, InstanceServer::kLineTimeoutMs - static_cast<int>(since_.elapsed())));
  }
  bool begun() const { return begun_; }
  ~Connection() override { CloseSocket(); }

  int fd() const { return fd_; }
  QSocketNotifier& notifier() { return notifier_; }
  QTimer& timer() { return timer_; }
  std::string& received() { return received_; }

  void CloseSocket() {
    if (fd_ < 0) return;
    notifier_.setEnabled(false);
    timer_.stop();
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  QSocketNotifier notifier_;
  QTimer timer_{this};
  QElapsedTimer since_;
  bool begun_ = false;
  std::string received_;
};

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

class InstanceServer::Impl {
 public:
  explicit Impl(InstanceServer& owner) : owner_(owner) {}
  ~Impl() { Close(); }

  bool Listen(const std::filesystem::path& path, std::string* why);
  void Close();
  bool listening() const { return fd_ >= 0; }

 private:
  void Accept();
  void Read(Connection* connection);
  void Drop(Connection* connection);
  static bool PeerIsUs(int fd);

  InstanceServer& owner_;
  int fd_ = -1;
  std::filesystem::path path_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<Connection*> open_;  // children of the owner until dropped
};

bool InstanceServer::Impl::Listen(const std::filesystem::path& path, std::string* why) {
  Close();
  sockaddr_un address{};
  int folder = -1;
  const std::string name = path.string();
  if (!SocketAddressOf(path, address, folder, why)) return false;
  struct FolderCloser {
    int fd;
    ~FolderCloser() {
      if (fd >= 0) ::close(fd);
    }
  } closer{folder};

  // Whatever is there was left by an instance that no longer holds the lock.
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
    *why = Errno("cannot remove the old socket " + name);
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *why = Errno("cannot create a socket");
    return false;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *why = Errno("cannot bind " + name);
    ::close(fd);
    return false;
  }
  // The folder is private already; the socket itself is made the user's only, too, before
  // anyone can connect (a connection is refused until listen).
  if (::chmod(name.c_str(), S_IRWXU) != 0 || ::listen(fd, kBacklog) != 0) {
    *why = Errno("cannot listen at " + name);
    ::close(fd);
    ::unlink(name.c_str());
    return false;
  }
  fd_ = fd;
  path_ = path;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, &owner_, [this] { Accept(); });
  return true;
}

void InstanceServer::Impl::Close() {
  for (Connection* connection : std::vector<Connection*>(open_))
    Drop(connection);
  if (fd_ < 0) return;
  notifier_.reset();
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
  path_.clear();
}

bool InstanceServer::Impl::PeerIsUs(int fd) {
#ifdef SO_PEERCRED
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  return cred.uid == ::getuid();
#else
  (void)fd;
  return true;  // the private folder alone keeps other users out
#endif
}

void InstanceServer::Impl::Drop(Connection* connection) {
  std::erase(open_, connection);
  connection->CloseSocket();
  // Possibly from inside its own notifier's signal: deleted once that has returned.
  connection->deleteLater();
}

void InstanceServer::Impl::Accept() {
  for (;;) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: none left; anything else: tried again on the next connection
    }
    if (!PeerIsUs(fd)) {
      ::close(fd);
      continue;
    }
    if (open_.size() >= static_cast<std::size_t>(kMaxConnections)) {
      // Held peers may have left without their notifiers having run yet: see to them first.
      const std::vector<Connection*> held = open_;
      for (Connection* connection : held)
        Read(connection);
    }
    if (open_.size() >= static_cast<std::size_t>(kMaxConnections)) {
      // Still full: the newcomer takes the place of the peer that has waited longest, one that
      // has sent nothing first. Peers that only hold places (idle connections renewed over and
      // over) can so never keep a real request out: a start of the program sends its line as
      // it connects and is answered at once below.
      const auto oldest =
          std::find_if(open_.begin(), open_.end(), [](const Connection* c) { return !c->begun(); });
      Drop(oldest != open_.end() ? *oldest : open_.front());
    }
    auto* connection = new Connection(fd, &owner_);
    open_.push_back(connection);
    QObject::connect(&connection->notifier(), &QSocketNotifier::activated, connection,
                     [this, connection] { Read(connection); });
    // A peer that never finishes its line is cut off.
    QObject::connect(&connection->timer(), &QTimer::timeout, connection,
                     [this, connection] { Drop(connection); });
    Read(connection);  // what it sent already
  }
}

void InstanceServer::Impl::Read(Connection* connection) {
  // At most one line plus one byte is kept: a longer request is dropped, not buffered.
  std::string& received = connection->received();
  char buffer[kMaxRequestLine + 1];
  for (;;) {
    const std::size_t room = kMaxRequestLine + 1 - received.size();
    const ssize_t n = ::recv(connection->fd(), buffer, room, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the rest comes later
    if (n <= 0) {
      Drop(connection);  // closed, or failed, before a whole line
      return;
    }
    received.append(buffer, static_cast<std::size_t>(n));
    connection->Begun();
    const std::size_t end = received.find('\n');
    if (end == std::string::npos) {
      if (received.size() > kMaxRequestLine) {
        Drop(connection);
        return;
      }
      continue;
    }
    const std::optional<InstanceRequest> request = ParseRequest(received.substr(0, end));
    if (!request || !owner_.handler) {
      Drop(connection);
      return;
    }
    const std::string answer = owner_.handler(*request) + "\n";
    // A few bytes into an empty socket buffer: sent at once.
    std::size_t sent = 0;
    while (sent < answer.size()) {
      const ssize_t w =
          ::send(connection->fd(), answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      sent += static_cast<std::size_t>(w);
    }
    Drop(connection);
    return;
  }
}

InstanceServer::InstanceServer(QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(*this)) {}

InstanceServer::~InstanceServer() {
  impl_.reset();  // before the connections, which are this object's children, go
}

bool InstanceServer::Listen(const std::filesystem::path& socket, std::string* why) {
  return impl_->Listen(socket, why);
}

void InstanceServer::Close() {
  impl_->Close();
}

bool InstanceServer::listening() const {
  return impl_->listening();
}

}  // namespace korvel
