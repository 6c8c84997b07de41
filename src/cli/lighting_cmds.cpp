// korvelctl lighting show | set | defaults | key | slot | preview
//
// Each command reads the lighting from the keyboard first (the status record and the three
// lighting records), then changes it exactly as the window's lighting panel does: one
// begin / data / end group per change, only the bytes that change touches. Without
// --profile the keyboard's active profile is used.
//
// The user colour files live in the user data folder (the virtual keyboard's own with
// --simulate); a command that uses them on a machine where that folder does not exist yet
// seeds it from the template first, as the window does on its first run.
//
// Profiles are numbered 1..3 in arguments and messages, as the window numbers them; every
// command that changes the keyboard ends with one line saying what it did (none with -q).
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli_context.h"
#include "config/lighting_keys.h"
#include "config/lighting_model.h"
#include "config/lighting_preview.h"
#include "config/user_colours.h"
#include "localization/language.h"
#include "localization/text_lookup.h"
#include "platform/data_folder.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "session/lighting_session.h"

namespace korvel::cli {

namespace {

// The position in this table is the number the lighting state stores as colourChoice. RunShow goes
// from number to name and RunSet searches it from name to number, so the order must not change
// without changing what is sent to the keyboard.
constexpr const char* kChoiceNames[] = {"red", "yellow", "green", "blue"};

// Eight bytes hold the six digits and the terminator. The result has upper-case digits and no '#',
// a form that ParseColour reads back.
std::string Hex(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which the
// bytes of a non-ASCII argument would be where char is signed.
std::string Lower(std::string text) {
  for (char& ch : text)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// "RRGGBB" or "#RRGGBB".
bool ParseColour(std::string text, Rgb& out) {
  // One leading '#' is dropped and the length is checked afterwards, so "#FF0000" and "FF0000"
  // both pass while "##12345" fails on its second '#', which is no hex digit.
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  if (text.size() != 6) return false;
  uint8_t bytes[3];
  // Each pass joins two digits into one byte: "1A" gives 1, then 1 * 16 + 10 = 26.
  for (int i = 0; i < 3; ++i) {
    unsigned value = 0;
    for (int j = 0; j < 2; ++j) {
      const char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i * 2 + j])));
      if (ch >= '0' && ch <= '9') {
        value = value * 16 + static_cast<unsigned>(ch - '0');
      } else if (ch >= 'a' && ch <= 'f') {
        value = value * 16 + static_cast<unsigned>(ch - 'a' + 10);
      } else {
        return false;
      }
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  // The output is written only once all six digits have proved valid, so a caller's colour is
  // unchanged when the text is rejected.
  out = {bytes[0], bytes[1], bytes[2]};
  return true;
}

// Exactly one character is accepted, so "03", "+3" and an empty value all fail. RunSet relies on
// this when it passes the same text to std::stoi without a check of its own.
bool ParseLevel(const std::string& text, int& out) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '4') return false;
  out = text[0] - '0';
  return true;
}

// Accepts the words for either end of each kind of movement, in any case, and folds them into two
// values. When the text is none of them, `out` keeps what it held.
bool ParseDirection(const std::string& text, uint8_t& out) {
  const std::string t = Lower(text);
  if (t == "first" || t == "left" || t == "up" || t == "spread") {
    out = lighting::kDirectionFirst;
  } else if (t == "second" || t == "right" || t == "down" || t == "converge") {
    out = lighting::kDirectionSecond;
  } else {
    return false;
  }
  return true;
}

bool ParseOnOff(const std::string& text, bool& out) {
  const std::string t = Lower(text);
  if (t == "on") {
    out = true;
  } else if (t == "off") {
    out = false;
  } else {
    return false;
  }
  return true;
}

// Splits "name=value"; the value is everything after the last '='.
bool SplitAssignment(const std::string& item, std::string& name, std::string& value) {
  // Searching from the right lets a name contain '=' itself: "==FF0000" splits into the name "="
  // and the value "FF0000". An empty name is refused here, while an empty value passes and is left
  // for the value's own parser to reject.
  const auto at = item.rfind('=');
  if (at == std::string::npos || at == 0) return false;
  name = item.substr(0, at);
  value = item.substr(at + 1);
  return true;
}

// What a command shares: the keyboard, the lighting state and the user colour files.
struct LightingRun {
  // Members are initialised in the order they are declared, not in the order of this list. `state`
  // and `files` must therefore stay declared above `session`, which is handed both of them here.
  explicit LightingRun(CliContext& c)
      : ctx(c), files(c.userData()), session(c.Open().commands(), state, &files) {}

