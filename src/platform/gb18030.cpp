#include "platform/gb18030.h"

#include "platform/utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace korvel {

namespace {

#if defined(_WIN32)

constexpr UINT kGb18030CodePage = 54936;

#else

// One conversion descriptor for one call (iconv_t keeps shift state; it is not shared).
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in` and appends the result. False at the first sequence that does not
  // convert; `in` is then advanced to it.
  bool Run(std::string_view& in, std::string& out) {
    char buffer[4096];
    char* src = const_cast<char*>(in.data());  // iconv's signature; it never writes there
    std::size_t left = in.size();
    for (;;) {
      char* dst = buffer;
      std::size_t room = sizeof buffer;
      const std::size_t rc = left == 0 ? ::iconv(cd_, nullptr, nullptr, &dst, &room)
                                       : ::iconv(cd_, &src, &left, &dst, &room);
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      in = std::string_view(src, left);
      if (rc != static_cast<std::size_t>(-1)) {
        if (left == 0) return true;
        continue;
      }
      if (errno != E2BIG) return false;
    }
  }

 private:
  iconv_t cd_;
};

#endif

}  // namespace

bool Gb18030ToUtf8(std::span<const uint8_t> bytes, std::string& out) {
  out.clear();
  if (bytes.empty()) return true;
#if defined(_WIN32)
  const char* src = reinterpret_cast<const char*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  const int units =
      ::MultiByteToWideChar(kGb18030CodePage, MB_ERR_INVALID_CHARS, src, size, nullptr, 0);
  if (units <= 0) return false;
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  if (::MultiByteToWideChar(kGb18030CodePage, MB_ERR_INVALID_CHARS, src, size,
                            reinterpret_cast<wchar_t*>(wide.data()), units) != units) {
    return false;
  }
  out = Utf16ToUtf8(wide);
  return true;
#else
  Converter converter("UTF-8", "GB18030");
  if (!converter.ok()) return false;
  std::string_view in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  out.reserve(bytes.size() * 3 / 2);
  return converter.Run(in, out);
#endif
}

void AppendGb18030(std::vector<uint8_t>& out, std::string_view text) {
  const std::string clean = SanitizeUtf8(text);
  std::string encoded;
#if defined(_WIN32)
  const std::u16string wide = Utf8ToUtf16(clean);
  const auto* src = reinterpret_cast<const wchar_t*>(wide.data());
  const int units = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(kGb18030CodePage, 0, src, units, nullptr, 0, nullptr, nullptr);
  if (size > 0) {
    encoded.resize(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(kGb18030CodePage, 0, src, units, encoded.data(), size, nullptr, nullptr);
  }
#else
  Converter converter("GB18030", "UTF-8");
  if (!converter.ok()) encoded = clean;  // never for a file that was read as GB18030
  std::string_view in(clean);
  while (converter.ok() && !converter.Run(in, encoded) && !in.empty()) {
    // Unreachable with a complete GB18030 table; a system whose table lacks a character
    // gets '?' for it rather than a file cut short.
    encoded += '?';
    std::size_t skip = 1;
    while (skip < in.size() && (static_cast<uint8_t>(in[skip]) & 0xC0) == 0x80)
      ++skip;
    in.remove_prefix(skip);
  }
#endif
  out.insert(out.end(), encoded.begin(), encoded.end());
}

}  // namespace korvel
