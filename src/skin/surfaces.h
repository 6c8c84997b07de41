// Decoded skin pictures, shared.
//
// A skinned window shows its controls cut out of a few whole-window state pictures (normal,
// hover, pressed, other ...). Each picture is decoded only when a control first needs it: a
// window that never shows a hover look never pays for the hover picture, and a picture named
// twice (the main window's "second set" of state pictures, a background that is also the
// normal picture) is one surface. A file that is missing or not a picture gives a blank
// surface, which paints black.
//
// Only what is drawn stays decoded. A control draws a block of a surface (`Draw`); the first
// time a block is drawn it is cut out of the picture and kept (a block inside one already
// kept shares it). The first few blocks of a burst are decoded alone (a JPEG decodes only what
// they need); more in one burst decode the whole picture, which is let go a second after it
// was last needed, so that one paint of many controls, or the pointer sweeping over the keys,
// decodes it once. A window's background (`image`) is the exception: it is kept whole, and the
// controls cut from the same picture draw from it (an opaque one is held in three bytes a
// pixel, which draws the same pixels). The size comes from the file's header.
//
// On a screen whose device pixel ratio is above 1 a picture is read from its double-size
// twin ("main_normal@2x.jpg" beside "main_normal.jpg") where there is one, and drawn at device
// pixel ratio 2; blocks, sizes and offsets stay in logical pixels. At ratio 1 the twin is not
// looked at.
//
// The small bitmaps of the lighting panel and the busy animation go through `PictureCache`
// the same way, by file name, decoded on first use (their twins too).
//
// Every picture file is read with the program's bounded regular-file reader (`ReadPicture`):
// a FIFO or a device named by a skin never blocks the window, and a huge file is not read.
#pragma once

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>

class QPainter;

#include <memory>
#include <vector>

namespace korvel::skin {

// Skin pictures are whole-window bitmaps of a few hundred kilobytes; nothing larger is read.
inline constexpr uint64_t kMaxPictureFileSize = 64u << 20;

// The picture in the file at `path`: null when the file is not a regular file, is larger
// than kMaxPictureFileSize, cannot be read or is not a picture.
QImage ReadPicture(const QString& path);
// The size of the picture in the file at `path` from its header, without decoding it;
// empty under the same conditions as ReadPicture.
QSize ReadPictureSize(const QString& path);
// "dir/name@2x.ext" for "dir/name.ext": the picture drawn at twice the size.
QString DoubleSizePath(const QString& path);

class StateSurface : public std::enable_shared_from_this<StateSurface> {
 public:
  // `scale` is 2 when `path` is the double-size twin of the skin's picture.
  explicit StateSurface(QString path, int scale = 1) : path_(std::move(path)), scale_(scale) {}

  // The file read.
  const QString& path() const { return path_; }
  // 2 for a double-size picture, else 1.
  int scale() const { return scale_; }
  // The whole picture, kept whole from now on (a window's background); decodes on the first
  // call. Null when the file could not be read. Its device pixel ratio is the scale.
  const QImage& image() const;
  // The picture's rectangle in logical pixels (empty for a blank surface); decodes on the
  // first call.
  QRect rect() const;
  // Copies `block` (logical pixels, inside rect()) to `at` in `p`.
  void Draw(QPainter& p, const QPoint& at, const QRect& block) const;
  // Lets go of the whole picture kept by image() (the window that showed it closed).
  void ReleaseWhole() const;

  bool decoded() const { return loaded_; }
  // True once decoded and blank (missing or undecodable file).
  bool blank() const { return loaded_ && size_.isEmpty(); }
  // Bytes of decoded pixels held now (whole picture and blocks).
  qsizetype heldBytes() const;
  // Number of blocks cut out and held.
  int blockCount() const { return static_cast<int>(blocks_.size()); }

 private:
  struct Block {
    QRect rect;  // logical pixels
    QImage pixels;
  };
  // The whole picture, decoded when it is not held; let go a while after its last use
  // unless kept.
  const QImage& Whole() const;
  void ReleaseLater() const;
  const Block* Find(const QRect& block) const;

  QString path_;
  int scale_ = 1;
  mutable QImage whole_;
  mutable bool keepWhole_ = false;
  mutable bool releaseArmed_ = false;
  mutable qint64 lastUseMs_ = 0;
  mutable int recentCuts_ = 0;
  mutable bool loaded_ = false;
  mutable QSize size_;  // logical
  mutable std::vector<Block> blocks_;
};

using Surface = std::shared_ptr<const StateSurface>;

// The five looks of an image button, in the order the skin binds them.
struct StateSet {
  Surface normal, hover, pressed, disabled, other;
};

// A window's state pictures by letter: N normal, O hover ("over"), D pressed ("down"), X the
// greyed picture, S the selected one.
struct LookLetters {
  Surface n, o, d, x, s;
  // The five looks named by five letters (normal, hover, pressed, disabled, other), such as
  // "NODXN"; a letter without a picture gives the normal one.
  StateSet Pick(const char* letters) const;
};

// One per program run (owned by the application and passed to the windows). Surfaces are
// keyed by the canonical path, so two names for one file give one surface; a surface nobody
// holds any more is let go with its pixels.
class SurfaceCache {
 public:
  Surface Get(const QString& path);
  // Number of surfaces held and decoded (memory checks, tests).
  int DecodedCount() const;
  // The device pixel ratio pictures are chosen for; by default the application's (the
  // highest of its screens) when a surface is first asked for.
  void SetDevicePixelRatio(qreal ratio) { ratio_ = ratio; }

 private:
  QHash<QString, std::weak_ptr<const StateSurface>> surfaces_;
  qreal ratio_ = 0;
};

// Small pictures by file name inside one folder, decoded on first use and kept; at a device
// pixel ratio above 1 from their double-size twins where there are, at device pixel ratio 2.
class PictureCache {
 public:
  explicit PictureCache(QString folder = {}) : folder_(std::move(folder)) {}
  void SetFolder(QString folder) { folder_ = std::move(folder); }
  const QString& folder() const { return folder_; }
  // As SurfaceCache::SetDevicePixelRatio.
  void SetDevicePixelRatio(qreal ratio) { ratio_ = ratio; }
  // Null pixmap when the file is missing or not a picture.
  QPixmap Get(const QString& fileName);

 private:
  QString folder_;
  qreal ratio_ = 0;
  QHash<QString, QPixmap> pictures_;
};

}  // namespace korvel::skin
