#include "session/keyboard_session.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "localization/language_keys.h"
#include "localization/text_format.h"
#include "platform/le_bytes.h"

namespace korvel {

KeyboardSession::KeyboardSession(KeyboardCommands& commands, DefaultKeyTable& defaults,
                                 ConfigStore& store, Prompter& prompter, const TextSource& text,
                                 std::filesystem::path dataFolder)
    : commands_(commands),
      defaults_(defaults),
      store_(store),
      prompter_(prompter),
      text_(text),
      dataFolder_(std::move(dataFolder)) {}

int KeyboardSession::ReadKeyboardBasics() {
  const DeviceLink::FlowHold flow = commands_.link().HoldFlow();
  KeyTable table{};
  int rc = commands_.ReadDefaultKeyTable(table);
  if (rc == kSuccess) {
    defaults_.Set(table);
  } else {
    prompter_.Show(Prompt{"MAIN_DEFAULT_MATRIX_PROMPT", {}, PromptKind::kNotice});
  }
  StatusRecord status{};
  const int statusRc = commands_.ReadStatus(status);
  if (statusRc == kSuccess) {
    AppState& state = commands_.state();
    state.macroCapacity.store(static_cast<int>(status[kStatusMacroUnits] * kMacroUnit));
    state.activeProfile.store(
        status[kStatusActiveProfile] < kProfileCount ? status[kStatusActiveProfile] : -1);
  }
  return rc != kSuccess ? rc : statusRc;
}

namespace {

// Whether two tables differ in an entry that plays a macro in either of them.
bool MacroKeysDiffer(const KeyTable& held, const KeyTable& encoded) {
  for (std::size_t i = 0; i < kKeyTableSize; i += 3) {
    const std::span<const uint8_t, 3> a(held.data() + i, 3), b(encoded.data() + i, 3);
    if ((PlaysMacro(a) || PlaysMacro(b)) && !std::equal(a.begin(), a.end(), b.begin())) return true;
  }
  return false;
}

}  // namespace

WriteOutcome KeyboardSession::WriteKeyTables(bool allProfiles, WriteOrder order) {
  // The active profile, the group and its read-back are one flow: no other program's write
  // comes between the write and the comparison. What the keyboard holds (held_) is the
  // configuration lock's, taken before the applied lock as everywhere.
  const DeviceLink::FlowHold flow = commands_.link().HoldFlow();
  std::lock_guard config(store_.configLock());
  WriteOutcome out;
  out.order = order;
  const auto capacity =
      static_cast<std::size_t>(std::max(0, commands_.state().macroCapacity.load()));
  std::vector<uint8_t> area;
  {
    std::lock_guard applied(store_.appliedLock());
    const MacroList& macros = store_.applied().macros;
    const MacroAreaSizes sizes = SizeMacroArea(macros);
    if (capacity < sizes.compact) {
      out.macrosTooLong = true;
    } else {
      out.compact = capacity < sizes.full;
      area = PackMacroArea(macros, !out.compact);
      if (area.empty()) out.macrosTooLong = true;
    }
  }
  if (out.macrosTooLong) {
    prompter_.Show({"EXTRA_MACRO_TOO_LONG", {}, PromptKind::kNoticeTopMost});
    return out;
  }

  std::vector<int> profiles;
  if (allProfiles) {
    profiles = {0, 1, 2};
  } else if (const int active = commands_.QueryActiveProfile();
             active >= 0 && active < kProfileCount) {
    profiles = {active};
  } else {
    out.noActiveProfile = true;
    return out;
  }

  // The tables as they end up, and (safe order) the same without their macro keys: those
  // records sent as KF_DEFAULT, the key's factory output. Each against what the keyboard holds
  // for its profile, so that entries no record can say go back as they were.
  const KeyTable defaults = defaults_.Get();
  KeyFunctionTable keys;
  std::vector<KeyTable> tables;
  std::vector<KeyTable> neutral;
  KeyFunctionTable withoutMacros;
  {
    std::lock_guard applied(store_.appliedLock());
    keys = store_.applied().keys;
    const auto position = [this](uint16_t id) {
      return store_.AppliedMacroPosition(id, /*takeLock=*/false);
    };
    const auto encode = [&](const KeyFunctionTable& from, int p) {
      const auto& held = held_[static_cast<std::size_t>(p)];
      return EncodeDeviceTable(from, p, defaults, position, held ? &*held : nullptr);
    };
    // Every profile's macro keys play by place in the one macro area: the other profiles whose
    // macro keys would now play another macro (or none) are written too, from what they were
    // read as (or the user's file gave). One whose table is not known (an import that could not
    // write it) is written as well; nothing is added while the configuration came from neither
    // the keyboard nor a file.
    if (!allProfiles && fromKeyboard_) {
      for (int p = 0; p < kProfileCount; ++p) {
        if (p == profiles.front()) continue;
        const auto& held = held_[static_cast<std::size_t>(p)];
        if (!held || MacroKeysDiffer(held->table, encode(keys, p))) profiles.push_back(p);
      }
    }
    withoutMacros = keys;
    for (KeyFunction& r : withoutMacros) {
      if (r.type == KF_MACRO) r = KeyFunction{};
    }
    for (int p : profiles) {
      tables.push_back(encode(keys, p));
      neutral.push_back(encode(withoutMacros, p));
      if (neutral.back() != tables.back()) out.profilesWithMacros.push_back(p);
    }
  }

  auto failed = [&out](int rc, WritePart part, int profile) {
    if (rc == kSuccess) return false;
    if (out.rc == kSuccess) out.rc = rc;
    out.failedPart = part;
    out.failedProfile = profile;
    return true;
  };
  const bool safe = order == WriteOrder::kSafe;
  const std::size_t tableWrites = profiles.size() + (safe ? out.profilesWithMacros.size() : 0);
  const std::size_t written = area.size() + tableWrites * kKeyTableSize;
  const std::size_t verified = area.size() + profiles.size() * kKeyTableSize;
  const std::size_t total = written + (verify_ ? verified : 0);
  std::size_t done = 0;
  // Each table the keyboard took, with the records it stands for, in the order written.
  std::vector<std::pair<int, HeldKeyTable>> stored;
  auto writeTable = [&](std::size_t i, const KeyTable& table, WritePart part,
                        const KeyFunctionTable& from) {
    const int rc = commands_.WriteKeyTable(profiles[i], table, Stage(done, total));
    done += kKeyTableSize;
    if (failed(rc, part, profiles[i])) return false;
    stored.emplace_back(profiles[i], HoldKeyTable(from, profiles[i], table, defaults));
    return true;
  };
  auto writeArea = [&] {
    const int rc = commands_.WriteMacroArea(area, Stage(done, total));
    done += area.size();
    out.macroAreaWritten = !failed(rc, WritePart::kMacroArea, -1);
    return out.macroAreaWritten;
  };

  (void)commands_.Begin();
  bool ok = true;
  if (safe) {
    for (std::size_t i = 0; ok && i < profiles.size(); ++i) {
      const bool hasMacros = neutral[i] != tables[i];
      ok = writeTable(i, neutral[i], hasMacros ? WritePart::kNeutralTable : WritePart::kTable,
                      withoutMacros);
      if (ok)
        (hasMacros ? out.neutralProfiles.push_back(profiles[i]) : void(++out.profilesWritten));
    }
    ok = ok && writeArea();
    for (std::size_t i = 0; ok && i < profiles.size(); ++i) {
      if (neutral[i] == tables[i]) continue;
      ok = writeTable(i, tables[i], WritePart::kTable, keys);
      if (ok) ++out.profilesWritten;
    }
  } else {
    ok = writeArea();
    for (std::size_t i = 0; ok && i < profiles.size(); ++i) {
      ok = writeTable(i, tables[i], WritePart::kTable, keys);
      if (ok) ++out.profilesWritten;
    }
  }
  (void)commands_.End();
  out.ok = ok;
  if (ok && verify_) {
    if (verifyStarted_) verifyStarted_();
    VerifyWritten(area, profiles, tables, written, total, out);
    out.ok = out.verified;
  }
  // What the keyboard holds now; a read-back that did not match leaves it as it was known
  // (the next Apply compares with that and writes again).
  if (!verify_ || out.verified) {
    for (auto& [p, held] : stored)
      held_[static_cast<std::size_t>(p)] = std::move(held);
  }
  // Only a compact area that reached the keyboard left its names behind; a failed write has
  // its own message.
  if (out.compact && out.macroAreaWritten) {
    prompter_.Show({"EXTRA_PROFILE_SPACE_TIGHT", {}, PromptKind::kNoticeTopMost});
  }
  return out;
}

// Compares what the keyboard returns with what was sent, area first and then the final tables,
// stopping at the first error or difference. A read error sets rc, a mismatch sets differs, and
// verified becomes true only when the end is reached. Progress continues from before, the number
// of bytes already written.
void KeyboardSession::VerifyWritten(std::span<const uint8_t> area, const std::vector<int>& profiles,
                                    const std::vector<KeyTable>& tables, std::size_t before,
                                    std::size_t total, WriteOutcome& out) {
  auto failed = [&out](int rc) {
    if (rc == kSuccess) return false;
    if (out.rc == kSuccess) out.rc = rc;
    return true;
  };
  if (!area.empty()) {
    std::vector<uint8_t> back(area.size());
    if (failed(commands_.ReadMacroArea(back, Stage(before, total)))) return;
    if (!std::equal(back.begin(), back.end(), area.begin())) {
      out.differs = true;
      out.differingTable = -1;
      return;
    }
  }
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    KeyTable back{};
    if (failed(commands_.ReadKeyTable(profiles[i], back,
                                      Stage(before + area.size() + i * kKeyTableSize, total)))) {
      return;
    }
    if (back != tables[i]) {
      out.differs = true;
      out.differingTable = profiles[i];
      return;
    }
  }
  out.verified = true;
}

