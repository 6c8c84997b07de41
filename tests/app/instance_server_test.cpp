// The instance channel's listening side: the requests it takes, what it drops, the socket's
// permissions and the take-over of a stale socket.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <string>

#include "app/instance_server.h"
#include "support/qt_wait.h"

using namespace korvel;
using namespace std::chrono_literals;

namespace {

int Connect(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw bytes and reads until the server closes; on its own thread, while the test's
// event loop runs the server.
std::string Raw(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = Connect(path);
  if (fd < 0) return "<no connection>";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[64];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

template <typename F>
auto OffThread(F f) {
  auto future = std::async(std::launch::async, std::move(f));
  test::ProcessUntil([&] { return future.wait_for(0s) == std::future_status::ready; });
  return future.get();
}

}  // namespace

class InstanceServerTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    ::chmod(dir_.path().toLocal8Bit().constData(), 0700);
    socket_ = std::filesystem::path(dir_.path().toStdString()) / "QM47T25R-test";
    seen_.clear();
    server_ = std::make_unique<InstanceServer>();
    server_->handler = [this](const InstanceRequest& r) {
      seen_.push_back(r);
      return std::string(kAnswerOk);
    };
  }
  void cleanup() { server_.reset(); }

  void takesTheRequestsAndAnswers() {
    std::string why;
    QVERIFY2(server_->Listen(socket_, &why), why.c_str());
    struct stat st {};
    QCOMPARE(::lstat(socket_.c_str(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_mode & 077, 0u);  // the user's only

    const SendResult r = OffThread([&] {
      return SendRequest(socket_, {RequestKind::kSimEvent, SimEvent::kBank}, 5s);
    });
    QVERIFY2(r.answered, r.error.c_str());
    QCOMPARE(r.answer, std::string(kAnswerOk));
    QCOMPARE(OffThread([&] { return Raw(socket_, "APPLY\n"); }), std::string("OK\n"));
    // The longest line there is: an "OPEN" with the longest activation token.
    const std::string token(kMaxActivationToken, 't');
    QCOMPARE(OffThread([&] { return Raw(socket_, "OPEN " + token + "\n"); }), std::string("OK\n"));
    QCOMPARE(seen_.size(), std::size_t(3));
    QVERIFY(seen_[0] == (InstanceRequest{RequestKind::kSimEvent, SimEvent::kBank}));
    QVERIFY(seen_[1] == InstanceRequest{RequestKind::kApply});
    QCOMPARE(seen_[2].activationToken, token);

    server_->Close();
    QVERIFY(!std::filesystem::exists(socket_));
  }

  void dropsEverythingElse() {
    std::string why;
    QVERIFY(server_->Listen(socket_, &why));
    const std::string junk[] = {
        "HELLO\n",
        "open\n",
        "OPEN \n",
        std::string("OP\0EN\n", 6),
        std::string(kMaxRequestLine + 4, 'A'),  // too long, no newline
        "KILLKILLKILLKILLKILL\n",               // not a request
        "OPEN",                                 // never finished: cut off after a second
        "",                                     // says nothing: cut off after a moment
    };
    for (const std::string& bytes : junk)
      QCOMPARE(OffThread([&] { return Raw(socket_, bytes); }), std::string());
    QVERIFY(seen_.empty());
    // Still serving.
    QCOMPARE(OffThread([&] { return Raw(socket_, "OPEN\n"); }), std::string("OK\n"));
  }

  // Peers of the user that connect and say nothing, again and again (eight at a time, renewed
  // before they would be cut off): a real request still gets through every time.
  void idlePeersNeverKeepARealRequestOut() {
    std::string why;
    QVERIFY(server_->Listen(socket_, &why));
    for (int round = 0; round < 3; ++round) {
      std::vector<int> idle;
      for (int i = 0; i < 2 * InstanceServer::kMaxConnections; ++i)
        idle.push_back(Connect(socket_));
      QVERIFY(std::find(idle.begin(), idle.end(), -1) == idle.end());
      const SendResult r =
          OffThread([&] { return SendRequest(socket_, {RequestKind::kOpen}, 5s); });
      QVERIFY2(r.answered, r.error.c_str());
      QCOMPARE(r.answer, std::string(kAnswerOk));
      for (const int fd : idle)
        ::close(fd);
    }
    QCOMPARE(seen_.size(), std::size_t(3));
  }

  void aStaleSocketIsTakenOver() {
    // Left by an instance that crashed: a socket file nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_.c_str());
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    std::string why;
    QVERIFY2(server_->Listen(socket_, &why), why.c_str());
    QCOMPARE(OffThread([&] { return Raw(socket_, "KILL\n"); }), std::string("OK\n"));
    QVERIFY(seen_.back() == InstanceRequest{RequestKind::kKill});
  }

 private:
  QTemporaryDir dir_;
  std::filesystem::path socket_;
  std::unique_ptr<InstanceServer> server_;
  std::vector<InstanceRequest> seen_;
};

QTEST_GUILESS_MAIN(InstanceServerTest)
#include "instance_server_test.moc"
