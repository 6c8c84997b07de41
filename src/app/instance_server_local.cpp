// The instance channel's listening side on QLocalServer, for systems without Unix domain
// sockets (a named pipe on Windows; see instance_server.h). Built there instead of
// instance_server_posix.cpp, with Qt6::Network.
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "app/instance_server.h"

namespace korvel {

class InstanceServer::Impl {
 public:
  explicit Impl(InstanceServer& owner) : owner_(owner) {
    QObject::connect(&server_, &QLocalServer::newConnection, &owner_, [this] { Accept(); });
  }
  ~Impl() { Close(); }

  bool Listen(const std::filesystem::path& socket, std::string* why) {
    Close();
    const QString name = QString::fromStdString(socket.string());
    // Whatever is there was left by an instance that no longer holds the lock.
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.setMaxPendingConnections(kMaxConnections);
    if (!server_.listen(name)) {
      *why = server_.errorString().toStdString();
      return false;
    }
    return true;
  }
  void Close() {
    if (server_.isListening()) server_.close();  // removes what it created
  }
  bool listening() const { return server_.isListening(); }

 private:
  static void Drop(QLocalSocket* socket) {
    socket->abort();
    socket->deleteLater();
  }

  void Accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      // The sockets are the server's children until they are deleted.
      const auto open = server_.findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size();
      if (open > kMaxConnections) {
        Drop(socket);
        continue;
      }
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, &owner_, [this, socket] { Read(socket); });
      // A peer that never finishes its line is cut off.
      QTimer::singleShot(kLineTimeoutMs, socket, [socket] { Drop(socket); });
      if (socket->bytesAvailable() > 0) Read(socket);
    }
  }

  void Read(QLocalSocket* socket) {
    // Peek at most one line plus one byte: a longer request is dropped, not buffered.
    const QByteArray data = socket->peek(static_cast<qint64>(kMaxRequestLine) + 1);
    const qsizetype end = data.indexOf('\n');
    if (end < 0) {
      if (static_cast<std::size_t>(data.size()) > kMaxRequestLine) Drop(socket);
      return;  // wait for the rest of the line
    }
    const std::optional<InstanceRequest> request = ParseRequest(data.left(end).toStdString());
    if (!request || !owner_.handler) {
      Drop(socket);
      return;
    }
    const std::string answer = owner_.handler(*request) + "\n";
    socket->write(answer.data(), static_cast<qint64>(answer.size()));
    socket->flush();
    socket->disconnectFromServer();
  }

  InstanceServer& owner_;
  QLocalServer server_;
};

InstanceServer::InstanceServer(QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(*this)) {}

InstanceServer::~InstanceServer() = default;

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
