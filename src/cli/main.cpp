// korvelctl: the keyboard from the command line, through the same core as the window.
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "cli/doctor.h"
#include "platform/paths.h"

#ifndef KORVEL_VERSION
#define KORVEL_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
  using namespace korvel::cli;

  // "--simulate" may stand alone or carry "=STATE". A lone flag is given its marker value here
  // so that the word after it is never taken for a state file.
  std::vector<std::string> args(argv, argv + argc);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == "--simulate") args[i] = std::string("--simulate=") + kBuiltInState;
  }
  std::vector<char*> argp;
  for (auto& a : args)
    argp.push_back(a.data());

  CLI::App app{"korvelctl " KORVEL_VERSION
               ": configure the ARDENT KEYDECK keyboard from the command line.\n"
               "Exit codes: 0 success, 2 usage error, 3 no keyboard, 4 the keyboard refused or "
               "did not answer, 5 a file was rejected or could not be read or written."};
  app.name("korvelctl");
  app.set_version_flag("--version", "korvelctl " KORVEL_VERSION);
  app.require_subcommand(1);
  // Global options may also follow the command ("korvelctl status --simulate").
  app.fallthrough();

  CliContext ctx;
  app.add_option("--simulate", ctx.simulate,
                 "Use the virtual keyboard; with =STATE its memory is loaded from STATE when it "
                 "exists and saved back when the command ends")
      ->option_text("[=STATE]");
  app.add_option("--trace", ctx.tracePath,
                 "Append every command report ('> ') and answer ('< ') to FILE as hex")
      ->option_text("=FILE");

  CommandBody run;
  AddDeviceCommands(app, run);
  AddProfileFileCommands(app, run);
  AddLightingCommands(app, run);
  AddDoctorCommand(app, run);

  try {
    app.parse(static_cast<int>(argp.size()), argp.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Show "--simulate" as it was typed, not with the marker it was given above.
    std::string what = e.what();
    const std::string marker = std::string("=") + kBuiltInState;
    for (auto at = what.find(marker); at != std::string::npos; at = what.find(marker))
      what.erase(at, marker.size());
    std::cerr << "korvelctl: " << what << "\n"
              << "usage: korvelctl [--simulate[=STATE]] [--trace=FILE] COMMAND [ARGS]; "
                 "see korvelctl --help\n";
    return kExitUsage;
  }

  if (const std::string problem = korvel::UserFoldersProblem(); !problem.empty()) {
    std::cerr << "korvelctl: " << problem << "\n";
    return kExitUsage;
  }
  try {
    return run ? run(ctx) : kExitUsage;
  } catch (const Failure& failure) {
    std::cerr << "korvelctl: " << failure.message << "\n";
    try {
      ctx.Close();
    } catch (const Failure&) {
    }
    return failure.exitCode;
  } catch (const std::bad_alloc&) {
    // Only an input that claims enormous sizes gets here (a profile file or its JSON form).
    std::cerr << "korvelctl: not enough memory for what the input asks for; stopped before "
                 "writing anything\n";
    return kExitRejected;
  } catch (const std::exception& e) {
    // Every known failure is a Failure above; this keeps an unforeseen one to one line and
    // an exit code instead of an abort.
    std::cerr << "korvelctl: " << e.what() << "\n";
    return kExitRejected;
  }
}
