// korvel-hidraw-id: run by the udev rule for each hidraw node of the keyboard, as udev's
// IMPORT{program}. It reads the node's report descriptor from sysfs and prints, as udev
// environment lines, which of our channels the node carries and whether the rule may open it
// to the user at the seat (hid/channel_map.h, RoleOf): only nodes with a channel of ours and
// no typing collection, so that the keyboard's typing interface stays closed.
//
//   korvel-hidraw-id /sys/devices/.../hidraw/hidraw3
//
// prints
//   KORVEL_KEYDECK_CHANNELS=consumer,command,status
//   KORVEL_KEYDECK_TYPING=0
//   KORVEL_KEYDECK_ACCESS=1
//
// It runs as root on bytes the device supplied: the descriptor is bounded by what the kernel
// keeps (4096 bytes) and parsed by the fuzzed parser; it writes nothing but stdout.
#include <cstdio>
#include <string>
#include <vector>

#include "hid/channel_map.h"
#include "platform/file_io.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '/') {
    std::fprintf(stderr, "usage: korvel-hidraw-id SYSFS-PATH-OF-A-HIDRAW-NODE\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  const std::string path = std::string(argv[1]) + "/device/report_descriptor";
  const korvel::FileResult read = korvel::ReadRegularFile(path, bytes, {.maxBytes = 4096});
  if (!read) {
    std::fprintf(stderr, "korvel-hidraw-id: %s\n", korvel::ReadFailureText(path, read).c_str());
    return 1;
  }
  const korvel::hid::NodeRole role = korvel::hid::RoleOf(korvel::hid::ParseReportDescriptor(bytes));
  std::string channels;
  for (korvel::hid::Channel c : role.channels) {
    if (!channels.empty()) channels += ',';
    channels += korvel::hid::ChannelName(c);
  }
  std::printf("KORVEL_KEYDECK_CHANNELS=%s\nKORVEL_KEYDECK_TYPING=%d\nKORVEL_KEYDECK_ACCESS=%d\n",
              channels.c_str(), role.typing ? 1 : 0, role.open() ? 1 : 0);
  return 0;
}
