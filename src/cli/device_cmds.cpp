// korvelctl status | profile | rate | monitor
#include <csignal>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli_context.h"
#include "sim/virtual_keyboard.h"

namespace korvel::cli {

namespace {

int RunStatus(CliContext& ctx, bool json) {
  KeyboardCommands& commands = ctx.Open().commands();
  StatusRecord status{};
  CliContext::Check(commands.ReadStatus(status), "reading the status record");
  const int active = status[kStatusActiveProfile];
  const int capacity = static_cast<int>(status[kStatusMacroUnits] * kMacroUnit);
  std::vector<int> modes;
  for (std::size_t i = kStatusModes; i < kStatusRecordSize; ++i) {
    if (status[i] != 0) modes.push_back(status[i]);
  }
  if (json) {
    nlohmann::json out = {
        {"active_profile", active}, {"macro_capacity", capacity}, {"modes", modes}};
    std::cout << out.dump(2) << "\n";
  } else {
    std::ostringstream list;
    for (std::size_t i = 0; i < modes.size(); ++i)
      list << (i ? " " : "") << modes[i];
    std::cout << "active profile: " << active << "\n"
              << "macro capacity: " << capacity << " bytes\n"
              << "supported modes: " << list.str() << "\n";
  }
  ctx.Close();
  return kExitOk;
}

int RunProfile(CliContext& ctx, int profile) {
  KeyboardCommands& commands = ctx.Open().commands();
  if (profile < 0) {
    const int active = RequireActiveProfile(commands, "reading the active profile");
    std::cout << active << "\n";
  } else {
    CliContext::Check(commands.SwitchActiveProfile(profile), "switching the active profile");
  }
  ctx.Close();
  return kExitOk;
}

int RunRate(CliContext& ctx, int index, int profile) {
  KeyboardCommands& commands = ctx.Open().commands();
  if (profile < 0) profile = RequireActiveProfile(commands, "reading the active profile");
  CliContext::Check(commands.SetReportRate(profile, static_cast<uint8_t>(index)),
                    "writing the report rate");
  ctx.Close();
  return kExitOk;
}

// Splits "767,attach,1025,remove" into injection steps for the virtual keyboard.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

int RunMonitor(CliContext& ctx, int count, const std::string& inject, bool wait) {
  if (!inject.empty() && !ctx.simulated()) {
    throw Failure{kExitUsage, "--inject needs --simulate: only the virtual keyboard takes events"};
  }
  std::vector<std::string> steps = SplitList(inject);
  for (const std::string& step : steps) {
    if (step == "attach" || step == "remove") continue;
    char* end = nullptr;
    const unsigned long code = std::strtoul(step.c_str(), &end, 0);
    if (end == step.c_str() || *end != '\0' || code > 0xFFFF) {
      throw Failure{kExitUsage, "--inject: '" + step +
                                    "' is neither an event code (0..65535) nor attach/remove"};
    }
  }

  // Every thread started from here on inherits the blocked signals; the main thread waits for
  // them with sigwait, so nothing polls while the monitor waits.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ctx.sink.StartPrinting(count, [] { kill(getpid(), SIGUSR1); });
  DeviceRuntime& runtime = ctx.Open(/*presence=*/true);
  runtime.dispatcher().WaitForPresenceIdle();
  if (runtime.link().DeviceCount() <= 0) {
    if (!wait) throw Failure{kExitNoKeyboard, ctx.NoKeyboardMessage()};
    std::cerr << "korvelctl: " << ctx.NoKeyboardMessage()
              << "\nkorvelctl: waiting for a keyboard (Ctrl+C to stop)" << std::endl;
  }
  if (sim::VirtualKeyboard* keyboard = ctx.virtualKeyboard()) {
    for (const std::string& step : steps) {
      if (ctx.sink.LimitReached()) break;
      if (step == "attach") {
        keyboard->Attach();
      } else if (step == "remove") {
        keyboard->Remove();
      } else {
        keyboard->InjectEventCode(static_cast<uint16_t>(std::strtoul(step.c_str(), nullptr, 0)));
      }
      keyboard->Flush();
      runtime.dispatcher().WaitForPresenceIdle();
    }
  }
  if (!ctx.sink.LimitReached()) {
    int received = 0;
    sigwait(&signals, &received);
  }
  ctx.sink.StopPrinting();
  ctx.Close();
  return kExitOk;
}

}  // namespace

void AddDeviceCommands(CLI::App& app, CommandBody& run) {
  auto* status = app.add_subcommand("status", "Show the active profile, macro capacity and modes");
  auto json = std::make_shared<bool>(false);
  status->add_flag("--json", *json, "Print JSON: active_profile, macro_capacity, modes");
  status->callback([&run, json] { run = [json](CliContext& c) { return RunStatus(c, *json); }; });

  auto* profile = app.add_subcommand("profile", "Show the active on-board profile, or switch to N");
  auto profileNumber = std::make_shared<int>(-1);
  profile->add_option("N", *profileNumber, "Profile to make active: 0, 1 or 2")
      ->check(CLI::Range(0, 2));
  profile->callback([&run, profileNumber] {
    run = [profileNumber](CliContext& c) { return RunProfile(c, *profileNumber); };
  });

  auto* rate = app.add_subcommand("rate", "Set the report-rate index of a profile");
  auto rateIndex = std::make_shared<int>(0);
  auto rateProfile = std::make_shared<int>(-1);
  rate->add_option("N", *rateIndex, "Report-rate index 0..3")->required()->check(CLI::Range(0, 3));
  rate->add_option("--profile", *rateProfile, "Profile 0..2 (default: the active one)")
      ->check(CLI::Range(0, 2));
  rate->callback([&run, rateIndex, rateProfile] {
    run = [rateIndex, rateProfile](CliContext& c) { return RunRate(c, *rateIndex, *rateProfile); };
  });

  auto* monitor = app.add_subcommand(
      "monitor", "Print the keyboard's event codes and attach/removal until interrupted");
  auto monitorCount = std::make_shared<int>(0);
  auto monitorInject = std::make_shared<std::string>();
  auto monitorWait = std::make_shared<bool>(false);
  monitor->add_option("--count", *monitorCount, "Stop after this many lines")
      ->check(CLI::PositiveNumber);
  monitor->add_option("--inject", *monitorInject,
                      "With --simulate: events for the virtual keyboard to send, e.g. "
                      "767,1025,remove,attach");
  monitor->add_flag("--wait", *monitorWait,
                    "With no keyboard attached, wait for one instead of ending with exit code 3");
  monitor->callback([&run, monitorCount, monitorInject, monitorWait] {
    run = [monitorCount, monitorInject, monitorWait](CliContext& c) {
      return RunMonitor(c, *monitorCount, *monitorInject, *monitorWait);
    };
  });
}

}  // namespace korvel::cli
