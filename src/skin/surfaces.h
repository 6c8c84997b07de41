// Decoded skin pictures, shared.
//
// A skinned window shows its controls cut out of a few whole-window state pictures (normal,
// hover, pressed, other ...). Each picture is decoded at most once per run and only when a
// control first needs it: a window that never shows a hover look never pays for the hover
// picture, and a picture named twice (the main window's "second set" of state pictures, a
// background that is also the normal picture) is one surface. A file that is missing or not
// a picture gives a blank surface, which paints black.
//
// The small bitmaps of the lighting panel and the busy animation go through `PictureCache`
// the same way, by file name, decoded on first use.
//
// Every picture file is read with the program's bounded regular-file reader (`ReadPicture`):
// a FIFO or a device named by a skin never blocks the window, and a huge file is not read.
#pragma once

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <memory>

namespace korvel::skin {

// Skin pictures are whole-window bitmaps of a few hundred kilobytes; nothing larger is read.
inline constexpr uint64_t kMaxPictureFileSize = 64u << 20;

// The picture in the file at `path`: null when the file is not a regular file, is larger
// than kMaxPictureFileSize, cannot be read or is not a picture.
QImage ReadPicture(const QString& path);

class StateSurface {
 public:
  explicit StateSurface(QString path) : path_(std::move(path)) {}

  const QString& path() const { return path_; }
  // The decoded picture; decodes on the first call. Null when the file could not be read.
  const QImage& image() const;
  bool decoded() const { return loaded_; }
  // True once decoded and blank (missing or undecodable file).
  bool blank() const { return loaded_ && image_.isNull(); }

 private:
  QString path_;
  mutable QImage image_;
  mutable bool loaded_ = false;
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
// keyed by the canonical path, so two names for one file give one surface.
class SurfaceCache {
 public:
  Surface Get(const QString& path);
  // Number of surfaces decoded so far (memory checks, tests).
  int DecodedCount() const;

 private:
  QHash<QString, Surface> surfaces_;
};

// Small pictures by file name inside one folder, decoded on first use and kept.
class PictureCache {
 public:
  explicit PictureCache(QString folder = {}) : folder_(std::move(folder)) {}
  void SetFolder(QString folder) { folder_ = std::move(folder); }
  const QString& folder() const { return folder_; }
  // Null pixmap when the file is missing or not a picture.
  QPixmap Get(const QString& fileName);

 private:
  QString folder_;
  QHash<QString, QPixmap> pictures_;
};

}  // namespace korvel::skin
