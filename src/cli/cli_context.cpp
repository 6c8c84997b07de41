/*
 * Opens the keyboard for one command run, virtual or real, and lets it go again, with helpers that
 * read options and word the output. CliContext::Open chooses a listing, opens the trace and the
 * service, starts the runtime on them and, except for a monitor, takes the flow hold; Close gives
 * these up in an order that lets the state file be saved. Problems travel as Failure, which
 * carries the exit code and the message. PrintingSink writes device events to stdout under a
 * mutex, while notices, prompts and progress go to stderr.
 */
#include "cli/cli_context.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <iostream>
#include <limits>

#ifdef _WIN32
#include <io.h>
#define KORVEL_ISATTY _isatty
#define KORVEL_FILENO _fileno
#else
#include <unistd.h>
#define KORVEL_ISATTY isatty
#define KORVEL_FILENO fileno
#endif

#include "backends/service_factory.h"
#include "config/lighting_model.h"
#include "localization/text_format.h"
#include "platform/paths.h"
#include "sim/virtual_keyboard.h"

namespace korvel::cli {

namespace {

const char* EventName(uint16_t code) {
  switch (code) {
    case 767:
      return "bank switch";
    case 1025:
      return "lighting changed on the keyboard";
    case 6160:
      return "macro playing ended";
    case 6161:
      return "macro playing started";
    default:
      // The range shares one text: 6146 gives "keyboard notice", 6149 gives "unknown".
      return code >= 6145 && code <= 6148 ? "keyboard notice" : "unknown";
  }
}

}  // namespace

// The validator returns an empty string to accept a value and a message to refuse it.
CLI::Validator IntIn(int lo, int hi) {
  const std::string range = hi == std::numeric_limits<int>::max()
                                ? std::to_string(lo) + " or more"
                                : std::to_string(lo) + ".." + std::to_string(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& text) -> std::string {
        // Wider than int, so that 3000000000 is still read as a number and then reported as out of
        // range.
        long long value = 0;
        const char* begin = text.data();
        const char* end = begin + text.size();
        // from_chars takes no leading plus sign, so "+3" is parsed from the 3 on.
        if (begin != end && *begin == '+') ++begin;
        const auto [stop, ec] = std::from_chars(begin, end, value);
        // The whole text must be used up: "7x" stops at the x and is refused, as is an empty text.
        if (begin == end || ec != std::errc{} || stop != end) {
          return "'" + text + "' is not a whole number; give " + range;
        }
        if (value < lo && hi == std::numeric_limits<int>::max()) {
          return text + " is less than " + std::to_string(lo);
        }
        if (value < lo || value > hi) return text + " is outside " + range;
        return {};
      },
      range);
}

namespace {

// The position is the mode number less one ("wave" is 1, "custom" is 20), and both lookups below
// count on it: a name put in the middle renumbers those after it.
constexpr const char* kModeIds[] = {
    "wave",      "flow",   "snake",     "spectrum-cycle", "breathing",    "static", "reactive",
    "fireworks", "aurora", "starlight", "rainbow-keys",   "rainbow-rows", "ripple", "showcase",
    "raindrops", "echo",   "game-keys", "vortex",         "lights-off",   "custom"};

// Makes spellings comparable: "Spectrum_Cycle" and "spectrum-cycle" both become "spectrumcycle".
// The cast to unsigned char is needed because tolower is undefined for negative values.
std::string Folded(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == ' ' || ch == '-' || ch == '_') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return out;
}

}  // namespace

std::string ModeId(int mode) {
  if (mode < 1 || mode > static_cast<int>(std::size(kModeIds))) return {};
  return kModeIds[mode - 1];
}

// A text that is a number throughout is judged as a number alone: 21 is accepted although it has
// no name here, 300 gives -1. Anything else, such as "6static" or a number too large for int, is
// looked up as a name.
int ModeOfText(const std::string& text) {
  int number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (!text.empty() && ec == std::errc{} && end == text.data() + text.size()) {
    return number >= 1 && number <= 255 ? number : -1;
  }
  const std::string wanted = Folded(text);
  for (std::size_t i = 0; i < std::size(kModeIds); ++i) {
    if (!wanted.empty() && Folded(kModeIds[i]) == wanted) return static_cast<int>(i) + 1;
  }
  return -1;
}

std::string ModeList(const std::vector<int>& modes) {
  std::string out;
  for (int mode : modes) {
    if (!out.empty()) out += ", ";
    out += std::to_string(mode);
    if (const std::string id = ModeId(mode); !id.empty()) out += " " + id;
  }
  return out;
}

// Zero takes the plural: "0 macros". Without a given plural an "s" is added.
std::string Counted(std::size_t count, const std::string& singular, const std::string& plural) {
  return std::to_string(count) + " " +
         (count == 1       ? singular
          : plural.empty() ? singular + "s"
                           : plural);
}