  CliContext& ctx;
  LightingState state;
  UserColourFiles files;
  LightingSession session;

  // Picks the profile and reads the lighting. Throws on a keyboard that does not answer.
  void Load(int profile, LightingLoadReason reason = LightingLoadReason::kStartUp) {
    // A negative index is what the commands pass when --profile was not given. The index found
    // here ends up in state.profile, so callers must read it from there after Load and not reuse
    // their own argument.
    if (profile < 0)
      profile = RequireActiveProfile(ctx.Open().commands(), "reading the active profile");
    // The session works on this same state object, so the profile has to be in place before
    // session.Load reads that profile's records.
    state.SetProfile(profile);
    // The two checks differ in the words of the error. A non-zero return is reported as a failure
    // of the status record; otherwise the last result is still checked, so that a failure in the
    // lighting records does not pass unnoticed.
    if (session.Load(reason) != 0) {
      CliContext::Check(session.lastResult(), "reading the keyboard's status record");
    }
    CliContext::Check(session.lastResult(), "reading the lighting");
  }
};

// Seeding is done as far as it goes: its result is dropped and the command carries on. Commands
// call this before they read the colour files, so that a fresh folder already has the template's
// contents by then.
void SeedUserData(const CliContext& ctx) {
  (void)SeedUserDataFolder(ctx.userData(), UserColourTemplate(DataFolder()));
}

// "profile 2" for messages.
std::string ProfileText(int index) {
  return "profile " + std::to_string(ProfileNumber(index));
}

// "3 (Deep Sea)" for messages.
std::string SlotText(const UserColourFiles& files, int profile, int slot) {
  const auto names = files.ReadSlotNames(profile);
  std::string text = std::to_string(slot);
  // The name is looked up only for a slot inside the array; another number is printed bare. A name
  // that is empty or merely repeats the number is left out too, so slot 3 named "3" reads "3" and
  // not "3 (3)".
  if (slot >= 0 && slot < kUserSlots) {
    const std::string& name = names[static_cast<std::size_t>(slot)];
    if (!name.empty() && name != text) text += " (" + name + ")";
  }
  return text;
}

// This warns without failing: the change has reached the keyboard by the time it is called, so the
// command still ends with kExitOk.
void WarnFiles(const LightingSession& session, const UserColourFiles& files) {
  if (!session.filesOk()) {
    std::cerr << "korvelctl: warning: could not write the user colour files in " << files.folder()
              << "; the keyboard has the change, the files do not\n";
  }
}

// --- show --------------------------------------------------------------------------------

