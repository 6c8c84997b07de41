/*
 * Converts the settings section of application rules to AppRules and back, and picks the profile
 * for an application. Loading passes the section's entries to ParseAppRules, which takes each as
 * the switch, the default or a rule, or refuses it with a reason; saving checks the rules and then
 * replaces the section whole. Profiles count from 1 in the file and in AppRule, and from 0 only in
 * what TargetFor returns. Lookup, replacement and parsing all compare names with SameApp, so
 * "Steam" and "steam" share one rule.
 */
#include "session/app_rules.h"

#include <algorithm>
#include <optional>

namespace korvel {

namespace {

// Independent of the locale, and leaves the bytes of non-ASCII characters as they are.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A plain decimal number (as typed) or "dword:" with up to eight hex digits (as written by
// the settings store); nullopt for anything else.
std::optional<uint32_t> Number(std::string_view text) {
  constexpr std::string_view kDword = "dword:";
  // A bare "dword:" without digits fails this test and is then refused by the decimal loop at its
  // first letter.
  if (text.size() > kDword.size() && SameApp(text.substr(0, kDword.size()), kDword)) {
    const std::string_view digits = text.substr(kDword.size());
    if (digits.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
      const char l = Lower(c);
      if (l >= '0' && l <= '9') {
        value = value * 16 + static_cast<uint32_t>(l - '0');
      } else if (l >= 'a' && l <= 'f') {
        value = value * 16 + static_cast<uint32_t>(l - 'a' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }
  // Nine digits reach 999999999 at most, which fits 32 bits; ten might not. Leading zeros are
  // accepted ("002" is 2), signs and blanks are not.
  if (text.empty() || text.size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

bool SameApp(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because std::equal reads as many characters of `b` as `a`
  // has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string AppNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > kMaxAppName)
    return "the name is longer than " + std::to_string(kMaxAppName) + " bytes";
  if (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t')
    return "the name begins or ends with a blank";
  // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "the name holds a control character";
    if (c == '=') return "the name holds '='";
  }
  if (name.front() == '[' || name.front() == ';') return "the name begins with '[' or ';'";
  if (SameApp(name, kAppsEnabled) || SameApp(name, kAppsDefault))
    return "\"" + std::string(name) + "\" is a setting of the section, not an application";
  return {};
}

// The pointer leads into `rules`: adding or removing a rule may leave it dangling.
const AppRule* AppRules::Find(std::string_view app) const {
  for (const AppRule& rule : rules)
    if (SameApp(rule.name, app)) return &rule;
  return nullptr;
}

// Does not look at `enabled`; that is part of active(). A rule for profile 2 gives 1, and a
// default outside 1..3 gives -1.
int AppRules::TargetFor(std::string_view app) const {
  if (!app.empty() && app.size() <= kMaxAppName) {
    if (const AppRule* rule = Find(app)) return rule->profile - 1;
  }
  return defaultProfile >= 1 && defaultProfile <= 3 ? defaultProfile - 1 : -1;
}

void AppRules::Set(AppRule rule) {
  // Replacing in place keeps the rule's position, and with it the order in which the file is
  // written. Neither name nor profile is checked here; SaveAppRules does that.
  for (AppRule& existing : rules) {
    if (SameApp(existing.name, rule.name)) {
      existing = std::move(rule);
      return;
    }
  }
  rules.push_back(std::move(rule));
}

bool AppRules::Remove(std::string_view app) {
  return std::erase_if(rules, [&](const AppRule& r) { return SameApp(r.name, app); }) > 0;
}

AppRulesRead ParseAppRules(const std::vector<IniEntry>& entries) {
  AppRulesRead out;
  auto refuse = [&](const IniEntry& e, std::string why) {
    out.refused.push_back({e.key, e.value, std::move(why)});
  };
  for (const IniEntry& e : entries) {
    const std::optional<uint32_t> number = Number(e.value);
    // The section's own entries must be recognised before AppNameProblem, which refuses their
    // names. If one is repeated, the last valid value counts, whereas for an application the first
    // rule stays.
    if (SameApp(e.key, kAppsEnabled)) {
      if (number && *number <= 1) {
        out.rules.enabled = *number == 1;
      } else {
        refuse(e, "Enabled must be 0 or 1");
      }
    } else if (SameApp(e.key, kAppsDefault)) {
      if (number && *number <= 3) {
        out.rules.defaultProfile = static_cast<int>(*number);
      } else {
        refuse(e, "Default must be 0 (leave the profile as it is) or a profile 1..3");
      }
    } else if (const std::string problem = AppNameProblem(e.key); !problem.empty()) {
      refuse(e, problem);
    } else if (!number || *number < 1 || *number > 3) {
      // Counts accepted rules only, so refused lines use up no room. It comes before the duplicate
      // test: once the list is full, a repeated name is refused for the limit.
      refuse(e, "the profile must be 1, 2 or 3");
    } else if (out.rules.rules.size() >= kMaxAppRules) {
      refuse(e, "more than " + std::to_string(kMaxAppRules) + " rules");
    } else if (out.rules.Find(e.key) != nullptr) {
      refuse(e, "a second rule for the same application");
    } else {
      out.rules.rules.push_back({e.key, static_cast<int>(*number)});
    }
  }
  return out;
}

AppRulesRead LoadAppRules(const SettingsStore& settings) {
  std::vector<IniEntry> entries;
  if (!settings.ReadProfileSection(kAppsSection, entries)) {
    AppRulesRead out;
    // The rules stay at their defaults, switched off and empty; the flag tells this apart from a
    // section that is empty.
    out.readable = false;
    return out;
  }
  return ParseAppRules(entries);
}

std::vector<IniEntry> AppRuleEntries(const AppRules& rules) {
  std::vector<IniEntry> entries;
  entries.push_back({std::string(kAppsEnabled), rules.enabled ? "1" : "0"});
  // Clamped so that ParseAppRules accepts the line when it is read back: 7 is written as 3, -1 as
  // 0.
  entries.push_back(
      {std::string(kAppsDefault), std::to_string(std::clamp(rules.defaultProfile, 0, 3))});
  for (const AppRule& rule : rules.rules)
    entries.push_back({rule.name, std::to_string(rule.profile)});
  return entries;
}

bool SaveAppRules(SettingsStore& settings, const AppRules& rules) {
  // All rules are checked before anything is written, so one bad rule stops the save and leaves
  // the file as it was. Otherwise a rule with profile 9 would be saved, only to be refused at the
  // next load.
  for (const AppRule& rule : rules.rules) {
    if (!AppNameProblem(rule.name).empty() || rule.profile < 1 || rule.profile > 3) return false;
  }
  return settings.ReplaceProfileSection(kAppsSection, AppRuleEntries(rules));
}

}  // namespace korvel
