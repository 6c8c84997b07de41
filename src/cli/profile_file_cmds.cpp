// korvelctl backup | restore | kbp new | kbp check | kbp dump | kbp build | keys
//
// Each command that writes the keyboard or a file ends with one line saying what it did
// (none with -q).
// Messages the core shows through the prompter are worded in the user's language; a command
// that fails prints them as its one error line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/cli_context.h"
#include "cli/kbp_json.h"
#include "config/keys.h"
#include "config/profile_file.h"
#include "localization/text_format.h"
#include "platform/paths.h"
#include "session/keyboard_session.h"

namespace korvel::cli {

namespace {

// Two messages as one line: a sentence that ends with its own full stop is followed by the
// next one, anything else is set off with a semicolon.
std::string JoinMessages(const std::string& first, const std::string& second) {
  // Either side may be empty, so a loop can start from an empty string without a stray separator,
  // and back() is not reached on an empty first message.
  if (first.empty()) return second;
  if (second.empty()) return first;
  const char last = first.back();
  return first + (last == '.' || last == '!' || last == '?' ? " " : "; ") + second;
}

// Keeps the prompts, to print them as one line.
class CollectingPrompter : public Prompter {
 public:
  // The prompter keeps only a reference to the texts, so they must outlive it.
  explicit CollectingPrompter(const TextSource& texts) : texts_(texts) {}
  // Each prompt is rendered to text as it arrives and nobody is asked anything: the answer is
  // false for every prompt.
  bool Show(const Prompt& prompt) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(RenderPromptLine(texts_, prompt));
    return false;
  }
  // Hands the messages over and empties the list, so a second call returns only what was shown in
  // between. RequireValid and RunRestore depend on this to tell one batch of messages from the
  // next.
  std::string Joined() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const std::string& line : lines_)
      out = JoinMessages(out, line);
    lines_.clear();
    return out;
  }

 private:
  const TextSource& texts_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Notices go to standard error, which leaves standard output to the command's result. The messages
// are taken out of the prompter, so they print once.
void PrintNotices(CollectingPrompter& prompter) {
  const std::string notices = prompter.Joined();
  if (!notices.empty()) std::cerr << "korvelctl: " << notices << "\n";
}

// "the 3 bytes after its header's total size are" (a file longer than its header says).
std::string TailText(uint64_t tail) {
  // The text stops at the verb so that the caller can finish the sentence: a tail of 1 gives "the
  // 1 byte after its header's total size is", and the callers add " ignored".
  return "the " + std::to_string(tail) + (tail == 1 ? " byte" : " bytes") +
         " after its header's total size " + (tail == 1 ? "is" : "are");
}

// "-" as a file name: standard input for a file read, standard output for a file written.
bool IsStdio(const std::string& path) {
  return path == "-";
}

// How messages name a file.
std::string Shown(const std::string& path) {
  // This fits only files that are read, because "-" turns into standard input here. RunBackup
  // words standard output itself.
  return IsStdio(path) ? std::string("standard input") : path;
}

// Standard input, at most `maxBytes`; more is refused (exit 5), as a file that long is.
std::vector<uint8_t> ReadStdin(uint64_t maxBytes) {
  std::vector<uint8_t> bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
    if (n > 0) {
      // Checked before the bytes are appended, so the buffer never grows past the limit. Input of
      // exactly maxBytes passes; one byte more is refused.
      if (bytes.size() + n > maxBytes) {
        throw Failure{kExitRejected, "standard input is longer than " + std::to_string(maxBytes) +
                                         " bytes, more than any such file holds"};
      }
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // fread returns less than a full buffer only at the end of the input or on an error, and the
    // ferror test below tells the two apart. Input of exactly 65536 bytes takes a second round
    // that reads 0.
    if (n < sizeof buffer) break;
  }
  if (std::ferror(stdin)) {
    throw Failure{kExitRejected,
                  std::string("cannot read standard input: ") + std::strerror(errno)};
  }
  return bytes;
}

void WriteStdout(std::span<const uint8_t> bytes) {
  // The flush is part of the check: a full disk or a closed pipe may show only when the buffered
  // bytes are really written, and it has to become an error exit here.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    throw Failure{kExitRejected,
                  std::string("cannot write standard output: ") + std::strerror(errno)};
  }
}