int RunShow(CliContext& ctx, int profile, bool json) {
  SeedUserData(ctx);
  LightingRun run(ctx);
  run.Load(profile);
  const LightingState& s = run.state;
  // Slot data is read and printed only for a keyboard that lists the per-key mode. Without it
  // `names` and `slot` keep their initial values, and both output forms leave them out.
  const bool userModes = s.Supports(lighting::kUserColourMode);
  std::array<std::string, kUserSlots> names;
  int slot = 0;
  if (userModes) {
    names = run.files.ReadSlotNames(s.profile);
    slot = run.files.ReadPresentSlot(s.profile);
  }
  std::vector<int> modes;
  for (const ModeEntry& e : s.listMap)
    modes.push_back(e.mode);
  // The mode's name in the user's language, as the window's mode list shows it.
  SettingsStore settings(SettingsStore::DefaultPath());
  LanguageChoice language(settings);
  const CurrentLanguageTexts texts(DataFolder(), language);
  const std::string modeName = texts.Text("MODE", std::to_string(s.mode));
  // Any non-zero direction counts as "first", the same test RunSet uses for its closing line.
  const char* direction = s.direction != 0 ? "first" : "second";
  // The number comes from the keyboard and may lie outside the name table, so it is checked before
  // indexing. A value such as 7 is shown as "7".
  const std::string choice = s.colourChoice >= 0 && s.colourChoice < 4
                                 ? kChoiceNames[s.colourChoice]
                                 : std::to_string(s.colourChoice);
  if (json) {
    // JSON object keys are strings, so the mode number is turned into text here, while the "modes"
    // array keeps plain numbers.
    nlohmann::json modeNames = nlohmann::json::object();
    for (int mode : modes)
      modeNames[std::to_string(mode)] = ModeId(mode);
    // Two values appear in both countings: "profile" is the index from 0 and "profile_number" the
    // number the user types, and "report_rate" is the stored value while "report_rate_number" is
    // one higher, as in the text form.
    nlohmann::json out = {{"version", kJsonVersion},
                          {"profile", s.profile},
                          {"profile_number", ProfileNumber(s.profile)},
                          {"modes", modes},
                          {"mode_names", modeNames},
                          {"mode", s.mode},
                          {"mode_id", ModeId(s.mode)},
                          {"mode_name", modeName},
                          {"brightness", s.brightness},
                          {"speed", s.speed},
                          {"direction", direction},
                          {"color", Hex(s.colour)},
                          {"multicolor", s.multicolour},
                          {"choice", choice},
                          {"report_rate", s.reportRate},
                          {"report_rate_text", ReportRateText(s.reportRate)},
                          {"report_rate_number", s.reportRate + 1},
                          {"second_color", Hex(s.secondColour)},
                          {"second_rainbow", s.secondRainbow},
                          {"third_color", Hex(s.thirdColour)},
                          {"third_rainbow", s.thirdRainbow},
                          {"variant", s.variant7},
                          {"trigger", s.trigger == 1 ? "grid" : "single"}};
    // These two keys are absent, not null, when the keyboard has no per-key mode, so a reader of
    // the JSON has to test for them.
    if (userModes) {
      out["slot"] = slot;
      out["slot_name"] = names[static_cast<std::size_t>(slot)];
    }
    std::cout << out.dump(2) << "\n";
  } else {
    std::string shownMode = std::to_string(s.mode);
    // ModeId can be empty for a mode without a name, and then the number stands alone with no
    // trailing space.
    if (const std::string id = ModeId(s.mode); !id.empty()) shownMode += " " + id;
    std::cout << "profile: " << ProfileNumber(s.profile) << "\n"
              << "supported modes: " << ModeList(modes) << "\n"
              << "mode: " << shownMode << " (" << modeName << ")\n"
              << "brightness: " << s.brightness << "\n"
              << "speed: " << s.speed << "\n"
              << "direction: " << direction << "\n"
              << "color: " << Hex(s.colour) << "\n"
              << "multicolor: " << (s.multicolour ? "on" : "off") << "\n"
              << "choice: " << choice << "\n"
              << "report rate: " << s.reportRate + 1 << " of " << kLastRateNumber << "\n";
    if (userModes) {
      std::cout << "user slot: " << slot << " (" << names[static_cast<std::size_t>(slot)] << ")\n";
    }
  }
  // This is reached only on success. When a Failure is thrown above, main closes the context
  // itself after printing the message.
  ctx.Close();
  return kExitOk;
}

// --- set ---------------------------------------------------------------------------------

struct Change {
  std::string name;  // as given, for messages
  std::string key;   // normalised
  // For a mode this is rewritten to the decimal number, even if a name was typed. For the other
  // settings it stays as typed, and RunSet parses it a second time.
  std::string value;
};

