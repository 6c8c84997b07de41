// What every korvelctl command shares: the global options, the device service (the virtual
// keyboard with --simulate, real keyboards otherwise), the trace file, exit codes and the
// one-line error messages.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/app_state.h"
#include "device/report_trace.h"
#include "device/runtime.h"
#include "device/service.h"
#include "device/window_sink.h"
#include "localization/language.h"
#include "localization/text_lookup.h"
#include "platform/data_folder.h"
#include "platform/prompter.h"
#include "platform/settings_store.h"

namespace korvel::sim {
class VirtualKeyboard;
class StateFile;
}  // namespace korvel::sim

namespace korvel::cli {

// Exit codes (the contract scripts rely on).
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoKeyboard = 3;
inline constexpr int kExitDevice = 4;
inline constexpr int kExitRejected = 5;

// The line that sends a user whose keyboard is there but cannot be used to the checks.
inline constexpr const char* kDoctorHint = "; 'korvelctl doctor' shows what to change";

// A whole number lo..hi (hi = INT_MAX: lo or more) for options and arguments; its message
// names the range in plain numbers ("N: 7 is outside 0..2").
CLI::Validator IntIn(int lo, int hi);

// Marks "--simulate" given without "=STATE": the default state file.
inline constexpr const char* kBuiltInState = ":built-in:";

// People's numbers: profiles 1..3 and report rates 1..4, as the window shows them, stand for
// the keyboard's profile index 0..2 and rate index 0..3.
inline constexpr int kFirstProfileNumber = 1;
inline constexpr int kLastProfileNumber = 3;
inline constexpr int kLastRateNumber = 4;
inline int ProfileNumber(int index) {
  return index + 1;
}

// "1 macro", "2 macros".
std::string Counted(std::size_t count, const std::string& singular, const std::string& plural = {});

// A line for the user on stderr as it happens ("korvelctl: LINE"): a wait for another
// program, a problem of the virtual keyboard's state file.
void NoticeLine(const std::string& line);

// Raised by commands to end with an exit code and a one-line message.
struct Failure {
  int exitCode;
  std::string message;
};

// Prints the sink's calls for `monitor`; ignores them otherwise.
class PrintingSink : public MainWindowSink {
 public:
  void OnBankChanged(int bank) override;
  void OnKeyboardLightingChanged() override {}
  void SetTrayIcon(int) override {}
  void OnEventCode(uint16_t code) override;
  void OnKeyboardAttached() override;
  void OnKeyboardRemoved() override;
  void OpenWindow() override {}

  // Prints from here on; with `limit` > 0 stops after that many lines and then calls `done`
  // (once, on the thread that printed the last line).
  void StartPrinting(int limit = 0, std::function<void()> done = {});
  void StopPrinting();
  // Whether a limit was given and reached.
  bool LimitReached();

 private:
  void Line(const std::string& text);
  std::mutex mutex_;  // guards everything below; lines come from the service's threads
  bool printing_ = false;
  int limit_ = 0;
  int printed_ = 0;
  std::function<void()> done_;
};

// Prompts become lines on stderr, worded by `render` (CliContext: the user's language).
class StderrPrompter : public Prompter {
 public:
  bool Show(const Prompt& prompt) override;
  std::function<std::string(const Prompt&)> render;
  std::vector<Prompt> shown;  // what was shown, for the exit message
};

class CliContext {
 public:
  CliContext();
  ~CliContext();

  // Global options.
  std::string simulate;  // empty = real keyboards; kBuiltInState or a state file path
  std::string tracePath;
  std::string device;  // --device: a hidraw node or a serial number; empty = the only one
  bool quiet = false;  // -q: no line saying what a command did

  bool simulated() const { return !simulate.empty(); }
  // The virtual keyboard's state file: the default one for a plain --simulate, the file
  // --simulate=STATE names; empty without --simulate (or without a home folder).
  std::filesystem::path statePath() const;
  // statePath() for a run that uses the virtual keyboard: Failure(2) when there is no home
  // folder to keep it in. With `makeFolder` the default state's folder is made on first use,
  // private like the other base folders (Failure(5) when it cannot be).
  std::filesystem::path RequireStatePath(bool makeFolder) const;
  // "--simulate=STATE " for a hint that must name the same state, else "".
  std::string SimulateWords() const;
  // The user data folder of this run: the virtual keyboard's own with --simulate.
  std::filesystem::path userData() const;

  // The line that says what a command did, on stdout (or `out`); nothing with -q.
  void Say(const std::string& line) const;
  void Say(std::ostream& out, const std::string& line) const;

  // Opens the device service and starts the device runtime. Throws Failure(3) when no
  // keyboard is attached. With `presence`, attach/removal handling runs (monitor); without,
  // the command holds the keyboard (DeviceLink::HoldFlow) until Close, so another program
  // waits for it (and it for them: "waiting for the keyboard ..., which another program is
  // using" on stderr after a moment).
  DeviceRuntime& Open(bool presence = false);
  // The virtual keyboard, when simulating (after Open).
  sim::VirtualKeyboard* virtualKeyboard() { return virtual_; }
  // Ends the run: lets the keyboard go (the virtual keyboard's state file is saved then),
  // stops the runtime.
  void Close();

