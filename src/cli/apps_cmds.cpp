// korvelctl apps: the rules by which the window's profile follows the application in front,
// as settings.ini holds them (read-only: korvelctl follows nothing itself). Profiles are
// counted 1..3, as the rules and the window count them.
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "cli/cli_context.h"
#include "session/app_rules.h"

namespace korvel::cli {

namespace {

// Refused lines do not fail the command: the text and the JSON form both end with kExitOk. A
// settings file that cannot be read ends it with kExitRejected before anything is printed.
int RunApps(bool json) {
  const SettingsStore settings(SettingsStore::DefaultPath());
  const AppRulesRead read = LoadAppRules(settings);
  if (!read.readable) {
    throw Failure{kExitRejected, "cannot read " + settings.path().string() +
                                     "; check that it is a regular file you may read"};
  }
  const AppRules& r = read.rules;
  if (json) {
    nlohmann::json out;
    out["enabled"] = r.enabled;
    // Index 0 stands for "leave the profile as it is"; it becomes null so that a script does not
    // take it for a profile number.
    out["default_profile"] =
        r.defaultProfile == 0 ? nlohmann::json() : nlohmann::json(r.defaultProfile);
    // Set as an array first, so that a file without rules prints [] and not null.
    out["rules"] = nlohmann::json::array();
    for (const AppRule& rule : r.rules)
      out["rules"].push_back({{"application", rule.name}, {"profile", rule.profile}});
    out["refused"] = nlohmann::json::array();
    for (const RefusedAppLine& line : read.refused)
      out["refused"].push_back({{"name", line.name}, {"value", line.value}, {"why", line.why}});
    // The names come from a file and may not be valid UTF-8: dump would throw on such bytes by
    // default, while `replace` prints a replacement character.
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return kExitOk;
  }
  std::cout << "following: " << (r.enabled ? "on" : "off") << "\n";
  std::cout << "other applications: "
            << (r.defaultProfile == 0 ? std::string("leave the profile as it is")
                                      : "profile " + std::to_string(r.defaultProfile))
            << "\n";
  for (const AppRule& rule : r.rules)
    std::cout << rule.name << ": profile " << rule.profile << "\n";
  // On stderr, so that stdout holds the rules alone.
  for (const RefusedAppLine& line : read.refused)
    std::cerr << "korvelctl: " << settings.path().string() << ": refused " << line.name << "="
              << line.value << ": " << line.why << "\n";
  return kExitOk;
}

}  // namespace

void AddAppsCommand(CLI::App& app, CommandBody& run) {
  auto* apps = app.add_subcommand(
      "apps",
      "List the rules by which the window switches the profile for the application in front "
      "(settings.ini, [Korvel_Ambrel\\APPS]; edit them in the window's profile manager)");
  // Shared, because parsing writes the flag after this function has returned.
  auto json = std::make_shared<bool>(false);
  apps->add_flag("--json", *json, "Print JSON: enabled, default_profile, rules, refused");
  apps->callback([&run, json] { run = [json](CliContext&) { return RunApps(*json); }; });
}

}  // namespace korvel::cli