// Checks the whole list before RunSet creates its LightingRun, so a typo in the last item stops
// the command before the keyboard is read or written. Order and repeats are kept, because RunSet
// applies the items one by one.
std::vector<Change> ParseChanges(const std::vector<std::string>& items) {
  std::vector<Change> changes;
  for (const std::string& item : items) {
    Change c;
    if (!SplitAssignment(item, c.name, c.value)) {
      throw Failure{kExitUsage, "set: '" + item + "' is not NAME=VALUE (e.g. brightness=3)"};
    }
    c.key = Lower(c.name);
    if (c.key == "colour") c.key = "color";
    if (c.key == "multicolour") c.key = "multicolor";
    const std::string& v = c.value;
    // These variables only give the parsers somewhere to write. Their results are dropped, except
    // that the mode number goes back into c.value.
    int number = 0;
    Rgb colour;
    uint8_t direction = 0;
    bool flag = false;
    bool ok = true;
    std::string expected;
    if (c.key == "mode") {
      // Any mode the keyboard lists may be chosen (checked against its list below).
      number = ModeOfText(v);
      ok = number > 0;
      // Storing the number lets RunSet use std::stoi whichever form was typed, and keeps the name
      // lookup in one place.
      if (ok) c.value = std::to_string(number);
      expected = "a mode number or name the keyboard lists (see lighting show)";
    } else if (c.key == "brightness" || c.key == "speed") {
      ok = ParseLevel(v, number);
      expected = "0..4";
    } else if (c.key == "direction") {
      ok = ParseDirection(v, direction);
      expected = "first or second";
    } else if (c.key == "color") {
      ok = ParseColour(v, colour);
      expected = "a colour RRGGBB";
    } else if (c.key == "multicolor") {
      ok = ParseOnOff(v, flag);
      expected = "on or off";
    } else if (c.key == "choice") {
      const std::string t = Lower(v);
      // These words must match kChoiceNames exactly, because RunSet looks the accepted word up in
      // that table with no end test.
      ok = t == "red" || t == "yellow" || t == "green" || t == "blue";
      expected = "red, yellow, green or blue";
    } else {
      throw Failure{kExitUsage, "set: unknown setting '" + c.name +
                                    "'; known: mode, brightness, speed, direction, color, "
                                    "multicolor, choice"};
    }
    // The branches only set `ok` and `expected`, so all bad values are reported here in one
    // wording. The message repeats the item as typed, not the normalised key.
    if (!ok) {
      throw Failure{kExitUsage,
                    "set: bad value in '" + item + "': " + c.name + " takes " + expected};
    }
    changes.push_back(std::move(c));
  }
  return changes;
}

// Parses first, then loads the lighting, then applies the changes in the order given. Each branch
// leaves a result in `rc` and its wording in `said`; both are dealt with at the foot of the loop,
// so a new setting needs a branch here and one in ParseChanges.
int RunSet(CliContext& ctx, int profile, const std::vector<std::string>& items) {
  const std::vector<Change> changes = ParseChanges(items);
  LightingRun run(ctx);
  run.Load(profile);
  LightingSession& session = run.session;
  std::string done;  // what was set, for the closing line
  for (const Change& c : changes) {
    // Starts as success so that a branch which writes nothing, such as a brightness equal to the
    // current one, passes the check below.
    int rc = kSuccess;
    const std::string what = "writing " + c.key;
    std::string said = c.key + " " + c.value;
    if (c.key == "mode") {
      const int mode = std::stoi(c.value);
      // ParseChanges cannot make this test, since it runs before the keyboard's mode list has been
      // read. It only knows that the number is positive.
      if (!run.state.Supports(mode)) {
        std::vector<int> offered;
        for (const ModeEntry& e : run.state.listMap)
          offered.push_back(e.mode);
        throw Failure{kExitUsage, "set: mode=" + c.value +
                                      ": the keyboard does not offer this mode (it offers " +
                                      ModeList(offered) + ")"};
      }
      rc = session.SelectMode(mode);
      said = "mode " + ModeList({mode});
    } else if (c.key == "brightness" || c.key == "speed") {
      // As on the panel's sliders, a level the keyboard holds already is not written again;
      // the line says so rather than claim a write.
      const int level = std::stoi(c.value);
      const bool brightness = c.key == "brightness";
      if (level == (brightness ? run.state.brightness : run.state.speed)) {
        said += " (already so, nothing written)";
      } else {
        rc = brightness ? session.SetBrightness(level) : session.SetSpeed(level);
      }
    } else if (c.key == "direction") {
      uint8_t direction = 0;
      // The return value is not needed: ParseChanges has accepted this very text with the same
      // parser. The same holds for the colour and the on/off value below.
      ParseDirection(c.value, direction);
      rc = session.SetDirection(direction);
      said = std::string("direction ") + (direction != 0 ? "first" : "second");
    } else if (c.key == "color") {
      Rgb colour;
      ParseColour(c.value, colour);
      rc = session.ChooseColour(colour);
      said = "color " + Hex(colour) + " (multicolor off)";
    } else if (c.key == "multicolor") {
      bool on = false;
      ParseOnOff(c.value, on);
      rc = session.SetMulticolour(on);
      said = std::string("multicolor ") + (on ? "on" : "off");
    } else if (c.key == "choice") {
      const std::string t = Lower(c.value);
      int choice = 0;
      // The loop has no bound of its own and ends because ParseChanges let through only words that
      // are in the table. For "green" it stops at 2. A word accepted there but missing here would
      // run past the end of the array.
      while (t != kChoiceNames[choice])
        ++choice;
      rc = session.SetColourChoice(choice);
      said = std::string("choice ") + kChoiceNames[choice];
    }
    // A failed write ends the command at this item. Later items are not sent, and the closing
    // line, which would list the earlier ones, is not printed.
    CliContext::Check(rc, what);
    done += (done.empty() ? "" : ", ") + said;
  }
  // Closing comes before the closing line because Close can itself throw a Failure. Done this way,
  // success is never announced for a command that then fails.
  ctx.Close();
  ctx.Say(ProfileText(run.state.profile) + ": " + done);
  return kExitOk;
}