namespace {

// Turns zero-based indices into the numbers shown to the user: {0, 2} gives "profiles 1 and 3",
// {0, 1, 2} gives "profiles 1, 2 and 3".
std::string ProfileList(const std::vector<int>& profiles) {
  std::string text;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (i > 0) text += i + 1 == profiles.size() ? " and " : ", ";
    text += std::to_string(profiles[i] + 1);
  }
  return (profiles.size() == 1 ? "profile " : "profiles ") + text;
}

}  // namespace

std::string FailedPart(const WriteOutcome& out) {
  switch (out.failedPart) {
    case WritePart::kMacroArea:
      return "the macro area";
    case WritePart::kNeutralTable:
    case WritePart::kTable:
      return "the key table of profile " + std::to_string(out.failedProfile + 1);
    case WritePart::kNone:
      break;
  }
  return "the key tables";
}

// Describes what the keyboard holds after a failed transfer, derived from the write order, the
// failed part and whether the area got through. It is empty when no transfer failed, which
// includes a mismatch found while verifying.
std::string WrittenSummary(const WriteOutcome& out) {
  if (out.failedPart == WritePart::kNone) return {};
  if (out.order == WriteOrder::kSafe) {
    // Tables first, without macro keys: no key ever points at a macro it was not given.
    if (out.failedPart == WritePart::kMacroArea) {
      return "the new key tables are written with their macro keys at their factory output, and "
             "the macro memory may be half written; no key plays a macro until a restore ends "
             "well";
    }
    // The area has not been written yet, so the failure fell in the first pass of tables.
    if (!out.macroAreaWritten) {
      return "the macros are unchanged and the key tables written so far (in whole or in part) "
             "leave their macro keys at their factory output, so no key plays another macro";
    }
    // The final tables go out in ascending order, so the failed profile and those after it still
    // lack their macro keys. With macros in profiles 0 and 2 and a failure at 2, only "profile 3"
    // is named.
    std::vector<int> pending;
    for (int p : out.profilesWithMacros) {
      if (p >= out.failedProfile) pending.push_back(p);
    }
    return "the new macros and key tables are written, but the macro keys of " +
           ProfileList(pending) + " keep their factory output; no key plays another macro";
  }
  switch (out.failedPart) {
    case WritePart::kMacroArea:
      return "the macro memory may be half written, so keys bound to macros may now play other "
             "macros or none";
    case WritePart::kNeutralTable:
    case WritePart::kTable:
      return "the keyboard holds the new macros but the old key table of profile " +
             std::to_string(out.failedProfile + 1) + ", whose keys may now play other macros";
    case WritePart::kNone:
      break;
  }
  return {};
}

