#include "skin/surfaces.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace korvel::skin {

const QImage& StateSurface::image() const {
  if (!loaded_) {
    loaded_ = true;
    QImageReader reader(path_);
    reader.setAutoTransform(false);
    QImage decoded = reader.read();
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
  QPixmap pixmap(QDir(folder_).filePath(fileName));
  pictures_.insert(fileName, pixmap);
  return pixmap;
}

}  // namespace korvel::skin
