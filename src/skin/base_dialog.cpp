#include "skin/base_dialog.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "skin/mask_region.h"

namespace korvel::skin {

namespace {

// Whether the platform cuts a window to the shape of its mask (X11's shape extension, Windows'
// window regions; the offscreen platform shows nothing). Elsewhere (Wayland) a mask only
// limits input, and the window must be translucent outside its outline.
bool MaskShapesWindows() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform == QLatin1String("windows") ||
         platform == QLatin1String("offscreen");
}

}  // namespace

CBaseDialog::CBaseDialog(QWidget* parent, std::filesystem::path skinFile, SurfaceCache& cache)
    : QDialog(parent), skinPath_(std::move(skinFile)), cache_(cache) {
  setWindowFlag(Qt::FramelessWindowHint);
  // A translucent window's backing store is cleared under every repaint and blended by the
  // compositor; an opaque one keeps what was painted, which lets a lighting preview repaint
  // only the frames that change.
  if (!MaskShapesWindows()) setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
}

CBaseDialog::~CBaseDialog() = default;

namespace {

QString PictureMissingText(const QString& path) {
  return QStringLiteral("the skin picture %1 is missing or not a picture").arg(path);
}

QString MaskMissingText(const QString& path) {
  return QStringLiteral("the skin mask %1 is missing or not a picture").arg(path);
}

// The background's and the mask's paths from section "SCREEN"; false with `error` when the
// skin names no background.
bool ScreenPictures(const SkinFile& skin, const std::filesystem::path& skinPath, QString& mainPath,
                    QString& maskPath, QString& error) {
  const std::string main = skin.Value("SCREEN", "Main", "");
  const std::string mask = skin.Value("SCREEN", "Mask", main);
  mainPath = skin.PicturePath(main);
  maskPath = skin.PicturePath(mask);
  if (main.empty()) {
    error = PictureMissingText(QString::fromStdString(skinPath.string()) + " [SCREEN] Main");
    return false;
  }
  return true;
}

// Whether the pictures the skin file names for "SCREEN" can be read, without decoding them;
// false with `error` when not.
bool CheckScreenPictures(const SkinFile& skin, const std::filesystem::path& skinPath,
                         QString& error) {
  QString mainPath, maskPath;
  if (!ScreenPictures(skin, skinPath, mainPath, maskPath, error)) return false;
  if (ReadPictureSize(mainPath).isEmpty()) {
    error = PictureMissingText(mainPath);
    return false;
  }
  if (ReadPictureSize(maskPath).isEmpty()) {
    error = MaskMissingText(maskPath);
    return false;
  }
  error.clear();
  return true;
}

}  // namespace

bool CBaseDialog::ReadSkinFile(QString& mainPath, QString& maskPath) {
  error_.clear();
  skin_ = SkinFile(skinPath_);
  return ScreenPictures(skin_, skinPath_, mainPath, maskPath, error_);
}

bool CBaseDialog::CheckSkin() {
  skin_ = SkinFile(skinPath_);
  return CheckScreenPictures(skin_, skinPath_, error_);
}

bool CBaseDialog::PictureMissing(const QString& path) {
  error_ = PictureMissingText(path);
  return false;
}

bool CBaseDialog::MaskMissing(const QString& path) {
  error_ = MaskMissingText(path);
  return false;
}

bool CBaseDialog::ApplySkin() {
  loading_ = true;
  QString mainPath, maskPath;
  const bool applied = ReadSkinFile(mainPath, maskPath) && Apply(mainPath, maskPath);
  loading_ = false;
  return applied;
}

bool CBaseDialog::Apply(const QString& mainPath, const QString& maskPath) {
  Surface background = cache_.Get(mainPath);
  if (background->image().isNull()) return PictureMissing(mainPath);
  // The mask is only needed to cut the outline; it is not kept. It is read at its own size
  // (the window's logical pixels) also where the background is the double-size picture.
  const QImage maskImage = maskPath == mainPath && background->scale() == 1 ? background->image()
                                                                            : ReadPicture(maskPath);
  if (maskImage.isNull()) return MaskMissing(maskPath);
  background_ = std::move(background);
  setFixedSize(background_->rect().size());
  outline_ = RegionFromMask(maskImage);
  if (outline_.isEmpty())
    clearMask();
  else
    setMask(outline_);
  update();
  return true;
}

void CBaseDialog::ReleaseImages() {
  if (background_) background_->ReleaseWhole();
  background_.reset();
}

void CBaseDialog::accept() {
  ReleaseImages();
  QDialog::accept();
}

void CBaseDialog::reject() {
  ReleaseImages();
  QDialog::reject();
}

void CBaseDialog::paintEvent(QPaintEvent* event) {
  if (!background_) return;
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  if (!outline_.isEmpty()) p.setClipRegion(outline_.intersected(event->region()));
  const QRect r = event->rect();
  background_->Draw(p, r.topLeft(), r);
}

void CBaseDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QDialog::mousePressEvent(event);
    return;
  }
  QWindow* handle = windowHandle();
  if (handle && handle->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CBaseDialog::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
    return;
  }
  QDialog::mouseMoveEvent(event);
}

void CBaseDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QDialog::mouseReleaseEvent(event);
}

}  // namespace korvel::skin