// A negative index stands for the macro area; VerifyWritten sets -1 for it.
std::string DifferingPart(const WriteOutcome& out) {
  if (out.differingTable < 0) return "the macro area";
  return "the key table of profile " + std::to_string(out.differingTable + 1);
}

// Returns an empty prompt on success, and also for macros that are too long, because
// WriteKeyTables has already shown that message. A mismatch is tested before the error code, since
// it leaves rc at success. A missing active profile has its own test because it sets no rc either.
Prompt WriteFailurePrompt(const WriteOutcome& out) {
  if (out.ok || out.macrosTooLong) return {};
  if (out.differs) {
    if (out.differingTable < 0)
      return Prompt{"EXTRA_VERIFY_MACROS", {}, PromptKind::kNoticeTopMost};
    const std::string profile = std::to_string(out.differingTable + 1);
    return Prompt{"EXTRA_VERIFY_KEYS", {profile}, PromptKind::kNoticeTopMost};
  }
  if (out.noActiveProfile || out.rc == kNoKeyboard) {
    return Prompt{"EXTRA_WRITE_NO_KEYBOARD", {std::to_string(out.rc)}, PromptKind::kNoticeTopMost};
  }
  return Prompt{"EXTRA_WRITE_FAILED", {std::to_string(out.rc)}, PromptKind::kNoticeTopMost};
}

