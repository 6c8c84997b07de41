// Whether the desktop has a notification area for the program's icon, watched as one comes and
// goes: a panel that starts after the program (autostart at login runs before the panel is
// up), restarts, or ends.
//
// Two kinds count:
//   - a StatusNotifierItem host: "org.kde.StatusNotifierWatcher" on the session bus with a host
//     registered with it (its IsStatusNotifierHostRegistered). KDE Plasma, GNOME with the
//     AppIndicator extension, and most panels offer it, on X11 and Wayland alike.
//   - on X11, an XEmbed system tray: the owner of the selection "_NET_SYSTEM_TRAY_S<screen>"
//     (trayer, stalonetray, the trays of older panels).
// Other platforms (offscreen, a framebuffer) have none, as Qt has no tray icon there.
//
// Nothing polls, so the program waiting in the tray is not woken: the bus says when the
// watcher's owner changes and when hosts come and go; the X server delivers the tray's
// "MANAGER" announcement on the root window and a DestroyNotify when the tray's window goes.
// `Start` reads the present state (the bus question with a short timeout: a stuck panel must
// not hold the start up).
//
// Why the program watches this itself: QSystemTrayIcon decides between the D-Bus way and
// XEmbed once per process, when its first icon is made, and never looks again (Qt 6.4); an
// icon made before a StatusNotifierItem host is there is never shown by one. So the tray icon
// is made only once this watch sees a notification area (KorvelTray::Create), and the
// program's "is there a tray" questions are answered here, without a round trip to the panel.
// Qt's choice stays for the run: an icon that went to an XEmbed tray (the only one there when
// it was made) stays there when a StatusNotifierItem host comes later (on Plasma's X11
// session the XEmbed tray is Plasma's too).
#pragma once

#include <QObject>

#include <memory>

class QDBusServiceWatcher;

namespace korvel {

class TrayHostWatch : public QObject {
  Q_OBJECT

 public:
  explicit TrayHostWatch(QObject* parent = nullptr);
  ~TrayHostWatch() override;

  // Starts watching and reads the present state. Call once, after QApplication exists.
  void Start();
  bool present() const { return statusNotifierHost_ || xembedTray_; }
  bool statusNotifierHost() const { return statusNotifierHost_; }
  bool xembedTray() const { return xembedTray_; }

  // Tests: a notification area that is there (or not) whatever the desktop has; the real
  // watching stops. Announced like a real change.
  void Pretend(bool present);

  class XEmbed;

 signals:
  // A notification area appeared (true) or the last one went (false).
  void presentChanged(bool present);

 private slots:
  void OnHostRegistered();
  void OnHostUnregistered();

 private:
  void StartStatusNotifier();
  void AskHost(bool wait);
  void SetStatusNotifierHost(bool on);
  void SetXEmbedTray(bool on);
  void Announce(bool was);

  bool statusNotifierHost_ = false;
  bool xembedTray_ = false;
  bool pretending_ = false;
  // Answers to questions asked before the watcher's owner last changed are stale.
  int generation_ = 0;
  QDBusServiceWatcher* serviceWatcher_ = nullptr;
  std::unique_ptr<XEmbed> xembed_;
};

}  // namespace korvel
