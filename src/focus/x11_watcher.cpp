// The X11 watcher: the window manager names the active window in the root window's
// _NET_ACTIVE_WINDOW; a property-change event says when it changes, and the application is
// the class part of that window's WM_CLASS ("instance\0class\0").
//
// Decisions:
// - Its own connection (xcb), so it follows whatever platform the window runs on, and a
//   connection that fails costs nothing but the watcher.
// - Only the root window's property changes are selected: the window manager rewrites a few
//   root properties when windows come, go or change desktop, so the watcher wakes for those
//   too, never for a window's own changes (its title ticking, say). WM_CLASS is read when a
//   window becomes active: it is set before a window is mapped.
// - "No active window" (the desktop itself clicked, 0 or None) changes nothing: what was in
//   front last keeps its profile.
// - A window without WM_CLASS is an application without a name (the default's); the class
//   is read with a bound, so a huge one costs a bounded read and is cut.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "focus/focus_watcher.h"

namespace korvel {

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::string Latin1ToUtf8(const char* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class X11Watcher final : public FocusWatcher {
 public:
  ~X11Watcher() override { Stop(); }

  bool Start(Listener& listener, std::string* why) override {
    Stop();
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
      *why = "cannot connect to the X server";
      Stop();
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
      xcb_screen_next(&it);
    if (it.rem == 0) {
      *why = "the X server has no such screen";
      Stop();
      return false;
    }
    root_ = it.data->root;
    activeAtom_ = Atom("_NET_ACTIVE_WINDOW");
    pidAtom_ = Atom("_NET_WM_PID");
    clientListAtom_ = Atom("_NET_CLIENT_LIST");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_generic_error_t* error = xcb_request_check(
        connection_,
        xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask));
    if (error != nullptr || activeAtom_ == XCB_ATOM_NONE) {
      std::free(error);
      *why = "the X server refused to report the root window's changes";
      Stop();
      return false;
    }
    listener_ = &listener;
    ReportActive();
    return true;
  }

  void Stop() override {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = nullptr;
    listener_ = nullptr;
    lastWindow_ = XCB_WINDOW_NONE;
  }

  int fd() const override { return connection_ ? xcb_get_file_descriptor(connection_) : -1; }

  void Dispatch() override {
    if (connection_ == nullptr) return;
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == root_ && notify->atom == activeAtom_) changed = true;
      }
      std::free(event);
    }
    if (changed) ReportActive();
    if (connection_ != nullptr && xcb_connection_has_error(connection_)) {
      Listener* listener = listener_;
      Stop();
      if (listener) listener->OnLost("the X server went away");
    }
  }

  std::vector<std::string> OpenApplications() const override {
    std::vector<std::string> names;
    if (connection_ == nullptr) return names;
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root_, clientListAtom_, XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    if (!list || list->format != 32) return names;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;
    for (int i = 0; i < count; ++i)
      names.push_back(ClassOf(windows[i]));
    return DistinctApplications(std::move(names));
  }

 private:
  xcb_atom_t Atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }

  // A 32-bit property's first value, 0 when it has none.
  uint32_t Card32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
  }

  std::string ClassOf(xcb_window_t window) const {
    // Both strings of WM_CLASS within the bound: "instance\0class\0".
    constexpr uint32_t kLongs = (2 * kMaxReportedName + 2 + 3) / 4;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kLongs),
        nullptr));
    if (!reply || reply->format != 8) return {};
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const auto size = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    const void* nul = std::memchr(data, '\0', size);
    if (nul == nullptr) return {};
    const std::size_t start = static_cast<std::size_t>(static_cast<const char*>(nul) - data) + 1;
    std::size_t end = start;
    while (end < size && data[end] != '\0' && end - start < kMaxReportedName)
      ++end;
    return Latin1ToUtf8(data + start, end - start);
  }

  void ReportActive() {
    const xcb_window_t window = Card32(root_, activeAtom_, XCB_ATOM_WINDOW);
    if (window == XCB_WINDOW_NONE || window == lastWindow_ || listener_ == nullptr) return;
    lastWindow_ = window;
    FrontWindow front;
    front.app = ClassOf(window);
    front.pid = static_cast<long>(Card32(window, pidAtom_, XCB_ATOM_CARDINAL));
    listener_->OnFront(front);
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t activeAtom_ = XCB_ATOM_NONE, pidAtom_ = XCB_ATOM_NONE, clientListAtom_ = XCB_ATOM_NONE;
  xcb_window_t lastWindow_ = XCB_WINDOW_NONE;
  Listener* listener_ = nullptr;
};

}  // namespace

std::unique_ptr<FocusWatcher> MakeX11Watcher() {
  return std::make_unique<X11Watcher>();
}

}  // namespace korvel
