/*
 * Checks the profile file format in both directions: exact bytes of written files, what comes back
 * when they are loaded, and which damaged files are refused. A file is a 32-byte header, a 32-byte
 * device block and 2048 records of 16 bytes, 32832 bytes together, followed by the variable part:
 * strings and macros. Tests build a Configuration, put it in a ConfigStore, save it into the
 * fixture's own folder, then inspect the bytes or load them again. The store's working copy is
 * read and changed under configLock, and the lock is taken after Load or released before Save.
 */
#include "config/profile_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/fake_texts.h"
#include "platform/le_bytes.h"

namespace korvel {
namespace {

// Stands in for the user interface: it keeps each prompt and answers false, so a test can check
// both that a message was raised and that none was.
class RecordingPrompter : public Prompter {
 public:
  bool Show(const Prompt& prompt) override {
    shown.push_back(prompt);
    return false;
  }
  std::vector<Prompt> shown;
};

// Gives each test a private folder, named after the process id and the test, so tests running in
// parallel processes do not touch each other's files.
class ProfileFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvel-profile-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by a killed run may carry the same name; without this its files would still be
    // there and upset the count of directory entries.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  std::vector<uint8_t> Bytes(const std::filesystem::path& path) {
    std::vector<uint8_t> out;
    // A failed read is recorded but does not stop the test, so callers check the size before they
    // index into the result.
    EXPECT_TRUE(static_cast<bool>(ReadRegularFile(path, out)));
    return out;
  }
  void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary: it closes at the end of this statement, so the bytes are on file
    // before the caller reads them. Opening also truncates, and an empty vector leaves an empty
    // file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path dir_;
};

TEST_F(ProfileFile, EmptyConfigurationFile) {
  ASSERT_EQ(CreateEmpty(Path("empty.kbp")), 1);
  const std::vector<uint8_t> bytes = Bytes(Path("empty.kbp"));
  ASSERT_EQ(bytes.size(), 32832u);
  // Little-endian fields: offset 8 holds the total size 0x8040 = 32832, offset 12 the record count
  // 0x0800 = 2048, offset 14 the macro count and offset 16 the string area size. The last byte is
  // the checksum: the 31 bytes before it add up to 0x176, and its low byte is 0x76.
  const std::vector<uint8_t> header = {0x46, 0x44, 0x20, 0x00, 0x03, 0x00, 0x01, 0x00,
                                       0x40, 0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x76};
  // The size at offset 4 is 0x8020 = 32800, the file without its 32-byte header.
  const std::vector<uint8_t> device = {0x4B, 0x48, 0x20, 0x00, 0x20, 0x80, 0x00, 0x00,
                                       0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                                       0x45, 0x0C, 0x20, 0x85, 0x4F, 0x1C, 0x0E, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32), header);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 64), device);
  // Slot 0's G ids: record 256 at 64 + 256 x 16, bank B's first at record 265.
  EXPECT_EQ(bytes[4160 + 2], 0x01);
  EXPECT_EQ(bytes[4160 + 3], 0x03);
  // Bank B begins nine records after record 256, and its ids differ in the high byte: 0x13 here
  // against 0x03 there.
  EXPECT_EQ(bytes[64 + 265 * 16 + 2], 0x01);
  EXPECT_EQ(bytes[64 + 265 * 16 + 3], 0x13);
  // Slots 1..3 are all zero.
  for (std::size_t i = 64 + 512 * 16; i < 32832; ++i)
    ASSERT_EQ(bytes[i], 0) << i;
  RecordingPrompter prompter;
  EXPECT_EQ(Validate(Path("empty.kbp"), prompter), kProfileValid);
}

