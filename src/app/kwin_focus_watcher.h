// The KWin watcher (KDE Plasma on Wayland): KWin tells no outside program which window is
// active, but it runs scripts, and a script may call D-Bus. So korvel writes a small script
// (`KWinScript`), has KWin load and run it over D-Bus (org.kde.KWin /Scripting loadScript,
// then the script's run), and the script calls korvel back with the active window's resource
// class and pid each time another window is activated, and with the list of open windows'
// classes when windows come and go. Stop unloads the script and removes its file.
//
// Decisions:
// - The script calls korvel's own unique bus name: korvel claims no well-known name.
// - Only KWin may report: a call whose sender is not the current owner of org.kde.KWin is
//   ignored (any program on the session bus could call korvel otherwise).
// - The script works with Plasma 6 (windowActivated, activeWindow) and Plasma 5
//   (clientActivated, activeClient; the resource class may come as bytes). It sends the pid
//   as text and the classes as an array, which KWin passes on as variants (av).
// - Plasma 5 may give a new script the object path of another loaded one (it numbers them
//   by count): when the script has not reported a second after its run, start() runs it.
// - Asked for the open applications right after Start, the watcher waits (two seconds at
//   most, no input taken) for the script's first list.
// - The script file lives in a folder only this user can reach ($XDG_RUNTIME_DIR/korvel,
//   0700), written through the one safe writer.
// - KWin leaving the bus (a restart, the session's end) is the desktop going away.
#pragma once

#include <QDBusConnection>

#include <memory>
#include <string>

#include "focus/focus_watcher.h"

namespace korvel {

inline constexpr const char* kKWinService = "org.kde.KWin";
inline constexpr const char* kKWinScriptName = "korvel-follow";
inline constexpr const char* kFollowPath = "/org/korvel/FocusFollow";
inline constexpr const char* kFollowInterface = "org.korvel.FocusFollow";

// The script's text, calling back `service` (a unique bus name such as ":1.42").
std::string KWinScript(const std::string& service);

// On the session bus, or on `bus` (tests: a private bus).
std::unique_ptr<FocusWatcher> MakeKWinWatcher();
std::unique_ptr<FocusWatcher> MakeKWinWatcher(const QDBusConnection& bus);

}  // namespace korvel
