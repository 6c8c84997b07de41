/*
 * Walks the descriptor's items once, front to back, keeping the global state in force (usage page
 * and report id, saved and restored by push and pop) and the first usage since the last main item.
 * A collection opened at depth 0 becomes an entry of the result; input, output and feature items
 * inside it, however deeply nested, add the current report id to that entry's sets. Only an item
 * cut off by the end of the bytes stops the walk early, and what was gathered before it is still
 * returned.
 */
#include "hid/report_descriptor.h"

namespace korvel::hid {

namespace {

enum ItemType { kMain = 0, kGlobal = 1, kLocal = 2 };

// Main item tags.
constexpr uint8_t kInput = 0x8;
constexpr uint8_t kOutput = 0x9;
constexpr uint8_t kFeature = 0xB;
constexpr uint8_t kCollection = 0xA;
constexpr uint8_t kEndCollection = 0xC;
// Global item tags.
constexpr uint8_t kUsagePage = 0x0;
constexpr uint8_t kReportId = 0x8;
constexpr uint8_t kPush = 0xA;
constexpr uint8_t kPop = 0xB;
// Local item tags.
constexpr uint8_t kUsage = 0x0;

struct Globals {
  uint16_t usagePage = 0;
  uint8_t reportId = 0;
};

}  // namespace

DescriptorInfo ParseReportDescriptor(std::span<const uint8_t> bytes) {
  DescriptorInfo info;
  Globals globals;
  std::vector<Globals> stack;
  int depth = 0;
  bool haveUsage = false;
  uint32_t firstUsage = 0;  // first local usage since the last main item; page in the high half
  // Points into info.collections, where push_back may move the elements. That is harmless because
  // entries are added only at depth 0, and the pointer is set again right after.
  Collection* current = nullptr;

  std::size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t prefix = bytes[i];
    if (prefix == 0xFE) {  // long item: size byte, tag byte, data; none we care about
      if (i + 2 >= bytes.size()) {
        info.complete = false;
        break;
      }
      const std::size_t size = bytes[i + 1];
      if (i + 3 + size > bytes.size()) {
        info.complete = false;
        break;
      }
      i += 3 + size;
      continue;
    }
    // Size code 3 means four bytes. Prefix 0x05, for example, splits into size 1, type 1 and tag
    // 0: a usage page item with one data byte.
    static constexpr std::size_t kSizes[4] = {0, 1, 2, 4};
    const std::size_t size = kSizes[prefix & 3];
    const int type = (prefix >> 2) & 3;
    const uint8_t tag = prefix >> 4;
    if (i + 1 + size > bytes.size()) {
      info.complete = false;
      break;
    }
    uint32_t value = 0;
    for (std::size_t k = 0; k < size; ++k)
      value |= static_cast<uint32_t>(bytes[i + 1 + k]) << (8 * k);
    i += 1 + size;

    if (type == kGlobal) {
      if (tag == kUsagePage) {
        globals.usagePage = static_cast<uint16_t>(value);
      } else if (tag == kReportId) {
        globals.reportId = static_cast<uint8_t>(value);
        info.numbered = true;
      } else if (tag == kPush) {
        stack.push_back(globals);
      } else if (tag == kPop && !stack.empty()) {
        globals = stack.back();
        stack.pop_back();
      }
    } else if (type == kLocal) {
      if (tag == kUsage && !haveUsage) {
        haveUsage = true;
        // A four-byte usage brings its own page in the high half; a shorter one takes the page now
        // in force, so page 0x0C with usage 1 gives 0x000C0001.
        firstUsage = size == 4 ? value : (static_cast<uint32_t>(globals.usagePage) << 16) | value;
      }
    } else if (type == kMain) {
      if (tag == kCollection) {
        if (depth == 0) {
          Collection c;
          c.usagePage = static_cast<uint16_t>(haveUsage ? firstUsage >> 16 : globals.usagePage);
          c.usage = static_cast<uint16_t>(haveUsage ? firstUsage & 0xFFFF : 0);
          info.collections.push_back(c);
          current = &info.collections.back();
        }
        ++depth;
      } else if (tag == kEndCollection) {
        // An end item with no open collection is ignored, so depth never goes below zero.
        if (depth > 0 && --depth == 0) current = nullptr;
      } else if (current != nullptr) {
        if (tag == kInput) current->inputIds.insert(globals.reportId);
        if (tag == kOutput) current->outputIds.insert(globals.reportId);
        if (tag == kFeature) current->featureIds.insert(globals.reportId);
      }
      haveUsage = false;  // local items end with every main item
    }
  }
  return info;
}

}  // namespace korvel::hid