TEST_F(ProfileFile, StringAreaOfTwoLaunchRecords) {
  ConfigStore store;
  {
    std::lock_guard lock(store.configLock());
    Configuration& c = store.working();
    c = EmptyConfiguration();
    c.At(0, 5).type = KF_LAUNCH;
    // Sizes count bytes with the terminator: 11 UTF-16 units take 22 bytes, so the next string
    // starts at offset 22. "calc" adds 5 units, 10 bytes, which makes the area 32.
    c.SetString(RecordIndex(0, 5), u"C:\\app.exe");  // 10 characters
    c.At(0, 9).type = KF_LAUNCH;
    c.At(0, 9).value = 1234;  // replaced by the offset
    c.SetString(RecordIndex(0, 9), u"calc");
  }
  ASSERT_TRUE(Save(store, Path("two.kbp")));
  const std::vector<uint8_t> bytes = Bytes(Path("two.kbp"));
  ASSERT_EQ(bytes.size(), 32832u + 32u);
  EXPECT_EQ(le::U32(&bytes[16]), 32u);
  EXPECT_EQ(le::U32(&bytes[8]), 32864u);
  EXPECT_EQ(le::U32(&bytes[64 + 5 * 16 + 4]), 0u);
  EXPECT_EQ(le::U32(&bytes[64 + 9 * 16 + 4]), 22u);
  const std::vector<uint8_t> area = {'C', 0,   ':', 0,   '\\', 0,   'a', 0,   'p', 0, 'p',
                                     0,   '.', 0,   'e', 0,    'x', 0,   'e', 0,   0, 0,
                                     'c', 0,   'a', 0,   'l',  0,   'c', 0,   0,   0};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32832, bytes.end()), area);
  {
    // Save writes the computed offset into the store's working copy too, not just into the file,
    // so the stale 1234 is gone from memory as well.
    std::lock_guard lock(store.configLock());
    EXPECT_EQ(store.working().At(0, 9).value, 22u);
  }

  // Loading gives the strings back and keeps the offsets in the records.
  Configuration loaded;
  ASSERT_EQ(LoadConfiguration(Path("two.kbp"), loaded), 1);
  EXPECT_EQ(loaded.strings[RecordIndex(0, 9)], u"calc");
  EXPECT_EQ(loaded.stringSizes[RecordIndex(0, 5)], 22u);
  EXPECT_EQ(loaded.stringTotal, 32u);
  EXPECT_EQ(loaded.At(0, 9).value, 22u);
}

