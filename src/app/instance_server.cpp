#include "app/instance_server.h"

#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace korvel {

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::Accept);
}

InstanceServer::~InstanceServer() {
  Close();
}

bool InstanceServer::Listen(const std::filesystem::path& socket, std::string* why) {
  Close();
  const QString name = QString::fromStdString(socket.string());
  // Whatever is there was left by an instance that no longer holds the lock.
  QLocalServer::removeServer(name);
  // The folder is private already; the socket itself is made the user's only, too.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.setMaxPendingConnections(kMaxConnections);
  if (!server_.listen(name)) {
    *why = server_.errorString().toStdString();
    return false;
  }
  return true;
}

void InstanceServer::Close() {
  if (!server_.isListening()) return;
  // QLocalServer::close removes the socket file it created.
  server_.close();
}

bool InstanceServer::PeerIsUs(QLocalSocket* socket) const {
#ifdef SO_PEERCRED
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred,
                   &size) != 0) {
    return false;
  }
  return cred.uid == ::getuid();
#else
  (void)socket;
  return true;  // the private folder alone keeps other users out
#endif
}

void InstanceServer::Drop(QLocalSocket* socket) {
  socket->abort();
  socket->deleteLater();
}

void InstanceServer::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // The sockets are the server's children until they are deleted.
    const auto open = server_.findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size();
    if (open > kMaxConnections || !PeerIsUs(socket)) {
      Drop(socket);
      continue;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    // A peer that never finishes its line is cut off.
    QTimer::singleShot(kLineTimeoutMs, socket, [socket] { Drop(socket); });
    if (socket->bytesAvailable() > 0) Read(socket);
  }
}

void InstanceServer::Read(QLocalSocket* socket) {
  // Peek at most one line plus one byte: a longer request is dropped, not buffered.
  const QByteArray data = socket->peek(static_cast<qint64>(kMaxRequestLine) + 1);
  const qsizetype end = data.indexOf('\n');
  if (end < 0) {
    if (static_cast<std::size_t>(data.size()) > kMaxRequestLine) Drop(socket);
    return;  // wait for the rest of the line
  }
  const std::string line = data.left(end).toStdString();
  const std::optional<InstanceRequest> request = ParseRequest(line);
  if (!request || !handler) {
    Drop(socket);
    return;
  }
  const std::string answer = handler(*request) + "\n";
  socket->write(answer.data(), static_cast<qint64>(answer.size()));
  socket->flush();
  socket->disconnectFromServer();
}

}  // namespace korvel
