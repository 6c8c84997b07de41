// Where the program keeps the user's files.
//
//   user data folder  $XDG_DATA_HOME/ARDENT KEYDECK   (default ~/.local/share/ARDENT KEYDECK):
//                     the program's own profile file, "wskb.ini", the user colour files
//   settings folder   $XDG_CONFIG_HOME/ARDENT KEYDECK (default ~/.config/ARDENT KEYDECK):
//                     the settings store
//   state home        $XDG_STATE_HOME (default ~/.local/state): its "korvel" folder holds the
//                     one-instance lock and socket when there is no runtime folder
//                     (app/instance_channel.h)
//   state folder      the state home's "ARDENT KEYDECK" (default
//                     ~/.local/state/ARDENT KEYDECK): the virtual keyboard's memory,
//                     "virtual-keyboard.state", which a plain --simulate keeps from one
//                     command to the next
//   virtual keyboard's user data folder
//                     $XDG_DATA_HOME/ARDENT KEYDECK (virtual keyboard): what the user data
//                     folder holds, for runs with --simulate, so that trying things out on
//                     the virtual keyboard never changes the files of the real one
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
std::filesystem::path StateHomeFolder();  // $XDG_STATE_HOME itself
std::filesystem::path StateFolder();      // the state home's "ARDENT KEYDECK"
// The user data folder of the virtual keyboard, beside the real one.
std::filesystem::path VirtualUserDataFolder();
// The user data folder a run uses: the virtual keyboard's when `simulated`.
inline std::filesystem::path UserDataFolderFor(bool simulated) {
  return simulated ? VirtualUserDataFolder() : UserDataFolder();
}
// The state file that a plain --simulate keeps the virtual keyboard in.
std::filesystem::path DefaultVirtualKeyboardState();
// Makes `folder` and any missing parent, each new one private to the user (0700), as the XDG
// base directory rules ask for the base folders; folders that exist are left as they are.
// False with `error` set when it cannot.
bool MakePrivateFolders(const std::filesystem::path& folder, std::string* error);
// One line for the user when a folder above cannot be found, else empty.
std::string UserFoldersProblem();

}  // namespace korvel
