#include "skin/surfaces.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <vector>

#include "platform/file_io.h"

namespace korvel::skin {

QImage ReadPicture(const QString& path) {
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(std::filesystem::path(QFile::encodeName(path).toStdString()), bytes,
                       {.maxBytes = kMaxPictureFileSize})) {
    return {};
  }
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  // The format from the contents, as for a file; the name's suffix where they do not say.
  QImageReader reader(&buffer);
  reader.setAutoTransform(false);
  QImage image = reader.read();
  if (image.isNull()) {
    buffer.seek(0);
    QImageReader bySuffix(&buffer, QFileInfo(path).suffix().toLatin1());
    bySuffix.setAutoTransform(false);
    image = bySuffix.read();
  }
  return image;
}

const QImage& StateSurface::image() const {
  if (!loaded_) {
    loaded_ = true;
    QImage decoded = ReadPicture(path_);
    // One pixel format for every surface: the one the window's backing store blends fastest.
    if (!decoded.isNull() && decoded.format() != QImage::Format_RGB32 &&
        decoded.format() != QImage::Format_ARGB32_Premultiplied) {
      decoded = decoded.convertToFormat(
          decoded.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
    image_ = std::move(decoded);
  }
  return image_;
}

Surface SurfaceCache::Get(const QString& path) {
  const QFileInfo info(path);
  QString key = info.canonicalFilePath();
  if (key.isEmpty()) key = QDir::cleanPath(info.absoluteFilePath());
  auto it = surfaces_.find(key);
  if (it != surfaces_.end()) return it.value();
  auto surface = std::make_shared<const StateSurface>(path);
  surfaces_.insert(key, surface);
  return surface;
}

int SurfaceCache::DecodedCount() const {
  int n = 0;
  for (const Surface& s : surfaces_)
    n += s->decoded() ? 1 : 0;
  return n;
}

QPixmap PictureCache::Get(const QString& fileName) {
  auto it = pictures_.find(fileName);
  if (it != pictures_.end()) return it.value();
  // Not QPixmap's file constructor: that one also files the picture in Qt's global pixmap
  // cache, whose 30 s / 10 s flush timer would then wake an idle window for as long as the
  // program runs. This cache keeps the pictures already.
  QPixmap pixmap = QPixmap::fromImage(ReadPicture(QDir(folder_).filePath(fileName)));
  pictures_.insert(fileName, pixmap);
  return pixmap;
}

StateSet LookLetters::Pick(const char* letters) const {
  auto pick = [this](char c) -> Surface {
    const Surface& chosen = c == 'O' ? o : c == 'D' ? d : c == 'X' ? x : c == 'S' ? s : n;
    return chosen ? chosen : n;
  };
  return {pick(letters[0]), pick(letters[1]), pick(letters[2]), pick(letters[3]), pick(letters[4])};
}

}  // namespace korvel::skin