// --- defaults ----------------------------------------------------------------------------

int RunDefaults(CliContext& ctx, int profile) {
  SeedUserData(ctx);
  LightingRun run(ctx);
  run.Load(profile);
  // The same template that seeds a new folder is the source for the restore, so both lead to the
  // same user slots.
  const std::filesystem::path templ = UserColourTemplate(DataFolder());
  CliContext::Check(run.session.RestoreDefaults(templ), "restoring the lighting defaults");
  // A template that could not be copied gives only a warning, because the lighting itself has been
  // restored and the exit code stays kExitOk.
  if (!run.session.filesOk()) {
    std::cerr << "korvelctl: warning: the colour template " << templ
              << " could not be copied; the user colour file of " << ProfileText(run.state.profile)
              << " was kept\n";
  }
  ctx.Close();
  // The user slots are mentioned only if the keyboard has per-key colours and the file copy
  // worked; otherwise the line would contradict the warning above.
  const bool perKey = run.state.Supports(lighting::kUserColourMode) && run.session.filesOk();
  ctx.Say(ProfileText(run.state.profile) + ": factory lighting restored (mode " +
          ModeList({run.state.mode}) + ")" + (perKey ? " with the template's user slots" : ""));
  return kExitOk;
}

// --- key ---------------------------------------------------------------------------------

struct KeyChange {
  int matrix;
  Rgb colour;
  // When this is set the key takes the slot's base colour, and `colour` merely holds its default
  // value.
  bool follows;
};

// Like ParseChanges, this runs over the full list before any contact with the keyboard, so one
// unknown key or bad colour means that no key is changed.
std::vector<KeyChange> ParseKeyChanges(const std::vector<std::string>& items) {
  std::vector<KeyChange> changes;
  for (const std::string& item : items) {
    std::string name, value;
    if (!SplitAssignment(item, name, value)) {
      throw Failure{kExitUsage, "key: '" + item + "' is not KEY=RRGGBB (e.g. Esc=FF0000)"};
    }
    const int matrix = MatrixOfKeyName(name);
    if (matrix < 0) {
      throw Failure{kExitUsage, "key: unknown key '" + name +
                                    "'; korvelctl keys lists every name (and Fn, GKeys)"};
    }
    KeyChange c{matrix, {}, false};
    // The word is tested first because ParseColour would refuse it: "base" has four characters,
    // not six.
    if (Lower(value) == "base") {
      c.follows = true;
    } else if (!ParseColour(value, c.colour)) {
      throw Failure{kExitUsage, "key: bad colour in '" + item +
                                    "': give RRGGBB, or 'base' to follow the "
                                    "slot's base colour"};
    }
    changes.push_back(c);
  }
  return changes;
}

int RunKey(CliContext& ctx, int profile, const std::vector<std::string>& items) {
  const std::vector<KeyChange> changes = ParseKeyChanges(items);
  SeedUserData(ctx);
  LightingRun run(ctx);
  run.Load(profile);
  LightingState& s = run.state;
  // The keys are changed in the slot in use, the way a paint stroke of the panel does.
  run.files.ReadSlot(s.profile, run.files.ReadPresentSlot(s.profile), s);
  // Each key is a separate change, sent in the order typed. If one fails, the keys before it have
  // already been handed over and the ones after it are not tried.
  for (const KeyChange& c : changes) {
    CliContext::Check(run.session.SetKeyColour(c.matrix, c.colour, c.follows),
                      "writing the key colours");
  }
  WarnFiles(run.session, run.files);
  // The missing mode is tested first, since advice to switch to mode 20 would be useless on a
  // keyboard that does not list it. Both notes go to stderr and leave the exit code alone.
  if (!s.Supports(lighting::kUserColourMode)) {
    std::cerr << "korvelctl: note: this keyboard offers no per-key mode; the colours are stored "
                 "but not shown\n";
  } else if (s.mode != lighting::kUserColourMode) {
    std::cerr << "korvelctl: note: " << ProfileText(s.profile) << " is in mode " << s.mode
              << "; per-key colours show in mode 20 (korvelctl lighting set mode=20)\n";
  }
  ctx.Close();
  // The count is of assignments, not of distinct keys: Esc given twice counts as two.
  ctx.Say(ProfileText(s.profile) + ", user slot " +
          SlotText(run.files, s.profile, run.files.ReadPresentSlot(s.profile)) + ": " +
          Counted(changes.size(), "key colour") + " written");
  return kExitOk;
}

