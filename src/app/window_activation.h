// Raising and focusing the window when another start or the tray's Open asks for it.
//
// On Wayland a program may not take the focus by itself: the compositor gives it for an
// activation token (xdg-activation) that it handed out to whoever the user acted on — the
// launcher that ran the second start (XDG_ACTIVATION_TOKEN in that start's environment, passed
// over the instance channel with "OPEN"), or the panel whose icon was clicked (its
// ProvideXdgActivationToken, which Qt's tray icon puts into this process's
// XDG_ACTIVATION_TOKEN). Qt's Wayland plugin uses the token it finds in XDG_ACTIVATION_TOKEN
// for the window's next activation request, and removes it.
//
// A token is good for one activation, of a window the compositor shows: a window that is on
// screen is activated with it at once; a window that is being shown is activated with it once
// the compositor has shown it (its first expose, after the first frame went out). The token
// is in the environment only for that call, so programs started later do not inherit it.
// Elsewhere (X11) tokens are not used: the window is activated as before, and the window
// manager decides. The environment is changed on the UI thread only, as Qt's own tray does.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <string>

namespace korvel {

class WindowActivation : public QObject {
 public:
  explicit WindowActivation(QObject* parent = nullptr) : QObject(parent) {}

  // The token for an activation asked for now: `token` when it is one, otherwise the one in
  // the environment (the tray's, or this start's own), which leaves the environment. Empty
  // where tokens are not used (not Wayland): the environment is left alone there.
  static std::string TakeToken(std::string token);
  // Raises and activates `window`, which the caller has just shown (or finds shown), with
  // `token` (from TakeToken) where there is one.
  void Activate(QWidget* window, std::string token);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ActivateWithToken(QWidget* window, const std::string& token);

  QPointer<QWidget> pendingWindow_;
  QPointer<QWindow> watched_;
  std::string pendingToken_;
};

}  // namespace korvel