// A private folder for the copy of standard input (or the file for standard output) that a
// command working on paths needs; removed with everything in it when the command ends.
class StdioFile {
 public:
  // When the constructor throws, the destructor does not run, which is right because no folder
  // exists yet.
  StdioFile() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "korvelctl-XXXXXX").string();
    // Without a temporary directory the path returned is empty, and the pattern would name a
    // folder relative to the current directory.
    if (ec) pattern = "/tmp/korvelctl-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards. The folder it makes is open to its owner only.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw Failure{kExitRejected,
                    std::string("cannot make a temporary folder: ") + std::strerror(errno)};
    }
    folder_ = pattern;
  }
  ~StdioFile() {
    std::error_code ec;
    // The error_code form does not report a failed removal by throwing, which matters because this
    // also runs while a Failure is unwinding the stack.
    std::filesystem::remove_all(folder_, ec);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;
  std::string path() const { return (folder_ / "profile.kbp").string(); }

  // Standard input (at most `maxBytes`) into the file.
  std::string FromStdin(uint64_t maxBytes = kMaxProfileFileSize) {
    const std::vector<uint8_t> bytes = ReadStdin(maxBytes);
    if (const FileResult written = WriteFileSafely(path(), bytes); !written) {
      throw Failure{kExitRejected, WriteFailureText(path(), written)};
    }
    return path();
  }

  // The file onto standard output.
  void ToStdout() {
    // The command must have written its result to path() before this is called.
    std::vector<uint8_t> bytes;
    if (const FileResult read = ReadRegularFile(path(), bytes, {.maxBytes = kMaxProfileFileSize});
        !read) {
      throw Failure{kExitRejected, ReadFailureText(path(), read)};
    }
    WriteStdout(bytes);
  }

 private:
  std::filesystem::path folder_;
};

// The JSON form of the largest profile file (every macro action spelled out, the string area
// as hex) stays well below this.
constexpr uint64_t kMaxJsonSize = 96u << 20;

std::vector<uint8_t> ReadWhole(const std::string& path, uint64_t maxBytes) {
  if (IsStdio(path)) return ReadStdin(maxBytes);
  std::vector<uint8_t> bytes;
  // A file over the limit is turned down by the read itself, which matches what ReadStdin does for
  // piped input.
  if (const FileResult read = ReadRegularFile(path, bytes, {.maxBytes = maxBytes}); !read) {
    throw Failure{kExitRejected, ReadFailureText(path, read)};
  }
  return bytes;
}

void WriteWhole(const std::string& path, std::span<const uint8_t> bytes) {
  if (IsStdio(path)) return WriteStdout(bytes);
  if (const FileResult written = WriteFileSafely(path, bytes); !written) {
    throw Failure{kExitRejected, WriteFailureText(path, written)};
  }
}

// Validates `path`; throws Failure(5) with the messages when it is rejected.
// `shown` names the file in the message (standard input for its private copy).
void RequireValid(const std::string& path, CollectingPrompter& prompter, bool importing,
                  const std::string& shown) {
  ProfileCheck check = ProfileCheck::kValid;
  FileResult read;
  // The outcome arrives three ways: messages through the prompter, the reason in check, and the
  // state of the file access in read.
  const int result = Validate(path, prompter, &check, &read);
  if (result == kProfileValid) return;
  // A file that could not be read has no contents to judge, so the message is built from the read
  // error alone and whatever the prompter holds is left out.
  if (!read) {
    std::string message = ReadFailureText(shown, read);
    if (importing) message += "; nothing was written to the keyboard";
    throw Failure{kExitRejected, message};
  }
  // The validation messages must be taken out before the import prompt is shown, or the second
  // Joined would return them again.
  std::string message = prompter.Joined();
  if (importing) {
    // The prompter is used here only to render this text in the user's language, so that it can be
    // joined to the reason.
    prompter.Show({"MAIN_PROMPT_INPORT", {}, PromptKind::kNotice});
    const std::string import = prompter.Joined();
    message = JoinMessages(message, import);
  }
  // The messages may contain the path of the private copy, which means nothing to the user. The
  // search goes on behind the inserted name, so the replacement is not scanned again: a hit at 10
  // replaced by the 14 characters of "standard input" continues at 24.
  if (shown != path) {
    for (auto at = message.find(path); at != std::string::npos;
         at = message.find(path, at + shown.size())) {
      message.replace(at, path.size(), shown);
    }
  }
  throw Failure{kExitRejected,
                (message.empty() ? shown : message) + " (" + ProfileCheckText(check) + ")"};
}

