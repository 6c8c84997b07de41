// The window program's command line, parsed without Qt (it is read before any window system is
// touched, so `korvel /Kill` and `korvel --help` work without a display).
//
//   korvel [--simulate[=STATE]] [--trace=FILE] [--screenshot FILE] [/Start] [/Kill]
//          [--sim-event EVENT]
//
// Switches:
//   /Kill, --kill     end the running instance and stop; with none running, start normally
//   /Start, --start   do not open the window by itself when the keyboard is found
// Both are whole arguments compared without regard to case. They are taken in order; since
// "/Kill" ends this start only when an instance runs, and "/Start" matters only when it does
// not, the order never changes the outcome.
//
//   --simulate[=STATE], --trace=FILE (or FILE as the next argument), --screenshot FILE (or
//   =FILE), --help/-h, --version;
//   --sim-event EVENT (or =EVENT), EVENT one of attach, detach, bank, lighting, busy, idle,
//   locked, fail-read (the next macro-area read is refused):
//   drive the running instance's virtual keyboard (it must run with --simulate). With no
//   instance running it needs --simulate and applies to this start's own virtual keyboard
//   ("detach": the start finds no keyboard).
//
// Other arguments are ignored, as they always were: single-dash ones and bare words silently
// (Qt's own options such as "-platform xcb" are among them), unknown "--" options with one
// warning line that names the nearest known option, since those are usually a typing mistake.
// A bare word right after "--simulate" is most likely a state file given with a space: it is
// ignored too, with a line that shows the "--simulate=STATE" form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Events of the virtual keyboard that a second start can ask for.
enum class SimEvent { kAttach, kDetach, kBank, kLighting, kBusy, kIdle, kLocked, kFailRead };

std::optional<SimEvent> ParseSimEvent(std::string_view name);
// "attach", "detach", ...
std::string_view SimEventName(SimEvent event);

struct CommandLine {
  bool help = false;
  bool version = false;
  bool simulate = false;
  std::string simulateState;  // "--simulate=STATE"; empty for a plain --simulate (main.cpp gives
                              // it the default state file)
  std::string screenshot;     // render the window into this PNG and end
  std::string trace;          // append every report exchanged with the keyboard to this file
  bool start = false;         // "/Start"
  bool kill = false;          // "/Kill"
  std::optional<SimEvent> simEvent;
  std::vector<std::string> unknownOptions;  // "--" options we do not know (ignored)
  // Warning lines about what was ignored: an unknown option with the one meant, a state file
  // given apart from --simulate.
  std::vector<std::string> notes;
  std::string error;  // a usage error (exit code 2) when not empty
};

// `args` are the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text of --help.
extern const char* const kKorvelUsage;

}  // namespace korvel
