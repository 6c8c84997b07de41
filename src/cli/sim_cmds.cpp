// korvelctl sim show | reset
//
// The virtual keyboard keeps its memory like a keyboard: a plain --simulate uses one state
// file in the user's state folder, --simulate=STATE another file. These commands say where it
// is and put it back to a factory-new keyboard (the only way back from a damaged state file
// without removing it by hand). They need no --simulate: they are about the virtual keyboard.
#include <iostream>
#include <system_error>

#include "cli/cli_context.h"
#include "platform/paths.h"
#include "sim/state_file.h"
#include "sim/virtual_keyboard.h"

namespace korvel::cli {

namespace {

// The state file a sim command works on: --simulate=STATE's, else the default one.
std::filesystem::path SimStatePath(CliContext& ctx, bool makeFolder) {
  if (!ctx.simulated()) ctx.simulate = kBuiltInState;
  return ctx.RequireStatePath(makeFolder);
}

int RunShowSim(CliContext& ctx) {
  const std::filesystem::path path = SimStatePath(ctx, /*makeFolder=*/false);
  std::error_code ec;
  const bool kept = std::filesystem::exists(path, ec);
  std::cout << "state file: " << path.string()
            << (kept ? "" : " (made by the first command that uses it)") << "\n"
            << "user data: " << ctx.userData().string() << "\n"
            << "the real keyboard's user data: " << UserDataFolder().string() << "\n";
  return kExitOk;
}

int RunReset(CliContext& ctx, bool data) {
  const std::filesystem::path path = SimStatePath(ctx, /*makeFolder=*/true);
  std::string why;
  const sim::VirtualKeyboard fresh;
  sim::StateFile state;
  // The reset is a flow of its own: a running Korvel or command on the file goes first, and
  // those running on it load the fresh keyboard at their next flow (a window at once).
  if (!state.Reset(path, fresh, &why, NoticeLine)) {
    throw Failure{kExitRejected, "the virtual keyboard was not reset: " + why};
  }
  std::string said = path.string() + ": the virtual keyboard is factory-new again";
  if (data) {
    // Only the virtual keyboard's own folder: the real keyboard's files are never touched.
    const std::filesystem::path folder = VirtualUserDataFolder();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) {
      throw Failure{kExitRejected, "the virtual keyboard was reset, but its user data in " +
                                       folder.string() + " could not be removed: " + ec.message()};
    }
    said += "; its user data was removed (the next command seeds it afresh)";
  }
  state.Release();
  ctx.Say(said);
  return kExitOk;
}

}  // namespace

void AddSimCommands(CLI::App& app, CommandBody& run) {
  auto* sim = app.add_subcommand(
      "sim", "The virtual keyboard: where --simulate keeps it, and a way to start it afresh");
  sim->require_subcommand(1);

  auto* show = sim->add_subcommand(
      "show",
      "Print the state file that --simulate uses (the default one, or --simulate=STATE) "
      "and the virtual keyboard's user data folder");
  show->callback([&run] { run = [](CliContext& c) { return RunShowSim(c); }; });

  auto* reset = sim->add_subcommand(
      "reset",
      "Make the virtual keyboard factory-new: its state file (the default one, or "
      "--simulate=STATE) gets a fresh keyboard's memory, a damaged one too");
  auto data = std::make_shared<bool>(false);
  reset->add_flag("--data", *data,
                  "Also remove the virtual keyboard's user data (user colour files, slot names, "
                  "its profile file); the real keyboard's are never touched");
  reset->callback([&run, data] { run = [data](CliContext& c) { return RunReset(c, *data); }; });
}

}  // namespace korvel::cli
