// The on-screen keyboard that the key-setting dialog's keyboard button starts.
//
// The program comes from the setting "OnScreenKeyboard" of the application's "PROFILES"
// section (settings.ini): a program name or path, optionally followed by arguments, split as
// a command line is (quotes group words) but never run through a shell. When the setting is
// empty, the first of the common on-screen keyboards found on the PATH is used: onboard,
// squeekboard, florence, matchbox-keyboard, wvkbd-mobintl, xvkbd.
#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

namespace korvel {

inline constexpr std::string_view kOnScreenKeyboardEntry = "OnScreenKeyboard";

struct OnScreenKeyboard {
  QString program;  // the resolved executable; empty when none was found
  QStringList arguments;
  bool found() const { return !program.isEmpty(); }
};

// `setting` is the value of "OnScreenKeyboard" (empty when not set).
OnScreenKeyboard FindOnScreenKeyboard(const QString& setting);

// Starts it detached from Korvel; false when it could not be started.
bool StartOnScreenKeyboard(const OnScreenKeyboard& keyboard);

}  // namespace korvel
