// korvelctl: the keyboard from the command line, through the same core as the window.
#include <algorithm>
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

namespace {

using namespace korvel::cli;

// Edits (insert, delete, replace, swap two neighbours) from `a` to `b`.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string> CommandNames(const CLI::App& group) {
  std::vector<std::string> names;
  for (const CLI::App* sub : group.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(sub->get_name());
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names)
    all += (all.empty() ? "" : ", ") + name;
  return all;
}

// The name among `names` nearest to `word` (a name it begins counts as near), or "" when
// none is near enough to be what was meant.
std::string Nearest(const std::vector<std::string>& names, const std::string& word) {
  std::string best;
  std::size_t bestDistance = std::string::npos;
  for (const std::string& name : names) {
    const std::size_t distance =
        name.rfind(word, 0) == 0 && !word.empty() ? 1 : EditDistance(word, name);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = name;
    }
  }
  return bestDistance <= std::max<std::size_t>(2, word.size() / 3) ? best : std::string();
}

// "unknown command 'stauts'; did you mean 'status'?" (or the list of commands when nothing is
// close). `where` is "" for the top level, "kbp " for a command group.
std::string UnknownCommand(const CLI::App& group, const std::string& where,
                           const std::string& word) {
  const std::vector<std::string> names = CommandNames(group);
  const std::string line = "unknown command '" + where + word + "'";
  if (const std::string best = Nearest(names, word); !best.empty()) {
    return line + "; did you mean '" + where + best + "'?";
  }
  return line + "; commands: " + Joined(names);
}

// The help shows "--simulate[=STATE]" and "--trace=FILE" as they are typed: an option text
// that begins with '=' or '[' is set right after the name, without CLI11's space.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* opt) const override {
    const std::string& text = opt->get_option_text();
    if (!text.empty() && (text[0] == '=' || text[0] == '[')) return text;
    return CLI::Formatter::make_option_opts(opt);
  }
};

// The command chain that was parsed: the program, then each command chosen below it.
std::vector<const CLI::App*> ParsedChain(const CLI::App& app) {
  std::vector<const CLI::App*> chain{&app};
  for (;;) {
    const auto chosen = chain.back()->get_subcommands();
    if (chosen.empty()) return chain;
    chain.push_back(chosen.front());
  }
}

// "--simulat" is not an option: the nearest option of the commands given, keeping the value
// ("--simulat=kb.state" -> "--simulate=kb.state"). Empty when `word` is no option typo.
std::string UnknownOption(const CLI::App& app, const std::string& word) {
  if (word.size() < 2 || word[0] != '-' || word == "-" || word == "--") return {};
  const auto eq = word.find('=');
  const std::string name = word.substr(0, eq);
  const std::string value = eq == std::string::npos ? "" : word.substr(eq);
  std::vector<std::string> names;
  for (const CLI::App* level : ParsedChain(app)) {
    for (const CLI::Option* opt : level->get_options()) {
      for (const std::string& l : opt->get_lnames())
        names.push_back("--" + l);
      for (const std::string& sn : opt->get_snames())
        names.push_back("-" + sn);
    }
  }
  std::string line = "unknown option '" + word + "'";
  if (name.rfind("--", 0) == 0) {
    if (const std::string best = Nearest(names, name); !best.empty()) {
      return line + "; did you mean '" + best + value + "'?";
    }
  }
  return line;
}

// The command given, as typed after "korvelctl" ("lighting set"), for "see ... --help".
std::string CommandWords(const CLI::App& app) {
  std::string words;
  for (const CLI::App* level : ParsedChain(app)) {
    if (level != &app) words += " " + level->get_name();
  }
  return words;
}

// The first word that is not an option (nor the value of a global option given apart) from
// `from` on; args.size() when there is none.
std::size_t NextWord(const std::vector<std::string>& args, std::size_t from) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") return i + 1 < args.size() ? i + 1 : args.size();
    if (a == "--trace" || a == "--device") {
      ++i;
      continue;
    }
    if (!a.empty() && a[0] == '-') continue;
    return i;
  }
  return args.size();
}