// --- slot --------------------------------------------------------------------------------

int RunSlot(CliContext& ctx, int profile, int slot, const std::string* name) {
  // One function serves three forms of the command: a non-null `name` renames, a slot number alone
  // loads and sends that slot, and neither lists the slots. A negative `slot` means that no number
  // was given.
  SeedUserData(ctx);
  LightingRun run(ctx);
  run.Load(profile);
  LightingSession& session = run.session;
  const int p = run.state.profile;
  std::string said;
  // The pointer is tested, not the text, so an empty --name still takes the rename path instead of
  // loading the slot.
  if (name != nullptr) {
    if (slot < 0) throw Failure{kExitUsage, "slot: --name needs the slot number N"};
    if (!session.RenameSlot(slot, *name)) {
      throw Failure{kExitUsage, "slot: cannot store the name '" + *name +
                                    "' (a name is one line; is the user data folder writable?)"};
    }
    said = ProfileText(p) + ": user slot " + std::to_string(slot) + " renamed '" + *name + "'";
  } else if (slot >= 0) {
    CliContext::Check(session.SelectSlot(slot), "sending the slot's colours");
    WarnFiles(session, run.files);
    said = ProfileText(p) + ": user slot " + SlotText(run.files, p, slot) +
           " loaded and sent to the keyboard";
  } else {
    // The list goes straight to stdout and so appears even with -q. `said` stays empty on this
    // path, which is why the closing line is conditional.
    const auto names = run.files.ReadSlotNames(p);
    const int current = run.files.ReadPresentSlot(p);
    for (int i = 0; i < kUserSlots; ++i) {
      std::cout << (i == current ? "* " : "  ") << i << " " << names[static_cast<std::size_t>(i)]
                << "\n";
    }
  }
  ctx.Close();
  if (!said.empty()) ctx.Say(said);
  return kExitOk;
}

// --- preview -----------------------------------------------------------------------------

struct PreviewOptions {
  std::string modeText;
  // The initial values in this struct are the command-line defaults, because the options write
  // straight into these fields. The help texts quote them, so the two must be changed together.
  int ticks = 1;
  std::string multicolor = "on";
  std::string direction = "first";
  std::string color = "00FF00";
  uint32_t seed = 1;
  // Starts at 0 rather than the -1 of the other commands: the preview opens no keyboard that it
  // could ask for the active profile. It is a shared pointer because AddProfileOption takes one.
  std::shared_ptr<int> profile = std::make_shared<int>(0);  // the index 0..2
  bool hex = false;
};

// Two characters per key: the hue's letter and the brightness 0..9; ".." for a dark key.
std::string Cell(const KeyLight& light) {
  const Rgb c = light.colour;
  const int high = std::max({c.r, c.g, c.b});
  const int low = std::min({c.r, c.g, c.b});
  // A key that is lit but black also counts as dark here, unlike in the --hex output, which looks
  // only at `lit`.
  if (!light.lit || high == 0) return "..";
  char letter = 'W';
  // A colour gets a hue letter only if its channels differ by more than a third of the strongest.
  // FFC0C0 has a spread of 63 against 255 / 3 = 85, so it is shown as W.
  if (high - low > high / 3) {
    // A channel counts when it lies above the midpoint between the weakest and the strongest. For
    // FF8000 the midpoint is 127 and green is 128, giving Y; FF7F00 just misses and gives R.
    const bool r = c.r > low + (high - low) / 2;
    const bool g = c.g > low + (high - low) / 2;
    const bool b = c.b > low + (high - low) / 2;
    // The weakest channel never passes its test and the strongest always does, so one or two flags
    // are set and the final 'B' is reached only for blue alone.
    letter = r && g ? 'Y' : g && b ? 'C' : r && b ? 'M' : r ? 'R' : g ? 'G' : 'B';
  }
  // Integer division rounds down: 255 gives 9, 128 gives 4, and anything below 29 gives 0. A dim
  // red key therefore reads "R0", which is distinct from "..".
  return std::string(1, letter) + static_cast<char>('0' + high * 9 / 255);
}

