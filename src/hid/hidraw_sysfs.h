// Finding hidraw nodes and whose they are, straight from sysfs.
//
// The kernel lists every hidraw node under /sys/class/hidraw; the node's HID device keeps its
// bus, vendor, product and serial number in its uevent file ("HID_ID=0003:00000C45:00008520",
// "HID_UNIQ=..."). Read here with the bounded regular-file reader, so a keyboard unplugged
// while we look (its files vanish one by one, between any two reads) only drops out of the
// list. (Debian 12's hidapi 0.13.1 dereferences the missing uevent text then and ends the
// program with SIGSEGV; its hid_open_path also touches freed memory when the node goes
// between its open and its first ioctl, so neither is used.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel::hid {

// What a HID device's uevent says of it.
struct HidIdentity {
  uint32_t bus = 0;  // BUS_USB 3, BUS_BLUETOOTH 5, BUS_I2C 0x18 ...
  uint16_t vendor = 0;
  uint16_t product = 0;
  // HID_UNIQ, the USB serial number: printable ASCII kept, any other character one '?', at
  // most 128 characters; empty when the device has none.
  std::string serial;
};

// The identity in a uevent's text (lines KEY=value); nullopt without a well-formed HID_ID.
// The text comes from the device (its serial number) and is parsed without reading past it.
std::optional<HidIdentity> ParseHidUevent(std::span<const uint8_t> text);

struct HidrawNode {
  std::string path;  // "/dev/hidraw3"
  HidIdentity identity;
};

// Every hidraw node listed in `classFolder` whose HID device says who it is, by name. Never
// fails: what cannot be read (gone meanwhile, not a regular file) is left out.
std::vector<HidrawNode> ListHidrawNodes(
    const std::filesystem::path& classFolder = "/sys/class/hidraw");

}  // namespace korvel::hid