Prompt ApplyFailurePrompt(const ApplyOutcome& out) {
  if (out.notRead || out.declined) return {};
  return WriteFailurePrompt(out.write);
}

// Maps one transfer's progress onto the whole operation: with 500 bytes before it, 100 done is
// reported as 600 of total. The transfer's own total is ignored. Without a listener an empty
// callback is returned.
TransferProgress KeyboardSession::Stage(std::size_t before, std::size_t total) const {
  if (!progress_) return {};
  return [this, before, total](std::size_t done, std::size_t) { progress_(before + done, total); };
}

// Reads in two steps, because the length is only known from the header: first the header alone,
// then the whole area again from its start. A missing signature is not an error but gives an empty
// area, which callers take as no macros.
int KeyboardSession::ReadMacroArea(std::vector<uint8_t>& area, std::size_t before,
                                   std::size_t guess) {
  area.assign(kMacroAreaHeaderSize, 0);
  const int rc = commands_.ReadMacroArea(area, Stage(before, guess));
  if (rc != kSuccess) return rc;
  if (le::U16(area.data()) != kMacroAreaSignature) {
    area.clear();  // no macros on the keyboard
    return kSuccess;
  }
  const int known = commands_.state().macroCapacity.load();
  const std::size_t bound = known > 0 ? static_cast<std::size_t>(known) : kLargestMacroArea;
  // The length comes from the keyboard, so it is capped before memory is sized by it: a header
  // claiming 4000 with a capacity of 3000 reads 3000. With no known capacity, the largest area is
  // the limit.
  const std::size_t total = std::min<std::size_t>(le::U16(area.data() + 2), bound);
  if (total <= kMacroAreaHeaderSize) return kSuccess;
  area.assign(total, 0);
  return commands_.ReadMacroArea(area, Stage(before, before + total));
}