int RunPreview(const CliContext& ctx, const PreviewOptions& o) {
  PreviewInput in;
  const int mode = ModeOfText(o.modeText);
  // The bounds are fixed because no keyboard is asked which modes it offers. A mode that `lighting
  // set` would refuse on a given keyboard can still be previewed.
  if (mode < 1 || mode > 20) {
    throw Failure{kExitUsage, "preview: unknown mode '" + o.modeText + "'; give 1..20 or a name: " +
                                  ModeList({1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20})};
  }
  in.mode = mode;
  bool multi = true;
  if (!ParseOnOff(o.multicolor, multi)) {
    throw Failure{kExitUsage, "preview: --multicolor takes on or off, not '" + o.multicolor + "'"};
  }
  if (!ParseDirection(o.direction, in.direction)) {
    throw Failure{kExitUsage,
                  "preview: --direction takes first or second, not '" + o.direction + "'"};
  }
  if (!ParseColour(o.color, in.colour)) {
    throw Failure{kExitUsage, "preview: --color takes RRGGBB, not '" + o.color + "'"};
  }
  in.multicolour = multi;
  LightingState state;
  // Only the per-key mode needs the colour files, so the other modes neither seed nor read the
  // user data folder.
  if (mode == lighting::kUserColourMode) {
    SeedUserData(ctx);
    const int profile = *o.profile;
    const UserColourFiles files(ctx.userData());
    files.ReadSlot(profile, files.ReadPresentSlot(profile), state);
    in.perKey = state.perKey[static_cast<std::size_t>(profile)];
  }
  LightingPreview preview(o.seed);
  std::string out;
  // One preview object is kept for all the frames, so each tick continues from the one before. The
  // first frame printed is the state after one tick, not the starting state.
  for (int t = 1; t <= o.ticks; ++t) {
    preview.Tick(in);
    out += "tick " + std::to_string(t) + "\n";
    for (int row = 0; row < kGridRows; ++row) {
      std::string line;
      for (int column = 0; column < kGridColumns; ++column) {
        const int key = preview::GridKey(column, row);
        if (column > 0) line += ' ';
        if (key < 0) {
          // Positions without a key are padded to the width of a cell, six characters for hex and
          // two otherwise, so that the columns line up.
          line += o.hex ? "      " : "  ";
          continue;
        }
        const KeyLight& light = preview.Frame()[static_cast<std::size_t>(key)];
        line += o.hex ? (light.lit ? Hex(light.colour) : "------") : Cell(light);
      }
      // Trailing blanks are trimmed, but the line is still added when nothing remains. Each frame
      // thus keeps a fixed height of its heading plus kGridRows lines.
      while (!line.empty() && line.back() == ' ')
        line.pop_back();
      out += line + "\n";
    }
  }
  // The frames are collected and written in one go, so nothing appears until the last tick has
  // been computed.
  std::cout << out;
  return kExitOk;
}

}  // namespace