// The profile file that the JSON in `bytes` describes; Failure(5) naming `shown` otherwise.
ProfileImage BuildFromJson(std::span<const uint8_t> bytes, const std::string& shown) {
  nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (doc.is_discarded()) throw Failure{kExitRejected, shown + " is not valid JSON"};
  try {
    return BuildProfile(doc);
  } catch (const JsonError& e) {
    throw Failure{kExitRejected, shown + ": " + e.what()};
  }
}

// Whether the file starts like JSON (after blanks and a byte order mark), not like a profile
// file; false when it cannot be read (the check that follows says why).
bool LooksLikeJson(const std::string& path) {
  std::vector<uint8_t> head;
  if (!ReadRegularFile(path, head, {.maxBytes = 64, .prefix = true})) return false;
  std::size_t i = 0;
  if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) i = 3;
  while (i < head.size() &&
         (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r'))
    ++i;
  return i < head.size() && head[i] == '{';
}

struct SessionParts {
  explicit SessionParts(CliContext& ctx)
      : prompter(ctx.texts),
        runtime(ctx.Open()),
        session(runtime.commands(), runtime.defaults(), store, prompter, ctx.texts,
                ctx.userData()) {}
  CollectingPrompter prompter;
  DeviceRuntime& runtime;
  ConfigStore store;
  KeyboardSession session;
};

int RunBackup(CliContext& ctx, const std::string& target) {
  std::optional<StdioFile> stdio;
  if (IsStdio(target)) stdio.emplace();
  const std::string path = stdio ? stdio->path() : target;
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
    std::cerr << "korvelctl: the keyboard's macro memory is damaged; kept the "
              << Counted(static_cast<std::size_t>(out.macroCount), "macro")
              << (out.macroCount == 1 ? " that was" : " that were") << " whole\n";
  }
  ctx.Close();
  // With the file on standard output the summary goes to standard error.
  ctx.Say(stdio ? std::cerr : std::cout,
          (stdio ? std::string("standard output") : path) + ": 3 profiles and " +
              Counted(static_cast<std::size_t>(out.macroCount), "macro") +
              " read from the keyboard");
  if (stdio) stdio->ToStdout();
  return kExitOk;
}

