/*
 * Judges a skin from its ini text and the headers and raw bytes of its pictures, and answers with
 * the first problem found. CheckSkin drives the work: each picture goes through Inspect, which
 * fills a Picture with a size and perhaps a problem, and CutShort then compares the bytes at hand
 * with what the format promises. The background's size is the yardstick for the placements, the
 * other pictures and, through them, the twins, so it has to be settled before the later steps run.
 * Nothing is kept between calls.
 */
#include "skin/skin_check.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/le_bytes.h"
#include "skin/placement.h"
#include "skin/surfaces.h"

namespace korvel::skin {

namespace {

// Twin goes the other way with encodeName, so a path can pass into a QString and back.
QString Q(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

QString SizeText(const QSize& size) {
  return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

// The size test comes first because std::equal would otherwise read past the end of a short file.
bool Starts(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// Whether `marker` appears within the last `window` bytes.
bool EndsWith(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> marker,
              std::size_t window) {
  // A file no longer than the window is searched from its start; subtracting without the test
  // would wrap around, as sizes are unsigned.
  const std::size_t from = bytes.size() > window ? bytes.size() - window : 0;
  return std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), marker.begin(),
                     marker.end()) != bytes.end();
}

// Why a picture file is cut short; empty when it is whole (or its format is not one whose end
// we can tell). A decoder fills a cut picture's missing rows with whatever it likes (a mask cut
// short can make the whole window vanish), so this is looked at before the picture is trusted.
QString CutShort(const std::vector<uint8_t>& b) {
  if (Starts(b, {'B', 'M'})) {
    // Thirty bytes reach just past the bit count at 28 and 29. The compression and image size
    // behind it need 38, which the longer-header branch tests for itself.
    if (b.size() < 30) return QStringLiteral("its header is cut short");
    const uint32_t offset = le::U32(&b[10]);
    const uint32_t header = le::U32(&b[14]);
    int64_t width = 0, height = 0;
    uint32_t bits = 0, compression = 0, imageSize = 0;
    // The 12-byte header holds unsigned 16-bit sizes, the longer ones signed 32-bit sizes. A
    // negative height there means rows stored from the top down, which is why the arithmetic below
    // takes absolute values.
    if (header == 12) {
      width = le::U16(&b[18]);
      height = le::U16(&b[20]);
      bits = le::U16(&b[24]);
    } else if (header >= 40 && b.size() >= 38) {
      width = static_cast<int32_t>(le::U32(&b[18]));
      height = static_cast<int32_t>(le::U32(&b[22]));
      bits = le::U16(&b[28]);
      compression = le::U32(&b[30]);
      imageSize = le::U32(&b[34]);
    } else {
      return {};  // a header we do not know: the decoder's to judge
    }
    // Beyond any picture a window can use: the size check names it.
    if (std::llabs(width) > (1 << 20) || std::llabs(height) > (1 << 20)) return {};
    // Stays 0 for a compressed picture whose header gives no size, so the comparison below lets it
    // pass.
    uint64_t need = 0;
    if (compression == 0 || compression == 3 || compression == 6) {  // rows as they are
      // Rows are padded to whole 4-byte units: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32
      // is 8 units, so 32 bytes. The limit on both sides above keeps the product with the height
      // well within 64 bits.
      const uint64_t stride = ((static_cast<uint64_t>(std::llabs(width)) * bits + 31) / 32) * 4;
      need = offset + stride * static_cast<uint64_t>(std::llabs(height));
    } else if (imageSize > 0) {  // run-length coded: the size the header gives
      // Widened before adding, since the sum of two 32-bit values could wrap and make a cut file
      // look whole.
      need = uint64_t{offset} + imageSize;
    }
    // Only too few bytes count as a problem; extra bytes behind the pixels are accepted.
    if (b.size() < need) {
      return QStringLiteral("it is cut short: %1 of the %2 bytes its header gives")
          .arg(b.size())
          .arg(need);
    }
    return {};
  }
  const QString endMissing = QStringLiteral("it is cut short: its end is missing");
  // A JPEG ends with EOI (FF D9), which nothing else in the coded data can look like.
  if (Starts(b, {0xFF, 0xD8, 0xFF}))
    return EndsWith(b, {0xFF, 0xD9}, 4096) ? QString() : endMissing;
  // The chunk name IEND is followed by a four-byte checksum, so it cannot be sought at the very
  // end; the window also leaves room for a few trailing bytes.
  if (Starts(b, {0x89, 'P', 'N', 'G'}))
    return EndsWith(b, {'I', 'E', 'N', 'D'}, 64) ? QString() : endMissing;
  // Held to the very last byte, the trailer 0x3B, with no allowance for trailing bytes as in the
  // two tests above.
  if (Starts(b, {'G', 'I', 'F', '8'}))
    return !b.empty() && b.back() == 0x3B ? QString() : endMissing;
  return {};
}

// A cut picture can have both a size and a problem, because its header still reads, so look at
// `problem` before using `size`.
struct Picture {
  QString path;
  QSize size;
  QString problem;  // empty: a whole picture of `size`
};

// Reads a picture file's header and judges it, bounded like every picture read.
Picture Inspect(const std::filesystem::path& path) {
  Picture p;
  p.path = Q(path);
  std::vector<uint8_t> bytes;
  const FileResult read = ReadRegularFile(path, bytes, {.maxBytes = kMaxPictureFileSize});
  if (!read) {
    p.problem = QString::fromStdString(ReadFailureText(path, read));
    return p;
  }
  // fromRawData does not copy: `bytes` has to outlive `data` and the buffer, and must not be
  // resized while they are in use.
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  // The empty format lets the reader go by the contents; the suffix is the second try, for formats
  // the contents do not give away.
  for (const QByteArray& format : {QByteArray(), QFileInfo(p.path).suffix().toLatin1()}) {
    // The reader of the first try may have moved the position, so each try starts from the first
    // byte.
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    p.size = reader.size();
    if (!p.size.isEmpty()) break;
  }
  if (p.size.isEmpty()) {
    p.problem = p.path + QStringLiteral(" is not a picture");
  } else if (const QString cut = CutShort(bytes); !cut.isEmpty()) {
    p.problem = p.path + QStringLiteral(": ") + cut;
  }
  return p;
}

// The double-size twin of a picture, when the skin has one.
std::optional<Picture> Twin(const Picture& picture) {
  const QString path = DoubleSizePath(picture.path);
  const std::filesystem::path file(QFile::encodeName(path).toStdString());
  std::error_code ec;
  // symlink_status looks at the link itself, so a twin that is a dangling link still goes on to
  // Inspect instead of passing as absent. An error in getting the status counts as no twin.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::nullopt;
  return Inspect(file);
}

}  // namespace

QString CheckSkin(const std::filesystem::path& skinFile, const SkinRequirements& requirements) {
  const QString ini = Q(skinFile);
  std::vector<uint8_t> bytes;
  const FileResult read = ReadRegularFile(skinFile, bytes, {.maxBytes = kIniMaxFileSize});
  if (!read) return QString::fromStdString(ReadFailureText(skinFile, read));
  const IniDocument doc = IniDocument::Parse(bytes);
  const std::string mainName = doc.GetString("SCREEN", "Main", "", kIniShortBuffer);
  if (mainName.empty()) return ini + QStringLiteral(" names no background picture ([SCREEN] Main)");
  const std::string maskName = doc.GetString("SCREEN", "Mask", mainName, kIniShortBuffer);
  const std::filesystem::path folder = skinFile.parent_path();

  const Picture main = Inspect(folder / mainName);
  if (!main.problem.isEmpty()) return main.problem;
  // Under the same name the first result is reused and the file is not read twice.
  const Picture mask = maskName == mainName ? main : Inspect(folder / maskName);
  if (!mask.problem.isEmpty()) return mask.problem;
  if (main.size.width() > kMaxSkinWindow || main.size.height() > kMaxSkinWindow) {
    return QStringLiteral("%1 is %2, larger than a window can be (at most %3 x %3)")
        .arg(main.path, SizeText(main.size))
        .arg(kMaxSkinWindow);
  }

  const QRect window(QPoint(0, 0), main.size);
  QStringList missing;
  for (const std::string& key : requirements.placements) {
    const Placement p =
        ParsePlacement(doc.GetString(kButtonInfo, key, kPlacementDefault, kIniShortBuffer));
    // Missing keys are gathered so that one line can name several, whereas a control outside the
    // picture returns at once, even if missing keys were met before it. A key that spells out the
    // default counts as missing too.
    if (p == Placement{}) {
      missing << QString::fromStdString(key);
    } else if (!window.contains(p.rect())) {
      return QStringLiteral("%1 places %2 at %3,%4,%5,%6, outside its %7 picture %8")
          .arg(ini, QString::fromStdString(key))
          .arg(p.x)
          .arg(p.y)
          .arg(p.w)
          .arg(p.h)
          .arg(SizeText(main.size), main.path);
    }
  }
  if (!missing.isEmpty()) {
    // With five keys missing, the first three are named, followed by "and 2 more".
    constexpr qsizetype kNamed = 3;
    QString names = missing.mid(0, kNamed).join(QStringLiteral(", "));
    if (missing.size() > kNamed)
      names += QStringLiteral(" and %1 more").arg(missing.size() - kNamed);
    return QStringLiteral("%1 does not place %2 ([%3]); the file may be cut short")
        .arg(ini, names, QString::fromLatin1(kButtonInfo));
  }

  // The background is in the list for the sake of the twin loop; comparing its size with itself
  // below changes nothing.
  std::vector<Picture> pictures = {main};
  if (maskName != mainName) pictures.push_back(mask);
  for (const std::string& name : requirements.pictures) {
    if (name == mainName || name == maskName) continue;
    pictures.push_back(Inspect(folder / name));
    if (!pictures.back().problem.isEmpty()) return pictures.back().problem;
  }
  // Runs once every picture has been inspected, so an unreadable or cut picture is reported ahead
  // of a wrong size.
  for (const Picture& p : pictures) {
    if (p.size != main.size) {
      return QStringLiteral(
                 "%1 is %2, but the window it dresses is %3 (%4): they must be the "
                 "same size")
          .arg(p.path, SizeText(p.size), SizeText(main.size), main.path);
    }
  }
  for (const Picture& p : pictures) {
    const std::optional<Picture> twin = Twin(p);
    if (!twin) continue;
    if (!twin->problem.isEmpty()) return twin->problem;
    // A 300 x 200 picture needs a twin of exactly 600 x 400; neither side may be off by a pixel.
    if (twin->size != p.size * 2) {
      return QStringLiteral("%1 is %2, not twice the %3 of %4")
          .arg(twin->path, SizeText(twin->size), SizeText(p.size), p.path);
    }
  }
  return {};
}

}  // namespace korvel::skin
