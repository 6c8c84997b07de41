#include "app/tray_host_watch.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#ifdef KORVEL_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#endif

#include <cstdlib>
#include <functional>
#include <string>

#if defined(KORVEL_HAVE_XCB) && !QT_CONFIG(xcb)
#undef KORVEL_HAVE_XCB  // a Qt without X11 has no X11 connection to share
#endif
#ifdef KORVEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace korvel {

namespace {

#ifdef KORVEL_HAVE_DBUS
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
constexpr int kAskTimeoutMs = 1000;

// Where Qt shows tray icons at all: X11 and Wayland.
bool PlatformHasTrays() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

bool HostRegistered(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}
#endif

}  // namespace

// The XEmbed tray on X11, through the connection Qt has open: the selection's owner, the
// MANAGER message a new owner sends to the root window, the owner window's destruction.
class TrayHostWatch::XEmbed : public QAbstractNativeEventFilter {
 public:
  explicit XEmbed(std::function<void(bool)> changed) : changed_(std::move(changed)) {}
  ~XEmbed() override {
    if (installed_ && QCoreApplication::instance())
      QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  // False when this is not X11 (or the build has no X11 support).
  bool Start() {
#ifdef KORVEL_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    c_ = x11->connection();
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(std::getenv("DISPLAY"), &host, &display, &screen)) screen = 0;
    std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; it.rem > 0 && i < screen; ++i)
      xcb_screen_next(&it);
    if (it.rem <= 0) return false;
    root_ = it.data->root;
    selection_ = Atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    manager_ = Atom("MANAGER");
    if (selection_ == XCB_ATOM_NONE || manager_ == XCB_ATOM_NONE) return false;
    QCoreApplication::instance()->installNativeEventFilter(this);
    installed_ = true;
    // The announcement goes to the root window's StructureNotify listeners: listen first,
    // then look, so a tray that starts in between is not missed.
    Listen(root_);
    Update();
    return true;
#else
    return false;
#endif
  }
  bool present() const {
    return owner_ != 0;
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
#ifdef KORVEL_HAVE_XCB
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
      case XCB_CLIENT_MESSAGE: {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (m->window == root_ && m->type == manager_ && m->format == 32 &&
            m->data.data32[1] == selection_) {
          Update();
        }
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto* gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (owner_ != 0 && gone->window == owner_) Update();
        break;
      }
      default:
        break;
    }
#else
    (void)eventType;
    (void)message;
#endif
    return false;  // Qt handles these as well
  }

 private:
#ifdef KORVEL_HAVE_XCB
  xcb_atom_t Atom(const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  // Adds StructureNotify to what this client already selects on `window` (Qt's own events
  // there go on as before).
  void Listen(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
    if (!attributes) return;  // gone already
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    std::free(attributes);
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
  }

  void Update() {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
    const xcb_window_t owner = reply ? reply->owner : 0;
    std::free(reply);
    const bool was = owner_ != 0;
    owner_ = owner;
    if (owner_ != 0) Listen(owner_);
    if (was != (owner_ != 0) && changed_) changed_(owner_ != 0);
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  xcb_atom_t manager_ = XCB_ATOM_NONE;
  xcb_window_t owner_ = 0;
#else
  unsigned owner_ = 0;
#endif
  std::function<void(bool)> changed_;
  bool installed_ = false;
};

TrayHostWatch::TrayHostWatch(QObject* parent) : QObject(parent) {}

TrayHostWatch::~TrayHostWatch() = default;

void TrayHostWatch::Start() {
  if (pretending_) return;
#ifndef KORVEL_HAVE_DBUS
  // Systems whose notification area is always there, and Qt's way to it never changes.
  statusNotifierHost_ = QSystemTrayIcon::isSystemTrayAvailable();
  return;
#endif
  if (!PlatformHasTrays()) return;
  StartStatusNotifier();
  xembed_ = std::make_unique<XEmbed>([this](bool on) { SetXEmbedTray(on); });
  if (xembed_->Start()) {
    xembedTray_ = xembed_->present();
  } else {
    xembed_.reset();
  }
}

void TrayHostWatch::Pretend(bool on) {
  pretending_ = true;
  xembed_.reset();
#ifdef KORVEL_HAVE_DBUS
  delete serviceWatcher_;
  serviceWatcher_ = nullptr;
#endif
  ++generation_;
  const bool was = present();
  statusNotifierHost_ = on;
  xembedTray_ = false;
  Announce(was);
}

void TrayHostWatch::StartStatusNotifier() {
#ifdef KORVEL_HAVE_DBUS
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  serviceWatcher_ =
      new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(serviceWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& owner) {
            ++generation_;
            if (owner.isEmpty()) {
              SetStatusNotifierHost(false);
            } else {
              AskHost(false);  // a new watcher: is a host registered with it yet?
            }
          });
  // A name as the sender: the signals of whoever owns it now.
  bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"),
              this, SLOT(OnHostRegistered()));
  bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostUnregistered"),
              this, SLOT(OnHostUnregistered()));
  AskHost(true);
#endif
}

void TrayHostWatch::AskHost(bool wait) {
#ifdef KORVEL_HAVE_DBUS
  QDBusMessage ask = QDBusMessage::createMethodCall(
      kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  ask << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (wait) {
    // No watcher: the bus answers at once that nobody has the name.
    statusNotifierHost_ = HostRegistered(bus.call(ask, QDBus::Block, kAskTimeoutMs));
    return;
  }
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask, kAskTimeoutMs), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, asked = generation_] {
    pending->deleteLater();
    if (asked != generation_ || pretending_) return;
    SetStatusNotifierHost(HostRegistered(pending->reply()));
  });
#else
  (void)wait;
#endif
}

void TrayHostWatch::OnHostRegistered() {
  if (pretending_) return;
  ++generation_;
  SetStatusNotifierHost(true);
}

void TrayHostWatch::OnHostUnregistered() {
  if (pretending_) return;
  // Another host may still be registered: the watcher knows.
  ++generation_;
  AskHost(false);
}

void TrayHostWatch::SetStatusNotifierHost(bool on) {
  const bool was = present();
  statusNotifierHost_ = on;
  Announce(was);
}

void TrayHostWatch::SetXEmbedTray(bool on) {
  if (pretending_) return;
  const bool was = present();
  xembedTray_ = on;
  Announce(was);
}

void TrayHostWatch::Announce(bool was) {
  if (present() != was) emit presentChanged(present());
}

}  // namespace korvel
