#include "hid/channel_map.h"

#include <algorithm>
#include <filesystem>

namespace korvel::hid {

const DeviceSelector& SelectorOf(Channel channel) {
  switch (channel) {
    case Channel::kCommand:
      return kCommandChannel;
    case Channel::kConsumer:
      return kConsumerChannel;
    case Channel::kStatus:
      break;
  }
  return kStatusChannel;
}

std::optional<Channel> ChannelOf(const DeviceSelector& selector) {
  for (Channel c : {Channel::kCommand, Channel::kConsumer, Channel::kStatus}) {
    if (SelectorOf(c) == selector) return c;
  }
  return std::nullopt;
}

std::vector<ChannelOnNode> MatchChannels(const DescriptorInfo& descriptor) {
  std::vector<ChannelOnNode> found;
  // Entries follow descriptor order, and two collections with the same usage give two entries for
  // one channel; RoleOf drops such repeats.
  for (const Collection& c : descriptor.collections) {
    for (Channel channel : {Channel::kCommand, Channel::kConsumer, Channel::kStatus}) {
      const DeviceSelector& s = SelectorOf(channel);
      if (c.usagePage == s.usagePage && c.usage == s.usage) {
        found.push_back({channel, c.inputIds});
      }
    }
  }
  return found;
}

NodeRole RoleOf(const DescriptorInfo& descriptor) {
  NodeRole role;
  role.complete = descriptor.complete;
  for (const Collection& c : descriptor.collections) {
    if (c.usagePage == 0x0001 && (c.usage == 0x0006 || c.usage == 0x0007)) role.typing = true;
  }
  for (const ChannelOnNode& found : MatchChannels(descriptor)) {
    if (std::find(role.channels.begin(), role.channels.end(), found.channel) ==
        role.channels.end()) {
      role.channels.push_back(found.channel);
    }
  }
  return role;
}

const char* ChannelName(Channel channel) {
  switch (channel) {
    case Channel::kCommand:
      return "command";
    case Channel::kConsumer:
      return "consumer";
    case Channel::kStatus:
      break;
  }
  return "status";
}

std::optional<Routed> RouteInputReport(const DescriptorInfo& descriptor,
                                       const std::vector<ChannelOnNode>& channels,
                                       std::span<const uint8_t> report) {
  if (report.empty() || channels.empty()) return std::nullopt;
  if (!descriptor.numbered) {
    // One unnumbered collection per node: everything read belongs to it.
    if (descriptor.collections.size() != 1) return std::nullopt;
    return Routed{channels.front().channel, report};
  }
  // Numbered reports start with their id, and the first channel that lists it wins. If the
  // consumer channel lists id 3, the report 03 E9 00 is handed on as E9 00; a command report would
  // keep all three bytes.
  const uint8_t id = report[0];
  for (const ChannelOnNode& c : channels) {
    if (c.inputIds.count(id) == 0) continue;
    if (c.channel == Channel::kCommand) return Routed{c.channel, report};
    return Routed{c.channel, report.subspan(1)};
  }
  return std::nullopt;
}

std::string SysfsDescriptorPath(const std::string& devicePath) {
  const std::string node = std::filesystem::path(devicePath).filename().string();
  return "/sys/class/hidraw/" + node + "/device/report_descriptor";
}

std::string HidDeviceOf(const std::string& devicePath) {
  const std::string node = std::filesystem::path(devicePath).filename().string();
  std::error_code ec;
  const auto hid = std::filesystem::canonical("/sys/class/hidraw/" + node + "/device", ec);
  return ec ? std::string() : hid.string();
}

std::string PhysicalDeviceOf(const std::string& devicePath) {
  // .../usb1/1-2/1-2:1.0/0003:0C45:8520.0005 -> .../usb1/1-2
  const std::string hid = HidDeviceOf(devicePath);
  if (hid.empty()) return {};
  return std::filesystem::path(hid).parent_path().parent_path().string();
}

}  // namespace korvel::hid
