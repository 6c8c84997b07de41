// Where the program keeps the user's files.
//
//   user data folder  $XDG_DATA_HOME/ARDENT KEYDECK   (default ~/.local/share/ARDENT KEYDECK):
//                     the program's own profile file, "wskb.ini", the user colour files
//   settings folder   $XDG_CONFIG_HOME/ARDENT KEYDECK (default ~/.config/ARDENT KEYDECK):
//                     the settings store
//
// Tests and scripts point both variables at a temporary home.
#pragma once

#include <filesystem>

namespace korvel {

inline constexpr const char* kProductTitle = "ARDENT KEYDECK";

std::filesystem::path UserDataFolder();
std::filesystem::path SettingsFolder();

}  // namespace korvel