ReadOutcome KeyboardSession::ReadKeyboard(ProfileImage& image, HeldTables* held) {
  // The three tables and the macro area as one keyboard: another program's write cannot fall
  // between them.
  const DeviceLink::FlowHold flow = commands_.link().HoldFlow();
  ReadOutcome out;
  KeyTable tables[kProfileCount];
  // Until the macro area's header is read, the area is counted as the keyboard's capacity
  // (the most it can be), so that the share done only grows.
  constexpr std::size_t kTables = kProfileCount * kKeyTableSize;
  const std::size_t guess = std::max<std::size_t>(
      kMacroAreaHeaderSize,
      static_cast<std::size_t>(std::max(0, commands_.state().macroCapacity.load())));
  for (int p = 0; p < kProfileCount; ++p) {
    out.rc = commands_.ReadKeyTable(p, tables[p], Stage(p * kKeyTableSize, kTables + guess));
    if (out.rc != kSuccess) return out;
  }
  std::vector<uint8_t> area;
  out.rc = ReadMacroArea(area, kTables, kTables + guess);
  if (out.rc != kSuccess) return out;

  // Decoding works on a file image of its own: no lock needed.
  image = ProfileImage{};
  const KeyTable defaults = defaults_.Get();
  for (int p = 0; p < kProfileCount; ++p) {
    DecodeDeviceTable(image.records, p, tables[p], defaults);
    if (held != nullptr)
      (*held)[static_cast<std::size_t>(p)] = HoldKeyTable(image.records, p, tables[p], defaults);
  }
  UnpackResult unpacked = UnpackMacroArea(area, text_);
  out.macros = area.empty() ? UnpackStatus::kComplete : unpacked.status;
  out.macroCount = static_cast<int>(unpacked.macros.size());
  image.macros = std::move(unpacked.macros);
  return out;
}

ReadOutcome KeyboardSession::ReadKeyboardIntoFile(const std::filesystem::path& path) {
  ProfileImage image;
  ReadOutcome out = ReadKeyboard(image);
  if (out.rc != kSuccess) return out;
  out.fileError = WriteFileSafely(path, SerializeProfile(image));
  out.fileWritten = static_cast<bool>(out.fileError);
  return out;
}

namespace {

// The text of a file problem's cause; empty for kNone and kOther, which have none of their own.
std::string_view FileCauseKey(const FileResult& result) {
  switch (result.error) {
    case FileError::kNone:
    case FileError::kOther:
      return {};
    case FileError::kMissing:
      return LangKey("FILE_CAUSE_MISSING");
    case FileError::kNotRegular:
#if !defined(_WIN32)
      if (result.fileType == S_IFDIR) return LangKey("FILE_CAUSE_FOLDER");
      if (result.fileType == S_IFIFO) return LangKey("FILE_CAUSE_FIFO");
#endif
      return LangKey("FILE_CAUSE_NOT_FILE");
    case FileError::kTooLarge:
      return LangKey("FILE_CAUSE_TOO_LARGE");
    case FileError::kDenied:
      return LangKey("FILE_CAUSE_DENIED");
    case FileError::kNoSpace:
      return LangKey("FILE_CAUSE_NO_SPACE");
    case FileError::kFileTooLarge:
      return LangKey("FILE_CAUSE_SIZE_LIMIT");
    case FileError::kReadOnly:
      return LangKey("FILE_CAUSE_READ_ONLY");
    case FileError::kNameTooLong:
      return LangKey("FILE_CAUSE_NAME_TOO_LONG");
    case FileError::kLoop:
      return LangKey("FILE_CAUSE_LOOP");
    case FileError::kNoMemory:
      return LangKey("FILE_CAUSE_NO_MEMORY");
    case FileError::kBusy:
      return LangKey("FILE_CAUSE_BUSY");
  }
  return {};
}

}  // namespace

std::string FileCauseText(const TextSource& text, const FileResult& result) {
  if (result.error == FileError::kNone) return {};
  // The system's own words: there is no text of ours for every error.
  if (result.error == FileError::kOther)
    return FormatText(text.Text("TEXT", "FILE_CAUSE_OTHER"), {result.Cause()});
  return text.Text("TEXT", FileCauseKey(result));
}

void KeyboardSession::SayOwnFileProblem(std::string_view key, const std::string& cause) {
  if (cause == saidOwnFileProblem_) return;
  saidOwnFileProblem_ = cause;
  prompter_.Show({std::string(key), {ownFile().string(), cause}, PromptKind::kNotice});
}

void KeyboardSession::OwnFileSaved() {
  saidOwnFileProblem_.clear();
}

