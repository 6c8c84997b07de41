#include "backends/service_factory.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "sim/virtual_keyboard.h"
#ifdef KORVEL_HAVE_HID
#include "hid/hid_service.h"
#endif

namespace korvel {

namespace {

// A command number (1..255) from an environment variable; nothing when it is unset or not one.
std::optional<uint8_t> CommandFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  const std::string text(value);
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int command = std::stoi(text);
  if (command <= 0 || command > 255) return std::nullopt;
  return static_cast<uint8_t>(command);
}

}  // namespace

std::vector<KeyboardListing> ListAttachedKeyboards(bool simulated) {
  if (simulated) {
    KeyboardListing virtualKeyboard;
    virtualKeyboard.path = kVirtualKeyboardPath;
    virtualKeyboard.nodes = {kVirtualKeyboardPath};
    virtualKeyboard.serial = kVirtualKeyboardSerial;
    virtualKeyboard.accessible = true;
    return {virtualKeyboard};
  }
#ifdef KORVEL_HAVE_HID
  return hid::ListKeyboards();
#else
  return {};
#endif
}

OpenedService OpenDeviceService(const std::optional<std::string>& simulate,
                                const std::function<void(const std::string&)>& waiting,
                                const std::string& device) {
  OpenedService opened;
  if (simulate) {
    auto keyboard = std::make_unique<sim::VirtualKeyboard>();
    if (!simulate->empty()) {
      auto state = std::make_unique<sim::StateFile>();
      std::string why;
      if (!state->Open(*simulate, *keyboard, &why, waiting)) {
        opened.status = OpenedService::Status::kStateRejected;
        // The front end adds how to start afresh: korvelctl has a command for it.
        opened.error =
            "the virtual keyboard's state file was rejected: " + why + "; it was left as it is";
        return opened;
      }
      opened.stateFile = std::move(state);
    }
    // For trying out read-back verification: the next write of that command (6, 8, 10 or
    // 17) is stored one byte wrong. For trying out a keyboard that cannot be read: the next
    // read of that command (7 key table, 9 macro area) is refused. Only the virtual keyboard
    // reads them.
    if (const auto command = CommandFromEnvironment("KORVEL_SIM_CORRUPT_WRITE"))
      keyboard->CorruptNextWrite(*command);
    if (const auto command = CommandFromEnvironment("KORVEL_SIM_FAIL_READ"))
      keyboard->FailNextRead(*command);
    opened.keyboard = keyboard.get();
    opened.service = std::move(keyboard);
    return opened;
  }
#ifdef KORVEL_HAVE_HID
  opened.service = hid::CreateHidService(device);
#else
  (void)device;
  opened.status = OpenedService::Status::kNoBackend;
  opened.error = "this build has no keyboard backend; use --simulate for the virtual keyboard";
#endif
  return opened;
}

}  // namespace korvel
