/*
 * Turns the argument list into a CommandLine in one pass from left to right, and maps virtual
 * keyboard events to their names and back through one table. Nothing is printed or carried out
 * here: the first usage error goes into error and warnings go into notes, for the caller to act
 * on. Unknown double-dash options are compared with the known ones by edit distance, so that the
 * note can suggest the nearest.
 */
#include "app/command_line.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace korvel {

namespace {

// Both ParseSimEvent and SimEventName search this table, so a new event needs a row here and a
// larger array size.
constexpr std::array<std::pair<SimEvent, std::string_view>, 8> kSimEvents = {{
    {SimEvent::kAttach, "attach"},
    {SimEvent::kDetach, "detach"},
    {SimEvent::kBank, "bank"},
    {SimEvent::kLighting, "lighting"},
    {SimEvent::kBusy, "busy"},
    {SimEvent::kIdle, "idle"},
    {SimEvent::kLocked, "locked"},
    {SimEvent::kFailRead, "fail-read"},
}};

bool IEquals(std::string_view a, std::string_view b) {
  // The sizes are compared first because strncasecmp looks at a.size() characters only: without
  // that test "--kill" would equal "--kills".
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  // substr shortens the count to what is there, so an s shorter than the prefix compares unequal
  // instead of throwing.
  return s.substr(0, prefix.size()) == prefix;
}

// Edits (insert, delete, replace) from `a` to `b`, without regard to case.
std::size_t Distance(std::string_view a, std::string_view b) {
  // One row stands in for the whole edit table. At the start of round i, row[j] is the distance
  // from the first i - 1 characters of a to the first j of b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous round's value for j - 1, which is already overwritten in the row when the
    // replace step needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      // tolower is undefined for negative values other than EOF, and a plain char above 0x7F may
      // be negative, hence the casts.
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // The cheapest of dropping a character of a, inserting one of b, or replacing one; equal
      // characters cost nothing.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// "ignoring the unknown option --simulat; did you mean --simulate?"
std::string UnknownOptionNote(const std::string& arg) {
  constexpr std::string_view kKnown[] = {"--simulate", "--trace", "--screenshot", "--sim-event",
                                         "--start",    "--kill",  "--help",       "--version"};
  // Only the part before '=' is compared, so a long value does not add to the distance. Without
  // '=' find gives npos and the whole argument is the name.
  const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
  std::string_view best;
  std::size_t bestDistance = std::string_view::npos;
  for (std::string_view known : kKnown) {
    const std::size_t d = Distance(name, known);
    // Strictly less, so on a tie the option listed earlier wins.
    if (d < bestDistance) {
      bestDistance = d;
      best = known;
    }
  }
  std::string note = "ignoring the unknown option " + arg;
  // Short names may differ by two edits, longer ones by a quarter of their length: "--simulat" has
  // 9 characters, which allows 2, and is 1 away from "--simulate".
  if (bestDistance <= std::max<std::size_t>(2, name.size() / 4)) {
    // The value is carried over, so "--simulat=x" is answered with "--simulate=x".
    note += "; did you mean " + std::string(best) + arg.substr(name.size()) + "?";
  } else {
    note += " (see korvel --help)";
  }
  return note;
}

}  // namespace

const char* const kKorvelUsage =
    "usage: korvel [--simulate[=STATE]] [--trace=FILE] [--screenshot FILE] [/Start] [/Kill]\n"
    "              [--sim-event EVENT]\n"
    "\n"
    "Configures the ARDENT KEYDECK keyboard. Korvel waits in the notification area and opens\n"
    "its window when the keyboard is plugged in. One Korvel runs per user: starting it again\n"
    "brings the running one's window up.\n"
    "\n"
    "  --simulate[=STATE]  use the virtual keyboard instead of hardware. It keeps its memory\n"
    "                      like a keyboard, shared with korvelctl --simulate: alone in\n"
    "                      ~/.local/state/ARDENT KEYDECK/virtual-keyboard.state, with =STATE\n"
    "                      in the file STATE (made when missing). Changes of korvelctl show\n"
    "                      in the window as they happen; korvelctl sim reset starts it afresh\n"
    "                      (korvelctl sim show prints where it is). Its user data is kept\n"
    "                      apart from the real keyboard's, in\n"
    "                      ~/.local/share/ARDENT KEYDECK (virtual keyboard)\n"
    "  --trace=FILE        append every report exchanged with the keyboard to FILE, one\n"
    "                      line each (\"> \" sent, \"< \" received, hex bytes), as korvelctl\n"
    "                      --trace does\n"
    "  --screenshot FILE   render the main window, once loaded, into the PNG file FILE and\n"
    "                      exit (needs no display; runs beside a running Korvel)\n"
    "  /Start, --start     stay in the notification area when the keyboard is found\n"
    "  /Kill, --kill       end the running Korvel (with none running, start normally)\n"
    "  --sim-event EVENT   make the running Korvel's virtual keyboard (started with --simulate)\n"
    "                      do EVENT: attach, detach, bank (the bank switch), lighting (lighting\n"
    "                      changed on the keyboard), busy or idle (playing a macro or not),\n"
    "                      locked (plugged in, but this user may not open it), fail-read\n"
    "                      (its next read of the macros is refused: try it with detach and\n"
    "                      attach).\n"
    "                      With none running, --simulate --sim-event detach starts without\n"
    "                      a keyboard\n"
    "  --help, --version\n"
    "\n"
    "Switches are compared without regard to case; other arguments are ignored.\n";

std::optional<SimEvent> ParseSimEvent(std::string_view name) {
  for (const auto& [event, text] : kSimEvents)
    if (IEquals(name, text)) return event;
  return std::nullopt;
}

// The returned view points at a string literal, so it stays valid for the whole run.
std::string_view SimEventName(SimEvent event) {
  for (const auto& [e, text] : kSimEvents)
    if (e == event) return text;
  return "";
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  auto fail = [&](std::string message) {
    if (cl.error.empty()) cl.error = std::move(message);
  };
  // The value of "--name=VALUE" or "--name VALUE"; nullopt (and a usage error) when missing.
  auto value = [&](std::size_t& i, std::string_view name) -> std::optional<std::string> {
    // i is taken by reference because the separate form uses up two arguments; the loop in
    // ParseCommandLine then continues after the value.
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg[name.size()] == '=') {
      std::string v = arg.substr(name.size() + 1);
      // An empty value as in "--trace=" falls through to the usage error.
      if (!v.empty()) return v;
    } else if (arg == name && i + 1 < args.size()) {
      // The next argument is taken whatever it looks like: "--trace --kill" traces into a file
      // named "--kill" and ends nothing.
      return args[++i];
    }
    fail(std::string(name) + " needs a value");
    return std::nullopt;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
    } else if (arg == "--version") {
      cl.version = true;
    } else if (arg == "--simulate") {
      cl.simulate = true;
      // A next argument that begins with '-' or '/' is left for the next round, so "--simulate
      // /Start" still sets start. The emptiness test must come before the look at its first
      // character.
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-' &&
          args[i + 1][0] != '/') {
        cl.notes.push_back("ignoring '" + args[i + 1] +
                           "'; to keep the virtual keyboard in that file, write --simulate=" +
                           args[i + 1] + " (with '=', no space)");
        ++i;
      }
    } else if (StartsWith(arg, "--simulate=")) {
      cl.simulate = true;
      cl.simulateState = arg.substr(std::string_view("--simulate=").size());
      if (cl.simulateState.empty()) fail("--simulate= needs a state file name");
    } else if (arg == "--screenshot" || StartsWith(arg, "--screenshot=")) {
      if (auto file = value(i, "--screenshot")) cl.screenshot = *file;
    } else if (arg == "--trace" || StartsWith(arg, "--trace=")) {
      if (auto file = value(i, "--trace")) cl.trace = *file;
    } else if (arg == "--sim-event" || StartsWith(arg, "--sim-event=")) {
      if (auto name = value(i, "--sim-event")) {
        cl.simEvent = ParseSimEvent(*name);
        if (!cl.simEvent)
          fail("unknown --sim-event '" + *name +
               "' (attach, detach, bank, lighting, busy, idle or locked)");
      }
    } else if (IEquals(arg, "/Kill") || IEquals(arg, "--kill")) {
      cl.kill = true;
    } else if (IEquals(arg, "/Start") || IEquals(arg, "--start")) {
      cl.start = true;
    } else if (StartsWith(arg, "--")) {
      // Only the /Kill and /Start switches ignore case above, so "--Trace=f" ends up here;
      // Distance ignores case, finds 0 edits and the note suggests "--trace=f".
      cl.unknownOptions.push_back(arg);
      cl.notes.push_back(UnknownOptionNote(arg));
    }
    // Anything else (bare words, Qt's single-dash options) is ignored.
  }
  return cl;
}

}  // namespace korvel
