// korvelctl status | profile | rate | monitor
#include <csignal>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backends/service_factory.h"
#include "cli/cli_context.h"
#include "sim/virtual_keyboard.h"

namespace korvel::cli {

namespace {

// Reads one status record and decodes every value from it, so the text and JSON forms show the
// same snapshot.
int RunStatus(CliContext& ctx, bool json) {
  KeyboardCommands& commands = ctx.Open().commands();
  StatusRecord status{};
  CliContext::Check(commands.ReadStatus(status), "reading the status record");
  const int active = status[kStatusActiveProfile];
  // The record holds the macro capacity in units of kMacroUnit, so it is multiplied out to bytes
  // here.
  const int capacity = static_cast<int>(status[kStatusMacroUnits] * kMacroUnit);
  std::vector<int> modes;
  // The record's tail, from kStatusModes to its end, is a row of mode ids in which zero marks an
  // unused slot.
  for (std::size_t i = kStatusModes; i < kStatusRecordSize; ++i) {
    if (status[i] != 0) modes.push_back(status[i]);
  }
  // The keyboard counts profiles from 0 and people count from 1. If the last number is 3, indexes
  // 0..2 have a number, while an index of 3 prints as "none" and becomes null in JSON.
  const bool named = active >= 0 && active < kLastProfileNumber;
  if (json) {
    // JSON keys must be strings, so the ids are turned into text. Starting from an explicit object
    // makes an empty mode list print as {} rather than null.
    nlohmann::json names = nlohmann::json::object();
    for (int mode : modes)
      names[std::to_string(mode)] = ModeId(mode);
    nlohmann::json out = {{"version", kJsonVersion},
                          {"active_profile", active},
                          {"active_profile_number",
                           named ? nlohmann::json(ProfileNumber(active)) : nlohmann::json(nullptr)},
                          {"macro_capacity", capacity},
                          {"modes", modes},
                          {"mode_names", names}};
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << "active profile: "
              << (named ? std::to_string(ProfileNumber(active))
                        : "none (the keyboard names " + std::to_string(active) + ")")
              << "\n"
              << "macro capacity: " << capacity << " bytes\n"
              << "supported modes: " << ModeList(modes) << "\n";
  }
  ctx.Close();
  return kExitOk;
}

// `profile`: the index 0..2, -1 to show the active one.
int RunProfile(CliContext& ctx, int profile) {
  KeyboardCommands& commands = ctx.Open().commands();
  if (profile < 0) {
    const int active = RequireActiveProfile(commands, "reading the active profile");
    std::cout << ProfileNumber(active) << "\n";
    ctx.Close();
  } else {
    // The message below is printed only once both the switch and Close have returned.
    CliContext::Check(commands.SwitchActiveProfile(profile), "switching the active profile");
    ctx.Close();
    ctx.Say("profile " + std::to_string(ProfileNumber(profile)) + " is now active");
  }
  return kExitOk;
}

// `index`: the report-rate index 0..3; `profile`: the index 0..2, -1 for the active one.
int RunRate(CliContext& ctx, int index, int profile) {
  KeyboardCommands& commands = ctx.Open().commands();
  // The -1 is replaced by the real index here, so the write and the closing message name the same
  // profile.
  if (profile < 0) profile = RequireActiveProfile(commands, "reading the active profile");
  // The cast loses nothing: the option accepts 1..4, which arrives here as 0..3.
  CliContext::Check(commands.SetReportRate(profile, static_cast<uint8_t>(index)),
                    "writing the report rate");
  ctx.Close();
  ctx.Say("profile " + std::to_string(ProfileNumber(profile)) + ": report " +
          ReportRateText(index));
  return kExitOk;
}

// Splits "767,attach,1025,remove" into injection steps for the virtual keyboard.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    // Empty items are dropped, so "767,,1025," gives just "767" and "1025". Nothing is trimmed: "
    // attach" keeps its space and is later rejected as a step.
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// Checks its arguments, blocks the signals, starts the printing sink, opens the device, plays the
// injected steps and then sleeps until a signal arrives. The order matters: signals must be
// blocked before threads start.
int RunMonitor(CliContext& ctx, int count, const std::string& inject, bool wait) {
  if (!inject.empty() && !ctx.simulated()) {
    throw Failure{kExitUsage, "--inject needs --simulate: only the virtual keyboard takes events"};
  }
  std::vector<std::string> steps = SplitList(inject);
  // The whole list is checked before anything is opened, so a bad last step cannot leave the
  // earlier ones already sent.
  for (const std::string& step : steps) {
    if (step == "attach" || step == "remove") continue;
    char* end = nullptr;
    // Base 0 accepts decimal, hex and octal: "767" and "0x2FF" are the same code, and "010" is 8.
    // An unmoved `end` means no digits were found, and a leftover character, as in "12x", also
    // fails the step.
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
  // SIGUSR1 is the program's own wake-up call, sent by the sink's callback below. Its default
  // action would end the process, so it has to be blocked along with the other two.
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // A `count` of 0 means --count was not given, since the option takes nothing below 1. The
  // callback signals the whole process; being blocked, the signal stays pending until sigwait
  // collects it, even if it comes before the main thread gets there.
  ctx.sink.StartPrinting(count, [] { kill(getpid(), SIGUSR1); });
  DeviceRuntime& runtime = ctx.Open(/*presence=*/true);
  runtime.dispatcher().WaitForPresenceIdle();
  if (runtime.link().DeviceCount() <= 0) {
    // Without --wait a missing keyboard ends the command. With it, a notice goes to stderr, apart
    // from standard output, and the monitor carries on.
    if (!wait) throw ctx.NoKeyboardFailure();
    std::cerr << "korvelctl: " << ctx.NoKeyboardMessage()
              << "\nkorvelctl: waiting for a keyboard (Ctrl+C to stop)" << std::endl;
  }
  if (sim::VirtualKeyboard* keyboard = ctx.virtualKeyboard()) {
    for (const std::string& step : steps) {
      // Once the line limit is reached the remaining steps are not sent.
      if (ctx.sink.LimitReached()) break;
      if (step == "attach") {
        keyboard->Attach();
      } else if (step == "remove") {
        keyboard->Remove();
      } else {
        // The step passed the check above, so it fits 16 bits. The base must stay the same as in
        // that check, or a code could be read as a different number here.
        keyboard->InjectEventCode(static_cast<uint16_t>(std::strtoul(step.c_str(), nullptr, 0)));
      }
      // Each step is flushed and presence handling settles before the next one goes out, so a list
      // such as "767,remove,attach" is played strictly in order.
      keyboard->Flush();
      runtime.dispatcher().WaitForPresenceIdle();
    }
  }
  // If the injected steps already used up the limit there is nothing to wait for. Otherwise the
  // thread sleeps here, also after the last injected step, until one of the three signals comes;
  // which one it was makes no difference.
  if (!ctx.sink.LimitReached()) {
    int received = 0;
    sigwait(&signals, &received);
  }
  ctx.sink.StopPrinting();
  ctx.Close();
  return kExitOk;
}

// Works from the listing alone and never calls ctx.Open, so a keyboard this user cannot open is
// still shown, together with its problem.
int RunDevices(CliContext& ctx, bool json) {
  // --device narrows the listing to the keyboard it names (and fails as every command does
  // when it names none).
  std::vector<KeyboardListing> keyboards;
  if (!ctx.device.empty()) {
    if (auto chosen = ctx.ChooseKeyboard()) keyboards.push_back(*chosen);
  } else {
    keyboards = ListAttachedKeyboards(ctx.simulated());
  }
  if (json) {
    // An explicit array makes an empty result print as [] rather than null.
    nlohmann::json list = nlohmann::json::array();
    for (const KeyboardListing& k : keyboards) {
      list.push_back({{"path", k.path},
                      {"nodes", k.nodes},
                      {"serial", k.serial},
                      {"accessible", k.accessible},
                      {"problem", k.problem}});
    }
    std::cout << list.dump(2) << "\n";
  } else {
    for (const KeyboardListing& k : keyboards) {
      std::string nodes;
      for (const std::string& node : k.nodes)
        nodes += (nodes.empty() ? "" : " ") + node;
      std::cout << k.path << "  serial " << (k.serial.empty() ? "-" : k.serial) << "  "
                << (k.accessible ? "ready" : "no access") << "  nodes " << nodes << "\n";
      if (!k.accessible) std::cout << "  " << k.problem << "\n";
    }
  }
  // This comes after the output on purpose: with --json and no keyboard, a script still gets a
  // valid [] on stdout before the command fails with kExitNoKeyboard.
  if (keyboards.empty()) {
    throw Failure{kExitNoKeyboard,
                  "no ARDENT KEYDECK keyboard found; plug it in, or use --simulate for the "
                  "virtual keyboard"};
  }
  return kExitOk;
}

}  // namespace

// Registers the subcommands but runs none of them: parsing fires the chosen one's callback, which
// stores a closure in `run` for the caller to execute later. Option values live in shared pointers
// because the parser writes to them after this function has returned, and the closures keep them
// alive. `run` is captured by reference, so it must outlive the parsing.
void AddDeviceCommands(CLI::App& app, CommandBody& run) {
  auto* status = app.add_subcommand("status", "Show the active profile, macro capacity and modes");
  auto json = std::make_shared<bool>(false);
  status->add_flag("--json", *json,
                   "Print JSON: version, active_profile (0..2), active_profile_number (1..3), "
                   "macro_capacity, modes, mode_names");
  status->callback([&run, json] { run = [json](CliContext& c) { return RunStatus(c, *json); }; });

  auto* profile = app.add_subcommand("profile", "Show the active on-board profile, or switch to N");
  // -1 means that N was not typed, which makes RunProfile show the active profile. The range check
  // applies to the typed number and the stored value is one less: 1 becomes 0 and 3 becomes 2.
  auto profileIndex = std::make_shared<int>(-1);
  profile
      ->add_option_function<int>(
          "N", [profileIndex](const int& n) { *profileIndex = n - 1; },
          "Profile to make active: 1, 2 or 3, as the window numbers them")
      ->check(IntIn(kFirstProfileNumber, kLastProfileNumber));
  profile->callback([&run, profileIndex] {
    run = [profileIndex](CliContext& c) { return RunProfile(c, *profileIndex); };
  });

  auto* rate = app.add_subcommand(
      "rate",
      "Set the report rate of a profile: 1..4 are the keyboard's rates as the window's four "
      "buttons number them (the keyboard does not say which speed each one is; lighting show "
      "prints the current one)");
  // The initial 0 is never used as a rate, because N is required. Typed 1..4 is stored as index
  // 0..3.
  auto rateIndex = std::make_shared<int>(0);
  // Left at -1, this makes RunRate ask the keyboard which profile is active.
  auto rateProfile = std::make_shared<int>(-1);
  rate->add_option_function<int>(
          "N", [rateIndex](const int& n) { *rateIndex = n - 1; }, "Report rate 1..4")
      ->required()
      ->check(IntIn(1, kLastRateNumber));
  AddProfileOption(rate, rateProfile);
  rate->callback([&run, rateIndex, rateProfile] {
    run = [rateIndex, rateProfile](CliContext& c) { return RunRate(c, *rateIndex, *rateProfile); };
  });

  auto* monitor = app.add_subcommand(
      "monitor", "Print the keyboard's event codes and attach/removal until interrupted");
  auto monitorCount = std::make_shared<int>(0);
  auto monitorInject = std::make_shared<std::string>();
  auto monitorWait = std::make_shared<bool>(false);
  monitor->add_option("--count", *monitorCount, "Stop after this many lines")
      ->check(IntIn(1, std::numeric_limits<int>::max()));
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

  auto* devices = app.add_subcommand(
      "devices",
      "List every keyboard attached: its command node, serial number and whether it can be "
      "opened (pass either to --device when several are attached)");
  auto devicesJson = std::make_shared<bool>(false);
  devices->add_flag("--json", *devicesJson,
                    "Print JSON: [{path, nodes, serial, accessible, problem}]");
  devices->callback([&run, devicesJson] {
    run = [devicesJson](CliContext& c) { return RunDevices(c, *devicesJson); };
  });
}

}  // namespace korvel::cli
