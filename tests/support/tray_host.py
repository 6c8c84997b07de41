# A notification area of the kind KDE Plasma and GNOME's AppIndicator extension provide, for
# the end-to-end runs: an org.kde.StatusNotifierWatcher that is its own host, on the session bus
# the run was given (a private one, from dbus-run-session). It records the items that register
# and reads them back as a panel does: their properties, their com.canonical.dbusmenu menu, and
# Activate or a menu click.
#
#   host = TrayHost(bus)          # nothing on the bus yet
#   host.start()                  # the watcher appears, a host registered with it
#   wait_for(lambda: host.items)  # an item registered
#   item = host.item()            # the first item: props(), menu(), activate(), click(label)
#   host.stop()                   # the watcher goes away (a panel that ends)
import time

import dbus
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"


def wait_for(predicate, timeout=10.0, step=0.02):
    """Runs the main loop until predicate() holds; False when it still does not after timeout."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while True:
        while context.pending():
            context.iteration(False)
        if predicate():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(step)


# What a watcher says of itself: Qt reads the properties through introspection, so they must
# be in it (dbus-python lists only methods and signals by itself).
_WATCHER_XML = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>
"""


class _Watcher(dbus.service.Object):
    def __init__(self, bus, host):
        super().__init__(bus, WATCHER_PATH)
        self._host = host

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Qt names its bus connection; a path alone means the sender's connection.
        name = service if not service.startswith("/") else sender
        path = service if service.startswith("/") else "/StatusNotifierItem"
        self._host.items.append((name, path))
        self.StatusNotifierItemRegistered(name + path)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method("org.freedesktop.DBus.Introspectable", in_signature="",
                         out_signature="s")
    def Introspect(self):
        return _WATCHER_XML

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in self._host.items],
                                                        signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


def call(proxy, method, *args, interface, timeout=10.0):
    """A method call that keeps this side's services answering meanwhile: the program may be
    calling the watcher at the same moment (a blocking call here would leave both waiting)."""
    done = []
    proxy.get_dbus_method(method, interface)(
        *args, reply_handler=lambda *reply: done.append(("ok", reply)),
        error_handler=lambda error: done.append(("error", error)), timeout=timeout)
    if not wait_for(lambda: done, timeout + 1):
        raise TimeoutError(method)
    kind, value = done[0]
    if kind == "error":
        raise value
    return value[0] if len(value) == 1 else value


class Item:
    """One registered item, read as a panel reads it."""

    def __init__(self, bus, name, path):
        self._bus = bus
        self.name = name
        self.path = path
        self._object = bus.get_object(name, path, introspect=False)
        self.signals = []
        bus.add_signal_receiver(lambda *args, member=None: self.signals.append(member),
                                dbus_interface=ITEM, bus_name=name, path=path,
                                member_keyword="member")

    def props(self):
        return call(self._object, "GetAll", ITEM, interface=PROPERTIES)

    def _menu(self):
        return self._bus.get_object(self.name, str(self.props()["Menu"]), introspect=False)

    def _layout(self):
        menu = self._menu()
        call(menu, "AboutToShow", dbus.Int32(0), interface=MENU)
        _, layout = call(menu, "GetLayout", dbus.Int32(0), dbus.Int32(-1),
                         dbus.Array([], signature="s"), interface=MENU)
        return menu, layout

    def menu(self):
        """The menu as nested (label, children) pairs, mnemonics and separators left out."""
        _, layout = self._layout()

        def walk(node):
            _, properties, children = node
            out = []
            for child in children:
                _, p, _ = child
                if p.get("type") == "separator" or not p.get("visible", True):
                    continue
                out.append((str(p.get("label", "")).replace("_", ""), walk(child)))
            return out

        return walk(layout)

    def _find(self, node, label):
        ident, properties, children = node
        if str(properties.get("label", "")).replace("_", "") == label:
            return int(ident)
        for child in children:
            found = self._find(child, label)
            if found is not None:
                return found
        return None

    def click(self, label):
        menu, layout = self._layout()
        ident = self._find(layout, label)
        if ident is None:
            raise KeyError(label)
        call(menu, "Event", dbus.Int32(ident), "clicked", dbus.Int32(0, variant_level=1),
             dbus.UInt32(0), interface=MENU)

    def activate(self, token=None):
        """A click on the icon; `token` first, as a panel on Wayland hands over its own."""
        if token:
            call(self._object, "ProvideXdgActivationToken", token, interface=ITEM)
        call(self._object, "Activate", dbus.Int32(0), dbus.Int32(0), interface=ITEM)


class TrayHost:
    def __init__(self, bus):
        self._bus = bus
        self._name = None
        self._watcher = None
        self.items = []

    def start(self):
        self._name = dbus.service.BusName(WATCHER, self._bus, do_not_queue=True)
        self._watcher = _Watcher(self._bus, self)
        self._watcher.StatusNotifierHostRegistered()

    def stop(self):
        if self._watcher:
            self._watcher.remove_from_connection()
        self._watcher = None
        if self._name:
            self._bus.release_name(WATCHER)
        self._name = None
        self.items = []

    def item(self):
        name, path = self.items[0]
        return Item(self._bus, name, path)
