#include "skin/surfaces.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/file_io.h"

namespace korvel::skin {

namespace {

// The format the first bytes name, for the formats skins are drawn in; empty for any other
// (the image reader then asks every plugin). Naming it spares loading the other plugins.
QByteArray FormatOf(const std::vector<uint8_t>& bytes) {
  auto starts = [&bytes](std::initializer_list<uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (starts({0xFF, 0xD8, 0xFF})) return "jpeg";
  if (starts({'B', 'M'})) return "bmp";
  if (starts({0x89, 'P', 'N', 'G'})) return "png";
  return {};
}

// Reads the picture at `path` (only `clip` of it when that is not null) into `image`, or only
// its size into `size` when `image` is null.
bool Load(const QString& path, QImage* image, QSize* size, const QRect& clip = {}) {
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(std::filesystem::path(QFile::encodeName(path).toStdString()), bytes,
                       {.maxBytes = kMaxPictureFileSize})) {
    return false;
  }
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  // The format from the contents, as for a file; the name's suffix where they do not say.
  const QByteArray named = FormatOf(bytes);
  const QByteArray formats[] = {named, QByteArray(), QFileInfo(path).suffix().toLatin1()};
  for (std::size_t i = named.isEmpty() ? 1 : 0; i < std::size(formats); ++i) {
    buffer.seek(0);
    QImageReader reader(&buffer, formats[i]);
    reader.setAutoTransform(false);
    if (!image) {
      *size = reader.size();
      if (!size->isEmpty()) return true;
      buffer.seek(0);
      QImageReader whole(&buffer, formats[i]);
      *size = whole.read().size();
      if (!size->isEmpty()) return true;
      continue;
    }
    if (!clip.isNull()) reader.setClipRect(clip);
    *image = reader.read();
    if (!image->isNull()) return true;
  }
  return false;
}

}  // namespace

QImage ReadPicture(const QString& path) {
  QImage image;
  Load(path, &image, nullptr);
  return image;
}

QSize ReadPictureSize(const QString& path) {
  QSize size;
  if (!Load(path, nullptr, &size)) return {};
  return size;
}

QString DoubleSizePath(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  const qsizetype at = dot > slash + 1 ? dot : path.size();
  return path.left(at) + QStringLiteral("@2x") + path.mid(at);
}

namespace {

// How long a decoded picture is kept after it was last cut from.
constexpr int kKeepWholeMs = 1000;
// Blocks cut by decoding only them, in one burst (until the surface has rested kKeepWholeMs);
// more blocks than that decode the whole picture once and cut them from it.
constexpr int kClipCuts = 4;

qint64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Copy(QPainter& p, const QPoint& at, const QImage& image, const QRect& source, int scale) {
  if (scale == 1) {
    p.drawImage(at, image, source);
  } else {
    p.drawImage(QRectF(at, source.size()), image,
                QRectF(source.x() * scale, source.y() * scale, source.width() * scale,
                       source.height() * scale));
  }
}

// One pixel format for every surface: the one the window's backing store blends fastest.
QImage ForDrawing(QImage image, int scale) {
  if (!image.isNull() && image.format() != QImage::Format_RGB32 &&
      image.format() != QImage::Format_ARGB32_Premultiplied) {
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
  }
  image.setDevicePixelRatio(scale);
  return image;
}

}  // namespace

const QImage& StateSurface::Whole() const {
  if (whole_.isNull() && !blank()) {
    loaded_ = true;
    whole_ = ForDrawing(ReadPicture(path_), scale_);
    size_ = whole_.isNull() ? QSize() : whole_.size() / scale_;
  }
  if (!keepWhole_ && !whole_.isNull()) ReleaseLater();
  return whole_;
}

void StateSurface::ReleaseLater() const {
  lastUseMs_ = NowMs();
  if (releaseArmed_ || !QCoreApplication::instance()) return;
  releaseArmed_ = true;
  std::weak_ptr<const StateSurface> weak = weak_from_this();
  auto release = [weak](auto& self) -> void {
    const auto surface = weak.lock();
    if (!surface) return;
    const qint64 left = surface->lastUseMs_ + kKeepWholeMs - NowMs();
    if (left > 0 && !surface->keepWhole_) {
      QTimer::singleShot(std::chrono::milliseconds(left), QCoreApplication::instance(),
                         [self] { self(self); });
      return;
    }
    surface->releaseArmed_ = false;
    surface->recentCuts_ = 0;
    if (!surface->keepWhole_) surface->whole_ = QImage();
  };
  QTimer::singleShot(kKeepWholeMs, QCoreApplication::instance(), [release] { release(release); });
}

const QImage& StateSurface::image() const {
  if (!keepWhole_) {
    keepWhole_ = true;
    blocks_ = {};  // drawn from the whole picture from now on
  }
  const QImage& whole = Whole();
  // Kept for the window's life: an opaque picture is held in three bytes a pixel instead of
  // four. The conversion is exact both ways, so every pixel drawn stays the same; drawing it
  // converts the rows it copies on the way.
  if (whole.format() == QImage::Format_RGB32) {
    whole_ = whole_.convertToFormat(QImage::Format_RGB888);
    whole_.setDevicePixelRatio(scale_);
  }
  return whole_;
}

void StateSurface::ReleaseWhole() const {
  keepWhole_ = false;
  whole_ = QImage();
}

QRect StateSurface::rect() const {
  if (!loaded_) {
    loaded_ = true;
    size_ = ReadPictureSize(path_) / scale_;
  }
  return QRect(QPoint(), size_);
}

const StateSurface::Block* StateSurface::Find(const QRect& block) const {
  for (const Block& b : blocks_) {
    if (b.rect.contains(block)) return &b;
  }
  return nullptr;
}

void StateSurface::Draw(QPainter& p, const QPoint& at, const QRect& block) const {
  if (keepWhole_ && !Whole().isNull()) {
    Copy(p, at, whole_, block, scale_);
    return;
  }
  const Block* b = Find(block);
  if (!b) {
    const QRect r = block.intersected(rect());
    if (r.isEmpty()) return;
    const QRect pixelRect(r.topLeft() * scale_, r.size() * scale_);
    QImage pixels;
    if (whole_.isNull() && recentCuts_ < kClipCuts) {
      // A few blocks: decoded alone (a JPEG decodes only the rows and columns they need).
      Load(path_, &pixels, nullptr, pixelRect);
      pixels = ForDrawing(std::move(pixels), scale_);
      ReleaseLater();  // counts the cuts of this burst
    } else {
      pixels = ForDrawing(Whole().copy(pixelRect), scale_);
    }
    ++recentCuts_;
    if (pixels.size() != pixelRect.size()) {
      p.fillRect(QRect(at, block.size()), Qt::black);  // the file changed or went bad
      return;
    }
    blocks_.push_back({r, std::move(pixels)});
    b = &blocks_.back();
  }
  Copy(p, at, b->pixels, block.translated(-b->rect.topLeft()), scale_);
}

qsizetype StateSurface::heldBytes() const {
  qsizetype n = whole_.sizeInBytes();
  for (const Block& b : blocks_)
    n += b.pixels.sizeInBytes();
  return n;
}

namespace {

// The device pixel ratio pictures are chosen for: the one set, else the application's.
qreal RatioFor(qreal set) {
  if (set > 0) return set;
  return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

// The file to read for `path` at `ratio` and its scale: the double-size twin when the ratio
// asks for more than 1 and the twin is there.
std::pair<QString, int> Chosen(const QString& path, qreal ratio) {
  if (ratio > 1) {
    QString twin = DoubleSizePath(path);
    if (QFileInfo(twin).isFile()) return {std::move(twin), 2};
  }
  return {path, 1};
}

}  // namespace

Surface SurfaceCache::Get(const QString& path) {
  auto [file, scale] = Chosen(path, RatioFor(ratio_));
  const QFileInfo info(file);
  QString key = info.canonicalFilePath();
  if (key.isEmpty()) key = QDir::cleanPath(info.absoluteFilePath());
  auto it = surfaces_.find(key);
  if (it != surfaces_.end()) {
    if (Surface held = it.value().lock()) return held;
  }
  auto surface = std::make_shared<const StateSurface>(std::move(file), scale);
  surfaces_.insert(key, surface);
  return surface;
}

int SurfaceCache::DecodedCount() const {
  int n = 0;
  for (const auto& weak : surfaces_) {
    const Surface s = weak.lock();
    n += s && s->decoded() ? 1 : 0;
  }
  return n;
}

QPixmap PictureCache::Get(const QString& fileName) {
  auto it = pictures_.find(fileName);
  if (it != pictures_.end()) return it.value();
  // Not QPixmap's file constructor: that one also files the picture in Qt's global pixmap
  // cache, whose 30 s / 10 s flush timer would then wake an idle window for as long as the
  // program runs. This cache keeps the pictures already.
  const auto [file, scale] = Chosen(QDir(folder_).filePath(fileName), RatioFor(ratio_));
  QPixmap pixmap = QPixmap::fromImage(ReadPicture(file));
  pixmap.setDevicePixelRatio(scale);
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