TEST_F(ProfileFile, SaveAndLoadKeepMacrosAndRecords) {
  ConfigStore store;
  Configuration c = EmptyConfiguration();
  c.At(2, 0x1E) = {KF_MACRO, 4, 2, 0xDEADBEEF, 7};
  c.At(3, 100) = {KF_KEY, 0, 0x30, 0, 0};
  c.macros = {NewMacroRecord(u"first", 1), NewMacroRecord(u"second", 2)};
  // A macro record is 16512 bytes: 512 before the actions, then 2000 actions of 8 bytes. Filling
  // index 1999 proves that the last action survives.
  c.macros[1].actionCount = 2000;
  c.macros[1].actions[1999] = {40000, 0x171, kRelease};
  store.Install(c);
  ASSERT_TRUE(Save(store, Path("m.kbp")));
  EXPECT_EQ(std::filesystem::file_size(Path("m.kbp")), 32832u + 2 * 16512u);
  ConfigStore other;
  ASSERT_EQ(Load(other, Path("m.kbp")), 1);
  std::lock_guard lock(other.configLock());
  // These record types hold no string, so their values must come back untouched rather than be
  // replaced by offsets.
  EXPECT_EQ(other.working().keys, c.keys);
  EXPECT_EQ(other.working().macros, c.macros);
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(ProfileFile, ValidateRejectsDamagedFiles) {
  ASSERT_EQ(CreateEmpty(Path("good.kbp")), 1);
  const std::vector<uint8_t> good = Bytes(Path("good.kbp"));
  // Recomputes the checksum after the damage. Without it a case could stop at the checksum and
  // never reach the check it is meant for.
  auto reseal = [](std::vector<uint8_t>& b) { b[31] = HeaderChecksum(b); };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    ProfileCheck check;
  };
  const Case cases[] = {
      {"101 macros",
       [&](std::vector<uint8_t>& b) {
         // Count, total size and real length agree here, so the limit on macros is the one rule
         // broken.
         le::Put16(&b[14], 101);
         le::Put32(&b[8], 32832 + 101 * 16512);
         b.resize(32832 + 101 * 16512);
         reseal(b);
       },
       ProfileCheck::kTooManyMacros},
      {"changed byte", [](std::vector<uint8_t>& b) { b[4] = 4; }, ProfileCheck::kBadWord3},
      {"changed flag", [](std::vector<uint8_t>& b) { b[30] = 1; }, ProfileCheck::kBadChecksum},
      {"flag 2",
       [&](std::vector<uint8_t>& b) {
         b[30] = 2;
         reseal(b);
       },
       ProfileCheck::kBadFlag},
      {"signature",
       [&](std::vector<uint8_t>& b) {
         b[0] = 'X';
         reseal(b);
       },
       ProfileCheck::kBadSignature},
      {"sizes disagree",
       [&](std::vector<uint8_t>& b) {
         // Claims 2 string bytes while the total at offset 8 still says 32832 instead of 32834.
         le::Put32(&b[16], 2);
         reseal(b);
       },
       ProfileCheck::kSizeMismatch},
      {"string area over 16 MiB (claimed, not there)",
       [&](std::vector<uint8_t>& b) {
         // Both size fields agree, so the limit is what fails. The file does not hold these bytes,
         // which shows that the limit is checked before the length.
         le::Put32(&b[16], kMaxStringArea + 2);
         le::Put32(&b[8], 32832 + kMaxStringArea + 2);
         reseal(b);
       },
       ProfileCheck::kStringAreaTooLarge},
      {"truncated",
       [&](std::vector<uint8_t>& b) {
         // The header is consistent at 32896 bytes, but the file ends at 32832.
         le::Put32(&b[16], 64);
         le::Put32(&b[8], 32832 + 64);
         reseal(b);
       },
       ProfileCheck::kFileTooShort},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    // The same path serves each case. Truncation on opening matters after the first one, which
    // leaves a file of about 1.7 million bytes.
    Write(Path("bad.kbp"), bytes);
    RecordingPrompter prompter;
    // Starts at kValid, so a Validate that forgot to report its reason would fail the comparison
    // below.
    ProfileCheck check = ProfileCheck::kValid;
    EXPECT_EQ(Validate(Path("bad.kbp"), prompter, &check), kProfileInvalid) << c.name;
    EXPECT_EQ(check, c.check) << c.name;
    ASSERT_EQ(prompter.shown.size(), 1u) << c.name;
    EXPECT_EQ(prompter.shown[0].key, "PROFILE_FORMAT_ERROR");
    EXPECT_EQ(prompter.shown[0].args, std::vector<std::string>{Path("bad.kbp").string()});
  }

  // A longer file is accepted, its tail ignored: the Windows program loads it too.
  std::vector<uint8_t> longer = good;
  longer.insert(longer.end(), {0xDE, 0xAD, 0xBE});
  Write(Path("long.kbp"), longer);
  RecordingPrompter quiet;
  EXPECT_EQ(Validate(Path("long.kbp"), quiet), kProfileValid);
  EXPECT_TRUE(quiet.shown.empty());
  EXPECT_EQ(ProfileTrailingBytes(longer, longer.size()), 3u);
  EXPECT_EQ(ProfileTrailingBytes(good, good.size()), 0u);
  ConfigStore store;
  EXPECT_EQ(Load(store, Path("long.kbp")), 1);

  // Short and missing files are rejected without a message.
  Write(Path("short.kbp"), std::vector<uint8_t>(good.begin(), good.end() - 1));
  // One byte short of the fixed 32832. Unlike the "truncated" case, whose fixed part is complete,
  // this gives no prompt.
  RecordingPrompter prompter;
  EXPECT_EQ(Validate(Path("short.kbp"), prompter), kProfileInvalid);
  EXPECT_EQ(Validate(Path("missing.kbp"), prompter), kProfileInvalid);
  // A folder gets a different result from a missing file: it exists but cannot be read as a
  // profile.
  EXPECT_EQ(Validate(dir_, prompter), kProfileCannotOpen);
  EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(ProfileFile, LoadIsBoundedByTheFile) {
  ConfigStore store;
  Configuration c = EmptyConfiguration();
  c.macros = {NewMacroRecord(u"m", 1)};
  c.At(0, 1).type = KF_TEXT;
  c.SetString(RecordIndex(0, 1), u"hello");
  store.Install(c);
  ASSERT_TRUE(Save(store, Path("full.kbp")));
  const std::vector<uint8_t> full = Bytes(Path("full.kbp"));

  // Every shorter copy is refused and leaves the configuration as it was.
  for (std::size_t cut : {std::size_t{0}, std::size_t{100}, std::size_t{32831}, std::size_t{32832},
                          std::size_t{40000}, full.size() - 1}) {
    // The cuts fall on nothing, inside the fixed part, one byte before its end, exactly at its
    // end, inside the variable part and one byte before the file's end.
    Write(Path("cut.kbp"),
          std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(Load(store, Path("cut.kbp")), 0) << cut;
  }
  EXPECT_EQ(Load(store, Path("missing.kbp")), 0);
  std::lock_guard lock(store.configLock());
  EXPECT_EQ(store.working().strings[RecordIndex(0, 1)], u"hello");

  // Strings that point outside the area, or run past it, leave their slots empty.
  ProfileImage image = ParseProfile(full).image;
  // An offset this close to 2^32 wraps to a small number if 16 or more is added in 32 bits, so a
  // careless bounds check would accept it.
  image.records[2] = {KF_LAUNCH, 0, 0xFFFFFFF0, 0, 0};
  // Offset 4 is the third letter of "hello", a valid start. With the terminator overwritten, the
  // text from there runs to the area's end, as does record 1's own.
  image.records[3] = {KF_TEXT, 0, 4, 0, 0};
  image.stringArea.back() = 'x';  // the only string loses its terminator
  image.stringArea[image.stringArea.size() - 2] = 'x';
  const Configuration loaded = ConfigurationOfImage(image);
  EXPECT_EQ(loaded.stringTotal, 0u);

  // Records that share one large string never add up to more than a file may hold: what
  // loads saves again into a valid file.
  ProfileImage shared;
  const std::size_t units = (1u << 19) - 1;  // 1 MiB with its terminator
  shared.stringArea.assign((units + 1) * 2, 'a');
  shared.stringArea[units * 2] = shared.stringArea[units * 2 + 1] = 0;
  // Twenty records point at the same 1 MiB string. Loading gives each record its own text, so the
  // copies would come to 20 MiB. Sixteen fill the 16 MiB limit exactly, and the other four must
  // add nothing.
  for (int i = 0; i < 20; ++i)
    shared.records[static_cast<std::size_t>(i)] = {KF_TEXT, 0, 0, 0, 0};
  Configuration many = ConfigurationOfImage(shared);
  EXPECT_EQ(many.stringTotal, kMaxStringArea);
  const std::vector<uint8_t> saved = SerializeProfile(ImageOfConfiguration(many));
  EXPECT_EQ(CheckProfileHeader(saved, saved.size()), ProfileCheck::kValid);
}

TEST_F(ProfileFile, ARecordWithoutTextNeverReadsAnotherRecordsText) {
  // F launches a program whose path was lost (its slot is empty, its value stale), G holds a
  // text that the save puts at offset 0.
  const int f = RecordIndex(0, 0x21), g = RecordIndex(0, 0x22);
  for (const bool otherText : {true, false}) {
    SCOPED_TRACE(otherText ? "with another text" : "the only string record");
    ConfigStore store;
    Configuration c = EmptyConfiguration();
    // The stale value 0 is also the offset where G's "hello" lands. If the save kept it, F would
    // load "hello" as its program path.
    c.keys[static_cast<std::size_t>(f)] = {KF_LAUNCH, 0, 0, 0, 0};
    if (otherText) {
      c.keys[static_cast<std::size_t>(g)] = {KF_TEXT, 0, 0, 0, 0};
      c.SetString(g, u"hello");
    }
    store.Install(c);
    ASSERT_TRUE(Save(store, Path("f.kbp")));
    const std::vector<uint8_t> bytes = Bytes(Path("f.kbp"));
    EXPECT_EQ(CheckProfileHeader(bytes, bytes.size()), ProfileCheck::kValid);
    // An empty text of its own at the area's end when no text is there to end with.
    EXPECT_EQ(le::U32(&bytes[16]), otherText ? 12u : 2u);
    ASSERT_EQ(Load(store, Path("f.kbp")), 1);
    std::lock_guard lock(store.configLock());
    const Configuration& loaded = store.working();
    // The record keeps its type; an empty text does not turn it into another kind of key.
    EXPECT_EQ(loaded.keys[static_cast<std::size_t>(f)].type, KF_LAUNCH);
    EXPECT_EQ(loaded.strings[static_cast<std::size_t>(f)], u"");
    if (otherText) {
      EXPECT_EQ(loaded.strings[static_cast<std::size_t>(g)], u"hello");
    }
  }
}

TEST_F(ProfileFile, SaveReplacesAtomically) {
  ConfigStore store;
  store.Install(EmptyConfiguration());
  EXPECT_FALSE(Save(store, Path("no/such/folder/x.kbp")));
  EXPECT_FALSE(SaveToOwnFile(store, Path("own")));  // the own file must exist already
  EXPECT_FALSE(std::filesystem::exists(Path("own")));
  // Three bytes of any content satisfy the rule that the file exists. The size checked afterwards
  // shows that they were replaced by a full profile.
  Write(Path("own"), {1, 2, 3});
  EXPECT_TRUE(SaveToOwnFile(store, Path("own")));
  EXPECT_EQ(std::filesystem::file_size(Path("own")), 32832u);
  EXPECT_EQ(OwnProfilePath(dir_).filename(), "$Profile0");
}

}  // namespace
}  // namespace korvel
