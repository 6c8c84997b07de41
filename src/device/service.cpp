#include "device/service.h"

#include <algorithm>
#include <cctype>

namespace korvel {

bool ListingMatches(const KeyboardListing& keyboard, const std::string& choice) {
  if (choice.empty()) return false;
  if (std::find(keyboard.nodes.begin(), keyboard.nodes.end(), choice) != keyboard.nodes.end() ||
      keyboard.path == choice) {
    return true;
  }
  const std::string& serial = keyboard.serial;
  // The size check comes first because std::equal reads as many characters of choice as serial
  // has.
  return !serial.empty() && serial.size() == choice.size() &&
         std::equal(serial.begin(), serial.end(), choice.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

LockWait DeviceService::FlowLockWait(const FlowWait& wait, std::string line) {
  LockWait how;
  how.notice = kFlowNotice;
  how.waiting = [waiting = wait.waiting, line = std::move(line)] {
    if (waiting) waiting(line);
  };
  how.cancelled = wait.cancelled;
  return how;
}

}  // namespace korvel
