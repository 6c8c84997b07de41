// Where the program keeps the user's files.
//
//   user data folder  $XDG_DATA_HOME/ARDENT KEYDECK   (default ~/.local/share/ARDENT KEYDECK):
//                     the program's own profile file, "wskb.ini", the user colour files
//   settings folder   $XDG_CONFIG_HOME/ARDENT KEYDECK (default ~/.config/ARDENT KEYDECK):
//                     the settings store
//   state home        $XDG_STATE_HOME (default ~/.local/state): its "korvel" folder holds the
//                     one-instance lock and socket when there is no runtime folder
//                     (app/instance_channel.h)
//
// The home folder is $HOME when it is an absolute path, else the one the password database
// gives for the user (HOME is unset under cron with env -i and in some services). Without
// either the folders are empty and the front ends refuse to run (`UserFoldersProblem`):
// falling back to a shared folder such as /tmp would let another user redirect the files.
//
// Tests and scripts point both variables at a temporary home.
#pragma once

#include <filesystem>
#include <string>

namespace korvel {

inline constexpr const char* kProductTitle = "ARDENT KEYDECK";

std::filesystem::path HomeFolder();  // empty when there is none
std::filesystem::path UserDataFolder();
std::filesystem::path SettingsFolder();
std::filesystem::path StateHomeFolder();
// One line for the user when a folder above cannot be found, else empty.
std::string UserFoldersProblem();

}  // namespace korvel