  // Throws Failure(4) naming the result code unless rc is kSuccess (Failure(3) for kNoKeyboard).
  static void Check(int rc, const std::string& what);

  // The line that says no keyboard is there: the service's own diagnosis (a permission
  // problem names the udev rule) or a plain "no keyboard found".
  std::string NoKeyboardMessage() const;
  // Why no keyboard can be used, as the failure to end with: 3 when none is there, 4 with the
  // doctor hint when one is there but may not be opened.
  Failure NoKeyboardFailure() const;

  // The keyboards attached and, of them, the one --device names (or the only one). Throws
  // Failure 3 when --device names none, 2 when several are attached and none is named or when
  // --device names several (keyboards that share a serial number).
  // Returns nullptr when none is attached.
  std::optional<KeyboardListing> ChooseKeyboard();

  AppState state;
  PrintingSink sink;
  StderrPrompter prompter;
  // The user's settings and language, as the window has them; prompts are worded with
  // `texts` from the installed language files.
  SettingsStore settings{SettingsStore::DefaultPath()};
  LanguageChoice language{settings};
  CurrentLanguageTexts texts{DataFolder(), language};

 private:
  std::unique_ptr<DeviceService> service_;
  sim::VirtualKeyboard* virtual_ = nullptr;
  std::unique_ptr<sim::StateFile> stateFile_;  // locked from Open to Close
  std::unique_ptr<ReportTrace> trace_;
  std::unique_ptr<DeviceRuntime> runtime_;
  DeviceLink::FlowHold commandFlow_;  // from Open to Close (not for a monitor)
};

// The share of a transfer done, 0..1, from the bytes moved and the total the flow gives. The
// total may change on the way (a backup learns the macro area's real size only once its header
// is read): the share then goes on from where it stood, the rest standing for what is left,
// so that it never jumps or goes back.
class ProgressShare {
 public:
  double Update(std::size_t done, std::size_t total);

 private:
  std::size_t total_ = 0;
  std::size_t lastDone_ = 0;
  std::size_t anchorDone_ = 0;
  double anchorShare_ = 0;
  double share_ = 0;
};

// Shows a long transfer's progress as one line on stderr that rewrites itself, and clears it
// when the transfer is over. Only on a terminal: redirected stderr gets nothing, so scripts
// see the same output as before.
class ProgressLine {
 public:
  explicit ProgressLine(std::string what);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(std::size_t done, std::size_t total);
  // A new phase of the same transfer ("reading back to verify"): the label changes, the
  // share done goes on from where it was.
  void SetWhat(std::string what);
  bool shown() const { return enabled_; }

 private:
  void Draw();
  std::string what_;
  std::size_t drawnWidth_ = 0;
  bool enabled_;
  ProgressShare share_;
  int lastPercent_ = -1;
  bool drawn_ = false;
};

// The keyboard's active profile index 0..2; throws like `Check` when the status cannot be
// read, and Failure(4) when the keyboard names no profile.
int RequireActiveProfile(KeyboardCommands& commands, const std::string& what);

// Each group of commands adds its subcommands; `run` is set to the chosen one's body.
using CommandBody = std::function<int(CliContext&)>;
// status, profile, rate, monitor, devices
void AddDeviceCommands(CLI::App& app, CommandBody& run);
void AddProfileFileCommands(CLI::App& app, CommandBody& run);  // backup, restore, kbp, keys
void AddLightingCommands(CLI::App& app, CommandBody& run);     // lighting
void AddAppsCommand(CLI::App& app, CommandBody& run);          // apps
void AddSimCommands(CLI::App& app, CommandBody& run);          // sim
// A --profile option of people's numbers 1..3, stored as the index 0..2 (-1 when not given).
CLI::Option* AddProfileOption(CLI::App* command, std::shared_ptr<int> index,
                              const std::string& text =
                                  "On-board profile 1..3 (default: the "
                                  "active one)");

// Lighting modes by name: "breathing" for 5, "spectrum-cycle" for 4 ... (the English names of
// the mode list, lower case, words joined by '-'); empty for a number without a name.
std::string ModeId(int mode);
// The mode a name or a number 1..255 gives (case, spaces, '-' and '_' do not matter); -1 when
// it names none.
int ModeOfText(const std::string& text);
// "5 breathing, 6 static" for messages and listings.
std::string ModeList(const std::vector<int>& modes);
// What a report-rate index means: the keyboard does not say which rate each index is, so
// "rate 3 of 4" for index 2 (the JSON's report_rate_text).
std::string ReportRateText(int index);
// The version of the JSON that status and lighting show print; raised when a field changes
// its meaning or goes away. Its profile and rate fields are the keyboard's indexes from 0, as
// they always were; the *_number fields beside them give the numbers people see.
inline constexpr int kJsonVersion = 1;

// "/dev/hidraw3 (serial 0001)" for messages.
std::string DescribeKeyboard(const KeyboardListing& keyboard);

}  // namespace korvel::cli
