// The device service for real keyboards: hidraw nodes, libudev for hotplug.
//
// Keyboards are found by vendor 0x0C45 / product 0x8520 in sysfs (hidraw_sysfs.h); each
// channel (command, consumer, status) by the usage page and usage of a top-level collection in
// the hidraw node's report descriptor, read from sysfs, so a node that carries several
// collections is routed by report id. Reports are written to the node as they are (report id
// first), as the kernel's hidraw interface takes them. (No hidapi: on Debian 12 it crashes when
// a keyboard is unplugged while it looks, see hidraw_sysfs.h.)
//
// One service thread does everything that happens unasked: it waits in poll() on the udev
// and kernel monitors, on every open node and on a wake-up descriptor, so it costs nothing
// while the keyboard is idle. Input reports are read from a second, non-blocking descriptor of
// each node (the kernel queues every report for every reader), so that a read never holds the
// thread when the service ends. A udev add or remove of a hidraw node
// makes the thread look again (the kernel's own events do where no udevd runs: containers,
// minimal systems); when the number of keyboards changed it calls back with kind 0 and the
// new count, and re-sends the standing status word to a newly attached keyboard.
//
// Nodes are held one by one: a look again keeps what is open, opens what is new, and opens
// again what this user was refused before, since udev may give a node its ACL seconds after
// the keyboard's other nodes (or logind when the seat changes hands, which udev never tells:
// the folder of such nodes is watched for attribute changes meanwhile). A node that hangs up
// is closed, and is not opened again before the kernel or udev tells of a change, so a node
// that keeps failing cannot keep the thread busy.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/service.h"

namespace korvel::hid {

// `choice` (a hidraw node or a serial number, see ListingMatches) limits the service to that
// keyboard; empty takes the first usable one.
std::unique_ptr<DeviceService> CreateHidService(const std::string& choice = {});

// Every attached keyboard, usable or not, in a stable order (by USB device).
std::vector<KeyboardListing> ListKeyboards();

// The one-line message for a keyboard node we may not open.
std::string PermissionMessage(const std::string& devicePath);

}  // namespace korvel::hid