// The index is written only when the option is given, so the caller's starting value tells that it
// was not. The check runs on the number as typed, 1..3, before one is taken off.
CLI::Option* AddProfileOption(CLI::App* command, std::shared_ptr<int> index,
                              const std::string& text) {
  return command
      ->add_option_function<int>(
          "--profile", [index](const int& number) { *index = number - 1; }, text)
      ->check(IntIn(kFirstProfileNumber, kLastProfileNumber))
      ->option_text("P");
}

void NoticeLine(const std::string& line) {
  std::cerr << "korvelctl: " << line << std::endl;
}

std::string ReportRateText(int index) {
  return "rate " + std::to_string(index + 1) + " of " +
         std::to_string(lighting::kMaxReportRate + 1);
}

std::string DescribeKeyboard(const KeyboardListing& keyboard) {
  return keyboard.path + (keyboard.serial.empty() ? "" : " (serial " + keyboard.serial + ")");
}

// The count starts again here, so a limit covers only the lines printed after this call.
void PrintingSink::StartPrinting(int limit, std::function<void()> done) {
  std::lock_guard lock(mutex_);
  printing_ = true;
  limit_ = limit;
  printed_ = 0;
  done_ = std::move(done);
}

void PrintingSink::StopPrinting() {
  std::lock_guard lock(mutex_);
  printing_ = false;
}

bool PrintingSink::LimitReached() {
  std::lock_guard lock(mutex_);
  return limit_ > 0 && printed_ >= limit_;
}

// With a limit of 2, the second line turns printing off and takes `done_` out while the lock is
// held, so later lines are dropped and it runs once. It is called after the lock is released: the
// mutex is not recursive, and a callback that used StopPrinting or LimitReached would otherwise
// deadlock.
void PrintingSink::Line(const std::string& text) {
  std::function<void()> done;
  {
    std::lock_guard lock(mutex_);
    if (!printing_) return;
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, so that a program reading from a pipe sees each event as it happens.
    std::fflush(stdout);
    if (limit_ > 0 && ++printed_ >= limit_) {
      printing_ = false;
      done = std::move(done_);
    }
  }
  if (done) done();
}

void PrintingSink::OnEventCode(uint16_t code) {
  Line("event " + std::to_string(code) + " (" + EventName(code) + ")");
}

void PrintingSink::OnBankChanged(int bank) {
  Line(std::string("bank ") + (bank == 0 ? "A" : "B"));
}

void PrintingSink::OnKeyboardAttached() {
  Line("attach");
}

void PrintingSink::OnKeyboardRemoved() {
  Line("removal");
}

// Keeps the prompt before wording it and returns false whatever it says. Without `render` the
// prompt's bare key is printed.
bool StderrPrompter::Show(const Prompt& prompt) {
  shown.push_back(prompt);
  const std::string text = render ? render(prompt) : prompt.key;
  std::cerr << "korvelctl: " << text << "\n";
  return false;
}

namespace {

// The doctor hint, unless the message sends the user there already (the backends' own
// permission messages do).
std::string WithDoctorHint(const std::string& message) {
  return message.find("korvelctl doctor") != std::string::npos ? message : message + kDoctorHint;
}

}  // namespace

// The lambda holds `this` and reads `texts` when a prompt comes, not now: `texts` is declared
// after `prompter` and is built later.
CliContext::CliContext() {
  prompter.render = [this](const Prompt& prompt) { return RenderPromptLine(texts, prompt); };
}

// A run that ended in a Failure may get here without Close. The hold goes back before the runtime
// whose link granted it is stopped.
CliContext::~CliContext() {
  commandFlow_.Release();
  if (runtime_) runtime_->Stop();
}

std::filesystem::path CliContext::statePath() const {
  if (!simulated()) return {};
  if (simulate == kBuiltInState) return DefaultVirtualKeyboardState();
  return simulate;
}

std::filesystem::path CliContext::RequireStatePath(bool makeFolder) const {
  const std::filesystem::path path = statePath();
  if (path.empty()) {
    throw Failure{kExitUsage,
                  "there is no home folder to keep the virtual keyboard in; set HOME or "
                  "XDG_STATE_HOME, or give --simulate=FILE"};
  }
  std::string why;
  // A folder is made for the default state only; for a file the user named, none is created here.
  if (makeFolder && simulate == kBuiltInState && !MakePrivateFolders(path.parent_path(), &why)) {
    throw Failure{kExitRejected, "the virtual keyboard's state file cannot be kept: " + why};
  }
  return path;
}

// Ends in a space so that it can stand in the middle of a suggested command line.
std::string CliContext::SimulateWords() const {
  if (!simulated() || simulate == kBuiltInState) return {};
  return "--simulate=" + simulate + " ";
}