int RunRestore(CliContext& ctx, const std::string& source, bool verify) {
  std::optional<StdioFile> stdio;
  if (IsStdio(source)) stdio.emplace();
  // Standard input may hold the JSON form, which is longer than the file it describes.
  std::string path = stdio ? stdio->FromStdin(std::max(kMaxProfileFileSize, kMaxJsonSize)) : source;
  // The JSON form (what kbp dump prints) is taken too, built as kbp build builds it. A profile
  // file starts with "FD", JSON with '{', so the one is never taken for the other.
  if (LooksLikeJson(path)) {
    const ProfileImage image = BuildFromJson(ReadWhole(path, kMaxJsonSize), Shown(source));
    if (!stdio) stdio.emplace();
    path = stdio->path();
    WriteWhole(path, SerializeProfile(image));
  } else if (std::error_code ec;
             stdio && std::filesystem::file_size(path, ec) > kMaxProfileFileSize && !ec) {
    // Only the JSON form may be that long.
    throw Failure{kExitRejected, "standard input is longer than " +
                                     std::to_string(kMaxProfileFileSize) +
                                     " bytes, more than any such file holds"};
  }
  std::string summary;
  CollectingPrompter check(ctx.texts);
  RequireValid(path, check, /*importing=*/true, Shown(source));
  SessionParts parts(ctx);
  CliContext::Check(parts.session.ReadKeyboardBasics(), "reading the keyboard");
  parts.session.SetVerify(verify);
  WriteOutcome write;
  ImportResult result;
  {
    ProgressLine line("writing to the keyboard");
    parts.session.SetProgress([&line](std::size_t d, std::size_t t) { line.Update(d, t); });
    parts.session.SetVerifyStarted([&line] { line.SetWhat("reading back to verify"); });
    result = parts.session.Import(path, &write);
  }
  const std::string notices = parts.prompter.Joined();
  switch (result) {
    case ImportResult::kImported:
      if (!notices.empty()) std::cerr << "korvelctl: " << notices << "\n";
      summary = Shown(source) + ": " +
                Counted(static_cast<std::size_t>(write.profilesWritten), "profile") + " and " +
                Counted(parts.store.working().macros.size(), "macro") + " written to the keyboard" +
                (write.verified ? ", read back the same" : "") +
                (write.compact ? " (macro names left out to fit)" : "");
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
  ctx.Say(summary);
  return kExitOk;
}

int RunNew(const CliContext& ctx, const std::string& path) {
  FileResult why;
  if (CreateEmpty(path, &why) != 1) throw Failure{kExitRejected, WriteFailureText(path, why)};
  ctx.Say(path + ": empty profile file written");
  return kExitOk;
}

int RunCheck(CliContext& ctx, const std::string& source) {
  std::optional<StdioFile> stdio;
  if (IsStdio(source)) stdio.emplace();
  const std::string path = stdio ? stdio->FromStdin() : source;
  CollectingPrompter prompter(ctx.texts);
  RequireValid(path, prompter, /*importing=*/false, Shown(source));
  // The line is left open here so that a note about extra bytes can follow; the newline comes
  // after it.
  std::cout << Shown(source) << ": valid profile file";
  std::vector<uint8_t> header;
  uint64_t size = 0;
  // Only the header is read this time, while size receives the length of the file. The file has
  // already passed, so if this second read fails the note is left out and the result stays valid.
  if (ReadRegularFile(path, header, {.maxBytes = kProfileHeaderSize, .prefix = true}, &size)) {
    if (const uint64_t tail = ProfileTrailingBytes(header, size); tail > 0) {
      std::cout << "; " << TailText(tail) << " ignored";
    }
  }
  std::cout << "\n";
  return kExitOk;
}

int RunDump(const std::string& source, const std::string& output) {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  const std::string path = Shown(source);
  if (IsStdio(source)) {
    bytes = ReadStdin(kMaxProfileFileSize);
    // Standard input has no file size to ask for, so the number of bytes read stands in for it in
    // the header checks below.
    size = bytes.size();
  } else if (const FileResult read = ReadRegularFile(
                 source, bytes, {.maxBytes = kMaxProfileFileSize, .prefix = true}, &size);
             !read) {
    throw Failure{kExitRejected, ReadFailureText(source, read)};
  }
  // Only a file too short to parse stops the dump. A file that fails the header check gets a
  // warning and is dumped anyway, so that a damaged profile can still be looked at.
  const ParseResult parsed = ParseProfile(bytes);
  if (parsed.status == ParseStatus::kTooShort) {
    throw Failure{kExitRejected, path + " is not a profile file (shorter than 32832 bytes)"};
  }
  // Takes the size of the whole file and not bytes.size(), since for a long file bytes holds only
  // the beginning.
  const ProfileCheck check = CheckProfileHeader(bytes, size);
  if (check != ProfileCheck::kValid) {
    std::cerr << "korvelctl: warning: " << path << " would be rejected on import ("
              << ProfileCheckText(check) << "); dumping what it holds\n";
  } else if (const uint64_t tail = ProfileTrailingBytes(bytes, size); tail > 0) {
    std::cerr << "korvelctl: note: " << path << ": " << TailText(tail)
              << " ignored and left out of the JSON\n";
  }
  const std::string text = DumpProfile(parsed.image).dump(2) + "\n";
  // Output is empty when -o was not given, which means the same as "-".
  if (output.empty() || output == "-") {
    std::cout << text;
  } else {
    WriteWhole(output, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                text.size()));
  }
  return kExitOk;
}

int RunBuild(const CliContext& ctx, const std::string& jsonPath, const std::string& path) {
  const std::vector<uint8_t> bytes = ReadWhole(jsonPath, kMaxJsonSize);
  const ProfileImage image = BuildFromJson(bytes, Shown(jsonPath));
  WriteWhole(path, SerializeProfile(image));
  // With the file on standard output the line goes to standard error.
  ctx.Say(IsStdio(path) ? std::cerr : std::cout,
          (IsStdio(path) ? std::string("standard output") : path) + ": profile file written (" +
              Counted(image.macros.size(), "macro") + ")");
  return kExitOk;
}

int RunKeys(bool json) {
  nlohmann::json list = nlohmann::json::array();
  // Starts at 1 because 0 stands for no key, and ends with the last code of the run of kGKeyCount
  // codes from kFirstGKeyCode. Codes in between that belong to no key have an empty name and are
  // skipped.
  for (uint16_t code = 1; code < kFirstGKeyCode + kGKeyCount; ++code) {
    const std::string id = KeyId(code);
    if (id.empty()) continue;
    const std::vector<std::string> aliases = KeyAliasesOf(code);
    if (json) {
      list.push_back({{"code", code}, {"name", id}, {"aliases", aliases}});
    } else {
      // The first alias brings the word "also", later ones a comma: two aliases a and b give "
      // also a, b", and no aliases add nothing to the line.
      std::string also;
      for (const std::string& alias : aliases)
        also += (also.empty() ? "  also " : ", ") + alias;
      std::printf("0x%03X  %s%s\n", code, id.c_str(), also.c_str());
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
  backup->add_option("FILE", *backupPath, "Profile file to write (.kbp); - for standard output")
      ->required();
  backup->callback([&run, backupPath] {
    run = [backupPath](CliContext& c) { return RunBackup(c, *backupPath); };
  });

  auto restore = app.add_subcommand(
      "restore", "Import a profile file: write its key tables and macros to all three profiles");
  auto restorePath = std::make_shared<std::string>();
  restore
      ->add_option("FILE", *restorePath,
                   "Profile file to import (.kbp), or its JSON form as kbp dump prints it; - for "
                   "standard input")
      ->required();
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
  kbpNew->callback(
      [&run, newPath] { run = [newPath](CliContext& c) { return RunNew(c, *newPath); }; });

  auto kbpCheck =
      kbp->add_subcommand("check", "Check a profile file as an import does (exit 5 when rejected)");
  auto checkPath = std::make_shared<std::string>();
  kbpCheck->add_option("FILE", *checkPath, "Profile file to check; - for standard input")
      ->required();
  kbpCheck->callback(
      [&run, checkPath] { run = [checkPath](CliContext& c) { return RunCheck(c, *checkPath); }; });

  auto kbpDump = kbp->add_subcommand(
      "dump", "Print a profile file as JSON (see docs/cli.md: profile files as JSON)");
  auto dumpPath = std::make_shared<std::string>();
  auto dumpOut = std::make_shared<std::string>();
  kbpDump->add_option("FILE", *dumpPath, "Profile file to read; - for standard input")->required();
  kbpDump->add_option("-o,--output", *dumpOut, "Write the JSON to this file instead of stdout");
  kbpDump->callback([&run, dumpPath, dumpOut] {
    run = [dumpPath, dumpOut](CliContext&) { return RunDump(*dumpPath, *dumpOut); };
  });

  auto kbpBuild = kbp->add_subcommand("build", "Write a profile file from its JSON form");
  auto buildJson = std::make_shared<std::string>();
  auto buildPath = std::make_shared<std::string>();
  kbpBuild
      ->add_option("JSON", *buildJson,
                   "JSON as kbp dump prints it, or written by hand; - for standard input")
      ->required();
  kbpBuild->add_option("FILE", *buildPath, "Profile file to write; - for standard output")
      ->required();
  kbpBuild->callback([&run, buildJson, buildPath] {
    run = [buildJson, buildPath](CliContext& c) { return RunBuild(c, *buildJson, *buildPath); };
  });

  auto keys = app.add_subcommand(
      "keys",
      "List the key names and codes that profile JSON and lighting key use: the canonical "
      "name (printed everywhere) and the other names accepted, without regard to case or spaces");
  auto keysJson = std::make_shared<bool>(false);
  keys->add_flag("--json", *keysJson, "Print JSON: [{code, name, aliases}]");
  keys->callback(
      [&run, keysJson] { run = [keysJson](CliContext&) { return RunKeys(*keysJson); }; });
}

}  // namespace korvel::cli
