// korvel-unicode-ini: rewrites UTF-8 text files in place as UTF-16LE with a byte-order mark.
//
//   korvel-unicode-ini FILE...
//
// The build runs it over the staged language files and the user colour template: they are
// kept in the source tree as UTF-8 (readable diffs) and ship as "Unicode" ini files, the form
// the Windows program's private-profile functions read whatever the system's code page, so
// the files work for both programs. A file that already starts with a byte-order mark is left
// alone; a file that is not valid UTF-8 is an error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/utf.h"

int main(int argc, char** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "korvel-unicode-ini: cannot read %s\n", argv[i]);
      ++failures;
      continue;
    }
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xEF\xBB\xBF")) continue;
    if (!korvel::IsValidUtf8(text)) {
      std::fprintf(stderr, "korvel-unicode-ini: %s is not UTF-8\n", argv[i]);
      ++failures;
      continue;
    }
    std::vector<uint8_t> out = {0xFF, 0xFE};
    korvel::AppendUtf16(out, text, false);
    std::ofstream file(argv[i], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file.flush()) {
      std::fprintf(stderr, "korvel-unicode-ini: cannot write %s\n", argv[i]);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