std::filesystem::path CliContext::userData() const {
  return UserDataFolderFor(simulated());
}

void CliContext::Say(const std::string& line) const {
  Say(std::cout, line);
}

void CliContext::Say(std::ostream& out, const std::string& line) const {
  if (quiet) return;
  out << line << "\n";
  out.flush();
}

// A second call returns the running runtime and ignores its `presence`. On a Failure the members
// set so far stay, for the destructor to clear up.
DeviceRuntime& CliContext::Open(bool presence) {
  if (runtime_) return *runtime_;
  const std::optional<KeyboardListing> chosen = ChooseKeyboard();
  // A monitor goes on with a keyboard it may not open. No keyboard at all is not judged here but
  // after the start, when the service can say why.
  if (!presence && chosen && !chosen->accessible) {
    throw Failure{kExitDevice, WithDoctorHint(chosen->problem)};
  }
  if (!tracePath.empty()) {
    std::string error;
    trace_ = ReportTrace::Open(tracePath, &error);
    if (!trace_) throw Failure{kExitUsage, error};
  }
  // Stays nullopt for real keyboards. RequireStatePath throws rather than return an empty path, so
  // a simulated run here has a state file.
  std::optional<std::string> stateFile;
  if (simulated()) stateFile = RequireStatePath(/*makeFolder=*/true).string();
  OpenedService opened = OpenDeviceService(stateFile, NoticeLine, device);
  if (opened.status == OpenedService::Status::kStateRejected) {
    throw Failure{kExitRejected,
                  opened.error + "; 'korvelctl " + SimulateWords() + "sim reset' starts it afresh"};
  }
  if (opened.status == OpenedService::Status::kNoBackend) {
    throw Failure{kExitNoKeyboard, opened.error};
  }
  // A bare pointer into the object that `service_` owns from the next line on.
  virtual_ = opened.keyboard;
  service_ = std::move(opened.service);
  stateFile_ = std::move(opened.stateFile);

  RuntimeOptions options;
  options.presence = presence;
  state.initDone.store(1);      // no window: nothing to wait for
  state.autoOpenDone.store(1);  // and nothing to open
  runtime_ = std::make_unique<DeviceRuntime>(*service_, state, sink, prompter, options);
  // Set before Start, so that the exchanges made while starting are in the trace too.
  if (trace_) runtime_->link().SetObserver(trace_.get());
  runtime_->link().SetFlowNotice(NoticeLine);
  if (!runtime_->Start()) {
    const std::string why = service_->Diagnostic();
    throw Failure{kExitNoKeyboard, why.empty() ? "the keyboard service could not start" : why};
  }
  // A monitor may start with nothing attached and wait for it.
  if (!presence && runtime_->link().DeviceCount() <= 0) throw NoKeyboardFailure();
  // A command is one flow: whatever it reads, changes and writes back, no other program's
  // exchanges come between (a monitor, which only listens, holds nothing).
  if (!presence) commandFlow_ = runtime_->link().HoldFlow();
  return *runtime_;
}

