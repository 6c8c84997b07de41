/*
 * Turns the entries of a sysfs class folder into a list of device paths with the identity behind
 * each one. ListHidrawNodes filters the entry names, reads each node's uevent text and hands it to
 * ParseHidUevent, which splits it into KEY=value lines and passes the values to the helpers for
 * the id triple and the serial number. An entry that fails at any stage is skipped, so one bad
 * node does not hide the others. No state is kept between calls.
 */
#include "hid/hidraw_sysfs.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "platform/file_io.h"

namespace korvel::hid {

namespace {

constexpr std::size_t kMaxSerial = 128;

// One hex field of HID_ID, 1..8 digits.
std::optional<uint32_t> HexField(std::string_view text) {
  // Eight hex digits fill exactly 32 bits, so the length limit is what keeps the multiplication
  // below from overflowing.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

// "0003:00000C45:00008520": bus, vendor, product.
bool ParseHidId(std::string_view value, HidIdentity& out) {
  const std::size_t first = value.find(':');
  if (first == std::string_view::npos) return false;
  const std::size_t second = value.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  const auto bus = HexField(value.substr(0, first));
  const auto vendor = HexField(value.substr(first + 1, second - first - 1));
  const auto product = HexField(value.substr(second + 1));
  // HexField accepts 32-bit values, so the range check must precede the 16-bit casts: 00010C45
  // would otherwise be cut down to 0C45 and match another vendor. A third colon ends up in the
  // product text and fails there as a non-digit. `out` is untouched on failure.
  if (!bus || !vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return false;
  out.bus = *bus;
  out.vendor = static_cast<uint16_t>(*vendor);
  out.product = static_cast<uint16_t>(*product);
  return true;
}

// The kernel writes the serial number as UTF-8: a character outside printable ASCII becomes
// one '?' (its continuation bytes are dropped), as the serial numbers are shown and compared
// with what users type after --device.
std::string NarrowSerial(std::string_view value) {
  std::string out;
  for (char ch : value) {
    if (out.size() >= kMaxSerial) break;
    // Without the unsigned cast, bytes from 0x80 up could compare as negative where char is
    // signed. For example, C3 A9 gives one '?': C3 is a lead byte, and A9 falls in the dropped
    // range 80..BF.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F) {
      out += ch;
    } else if (byte < 0x80 || byte > 0xBF) {
      out += '?';
    }
  }
  return out;
}

}  // namespace

std::optional<HidIdentity> ParseHidUevent(std::span<const uint8_t> text) {
  const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
  HidIdentity identity;
  bool haveId = false;
  // A flag of its own, because an empty serial is a valid first value and must still block a later
  // HID_UNIQ line.
  bool haveSerial = false;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    // A last line without a newline still counts; `start` then moves past the size and ends the
    // loop.
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "HID_ID" && !haveId) {
      // A malformed first HID_ID rejects the whole text; later lines are not tried.
      if (!ParseHidId(value, identity)) return std::nullopt;
      haveId = true;
    } else if (key == "HID_UNIQ" && !haveSerial) {
      identity.serial = NarrowSerial(value);
      haveSerial = true;
    }
  }
  if (!haveId) return std::nullopt;
  return identity;
}

std::vector<HidrawNode> ListHidrawNodes(const std::filesystem::path& classFolder) {
  std::vector<HidrawNode> nodes;
  std::error_code ec;
  std::filesystem::directory_iterator it(classFolder, ec);
  // The error_code overloads keep a folder that is missing or fails midway from throwing; the
  // nodes gathered so far are still returned.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The kernel's own names; anything else could not be a node under /dev.
    if (name.rfind("hidraw", 0) != 0 || name.size() == 6 ||
        !std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    std::vector<uint8_t> uevent;
    if (!ReadRegularFile(it->path() / "device" / "uevent", uevent,
                         {.maxBytes = 4096, .prefix = true})) {
      continue;  // gone meanwhile, or no HID device behind it
    }
    if (auto identity = ParseHidUevent(uevent)) {
      nodes.push_back({"/dev/" + name, std::move(*identity)});
    }
  }
  // Compares paths as text, so /dev/hidraw10 comes before /dev/hidraw2.
  std::sort(nodes.begin(), nodes.end(),
            [](const HidrawNode& a, const HidrawNode& b) { return a.path < b.path; });
  return nodes;
}

}  // namespace korvel::hid
