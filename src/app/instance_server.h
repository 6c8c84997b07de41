// The listening side of the instance channel (instance_channel.h): the socket in the user's
// private folder, served from the window's event loop.
//
// Each connection may send one request line. It is read with a bound: more than
// `kMaxRequestLine` bytes without a newline, nothing at all within `kIdleTimeoutMs` (a start
// of the program sends its line as it connects), no whole line within a second, a peer of
// another user (checked from the socket's credentials where the system tells them), or a line
// that is not a request closes the connection without an answer. A request is answered with
// the handler's line, then the connection is closed; the handler runs on the window's thread
// and must not wait for the user (queue the window work behind the answer). At most
// `kMaxConnections` connections wait for their line at once; a newcomer beyond them takes the
// place of the one that has waited longest (one that has sent nothing first), so that idle
// peers can never keep a real request out.
//
// How. On Linux and the other Unix systems this is a plain Unix domain socket (socket, bind,
// listen, accept4) watched by QSocketNotifier, so the program does not load QtNetwork (and the
// libraries it pulls in) for this one socket; nothing runs while nobody connects. A system
// without Unix domain sockets (Windows) keeps this interface and serves it with QLocalServer
// (a named pipe) instead: `Impl` is the one part that differs, chosen at build time
// (instance_server_posix.cpp or instance_server_local.cpp).
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/instance_channel.h"

namespace korvel {

class InstanceServer : public QObject {
  Q_OBJECT

 public:
  explicit InstanceServer(QObject* parent = nullptr);
  ~InstanceServer() override;

  // Listens at `socket`, removing a socket file a crashed instance left there first (the
  // caller holds the instance lock, so nothing else listens there). The socket is the user's
  // only. False with `why` when it cannot listen.
  bool Listen(const std::filesystem::path& socket, std::string* why);
  // Stops listening, closes the open connections and removes the socket file.
  void Close();
  bool listening() const;

  // The answer line for a request (without the newline).
  std::function<std::string(const InstanceRequest&)> handler;

  static constexpr int kMaxConnections = 4;
  static constexpr int kBacklog = 16;  // connections the system queues until they are accepted
  static constexpr int kIdleTimeoutMs = 500;
  static constexpr int kLineTimeoutMs = 1000;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel
