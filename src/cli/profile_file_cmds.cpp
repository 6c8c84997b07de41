// korvelctl backup | restore | kbp new | kbp check | kbp dump | kbp build | keys
//
// Messages the core shows through the prompter are worded in the user's language; a command
// that fails prints them as its one error line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/cli_context.h"
#include "cli/kbp_json.h"
#include "config/keys.h"
#include "config/profile_file.h"
#include "localization/text_format.h"
#include "platform/paths.h"
#include "session/keyboard_session.h"

namespace korvel::cli {

namespace {

// Keeps the prompts, to print them as one line.
class CollectingPrompter : public Prompter {
 public:
  explicit CollectingPrompter(const TextSource& texts) : texts_(texts) {}
  bool Show(const Prompt& prompt) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(RenderPromptLine(texts_, prompt));
    return false;
  }
  std::string Joined() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const std::string& line : lines_)
      out += (out.empty() ? "" : "; ") + line;
    lines_.clear();
    return out;
  }

 private:
  const TextSource& texts_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

void PrintNotices(CollectingPrompter& prompter) {
  const std::string notices = prompter.Joined();
  if (!notices.empty()) std::cerr << "korvelctl: " << notices << "\n";
}

// "the 3 bytes after its header's total size are" (a file longer than its header says).
std::string TailText(uint64_t tail) {
  return "the " + std::to_string(tail) + (tail == 1 ? " byte" : " bytes") +
         " after its header's total size " + (tail == 1 ? "is" : "are");
}

// The JSON form of the largest profile file (every macro action spelled out, the string area
// as hex) stays well below this.
constexpr uint64_t kMaxJsonSize = 96u << 20;

std::vector<uint8_t> ReadWhole(const std::string& path, uint64_t maxBytes) {
  std::vector<uint8_t> bytes;
  if (const FileResult read = ReadRegularFile(path, bytes, {.maxBytes = maxBytes}); !read) {
    throw Failure{kExitRejected, ReadFailureText(path, read)};
  }
  return bytes;
}

void WriteWhole(const std::string& path, std::span<const uint8_t> bytes) {
  if (const FileResult written = WriteFileSafely(path, bytes); !written) {
    throw Failure{kExitRejected, WriteFailureText(path, written)};
  }
}

// Validates `path`; throws Failure(5) with the messages when it is rejected.
void RequireValid(const std::string& path, CollectingPrompter& prompter, bool importing) {
  ProfileCheck check = ProfileCheck::kValid;
  FileResult read;
  const int result = Validate(path, prompter, &check, &read);
  if (result == kProfileValid) return;
  if (!read) {
    std::string message = ReadFailureText(path, read);
    if (importing) message += "; nothing was written to the keyboard";
    throw Failure{kExitRejected, message};
  }
  std::string message = prompter.Joined();
  if (importing) {
    prompter.Show({"MAIN_PROMPT_INPORT", {}, PromptKind::kNotice});
    const std::string import = prompter.Joined();
    message += (message.empty() ? "" : "; ") + import;
  }
  throw Failure{kExitRejected,
                (message.empty() ? path : message) + " (" + ProfileCheckText(check) + ")"};
}

struct SessionParts {
  explicit SessionParts(CliContext& ctx)
      : prompter(ctx.texts),
        runtime(ctx.Open()),
        session(runtime.commands(), runtime.defaults(), store, prompter, ctx.texts,
                UserDataFolder()) {}
  CollectingPrompter prompter;
  DeviceRuntime& runtime;
  ConfigStore store;
  KeyboardSession session;
};

int RunBackup(CliContext& ctx, const std::string& path) {
  SessionParts parts(ctx);
  CliContext::Check(parts.session.ReadKeyboardBasics(), "reading the keyboard");
  ReadOutcome out;
  {
    ProgressLine line("reading the keyboard");
    parts.session.SetProgress([&line](std::size_t d, std::size_t t) { line.Update(d, t); });
    out = parts.session.Backup(path);
  }
  CliContext::Check(out.rc, "reading the keyboard");
  if (!out.fileWritten) throw Failure{kExitRejected, WriteFailureText(path, out.fileError)};
  PrintNotices(parts.prompter);
  if (out.macros != UnpackStatus::kComplete && out.macros != UnpackStatus::kNoSignature) {
    std::cerr << "korvelctl: the keyboard's macro memory is damaged; kept the " << out.macroCount
              << " macros that were whole\n";
  }
  std::cout << path << ": 3 profiles and " << out.macroCount << " macros read from the keyboard\n";
  ctx.Close();
  return kExitOk;
}

int RunRestore(CliContext& ctx, const std::string& path, bool verify) {
  CollectingPrompter check(ctx.texts);
  RequireValid(path, check, /*importing=*/true);
  SessionParts parts(ctx);
  CliContext::Check(parts.session.ReadKeyboardBasics(), "reading the keyboard");
  parts.session.SetVerify(verify);
  WriteOutcome write;
  ImportResult result;
  {
    ProgressLine line("writing to the keyboard");
    parts.session.SetProgress([&line](std::size_t d, std::size_t t) { line.Update(d, t); });
    result = parts.session.Import(path, &write);
  }
  const std::string notices = parts.prompter.Joined();
  switch (result) {
    case ImportResult::kImported:
      if (!notices.empty()) std::cerr << "korvelctl: " << notices << "\n";
      break;
    case ImportResult::kRejected:
    case ImportResult::kLoadFailed:
      throw Failure{kExitRejected, notices};
    case ImportResult::kWriteFailed:
      if (write.macrosTooLong) throw Failure{kExitDevice, notices};
      if (write.differs) {
        throw Failure{kExitDevice, "the keyboard did not store " + DifferingPart(write) +
                                       " as it was sent (read back to check); restore again"};
      }
      if (write.noActiveProfile || write.failedPart == WritePart::kNone) {
        CliContext::Check(write.rc == kSuccess ? kNoAnswer : write.rc, "writing the key tables");
      }
      // Say what the keyboard holds now, and how to get back to a whole configuration.
      throw Failure{write.rc == kNoKeyboard ? kExitNoKeyboard : kExitDevice,
                    "writing " + FailedPart(write) + ": " + ResultText(write.rc) + "; " +
                        WrittenSummary(write) + "; run the restore again, or restore the " +
                        "backup you took before"};
      break;
  }
  ctx.Close();
  return kExitOk;
}

int RunNew(const std::string& path) {
  FileResult why;
  if (CreateEmpty(path, &why) != 1) throw Failure{kExitRejected, WriteFailureText(path, why)};
  return kExitOk;
}

int RunCheck(CliContext& ctx, const std::string& path) {
  CollectingPrompter prompter(ctx.texts);
  RequireValid(path, prompter, /*importing=*/false);
  std::cout << path << ": valid profile file";
  std::vector<uint8_t> header;
  uint64_t size = 0;
  if (ReadRegularFile(path, header, {.maxBytes = kProfileHeaderSize, .prefix = true}, &size)) {
    if (const uint64_t tail = ProfileTrailingBytes(header, size); tail > 0) {
      std::cout << "; " << TailText(tail) << " ignored";
    }
  }
  std::cout << "\n";
  return kExitOk;
}

int RunDump(const std::string& path, const std::string& output) {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  if (const FileResult read =
          ReadRegularFile(path, bytes, {.maxBytes = kMaxProfileFileSize, .prefix = true}, &size);
      !read) {
    throw Failure{kExitRejected, ReadFailureText(path, read)};
  }
  const ParseResult parsed = ParseProfile(bytes);
  if (parsed.status == ParseStatus::kTooShort) {
    throw Failure{kExitRejected, path + " is not a profile file (shorter than 32832 bytes)"};
  }
  const ProfileCheck check = CheckProfileHeader(bytes, size);
  if (check != ProfileCheck::kValid) {
    std::cerr << "korvelctl: warning: " << path << " would be rejected on import ("
              << ProfileCheckText(check) << "); dumping what it holds\n";
  } else if (const uint64_t tail = ProfileTrailingBytes(bytes, size); tail > 0) {
    std::cerr << "korvelctl: note: " << path << ": " << TailText(tail)
              << " ignored and left out of the JSON\n";
  }
  const std::string text = DumpProfile(parsed.image).dump(2) + "\n";
  if (output.empty() || output == "-") {
    std::cout << text;
  } else {
    WriteWhole(output, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                text.size()));
  }
  return kExitOk;
}

int RunBuild(const std::string& jsonPath, const std::string& path) {
  const std::vector<uint8_t> bytes = ReadWhole(jsonPath, kMaxJsonSize);
  nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (doc.is_discarded()) {
    throw Failure{kExitRejected, jsonPath + " is not valid JSON"};
  }
  try {
    WriteWhole(path, SerializeProfile(BuildProfile(doc)));
  } catch (const JsonError& e) {
    throw Failure{kExitRejected, jsonPath + ": " + e.what()};
  }
  return kExitOk;
}

