// Picks the device service for a front end: the virtual keyboard with --simulate[=STATE],
// real keyboards through hidraw otherwise. The window program and korvelctl open their
// keyboard the same way, so a state file means the same thing to both.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/service.h"
#include "sim/state_file.h"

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
  // One line for the user when status is not kOk. A rejected state file is named with why;
  // the front end adds how to start afresh.
  std::string error;
  std::unique_ptr<DeviceService> service;
  sim::VirtualKeyboard* keyboard = nullptr;  // the virtual keyboard, when simulating
  // With a state file: the keyboard's flows lock and save it; synced once more at the end.
  std::unique_ptr<sim::StateFile> stateFile;
};

// The virtual keyboard's listing: one keyboard, always there, with this serial.
inline constexpr const char* kVirtualKeyboardSerial = "VIRTUAL";
inline constexpr const char* kVirtualKeyboardPath = "virtual";

// Every keyboard attached (real ones; the virtual keyboard's single listing when `simulated`).
// Empty in a build without the hidraw backend.
std::vector<KeyboardListing> ListAttachedKeyboards(bool simulated);

// `simulate`: nullopt for real keyboards; an empty string for a fresh virtual keyboard; a
// path for a virtual keyboard whose memory is loaded from that file (created when missing)
// and shared with other programs flow by flow (sim/state_file.h). `waiting` gets a line to
// show when another program holds the state file and the open waits for it, and later the
// state file's problems.
// `device` (--device) limits real keyboards to the one it names (a hidraw node or a serial
// number); empty takes the first usable one.
OpenedService OpenDeviceService(const std::optional<std::string>& simulate,
                                const std::function<void(const std::string&)>& waiting = {},
                                const std::string& device = {});

}  // namespace korvel