// "--simulate kb.state": the word after a lone --simulate was meant as its state file, which
// must be joined with '='. The advice for it, else "".
std::string SeparatedStateAdvice(const std::vector<std::string>& args, std::size_t at) {
  if (at < 2 || args[at - 1] != std::string("--simulate=") + kBuiltInState) return {};
  return "to keep the virtual keyboard in the file " + args[at] + ", write --simulate=" + args[at] +
         " (with '=', no space)";
}

// The words typed that name no command: the top level, and the second word of a command group
// ("kbp dumb"). Empty when every word names one.
std::string CheckCommandWords(const CLI::App& app, const std::vector<std::string>& args) {
  const std::size_t first = NextWord(args, 1);
  if (first >= args.size()) return {};
  const CLI::App* command = nullptr;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->check_name(args[first])) command = sub;
  }
  if (command == nullptr) {
    // "--simulate kb.state status"
    if (const std::string advice = SeparatedStateAdvice(args, first); !advice.empty()) {
      return "unknown command '" + args[first] + "'; " + advice;
    }
    return UnknownCommand(app, "", args[first]);
  }
  if (command->get_require_subcommand_min() == 0) return {};
  if (first + 1 >= args.size() || args[first + 1].empty() || args[first + 1][0] == '-') return {};
  const std::string& word = args[first + 1];
  for (const CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->check_name(word)) return {};
  }
  return UnknownCommand(*command, command->get_name() + " ", word);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Empty values would silently mean something else ("--simulate=" real keyboards); say so.
  for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
    const std::string& a = args[i];
    const char* problem = nullptr;
    if (a == "--simulate=") {
      problem =
          "--simulate= names no state file; give --simulate=FILE, or --simulate alone "
          "for the virtual keyboard kept in your state folder";
    } else if (a == "--trace=") {
      problem = "--trace= names no file; give --trace=FILE";
    } else if (a == "--device=") {
      problem =
          "--device= names no keyboard; give a node or a serial number from 'korvelctl "
          "devices'";
    }
    if (problem != nullptr) {
      std::cerr << "korvelctl: " << problem << "\n";
      return kExitUsage;
    }
  }
  // "--simulate" may stand alone or carry "=STATE". A lone flag is given its marker value here
  // so that the word after it is never taken for a state file.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == "--simulate") args[i] = std::string("--simulate=") + kBuiltInState;
  }
  std::vector<char*> argp;
  for (auto& a : args)
    argp.push_back(a.data());

  CLI::App app{"korvelctl " KORVEL_VERSION
               ": configure the ARDENT KEYDECK keyboard from the command line.\n"
               "Exit codes: 0 success, 2 usage error, 3 no keyboard, 4 the keyboard refused, "
               "did not answer or may not be opened, 5 a file was rejected or could not be read "
               "or written."};
  app.name("korvelctl");
  // Set before any command is added: each command takes its parent's formatter.
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("-V,--version", "korvelctl " KORVEL_VERSION);
  app.require_subcommand(1);
  // Global options may also follow the command ("korvelctl status --simulate").
  app.fallthrough();

  CliContext ctx;
  // The help names the files of this user, so that it says which state a command uses.
  const std::string defaultState = korvel::DefaultVirtualKeyboardState().string();
  app.add_option("--simulate", ctx.simulate,
                 "Use the virtual keyboard instead of hardware. It keeps its memory like a "
                 "keyboard: alone in " +
                     (defaultState.empty() ? std::string("$XDG_STATE_HOME/ARDENT KEYDECK/"
                                                         "virtual-keyboard.state")
                                           : defaultState) +
                     ", with =STATE in the file STATE (made when missing, saved when the "
                     "command ends); 'korvelctl sim reset' starts it afresh. Its user data "
                     "(colour files, slot names) is kept apart from the real keyboard's, in " +
                     korvel::VirtualUserDataFolder().string())
      ->option_text("[=STATE]");
  app.add_option("--trace", ctx.tracePath,
                 "Append every command report ('> ') and answer ('< ') to FILE as hex")
      ->option_text("=FILE");
  app.add_flag("-q,--quiet", ctx.quiet,
               "Print no line saying what a command did (errors and warnings still go to "
               "stderr)");
  app.add_option("--device", ctx.device,
                 "The keyboard to use when several are attached: its hidraw node or serial "
                 "number (see korvelctl devices)")
      ->option_text("PATH|SERIAL");

  CommandBody run;
  AddDeviceCommands(app, run);
  AddProfileFileCommands(app, run);
  AddLightingCommands(app, run);
  AddSimCommands(app, run);
  AddDoctorCommand(app, run);
  AddAppsCommand(app, run);

  // help [COMMAND [SUBCOMMAND]]: the --help text of the program or of that command.
  auto* help = app.add_subcommand("help", "Show this help, or the help of COMMAND");
  auto helpWords = std::make_shared<std::vector<std::string>>();
  help->add_option("COMMAND", *helpWords, "A command, e.g. status or kbp dump");

  if (const std::string unknown = CheckCommandWords(app, args); !unknown.empty()) {
    std::cerr << "korvelctl: " << unknown << "\n";
    return kExitUsage;
  }

  try {
    app.parse(static_cast<int>(argp.size()), argp.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    const std::string command = CommandWords(app);
    // A command group alone ("korvelctl lighting"): the commands it has.
    const CLI::App* last = ParsedChain(app).back();
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr &&
        last->get_require_subcommand_min() > 0 && last->get_subcommands().empty()) {
      std::cerr << "korvelctl: "
                << (last == &app ? "give a command" : command.substr(1) + " needs a command")
                << ": " << Joined(CommandNames(*last)) << "; see korvelctl help" << command << "\n";
      return kExitUsage;
    }
    // An option typo ("--simulat"): the option meant, as a command typo gets its command.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      const std::vector<std::string> extras = app.remaining(true);
      // "status --simulate kb.state": the state file given apart, after the command.
      for (std::size_t i = 2; i < args.size() && !extras.empty(); ++i) {
        if (args[i] != extras.front()) continue;
        if (const std::string advice = SeparatedStateAdvice(args, i); !advice.empty()) {
          std::cerr << "korvelctl: unexpected '" << args[i] << "'; " << advice << "\n";
          return kExitUsage;
        }
      }
      for (const std::string& word : extras) {
        if (const std::string line = UnknownOption(app, word); !line.empty()) {
          const bool suggested = line.back() == '?';
          std::cerr << "korvelctl: " << line
                    << (suggested ? "" : "; see korvelctl" + command + " --help") << "\n";
          return kExitUsage;
        }
      }
    }
    // Show "--simulate" as it was typed, not with the marker it was given above.
    std::string what = e.what();
    const std::string marker = std::string("=") + kBuiltInState;
    for (auto at = what.find(marker); at != std::string::npos; at = what.find(marker))
      what.erase(at, marker.size());
    std::cerr << "korvelctl: " << what << "; see korvelctl" << command << " --help\n";
    return kExitUsage;
  }

  if (help->parsed()) {
    CLI::App* target = &app;
    std::string typed;
    for (const std::string& word : *helpWords) {
      CLI::App* next = nullptr;
      for (CLI::App* sub : target->get_subcommands([](CLI::App*) { return true; })) {
        if (sub->check_name(word)) next = sub;
      }
      if (next == nullptr) {
        std::cerr << "korvelctl: help: " << UnknownCommand(*target, typed, word) << "\n";
        return kExitUsage;
      }
      typed += word + " ";
      target = next;
    }
    if (!typed.empty()) typed.pop_back();
    // App::help() would show the help command's own page (it follows the parsed command).
    std::cout << target->get_formatter()->make_help(
        target, typed.empty() ? std::string("korvelctl") : "korvelctl " + typed,
        CLI::AppFormatMode::Normal);
    return kExitOk;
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
