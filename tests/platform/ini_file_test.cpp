/*
 * Pins down how ini text is decoded, looked up, edited in memory and saved to disk. The read tests
 * parse literal bytes into an IniDocument and query it; the edit tests change a document and
 * compare what Serialize returns; the file tests go through CIniFile in a temporary folder and
 * compare the bytes left there. Two byte arrays, one UTF-16LE and one GBK, serve both as input and
 * as the start of the expected output, so a change to either affects several tests. Expected bytes
 * are spelled out because keeping encoding, line ends and untouched lines is part of the contract.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/temp_dir.h"

namespace korvel {
namespace {

using test::ReadBytes;
using test::ReadText;
using test::TempDir;
using test::WriteBytes;
using test::WriteText;

// Views the characters as raw bytes, so CR, LF and NUL reach the parser unchanged. Callers pass
// temporary strings and query the result later, so the tests rely on the document not pointing
// back into the text.
IniDocument Doc(const std::string& text) {
  return IniDocument::Parse(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// "[TEXT]\r\nA=中\r\n" as Windows Notepad saves it in "Unicode".
const std::vector<uint8_t> kUtf16File = {0xFF, 0xFE,  // byte-order mark
                                         0x5B, 0x00, 0x54, 0x00, 0x45, 0x00,
                                         0x58, 0x00, 0x54, 0x00, 0x5D, 0x00,  // [TEXT]
                                         0x0D, 0x00, 0x0A, 0x00,              // CR LF
                                         0x41, 0x00, 0x3D, 0x00, 0x2D, 0x4E,  // A=中
                                         0x0D, 0x00, 0x0A, 0x00};

TEST(IniRead, EveryEncodingReadsTheSameText) {
  // 中 is U+4E2D: 2D 4E in little-endian order, 4E 2D in big-endian and E4 B8 AD in UTF-8. Two of
  // the files use a bare LF and end without a line end, so neither detail may affect the value.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
      {"utf-16le", kUtf16File},
      {"utf-16be", {0xFE, 0xFF, 0x00, 0x5B, 0x00, 0x54, 0x00, 0x45, 0x00, 0x58, 0x00,
                    0x54, 0x00, 0x5D, 0x00, 0x0A, 0x00, 0x41, 0x00, 0x3D, 0x4E, 0x2D}},
      {"utf-8 bom",
       {0xEF, 0xBB, 0xBF, '[', 'T', 'E', 'X', 'T', ']', '\n', 'A', '=', 0xE4, 0xB8, 0xAD}},
      {"utf-8", {'[', 'T', 'E', 'X', 'T', ']', '\r', '\n', 'A', '=', 0xE4, 0xB8, 0xAD, '\r', '\n'}},
  };
  for (const auto& [name, bytes] : files) {
    const IniDocument doc = IniDocument::Parse(bytes);
    EXPECT_EQ(doc.GetString("TEXT", "A", "#Error"), "\xE4\xB8\xAD") << name;
    // No byte had to be replaced, which shows the encoding was recognised and not merely survived.
    EXPECT_FALSE(doc.repaired()) << name;
  }
}

TEST(IniRead, PrivateProfileLookupRules) {
  // Each odd line has a row in the table below or is missing from the section listing. Names are
  // trimmed and compared without case, one matching pair of quotes is removed, and a line splits
  // at its first '=', so "a=b=c" gives "b=c". A lone quote is not a pair and stays.
  const IniDocument doc =
      Doc("orphan = before any header\n"
          "; a comment=not a key\n"
          "[Text]\n"
          "  Key One  =  spaced value  \n"
          "quoted=\"  kept blanks  \"\n"
          "single='x'\n"
          "unbalanced=\"x\n"
          "lonequote=\"\n"
          "empty=\n"
          "dup=first\n"
          "DUP=second\n"
          "novalue\n"
          "=nameless\n"
          "[ text ]\n"
          "later=in a second section of the same name\n"
          "[Other]\n"
          "a=b=c\n"
          "[broken\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"TEXT", "key one", "spaced value"},
      {" text ", " KEY ONE ", "spaced value"},
      {"text", "quoted", "  kept blanks  "},
      {"text", "single", "x"},
      {"text", "unbalanced", "\"x"},
      {"text", "lonequote", "\""},
      {"text", "empty", ""},
      {"text", "dup", "first"},
      {"text", "novalue", "#Error"},
      {"text", "later", "#Error"},  // only the first section of a name is read
      {"text", "; a comment", "#Error"},
      {"other", "a", "b=c"},
      {"", "orphan", "before any header"},
      {"missing", "a", "#Error"},
      {"broken", "x", "#Error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doc.GetString(c.section, c.key, "#Error"), c.expected) << c.section << "/" << c.key;
  }
  // Lines before any header belong to the section named "". The second "[ text ]" adds no entry,
  // and "[broken" without its bracket is not a header.
  EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"", "Text", "Other"}));
  // Entries come in file order with the key spelling of the file. The repeated DUP, the line
  // without '=' and the one without a name are left out, so the listing agrees with what GetString
  // finds.
  EXPECT_EQ(doc.ReadSection("TEXT"), (std::vector<IniEntry>{{"Key One", "spaced value"},
                                                            {"quoted", "  kept blanks  "},
                                                            {"single", "x"},
                                                            {"unbalanced", "\"x"},
                                                            {"lonequote", "\""},
                                                            {"empty", ""},
                                                            {"dup", "first"}}));
  EXPECT_TRUE(doc.ReadSection("nothing").empty());
}

TEST(IniRead, DefaultsLoseTrailingSpacesOnly) {
  // An empty document makes each lookup fall through to its default, so the results show what is
  // done to the default alone.
  const IniDocument doc;
  EXPECT_EQ(doc.GetString("s", "k", "1,1,1,1,x  "), "1,1,1,1,x");
  EXPECT_EQ(doc.GetString("s", "k", "  lead"), "  lead");
  EXPECT_EQ(doc.GetString("s", "k", " "), " ");  // never the first character
  EXPECT_EQ(doc.GetString("s", "k", ""), "");
}

TEST(IniRead, BufferCutsAtSizeMinusOneCharacters) {
  // Longer than both buffer sizes, so each limit really cuts: 259 characters remain from the short
  // buffer and 2046 from the long one, one place being kept for the terminator.
  const std::string ascii(3000, 'a');
  // 258 CJK characters (3 UTF-8 bytes, 1 UTF-16 unit each) then U+1F600 (2 units).
  std::string cjk;
  for (int i = 0; i < 258; ++i)
    cjk += "\xE4\xB8\xAD";
  const std::string emoji = "\xF0\x9F\x98\x80";
  const IniDocument doc = Doc("[s]\nascii=" + ascii + "\nwide=" + cjk + emoji + "\n");

  EXPECT_EQ(doc.GetString("s", "ascii", "", kIniShortBuffer), ascii.substr(0, 259));
  EXPECT_EQ(doc.GetString("s", "ascii", "", kIniLongBuffer), ascii.substr(0, 2046));
  // Size 1 has room for the terminator alone, and size 0 must not wrap around to a huge limit when
  // one is subtracted.
  EXPECT_EQ(doc.GetString("s", "ascii", "", 1), "");
  EXPECT_EQ(doc.GetString("s", "ascii", "", 0), "");
  // The limit applies to a default as well as to a stored value.
  EXPECT_EQ(doc.GetString("s", "missing", ascii, kIniShortBuffer), ascii.substr(0, 259));
  // 258 units fit in 259; the pair would need 260, so it goes whole rather than split.
  EXPECT_EQ(doc.GetString("s", "wide", "", kIniShortBuffer), cjk);
  // 261 leaves 260 units, exactly 258 + 2. The same text is 778 bytes in UTF-8, so a limit counted
  // in bytes would fail here.
  EXPECT_EQ(doc.GetString("s", "wide", "", 261), cjk + emoji);
}

TEST(IniRead, ProfileIntegers) {
  // Parsing stops at the first character that is not a digit, so "42 px" gives 42 and "abc" gives
  // 0. An empty value counts as missing and yields the default 99. 4294967297 is 2^32 + 1 and
  // wraps to 1, and quotes are gone before the number is read.
  const IniDocument doc =
      Doc("[n]\ndec= 42 px\nneg=-7\nhex=0x1F\nbin=0b101\noct=0o17\nword=abc\nempty=\n"
          "huge=4294967297\nquoted=\"12\"\n");
  const std::pair<const char*, int> cases[] = {
      {"dec", 42}, {"neg", -7},   {"hex", 31},     {"bin", 5},  {"oct", 15},
      {"word", 0}, {"empty", 99}, {"missing", 99}, {"huge", 1}, {"quoted", 12},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(doc.GetInt("n", key, 99), expected) << key;
  }
}

TEST(IniRead, IllFormedBytesReadAsReplacementAndSurviveARewrite) {
  // A Latin-1 'é' in a UTF-8 file and a lone surrogate in a UTF-16 one.
  std::vector<uint8_t> bytes = {'[', 's', ']', '\n', 'a', '=', 0xE9, '\n', 'b', '=', '1', '\n'};
  // 0xE9 opens a three-byte UTF-8 sequence but a line feed follows, so it is ill-formed. The line
  // feed is no valid second byte in GB18030 either, which rules out that reading.
  IniDocument doc = IniDocument::Parse(bytes);
  EXPECT_TRUE(doc.repaired());
  EXPECT_EQ(doc.GetString("s", "a", ""), "\xEF\xBF\xBD");
  ASSERT_TRUE(doc.SetString("s", "b", "2"));
  // Index 10 is the '1' in "b=1". The 0xE9 at index 6 must come back as it was, not as the three
  // bytes of the replacement character that GetString returns.
  bytes[10] = '2';
  EXPECT_EQ(doc.Serialize(), bytes);

  // 00 D8 is the high surrogate U+D800, and the line feed after it is no low surrogate, so one
  // replacement character results. There is no header, hence the lookup in section "".
  const std::vector<uint8_t> utf16 = {0xFF, 0xFE, 'a', 0, '=', 0, 0x00, 0xD8, '\n', 0, 'x'};
  doc = IniDocument::Parse(utf16);
  EXPECT_TRUE(doc.repaired());
  EXPECT_EQ(doc.GetString("", "a", ""), "\xEF\xBF\xBD");
  // The odd trailing byte is the only thing that cannot be kept.
  EXPECT_EQ(doc.Serialize(), std::vector<uint8_t>(utf16.begin(), utf16.end() - 1));
}

// "[MODENAME]\r\n0=灯光\r\n1=Ocean\r\n" as the Windows program writes it on a Chinese system:
// no byte-order mark, the ANSI code page (GBK).
const std::vector<uint8_t> kGbkFile = {'[',  'M',  'O',  'D', 'E', 'N',  'A',  'M',  'E',
                                       ']',  '\r', '\n', '0', '=', 0xB5, 0xC6, 0xB9, 0xE2,
                                       '\r', '\n',  // 0=灯光
                                       '1',  '=',  'O',  'c', 'e', 'a',  'n',  '\r', '\n'};

TEST(IniRead, AnsiFilesOfChineseWindowsReadAsGb18030AndKeepTheirEncoding) {
  // 0xB5 cannot start a UTF-8 character and there is no byte-order mark, so the bytes are tried as
  // GB18030. Every pair is valid there, which is why nothing counts as repaired.
  IniDocument doc = IniDocument::Parse(kGbkFile);
  EXPECT_EQ(doc.encoding(), IniEncoding::kGb18030);
  EXPECT_FALSE(doc.repaired());
  EXPECT_EQ(doc.GetString("MODENAME", "0", ""), "\xE7\x81\xAF\xE5\x85\x89");  // 灯光
  EXPECT_EQ(doc.Serialize(), kGbkFile);
  // A new name is written in GBK too; the other lines keep their bytes.
  ASSERT_TRUE(doc.SetString("MODENAME", "1", "\xE4\xB8\xAD\xE6\x96\x87"));  // 中文
  // Dropping 7 bytes removes "Ocean" and its CR LF and leaves the text ending in "1=". D6 D0 CE C4
  // is 中文 in GBK.
  std::vector<uint8_t> expected(kGbkFile.begin(), kGbkFile.end() - 7);
  expected.insert(expected.end(), {0xD6, 0xD0, 0xCE, 0xC4, '\r', '\n'});
  EXPECT_EQ(doc.Serialize(), expected);
  // A truncated double-byte character is not GB18030: the file reads as repaired UTF-8.
  const std::vector<uint8_t> cut(kGbkFile.begin(), kGbkFile.begin() + 15);
  // The first 15 bytes end with 0xB5, half of the pair B5 C6. Even a file read as repaired must
  // serialize to exactly the bytes it came from.
  EXPECT_TRUE(IniDocument::Parse(cut).repaired());
  EXPECT_EQ(IniDocument::Parse(cut).Serialize(), cut);
  // So is a code that would not come back as the same bytes (95 32 90 31 decodes to a
  // character that GB18030 writes with another code).
  const std::vector<uint8_t> odd = {'a', '=', 0x95, 0x32, 0x90, 0x31};
  EXPECT_TRUE(IniDocument::Parse(odd).repaired());
  EXPECT_EQ(IniDocument::Parse(odd).Serialize(), odd);
}

TEST(IniEdit, ChangesTouchOnlyTheirLines) {
  // CR LF line ends, blank lines between sections and a last line without an end: the edits below
  // have to respect all three.
  IniDocument doc =
      Doc("; settings\r\n[A]\r\n  x = 1 ; not a comment\r\n\r\n[B]\r\ny=2\r\n\r\n[c]\r\nz=3");
  ASSERT_TRUE(doc.SetString("a", "X", "10"));     // existing key keeps its spelling and indent
  ASSERT_TRUE(doc.SetString("a", "new", "n"));    // after the section's last key
  ASSERT_TRUE(doc.SetString("C", "w", "4"));      // the file had no final line end
  ASSERT_TRUE(doc.SetString("Fresh", "k", "v"));  // new section at the end
  // The new value replaces everything after '=', including "; not a comment", and the blanks
  // around '=' go too. The key "new" lands before the blank line that closes [A], and z=3 first
  // gets a CR LF so that w=4 does not run into it.
  const std::vector<uint8_t> out = doc.Serialize();
  EXPECT_EQ(std::string(out.begin(), out.end()),
            "; settings\r\n[A]\r\n  x=10\r\nnew=n\r\n\r\n[B]\r\ny=2\r\n\r\n[c]\r\nz=3\r\nw=4\r\n"
            "[Fresh]\r\nk=v\r\n");

  EXPECT_TRUE(doc.DeleteKey("A", "NEW"));
  // The key is already gone, so the result tells a real deletion from one that found nothing.
  EXPECT_FALSE(doc.DeleteKey("A", "new"));
  // The header, y=2 and one blank line go, leaving a single blank line between [A] and [c].
  EXPECT_TRUE(doc.DeleteSection("b"));
  EXPECT_FALSE(doc.HasSection("B"));
  const std::vector<uint8_t> after = doc.Serialize();
  EXPECT_EQ(std::string(after.begin(), after.end()),
            "; settings\r\n[A]\r\n  x=10\r\n\r\n[c]\r\nz=3\r\nw=4\r\n[Fresh]\r\nk=v\r\n");
}

TEST(IniEdit, RefusesWhatCannotRoundTrip) {
  IniDocument doc = Doc("[s]\nk=v\n");
  const std::vector<uint8_t> before = doc.Serialize();
  // Written out, each of these would read back differently: a line break starts a new line, "a=b"
  // splits at the wrong place, "[x]" looks like a header, ";c" like a comment, and a blank key has
  // no name. The NUL case passes its length because a plain literal would end at the NUL.
  const std::tuple<std::string, std::string, std::string> refused[] = {
      {"s", "k", "v\n[evil]\nx=1"},
      {"s", "k", "v\rw"},
      {"s", "a=b", "v"},
      {"s", "[x]", "v"},
      {"s", ";c", "v"},
      {"s", "  ", "v"},
      {"s\n[t", "k", "v"},
      {"s", std::string("k\0z", 3), "v"},
  };
  for (const auto& [section, key, value] : refused) {
    EXPECT_FALSE(doc.SetString(section, key, value)) << key << "=" << value;
  }
  // A refused change must leave the document as it was, with no half-made section or key.
  EXPECT_EQ(doc.Serialize(), before);
  // A ']' inside a section name is fine: the header runs to the last bracket.
  ASSERT_TRUE(doc.SetString("a]b", "k", "v"));
  const std::vector<uint8_t> written = doc.Serialize();
  EXPECT_EQ(Doc(std::string(written.begin(), written.end())).GetString("A]B", "k", ""), "v");
}

TEST(IniFile, MissingFileReadsDefaultsAndIsCreatedOnWrite) {
  TempDir dir;
  CIniFile ini(dir / "new.ini");
  EXPECT_EQ(ini.GetString("s", "k", "dflt"), "dflt");
  EXPECT_EQ(ini.GetInt("s", "k", 5), 5);
  EXPECT_TRUE(ini.DeleteKey("s", "k"));  // nothing to delete: no empty file appears
  EXPECT_FALSE(std::filesystem::exists(dir / "new.ini"));
  ASSERT_TRUE(ini.WriteString("KEYCOLOR", "DengCheck", "1"));
  // Without an encoding argument the new file has no byte-order mark and uses LF.
  EXPECT_EQ(ReadText(dir / "new.ini"), "[KEYCOLOR]\nDengCheck=1\n");
  // Like Windows, a missing folder is not created.
  EXPECT_FALSE(CIniFile(dir / "no" / "such.ini").WriteString("s", "k", "v"));
}

TEST(IniFile, Utf16FileStaysUtf16) {
  TempDir dir;
  const auto path = dir / "Lang.ini";
  WriteBytes(path, kUtf16File);
  CIniFile ini(path);
  EXPECT_EQ(ini.GetString("text", "a", ""), "\xE4\xB8\xAD");
  ASSERT_TRUE(ini.WriteString("TEXT", "B", "\xE6\x96\x87"));  // 文 U+6587
  std::vector<uint8_t> expected = kUtf16File;
  // The added line is encoded like the rest, with 文 as 87 65 and a CR LF, and no second byte-order
  // mark appears.
  expected.insert(expected.end(), {0x42, 0x00, 0x3D, 0x00, 0x87, 0x65, 0x0D, 0x00, 0x0A, 0x00});
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST(IniFile, NewFilesAndAsciiFilesGainingOtherTextTakeTheNewFileEncoding) {
  TempDir dir;
  const std::vector<uint8_t> bom = {0xFF, 0xFE};
  // The size test comes first so that a file of fewer than two bytes is not read past its end.
  const auto startsWithBom = [&](const std::filesystem::path& p) {
    const std::vector<uint8_t> bytes = ReadBytes(p);
    return bytes.size() >= 2 && std::equal(bom.begin(), bom.end(), bytes.begin());
  };
  // Missing or empty: created in the new-file encoding, even for plain ASCII.
  WriteText(dir / "empty.ini", "");
  for (const char* name : {"new.ini", "empty.ini"}) {
    ASSERT_TRUE(
        CIniFile(dir / name, IniEncoding::kUtf16Le).WriteString("PRESENTMODE", "mode", "1"));
    EXPECT_TRUE(startsWithBom(dir / name)) << name;
  }
  // An ASCII file without a mark stays as it is while it stays ASCII ...
  WriteText(dir / "ascii.ini", "[MODENAME]\n0=Aurora\n");
  // One object makes both writes, so the encoding has to be decided per write from the content,
  // not once at construction.
  CIniFile ascii(dir / "ascii.ini", IniEncoding::kUtf16Le);
  ASSERT_TRUE(ascii.WriteString("MODENAME", "1", "Ice"));
  EXPECT_EQ(ReadText(dir / "ascii.ini"), "[MODENAME]\n0=Aurora\n1=Ice\n");
  // ... and becomes UTF-16LE once it holds a name beyond ASCII.
  ASSERT_TRUE(ascii.WriteString("MODENAME", "2", "\xE5\x90\x8D"));  // 名
  std::vector<uint8_t> expected = bom;
  for (char c : std::string("[MODENAME]\n0=Aurora\n1=Ice\n2="))
    expected.insert(expected.end(), {static_cast<uint8_t>(c), 0});
  // 名 is U+540D, stored as 0D 54, so that 0x0D is half a character and not a CR. The line end
  // stays a bare LF, since conversion changes the encoding alone.
  expected.insert(expected.end(), {0x0D, 0x54, '\n', 0});
  EXPECT_EQ(ReadBytes(dir / "ascii.ini"), expected);
  // A UTF-8 or GBK file with other text keeps its encoding.
  WriteText(dir / "utf8.ini", "[MODENAME]\n0=\xE5\x90\x8D\n");
  ASSERT_TRUE(CIniFile(dir / "utf8.ini", IniEncoding::kUtf16Le)
                  .WriteString("MODENAME", "1", "\xE5\x90\x8D"));
  EXPECT_EQ(ReadText(dir / "utf8.ini"), "[MODENAME]\n0=\xE5\x90\x8D\n1=\xE5\x90\x8D\n");
  WriteBytes(dir / "gbk.ini", kGbkFile);
  ASSERT_TRUE(CIniFile(dir / "gbk.ini", IniEncoding::kUtf16Le)
                  .WriteString("MODENAME", "2", "\xE5\x90\x8D"));
  expected = kGbkFile;
  // C3 FB is 名 in GBK: the file's own encoding wins over the requested UTF-16LE.
  expected.insert(expected.end(), {'2', '=', 0xC3, 0xFB, '\r', '\n'});
  EXPECT_EQ(ReadBytes(dir / "gbk.ini"), expected);
}

TEST(IniFile, ReplacementKeepsModeFollowsLinksAndLeavesNoTemporaries) {
  TempDir dir;
  const auto real = dir / "real.ini";
  WriteText(real, "[s]\nk=1\n");
  ::chmod(real.c_str(), 0640);
  // The target is relative and resolves against the link's folder, not the working directory.
  std::filesystem::create_symlink("real.ini", dir / "link.ini");

  ASSERT_TRUE(CIniFile(dir / "link.ini").WriteString("s", "k", "2"));
  // Renaming a new file over the link's own path would turn the link into a regular file and leave
  // real.ini stale.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadText(real), "[s]\nk=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The two entries are real.ini and link.ini; a leftover temporary would make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(IniFile, AFileThatCannotBeReadIsNeverOverwritten) {
  TempDir dir;
  // A folder where the file should be, and a file beyond the size limit.
  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_FALSE(CIniFile(dir / "folder.ini").WriteString("s", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ini"));

  const auto big = dir / "big.ini";
  WriteText(big, "[s]\nk=keep\n");
  // Growing the file keeps its readable start, so getting "dflt" below proves that an oversized
  // file is not read in part.
  std::filesystem::resize_file(big, kIniMaxFileSize + 1);
  IniDocument doc;
  EXPECT_FALSE(CIniFile(big).TryLoad(doc));
  EXPECT_EQ(CIniFile(big).GetString("s", "k", "dflt"), "dflt");
  // A write rebuilds the file from what was loaded. Treating the failed load as an empty document
  // would replace the user's content with a single key.
  EXPECT_FALSE(CIniFile(big).WriteString("s", "k", "v"));
  EXPECT_EQ(std::filesystem::file_size(big), kIniMaxFileSize + 1);
}

TEST(IniFile, ConcurrentWritersLoseNothing) {
  TempDir dir;
  const auto path = dir / "shared.ini";
  constexpr int kWrites = 25;
  // Each thread has its own CIniFile, so an object-level lock could not protect them. A write
  // reads, changes and replaces the whole file, and an overlapping pair would drop one side's key.
  auto writer = [&](const std::string& section) {
    CIniFile ini(path);
    for (int i = 0; i < kWrites; ++i) {
      ASSERT_TRUE(ini.WriteString(section, "k" + std::to_string(i), std::to_string(i)));
    }
  };
  std::thread a(writer, "A"), b(writer, "B");
  a.join();
  b.join();
  const IniDocument doc = CIniFile(path).Load();
  // Keys k0 to k24 are distinct, so a count below 25 means a lost update.
  EXPECT_EQ(doc.ReadSection("A").size(), static_cast<std::size_t>(kWrites));
  EXPECT_EQ(doc.ReadSection("B").size(), static_cast<std::size_t>(kWrites));
}

TEST(IniFile, UpdateAppliesSeveralChangesOnceOrNotAtAll) {
  TempDir dir;
  CIniFile ini(dir / "u.ini");
  // The callback's result decides whether the document is saved; the && makes one refused change
  // cancel both.
  ASSERT_TRUE(ini.Update([](IniDocument& d) {
    return d.SetString("Mode0", "tool", "1") && d.SetString("Mode0", "color", "1,2,3");
  }));
  EXPECT_EQ(ReadText(dir / "u.ini"), "[Mode0]\ntool=1\ncolor=1,2,3\n");
  // The document is changed before false is returned, so the old value "1" read afterwards shows
  // that the edit was thrown away.
  EXPECT_FALSE(ini.Update([](IniDocument& d) {
    d.SetString("Mode0", "tool", "0");
    return false;
  }));
  EXPECT_EQ(ini.GetString("Mode0", "tool", ""), "1");
}

}  // namespace
}  // namespace korvel
