// Which hidraw node carries which of the keyboard's channels, and where an input report goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/framing.h"
#include "hid/report_descriptor.h"

namespace korvel::hid {

// The three collections we talk to, in this order.
enum class Channel { kCommand = 0, kConsumer = 1, kStatus = 2 };
inline constexpr int kChannelCount = 3;

const DeviceSelector& SelectorOf(Channel channel);
std::optional<Channel> ChannelOf(const DeviceSelector& selector);

// One channel found on one node.
struct ChannelOnNode {
  Channel channel;
  std::set<uint8_t> inputIds;
};

// The channels a node's descriptor carries.
std::vector<ChannelOnNode> MatchChannels(const DescriptorInfo& descriptor);

// What a node is to the udev rule and to `korvelctl doctor`. A node is opened to the user at
// the seat only when it carries a channel of ours and no typing collection (Generic Desktop
// Keyboard or Keypad), so that the rule never lets the user's programs read keystrokes; a
// descriptor that ends inside an item opens nothing.
struct NodeRole {
  std::vector<Channel> channels;  // ours, in descriptor order, each once
  bool typing = false;            // carries a keyboard or keypad collection
  bool complete = true;           // the descriptor parsed to its end
  bool open() const { return !channels.empty() && !typing && complete; }
};
NodeRole RoleOf(const DescriptorInfo& descriptor);

// "command", "consumer", "status".
const char* ChannelName(Channel channel);

// Where an input report read from a node goes: the channel and the bytes the callback gets.
// Command answers keep their report id (byte 0 of the protocol's layout); consumer and status
// reports are handed over without it. Nullopt when no channel of ours declares the report.
struct Routed {
  Channel channel;
  std::span<const uint8_t> bytes;
};
std::optional<Routed> RouteInputReport(const DescriptorInfo& descriptor,
                                       const std::vector<ChannelOnNode>& channels,
                                       std::span<const uint8_t> report);

// The hidraw node's report descriptor in sysfs, from its device path ("/dev/hidraw3").
std::string SysfsDescriptorPath(const std::string& devicePath);
// The HID device of a hidraw node in sysfs (".../1-1:1.2/0003:0C45:8520.0005"), from the
// node's device link; empty when it cannot be resolved. The kernel numbers HID devices anew
// each time a keyboard is plugged in, so this tells a node that came back under its old name
// from the one that went.
std::string HidDeviceOf(const std::string& devicePath);
// The USB device a hidraw node belongs to (all interfaces of one keyboard share it), from
// the node's sysfs device link; empty when it cannot be resolved.
std::string PhysicalDeviceOf(const std::string& devicePath);

}  // namespace korvel::hid
