// The listening side of the instance channel (instance_channel.h): a QLocalServer on the
// socket in the user's private folder.
//
// Each connection may send one request line. It is read with a bound: more than
// `kMaxRequestLine` bytes without a newline, no whole line within a second, a peer of another
// user (checked from the socket's credentials where the system tells them), or a line that is
// not a request closes the connection without an answer. A request is answered with the
// handler's line, then the connection is closed; the handler runs on the window's thread and
// must not wait for the user (queue the window work behind the answer). At most a handful of
// connections are served at once; more are closed at once.
#pragma once

#include <QLocalServer>
#include <QObject>

#include <filesystem>
#include <functional>
#include <string>

#include "app/instance_channel.h"

class QLocalSocket;

namespace korvel {

class InstanceServer : public QObject {
  Q_OBJECT

 public:
  explicit InstanceServer(QObject* parent = nullptr);
  ~InstanceServer() override;

  // Listens at `socket`, removing a socket file a crashed instance left there first (the
  // caller holds the instance lock, so nothing else listens there). False with `why` when it
  // cannot listen.
  bool Listen(const std::filesystem::path& socket, std::string* why);
  // Stops listening and removes the socket file.
  void Close();
  bool listening() const { return server_.isListening(); }

  // The answer line for a request (without the newline).
  std::function<std::string(const InstanceRequest&)> handler;

  static constexpr int kMaxConnections = 4;
  static constexpr int kLineTimeoutMs = 1000;

 private:
  void Accept();
  void Read(QLocalSocket* socket);
  bool PeerIsUs(QLocalSocket* socket) const;
  static void Drop(QLocalSocket* socket);

  QLocalServer server_;
};

}  // namespace korvel
