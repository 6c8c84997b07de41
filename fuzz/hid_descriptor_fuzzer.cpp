// Any bytes as a hidraw node's report descriptor, then the rest as a report read from it; and
// all of them as the uevent text of the node's HID device (its serial number is the device's).
// Checks beyond "no crash": routing never hands back bytes outside the report, command
// answers keep their report id, and a serial number is short printable ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hid/channel_map.h"
#include "hid/hidraw_sysfs.h"
#include "hid/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace korvel::hid;
  if (const auto identity = ParseHidUevent({data, size})) {
    if (identity->serial.size() > 128) std::abort();
    for (char c : identity->serial) {
      if (c < 0x20 || c > 0x7E) std::abort();
    }
  }
  if (size == 0) return 0;
  // The first byte splits the input into descriptor and report.
  const std::size_t split = std::min<std::size_t>(data[0], size - 1);
  const std::span<const uint8_t> descriptor(data + 1, split);
  const std::span<const uint8_t> report(data + 1 + split, size - 1 - split);

  const DescriptorInfo info = ParseReportDescriptor(descriptor);
  const auto channels = MatchChannels(info);
  if (channels.size() > 3 * info.collections.size()) std::abort();
  if (const auto routed = RouteInputReport(info, channels, report)) {
    const uint8_t* begin = routed->bytes.data();
    const uint8_t* end = begin + routed->bytes.size();
    if (begin < report.data() || end > report.data() + report.size()) std::abort();
    if (routed->channel == Channel::kCommand && routed->bytes.size() != report.size()) {
      std::abort();
    }
  }
  return 0;
}