void KeyboardSession::KeepSaved() {
  saved_ = store_.working();
  savedLostMacroKeys_ = store_.lostMacroKeys();
  haveSaved_ = true;
}

bool KeyboardSession::SaveOwnFile(FileResult* why) {
  const std::filesystem::path own = ownFile();
  std::error_code ec;
  // Nothing is made from a configuration that came from nowhere (before any keyboard was
  // read); otherwise a missing file is written anew (its rebuild could not write it).
  if (!fromKeyboard_ && !std::filesystem::is_regular_file(own, ec)) return false;
  FileResult written;
  const bool saved = Save(store_, own, /*takeLock=*/false, &written);
  if (why != nullptr) *why = written;
  if (saved) {
    OwnFileSaved();
  } else {
    SayOwnFileProblem(LangKey("MAIN_OWN_FILE_STALE"), FileCauseText(text_, written));
  }
  return saved;
}

RebuildOutcome KeyboardSession::RebuildFromKeyboard() {
  // The whole read, the file write and the install happen under the configuration lock: an
  // Apply holds it for its whole save and write, so a rebuild is wholly before it (and the
  // Apply then writes the user's change again) or wholly after it (and reads what it wrote).
  // Read outside the lock, a rebuild started during an Apply would bring back the keys the
  // Apply had just replaced. The flow comes first (every flow takes it before the
  // configuration lock).
  const DeviceLink::FlowHold flow = commands_.link().HoldFlow();
  std::lock_guard config(store_.configLock());
  RebuildOutcome out;
  std::error_code ec;
  std::filesystem::create_directories(dataFolder_, ec);
  const std::filesystem::path own = ownFile();
  ProfileImage image;
  HeldTables held;
  if (commands_.QueryActiveProfile() >= 0) {
    out.read = ReadKeyboard(image, &held);
  } else {
    out.read.rc = kNoKeyboard;
  }
  auto unread = [&](int rc) {
    CreateEmpty(store_);
    held_ = {};
    readFailRc_.store(rc);
    readFailed_.store(true);
    fromKeyboard_ = false;
    prompter_.Show(Prompt{"MAIN_KEYBOARD_NOT_READ", {std::to_string(rc)}, PromptKind::kNotice});
  };
  if (out.read.rc != kSuccess) {
    unread(out.read.rc);
    return out;
  }
  try {
    out.lostMacroKeys = UnassignLostMacroKeys(image.records, image.macros);
    const std::vector<uint8_t> bytes = SerializeProfile(image);
    out.read.fileError = WriteFileSafely(own, bytes);
    out.read.fileWritten = static_cast<bool>(out.read.fileError);
    if (out.read.fileWritten) {
      std::vector<uint8_t> back;
      out.readBackError = ReadProfileBytes(own, back);
      out.fileKept = out.readBackError && back == bytes;
    }
    // What the keyboard holds, from memory: the same as the file when it was kept.
    store_.Install(ConfigurationOfImage(image));
  } catch (const std::bad_alloc&) {
    out.lostMacroKeys.clear();
    unread(kNoKeyboard);
    return out;
  }
  store_.SetLostMacroKeys(out.lostMacroKeys);
  for (std::size_t p = 0; p < held.size(); ++p)
    held_[p] = std::move(held[p]);
  out.fromKeyboard = true;
  fromKeyboard_ = true;
  readFailed_.store(false);
  KeepSaved();
  if (out.fileKept) {
    OwnFileSaved();
  } else {
    const std::string cause = !out.read.fileWritten ? FileCauseText(text_, out.read.fileError)
                              : !out.readBackError  ? FileCauseText(text_, out.readBackError)
                                                    : text_.Text("TEXT", "FILE_CAUSE_READ_BACK");
    SayOwnFileProblem(LangKey("MAIN_OWN_FILE_NOT_KEPT"), cause);
  }
  if (out.macrosDamaged()) {
    damagedKept_.store(out.read.macroCount);
    prompter_.Show(
        Prompt{"MAIN_MACROS_DAMAGED", {std::to_string(out.read.macroCount)}, PromptKind::kNotice});
  } else {
    damagedKept_.store(-1);
  }
  return out;
}

