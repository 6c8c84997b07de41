// The rules that make the keyboard's profile follow the application in front.
//
// Kept in settings.ini, section [Korvel_Ambrel\APPS]:
//
//   [Korvel_Ambrel\APPS]
//   Enabled=1          1: follow the application in front, 0: do not (the default)
//   Default=0          the profile (1..3) for every application without a rule; 0 leaves the
//                      profile as it is
//   steam=2            one line per application: its name as the desktop reports it (the X11
//   code-oss=1         WM_CLASS class, the Wayland app_id) and its profile, 1..3
//
// Names compare without regard to case (ASCII letters; the desktops' class names and app ids
// are ASCII in practice, anything else compares byte for byte). Numbers are plain decimal, as
// a person types them; "dword:" and eight hex digits is read too, as the other settings are
// written. The file is also edited by hand, so a line that cannot be a rule (profile 9, a
// text, a name the file cannot hold) is refused when the rules are read, with the reason, and
// the other lines are kept; an Enabled or Default that is not a number reads as 0. The
// window writes the section whole.
//
// "Enabled" and "Default" are the section's own entries, so no application can be named so
// (they are refused as names). Names longer than kMaxAppName bytes are refused, and an
// application that reports a longer one gets the default.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings_store.h"

namespace korvel {

inline constexpr std::string_view kAppsSection = "APPS";
inline constexpr std::string_view kAppsEnabled = "Enabled";
inline constexpr std::string_view kAppsDefault = "Default";
inline constexpr std::size_t kMaxAppName = 256;
// More rules than anyone keeps; a file with more is cut there (the rest refused).
inline constexpr std::size_t kMaxAppRules = 512;

struct AppRule {
  std::string name;
  int profile = 1;  // 1..3, as the user counts them
  bool operator==(const AppRule&) const = default;
};

struct AppRules {
  bool enabled = false;
  int defaultProfile = 0;  // 0: leave the profile alone; 1..3
  std::vector<AppRule> rules;

  // Something to follow: the switch is on and a rule or a default is set.
  bool active() const { return enabled && (!rules.empty() || defaultProfile != 0); }
  // The rule for `app`, compared without case; null when there is none.
  const AppRule* Find(std::string_view app) const;
  // The keyboard's profile (0..2) for `app` in front: its rule's, else the default's; -1 to
  // leave the profile as it is. An empty name (a window without a class) gets the default.
  int TargetFor(std::string_view app) const;
  // Adds or replaces the rule for `rule.name` (same name without case).
  void Set(AppRule rule);
  bool Remove(std::string_view app);
  bool operator==(const AppRules&) const = default;
};

// A line of the section that is not a rule, and why.
struct RefusedAppLine {
  std::string name;
  std::string value;
  std::string why;
};

struct AppRulesRead {
  AppRules rules;
  std::vector<RefusedAppLine> refused;
  bool readable = true;  // false: settings.ini exists and could not be read
};

// Why `name` cannot be a rule's name ("" when it can): empty, longer than kMaxAppName, a
// control character, '=', a leading '[' or ';', blanks around it, "Enabled" or "Default".
std::string AppNameProblem(std::string_view name);
// Two names are the same application.
bool SameApp(std::string_view a, std::string_view b);

// The section's entries as the rules they make.
AppRulesRead ParseAppRules(const std::vector<IniEntry>& entries);
AppRulesRead LoadAppRules(const SettingsStore& settings);
// The section's entries for `rules` (Enabled, Default, then the rules in their order).
std::vector<IniEntry> AppRuleEntries(const AppRules& rules);
// Writes the section whole. False when it could not be written (nothing changed then).
bool SaveAppRules(SettingsStore& settings, const AppRules& rules);

}  // namespace korvel
