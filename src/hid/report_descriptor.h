// Just enough of a HID report descriptor to find the keyboard's collections.
//
// One hidraw node may carry several top-level collections, told apart by report id. We need
// each top-level collection's usage page and usage, and the report ids of its input, output
// and feature reports, to route what we read and to know which node to write to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

namespace korvel::hid {

struct Collection {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  std::set<uint8_t> inputIds;  // report ids of its input reports (0 = unnumbered)
  std::set<uint8_t> outputIds;
  std::set<uint8_t> featureIds;
};

struct DescriptorInfo {
  std::vector<Collection> collections;  // top-level collections in descriptor order
  bool numbered = false;                // the descriptor declares report ids
  bool complete = true;                 // false when the bytes ended inside an item
};

// Parses the descriptor; never reads past `bytes`. A truncated or malformed descriptor gives
// what was parsed up to the fault, with `complete` false.
DescriptorInfo ParseReportDescriptor(std::span<const uint8_t> bytes);

}  // namespace korvel::hid