// Nothing is carried out here or during parsing: a callback only stores the chosen command in
// `run`, and main calls it once parsing and the check of the user folders have succeeded. Option
// values live in shared pointers because both the parser and the stored command use them after
// this function has returned.
void AddLightingCommands(CLI::App& app, CommandBody& run) {
  auto* lighting = app.add_subcommand(
      "lighting", "Show and change the lighting: mode, brightness, colours, per-key colours");
  lighting->require_subcommand(1);

  {
    auto* show = lighting->add_subcommand("show", "Show a profile's lighting");
    // -1 stands for "no --profile given" and makes Load ask the keyboard for its active profile.
    auto profile = std::make_shared<int>(-1);
    auto json = std::make_shared<bool>(false);
    AddProfileOption(show, profile);
    show->add_flag("--json", *json, "Print JSON");
    // `run` is captured by reference because it belongs to the caller and must outlive the parse.
    // The inner lambda copies the shared pointers, so the values stay alive until the command has
    // run.
    show->callback([&run, profile, json] {
      run = [profile, json](CliContext& c) { return RunShow(c, *profile, *json); };
    });
  }
  {
    auto* set = lighting->add_subcommand(
        "set",
        "Change lighting settings, in the order given, each written as the lighting panel "
        "writes it (a brightness or speed equal to the current one writes nothing; color= "
        "also switches multicolor off)");
    auto profile = std::make_shared<int>(-1);
    auto items = std::make_shared<std::vector<std::string>>();
    AddProfileOption(set, profile);
    // A name without dashes makes this a positional argument, and the vector lets it take several
    // words, kept in the order typed.
    set->add_option("SETTING", *items,
                    "mode=1..20 or a name (mode=breathing) brightness=0..4 speed=0..4 (the panel's "
                    "slider shows 4 - speed) "
                    "direction=first|second color=RRGGBB multicolor=on|off "
                    "choice=red|yellow|green|blue")
        ->required();
    set->callback([&run, profile, items] {
      run = [profile, items](CliContext& c) { return RunSet(c, *profile, *items); };
    });
  }
  {
    auto* defaults = lighting->add_subcommand(
        "defaults",
        "Restore a profile's factory lighting (mode 1, green, multicolor on; the user colour "
        "file from the template when the keyboard has per-key colours)");
    auto profile = std::make_shared<int>(-1);
    AddProfileOption(defaults, profile);
    defaults->callback(
        [&run, profile] { run = [profile](CliContext& c) { return RunDefaults(c, *profile); }; });
  }
  {
    auto* key = lighting->add_subcommand(
        "key", "Set per-key colours in the current user slot (they show in mode 20)");
    auto profile = std::make_shared<int>(-1);
    auto items = std::make_shared<std::vector<std::string>>();
    AddProfileOption(key, profile);
    key->add_option("KEY=COLOR", *items,
                    "A key name as korvelctl keys lists it, any case (Esc, F1, Q, \"Left "
                    "Shift\" or LShift, \"Num Enter\" or KpEnter, Fn, G1 ...) and RRGGBB, or "
                    "'base' to follow the slot's base colour")
        ->required();
    key->callback([&run, profile, items] {
      run = [profile, items](CliContext& c) { return RunKey(c, *profile, *items); };
    });
  }
  {
    auto* slot = lighting->add_subcommand(
        "slot", "List the user slots, load slot N and send it, or rename slot N with --name");
    auto profile = std::make_shared<int>(-1);
    auto number = std::make_shared<int>(-1);
    auto name = std::make_shared<std::string>();
    AddProfileOption(slot, profile);
    // The range applies only to a number that was typed, so the initial -1 survives as the sign
    // that N was left out.
    slot->add_option("N", *number, "Slot 0..9")->check(IntIn(0, 9));
    auto* nameOption = slot->add_option("--name", *name, "New name of slot N");
    slot->callback([&run, profile, number, name, nameOption] {
      // The option's count is what tells a missing --name from an empty one, as the text is empty
      // in both cases. It is read inside the callback, when parsing has filled it in.
      const bool renaming = nameOption->count() > 0;
      run = [profile, number, name, renaming](CliContext& c) {
        // The raw pointer stays valid during the call because the lambda holds a share of the
        // string.
        return RunSlot(c, *profile, *number, renaming ? name.get() : nullptr);
      };
    });
  }
  {
    auto* preview = lighting->add_subcommand(
        "preview",
        "Print the preview of a mode as text, one frame per 50 ms tick: per key its hue "
        "(R Y G C B M, W white) and brightness 0..9, '..' when dark; no keyboard needed");
    // One shared struct holds all the options, so a single captured pointer keeps every bound
    // field alive until the preview runs.
    auto o = std::make_shared<PreviewOptions>();
    preview->add_option("MODE", o->modeText, "Mode 1..20 or its name (breathing, static ...)")
        ->required();
    // The lower bound guarantees at least one frame.
    preview->add_option("--ticks", o->ticks, "Number of frames (default 1)")
        ->check(IntIn(1, 100000));
    preview->add_option("--multicolor", o->multicolor, "on (default) or off");
    preview->add_option("--direction", o->direction, "first (default) or second");
    preview->add_option("--color", o->color, "The mode colour RRGGBB (default 00FF00)");
    preview->add_option("--seed", o->seed, "Seed of the sparkle and ripple hues");
    AddProfileOption(preview, o->profile, "Profile 1..3 whose user slot mode 20 shows (default 1)");
    preview->add_flag("--hex", o->hex, "Print each key as RRGGBB ('------' when off)");
    preview->callback([&run, o] { run = [o](CliContext& c) { return RunPreview(c, *o); }; });
  }
}

}  // namespace korvel::cli
