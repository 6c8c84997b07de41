// Picks the device service for a front end: the virtual keyboard with --simulate[=STATE],
// real keyboards through hidraw otherwise. The window program and korvelctl open their
// keyboard the same way, so a state file means the same thing to both.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device/service.h"

namespace korvel::sim {
class VirtualKeyboard;
}

namespace korvel {

struct OpenedService {
  enum class Status {
    kOk,
    kStateRejected,  // the virtual keyboard's state file exists but could not be loaded
    kNoBackend,      // real keyboards asked for, but this build has no hidraw backend
  };
  Status status = Status::kOk;
  std::string error;  // one line for the user when status is not kOk
  std::unique_ptr<DeviceService> service;
  sim::VirtualKeyboard* keyboard = nullptr;  // the virtual keyboard, when simulating
};

// `simulate`: nullopt for real keyboards; an empty string for a fresh virtual keyboard; a
// path for a virtual keyboard whose memory is loaded from that file when it exists.
OpenedService OpenDeviceService(const std::optional<std::string>& simulate);

}  // namespace korvel