// Works from the listing alone, before any service is opened, so an ambiguous choice fails without
// touching a keyboard.
std::optional<KeyboardListing> CliContext::ChooseKeyboard() {
  const std::vector<KeyboardListing> all = ListAttachedKeyboards(simulated());
  std::string names;
  for (const KeyboardListing& keyboard : all)
    names += (names.empty() ? "" : ", ") + DescribeKeyboard(keyboard);
  if (!device.empty()) {
    std::vector<KeyboardListing> matches;
    for (const KeyboardListing& keyboard : all) {
      if (ListingMatches(keyboard, device)) matches.push_back(keyboard);
    }
    if (matches.size() == 1) return matches.front();
    if (matches.empty()) {
      throw Failure{kExitNoKeyboard,
                    "no keyboard matches --device " + device +
                        (all.empty() ? "; none is attached" : "; attached: " + names)};
    }
    // Keyboards of one batch may share a serial number: taking either would be a guess.
    std::string both;
    for (const KeyboardListing& keyboard : matches)
      both += (both.empty() ? "" : ", ") + DescribeKeyboard(keyboard);
    throw Failure{kExitUsage, std::to_string(matches.size()) + " keyboards match --device " +
                                  device + " (they share the serial number): " + both +
                                  "; choose one by its node, e.g. --device " +
                                  matches.front().path};
  }
  if (all.size() > 1) {
    throw Failure{kExitUsage,
                  std::to_string(all.size()) +
                      " keyboards are attached; choose one with --device PATH|SERIAL: " + names};
  }
  // Not a failure by itself: Open goes on and words the reason later.
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::string CliContext::NoKeyboardMessage() const {
  const std::string why = service_ ? service_->Diagnostic() : std::string();
  return why.empty() ? "no ARDENT KEYDECK keyboard found; plug it in, or use --simulate for the "
                       "virtual keyboard"
                     : why;
}

// A diagnosis from the service means exit code 4 with the doctor hint; without one it is code 3
// and the plain message.
Failure CliContext::NoKeyboardFailure() const {
  const std::string why = service_ ? service_->Diagnostic() : std::string();
  if (!why.empty()) return Failure{kExitDevice, WithDoctorHint(why)};
  return Failure{kExitNoKeyboard, NoKeyboardMessage()};
}

int RequireActiveProfile(KeyboardCommands& commands, const std::string& what) {
  int rc = kSuccess;
  const int active = commands.QueryActiveProfile(&rc);
  CliContext::Check(rc, what);
  // The read itself succeeded here, so this is the keyboard's answer and not a failed exchange.
  if (active < 0) {
    throw Failure{kExitDevice,
                  what + ": the keyboard names no active profile; give --profile 1..3"};
  }
  return active;
}

// The order matters: pending changes of the virtual keyboard are flushed while the flow is still
// held, then the hold and the runtime go, and the last sync comes when no flow is running.
void CliContext::Close() {
  if (virtual_ != nullptr) virtual_->Flush();
  commandFlow_.Release();  // the next program may go on (a state file is saved first)
  if (runtime_) runtime_->Stop();
  if (virtual_ != nullptr && stateFile_) {
    std::string error;
    const bool saved = stateFile_->Sync(&error);
    // Dropped before the throw, so that a failed save does not keep the file; a second Close then
    // skips this block.
    stateFile_.reset();
    if (!saved) throw Failure{kExitRejected, "virtual keyboard state not saved: " + error};
  }
}

// At 50 of 100 the share is 0.5. If the total then becomes 300, the anchor is 50 bytes at 0.5 and
// the 250 bytes left fill the other half: 175 gives 0.5 + 0.5 * 125 / 250 = 0.75.
double ProgressShare::Update(std::size_t done, std::size_t total) {
  if (total == 0) return share_;
  done = std::min(done, total);
  if (total != total_) {
    // From here on the rest of the way stands for what is left of the new total.
    if (total_ != 0) {
      // Capped at the new total, which may be smaller than what was done; the unsigned subtraction
      // below would wrap otherwise.
      anchorDone_ = std::min(lastDone_, total);
      anchorShare_ = share_;
    }
    total_ = total;
  }
  lastDone_ = done;
  const std::size_t left = total - anchorDone_;
  const double part = left == 0             ? 1.0
                      : done <= anchorDone_ ? 0.0
                                            : static_cast<double>(done - anchorDone_) / left;
  // The maximum keeps the share from going back when `done` does.
  share_ = std::max(share_, std::min(1.0, anchorShare_ + (1.0 - anchorShare_) * part));
  return share_;
}

ProgressLine::ProgressLine(std::string what)
    : what_(std::move(what)), enabled_(KORVEL_ISATTY(KORVEL_FILENO(stderr)) != 0) {}

ProgressLine::~ProgressLine() {
  if (!drawn_) return;
  // Blank the line so that whatever is printed next starts clean.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawnWidth_), "");
  std::fflush(stderr);
}

void ProgressLine::Update(std::size_t done, std::size_t total) {
  if (!enabled_ || total == 0) return;
  // Cut, not rounded, so 100% shows only when the share is full.
  const int percent = static_cast<int>(share_.Update(done, total) * 100);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  Draw();
}

void ProgressLine::SetWhat(std::string what) {
  if (what == what_) return;
  what_ = std::move(what);
  // Before the first Update there is no percentage to draw, so only the label is kept.
  if (enabled_ && lastPercent_ >= 0) Draw();
}

void ProgressLine::Draw() {
  // The old text is blanked first: a shorter label must not leave the end of a longer one.
  const std::string text = what_ + " " + std::to_string(lastPercent_) + "%";
  // After "reading back 49%" (16 characters), "reading 50%" (11) gets 5 blanks. The second print
  // then puts the cursor back at the end of the text.
  const int pad = static_cast<int>(drawnWidth_ > text.size() ? drawnWidth_ - text.size() : 0);
  std::fprintf(stderr, "\r%s%*s", text.c_str(), pad, "");
  if (pad > 0) std::fprintf(stderr, "\r%s", text.c_str());
  drawnWidth_ = std::max(drawnWidth_, text.size());
  drawn_ = true;
  std::fflush(stderr);
}

// A missing keyboard has its own exit code, so that scripts can tell it from a failed exchange.
void CliContext::Check(int rc, const std::string& what) {
  if (rc == kSuccess) return;
  if (rc == kNoKeyboard) {
    throw Failure{kExitNoKeyboard, what + ": " + ResultText(rc) + "; check the cable"};
  }
  throw Failure{kExitDevice, what + ": " + ResultText(rc)};
}

}  // namespace korvel::cli
