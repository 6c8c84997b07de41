// Starting with the desktop: the XDG autostart entry $XDG_CONFIG_HOME/autostart/korvel.desktop
// (default ~/.config/autostart), which starts the program with "/Start" (into the tray,
// without opening the window) when the user logs in.
//
// The file itself is the state: the item is on while the file is there and the desktop would
// run it (not "Hidden=true", not "X-GNOME-Autostart-enabled=false"), so a change made by
// the desktop's own settings shows in the tray menu too. Turning it off removes the file.
#pragma once

#include <filesystem>
#include <string>

#include "platform/file_io.h"

namespace korvel {

// Empty when there is no home folder.
std::filesystem::path AutostartFile();

bool AutostartEnabled(const std::filesystem::path& file = AutostartFile());

// The entry that starts `program` with "/Start"; empty when the path cannot be written into
// an Exec line (a line break in it).
std::string AutostartEntry(const std::filesystem::path& program);

// Writes the entry for `program` (through the safe save) or removes the file.
FileResult SetAutostart(bool on, const std::filesystem::path& program,
                        const std::filesystem::path& file = AutostartFile());

}  // namespace korvel
