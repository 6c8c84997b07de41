#include "app/window_screenshot.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <span>
#include <utility>

#include "mainwindow/busy_animation.h"
#include "mainwindow/korvel_dlg.h"
#include "platform/file_io.h"

namespace korvel {

WindowScreenshot::WindowScreenshot(CKorvelDlg& window, QString file,
                                   std::function<void(bool written)> done, QObject* parent)
    : QObject(parent), window_(window), file_(std::move(file)), done_(std::move(done)) {}

void WindowScreenshot::Take() {
  if (taken_) return;
  if ((window_.busy() || window_.busyAnimation().running()) && waitedMs_ < kPatienceMs) {
    waitedMs_ += kPollMs;
    QTimer::singleShot(kPollMs, this, &WindowScreenshot::Take);
    return;
  }
  taken_ = true;
  const bool written = Write();
  if (done_) done_(written);
}

bool WindowScreenshot::Write() {
  // The grab has the screen's pixels (the scale factor times the window's size); the
  // outline is in the window's own units, so it is scaled to cut the same part.
  QImage image = window_.grab().toImage();
  const QRect visible = window_.outline().boundingRect();
  if (!visible.isEmpty()) {
    const qreal ratio = image.devicePixelRatio();
    const QRect pixels = QRectF(QPointF(visible.topLeft()) * ratio, QSizeF(visible.size()) * ratio)
                             .toAlignedRect()
                             .intersected(image.rect());
    image = image.copy(pixels);
  }
  // Written like every other file: a whole new picture or the old file left as it was.
  QByteArray png;
  QBuffer buffer(&png);
  const std::filesystem::path path(QFile::encodeName(file_).toStdString());
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
    std::fprintf(stderr, "korvel: cannot make the screenshot %s\n", path.c_str());
    return false;
  }
  const FileResult written =
      WriteFileSafely(path, std::span(reinterpret_cast<const uint8_t*>(png.constData()),
                                      static_cast<std::size_t>(png.size())));
  if (!written) {
    std::fprintf(stderr, "korvel: %s\n", WriteFailureText(path, written).c_str());
    return false;
  }
  return true;
}

}  // namespace korvel