int RunKeys(bool json) {
  nlohmann::json list = nlohmann::json::array();
  for (uint16_t code = 1; code < kFirstGKeyCode + kGKeyCount; ++code) {
    const std::string id = KeyId(code);
    if (id.empty()) continue;
    if (json) {
      list.push_back({{"code", code}, {"name", id}});
    } else {
      std::printf("0x%03X  %s\n", code, id.c_str());
    }
  }
  if (json) std::cout << list.dump(2) << "\n";
  return kExitOk;
}

}  // namespace

void AddProfileFileCommands(CLI::App& app, CommandBody& run) {
  auto backup =
      app.add_subcommand("backup", "Read the keyboard's key tables and macros into a profile file");
  auto backupPath = std::make_shared<std::string>();
  backup->add_option("FILE", *backupPath, "Profile file to write (.kbp)")->required();
  backup->callback([&run, backupPath] {
    run = [backupPath](CliContext& c) { return RunBackup(c, *backupPath); };
  });

  auto restore = app.add_subcommand(
      "restore", "Import a profile file: write its key tables and macros to all three profiles");
  auto restorePath = std::make_shared<std::string>();
  restore->add_option("FILE", *restorePath, "Profile file to import (.kbp)")->required();
  auto restoreVerify = std::make_shared<bool>(false);
  restore->add_flag("--verify", *restoreVerify,
                    "Read the macros and key tables back after writing and compare (exit 4 and "
                    "the part that differs)");
  restore->callback([&run, restorePath, restoreVerify] {
    run = [restorePath, restoreVerify](CliContext& c) {
      return RunRestore(c, *restorePath, *restoreVerify);
    };
  });

  auto kbp = app.add_subcommand("kbp", "Work with profile files (no keyboard needed)");
  kbp->require_subcommand(1);
  auto kbpNew = kbp->add_subcommand("new", "Write an empty profile file");
  auto newPath = std::make_shared<std::string>();
  kbpNew->add_option("FILE", *newPath, "Profile file to write")->required();
  kbpNew->callback([&run, newPath] { run = [newPath](CliContext&) { return RunNew(*newPath); }; });

  auto kbpCheck =
      kbp->add_subcommand("check", "Check a profile file as an import does (exit 5 when rejected)");
  auto checkPath = std::make_shared<std::string>();
  kbpCheck->add_option("FILE", *checkPath, "Profile file to check")->required();
  kbpCheck->callback(
      [&run, checkPath] { run = [checkPath](CliContext& c) { return RunCheck(c, *checkPath); }; });

  auto kbpDump = kbp->add_subcommand(
      "dump", "Print a profile file as JSON (see README: profile files as JSON)");
  auto dumpPath = std::make_shared<std::string>();
  auto dumpOut = std::make_shared<std::string>();
  kbpDump->add_option("FILE", *dumpPath, "Profile file to read")->required();
  kbpDump->add_option("-o,--output", *dumpOut, "Write the JSON to this file instead of stdout");
  kbpDump->callback([&run, dumpPath, dumpOut] {
    run = [dumpPath, dumpOut](CliContext&) { return RunDump(*dumpPath, *dumpOut); };
  });

  auto kbpBuild = kbp->add_subcommand("build", "Write a profile file from its JSON form");
  auto buildJson = std::make_shared<std::string>();
  auto buildPath = std::make_shared<std::string>();
  kbpBuild->add_option("JSON", *buildJson, "JSON as kbp dump prints it, or written by hand")
      ->required();
  kbpBuild->add_option("FILE", *buildPath, "Profile file to write")->required();
  kbpBuild->callback([&run, buildJson, buildPath] {
    run = [buildJson, buildPath](CliContext&) { return RunBuild(*buildJson, *buildPath); };
  });

  auto keys = app.add_subcommand("keys", "List the key names and codes that profile JSON uses");
  auto keysJson = std::make_shared<bool>(false);
  keys->add_flag("--json", *keysJson, "Print JSON: [{code, name}]");
  keys->callback(
      [&run, keysJson] { run = [keysJson](CliContext&) { return RunKeys(*keysJson); }; });
}

}  // namespace korvel::cli
