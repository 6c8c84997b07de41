#include "platform/paths.h"

#include <cstdlib>

namespace korvel {

namespace {

// An XDG base directory: the variable when it holds an absolute path (relative ones are
// ignored, as the XDG base directory rules ask), else $HOME/<fallback>.
std::filesystem::path XdgBase(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return value;
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr && home[0] != '\0' ? home : "/tmp") / fallback;
}

}  // namespace

std::filesystem::path UserDataFolder() {
  return XdgBase("XDG_DATA_HOME", ".local/share") / kProductTitle;
}

std::filesystem::path SettingsFolder() {
  return XdgBase("XDG_CONFIG_HOME", ".config") / kProductTitle;
}

}  // namespace korvel