namespace {
// Keeps the one prompt a check shows, so that it can be said together with the rejection.
class KeptPrompt : public Prompter {
 public:
  bool Show(const Prompt& prompt) override {
    kept = prompt;
    return false;
  }
  std::optional<Prompt> kept;
};
}  // namespace

ImportResult KeyboardSession::Import(const std::filesystem::path& path, WriteOutcome* write) {
  // A rejected file is said in one box: why (the check that failed), then that nothing changed.
  auto rejected = [&](const Prompt& why) {
    prompter_.Show(Prompt{"MAIN_PROMPT_INPORT", {RenderPrompt(text_, why)}, PromptKind::kNotice});
  };
  KeptPrompt check;
  ProfileCheck decided = ProfileCheck::kValid;
  FileResult read;
  if (Validate(path, check, &decided, &read) != kProfileValid) {
    if (check.kept) {
      rejected(*check.kept);
    } else if (read.missing()) {
      rejected(Prompt{"PROFILE_FILE_MISSING", {path.string()}});
    } else if (!read) {
      rejected(Prompt{"PROFILE_FILE_UNREADABLE", {path.string(), read.Cause()}});
    } else {
      rejected(Prompt{"PROFILE_TOO_SMALL", {path.string()}});
    }
    return ImportResult::kRejected;
  }
  const DeviceLink::FlowHold flow = commands_.link().HoldFlow();
  std::lock_guard config(store_.configLock());
  if (Load(store_, path) != 1) {
    rejected(Prompt{"PROFILE_FORMAT_ERROR", {path.string()}});
    return ImportResult::kLoadFailed;
  }
  // The configuration is the user's own now: the keyboard gets all of it, damaged macro
  // memory or not.
  readFailed_.store(false);
  damagedKept_.store(-1);
  KeepSaved();
  (void)SaveOwnFile(nullptr);
  fromKeyboard_ = true;
  // The file says what every key does: nothing the keyboard held before is sent again.
  held_ = {};
  std::lock_guard applied(store_.appliedLock());
  store_.MakeAppliedCopy();
  const WriteOutcome written = WriteKeyTables(/*allProfiles=*/true, WriteOrder::kSafe);
  if (write != nullptr) *write = written;
  return written.ok ? ImportResult::kImported : ImportResult::kWriteFailed;
}

ApplyOutcome KeyboardSession::Apply(bool allProfiles) {
  ApplyOutcome out;
  if (readFailed_.load()) {
    // The working configuration is not the keyboard's: writing it would replace every macro
    // and the keys of the profile.
    out.notRead = true;
    prompter_.Show(Prompt{
        "MAIN_KEYBOARD_NOT_READ", {std::to_string(readFailRc_.load())}, PromptKind::kNotice});
    return out;
  }
  // Asked before any lock is taken: the window paints its keys while the question shows.
  const int damaged = damagedKept_.load();
  if (damaged >= 0) {
    if (!prompter_.Show(Prompt{
            "MAIN_MACROS_DAMAGED_APPLY", {std::to_string(damaged)}, PromptKind::kQuestion})) {
      out.declined = true;
      return out;
    }
    allProfiles = true;
  }
  const DeviceLink::FlowHold flow = commands_.link().HoldFlow();
  std::lock_guard config(store_.configLock());
  out.saved = SaveOwnFile(&out.saveError);
  KeepSaved();
  std::lock_guard applied(store_.appliedLock());
  store_.MakeAppliedCopy();
  out.write = WriteKeyTables(allProfiles);
  if (out.write.macroAreaWritten) damagedKept_.store(-1);
  // Every table written: no key on the keyboard points at a lost macro any more.
  if (out.write.ok && allProfiles) {
    store_.SetLostMacroKeys({});
    savedLostMacroKeys_.clear();
  }
  return out;
}

bool KeyboardSession::DiscardChanges() {
  std::lock_guard config(store_.configLock());
  if (!haveSaved_ || readFailed_.load()) return false;
  store_.Install(saved_);
  store_.SetLostMacroKeys(savedLostMacroKeys_);
  return true;
}

}  // namespace korvel
