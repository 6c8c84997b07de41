#include "backends/service_factory.h"

#include <filesystem>

#include "sim/virtual_keyboard.h"
#ifdef KORVEL_HAVE_HID
#include "hid/hid_service.h"
#endif

namespace korvel {

OpenedService OpenDeviceService(const std::optional<std::string>& simulate) {
  OpenedService opened;
  if (simulate) {
    auto keyboard = std::make_unique<sim::VirtualKeyboard>();
    std::error_code ec;
    if (!simulate->empty() && std::filesystem::exists(*simulate, ec)) {
      std::string why;
      if (!keyboard->LoadState(*simulate, &why)) {
        opened.status = OpenedService::Status::kStateRejected;
        opened.error = "the virtual keyboard's state file was rejected: " + why +
                       "; remove it to start from a fresh keyboard";
        return opened;
      }
    }
    opened.keyboard = keyboard.get();
    opened.service = std::move(keyboard);
    return opened;
  }
#ifdef KORVEL_HAVE_HID
  opened.service = hid::CreateHidService();
#else
  opened.status = OpenedService::Status::kNoBackend;
  opened.error = "this build has no keyboard backend; use --simulate for the virtual keyboard";
#endif
  return opened;
}

}  // namespace korvel
