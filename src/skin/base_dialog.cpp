#include "skin/base_dialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "skin/mask_region.h"

namespace korvel::skin {

CBaseDialog::CBaseDialog(QWidget* parent, std::filesystem::path skinFile, SurfaceCache& cache)
    : QDialog(parent), skinPath_(std::move(skinFile)), cache_(cache) {
  setWindowFlag(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
}

CBaseDialog::~CBaseDialog() = default;

bool CBaseDialog::ApplySkin() {
  loading_ = true;
  error_.clear();
  skin_ = SkinFile(skinPath_);
  const std::string main = skin_.Value("SCREEN", "Main", "");
  const std::string mask = skin_.Value("SCREEN", "Mask", main);
  const QString mainPath = skin_.PicturePath(main);
  const QString maskPath = skin_.PicturePath(mask);

  Surface background = cache_.Get(mainPath);
  if (main.empty() || background->image().isNull()) {
    error_ = QStringLiteral("the skin picture %1 is missing or not a picture")
                 .arg(main.empty() ? QString::fromStdString(skinPath_.string()) + " [SCREEN] Main"
                                   : mainPath);
    loading_ = false;
    return false;
  }
  // The mask is only needed to cut the outline; it is not kept.
  const QImage maskImage = maskPath == mainPath ? background->image() : ReadPicture(maskPath);
  if (maskImage.isNull()) {
    error_ = QStringLiteral("the skin mask %1 is missing or not a picture").arg(maskPath);
    loading_ = false;
    return false;
  }
  background_ = std::move(background);
  const QSize size = background_->image().size();
  setFixedSize(size);
  outline_ = RegionFromMask(maskImage);
  if (outline_.isEmpty())
    clearMask();
  else
    setMask(outline_);
  update();
  loading_ = false;
  return true;
}

void CBaseDialog::ReleaseImages() {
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
  p.drawImage(r.topLeft(), background_->image(), r);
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
