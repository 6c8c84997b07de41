#include "app/window_activation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "app/instance_channel.h"

namespace korvel {

namespace {

constexpr const char* kTokenVariable = "XDG_ACTIVATION_TOKEN";

bool OnWayland() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

std::string WindowActivation::TakeToken(std::string token) {
  if (!OnWayland()) return {};
  if (token.empty()) token = qEnvironmentVariable(kTokenVariable).toStdString();
  // Out of the environment until the moment it is for.
  qunsetenv(kTokenVariable);
  return IsActivationToken(token) ? token : std::string();
}

void WindowActivation::Activate(QWidget* window, std::string token) {
  if (!window) return;
  window->raise();
  if (token.empty() || !OnWayland()) {
    window->activateWindow();  // on Wayland, Qt asks for a token of its own where it may
    return;
  }
  QWindow* handle = window->windowHandle();
  if (handle && handle->isExposed()) {
    ActivateWithToken(window, token);
    return;
  }
  // Being shown: once the compositor shows it. A newer token replaces an older one.
  if (watched_) watched_->removeEventFilter(this);
  pendingWindow_ = window;
  pendingToken_ = std::move(token);
  watched_ = handle;
  if (watched_) {
    watched_->installEventFilter(this);
  } else {
    ActivateWithToken(window, pendingToken_);
    pendingToken_.clear();
  }
}

bool WindowActivation::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_ && event->type() == QEvent::Expose && watched_->isExposed()) {
    watched_->removeEventFilter(this);
    watched_.clear();
    // After the window has drawn its first frame for this expose: the compositor maps it
    // with that frame, and activates only what it has mapped.
    QTimer::singleShot(0, this, [this] {
      const std::string token = std::move(pendingToken_);
      pendingToken_.clear();
      if (pendingWindow_ && pendingWindow_->isVisible()) ActivateWithToken(pendingWindow_, token);
    });
  }
  return QObject::eventFilter(watched, event);
}

void WindowActivation::ActivateWithToken(QWidget* window, const std::string& token) {
  qputenv(kTokenVariable, QByteArray::fromStdString(token));
  window->activateWindow();
  // Taken by the activation; gone also where it was not (the window was active already).
  qunsetenv(kTokenVariable);
}

}  // namespace korvel
