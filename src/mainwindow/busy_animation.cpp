/*
 * Two timers drive the busy picture: a repeating one changes frames, and a single-shot one delays
 * the hiding, with running_ staying true until that delay is over. A Start during the delay
 * therefore cancels the hiding and carries on from the current frame. The strip is separate:
 * SetProgress stores the share done in thousandths and paintEvent draws it.
 */
#include "mainwindow/busy_animation.h"

#include <QPainter>
#include <QPainterPath>

#include "skin/picture_static.h"
#include "skin/surfaces.h"

namespace korvel {

namespace {
constexpr int kFrames = 10;
constexpr int kFrameMs = 50;
constexpr int kLingerMs = 100;
}  // namespace

BusyAnimation::BusyAnimation(skin::PictureStatic& picture, skin::PictureCache& pictures,
                             QObject* parent)
    : QObject(parent), picture_(&picture), pictures_(pictures) {
  timer_.setInterval(kFrameMs);
  connect(&timer_, &QTimer::timeout, this, &BusyAnimation::Step);
  linger_.setSingleShot(true);
  linger_.setInterval(kLingerMs);
  connect(&linger_, &QTimer::timeout, this, &BusyAnimation::Hide);
}

void BusyAnimation::Start() {
  linger_.stop();
  if (!running_) {
    running_ = true;
    counter_ = 0;
    frames_ = 0;
    // Called by hand because the timer's first tick is 50 ms away; the picture has frame 1 before
    // it is shown.
    Step();
    if (picture_) picture_->show();
  }
  if (!timer_.isActive()) timer_.start();
}

void BusyAnimation::Stop() {
  if (running_ && !linger_.isActive()) linger_.start();
}

void BusyAnimation::Step() {
  const QString name = QStringLiteral("jdt%1.bmp").arg(counter_ + 1);
  if (picture_) picture_->SetPicture(pictures_.Get(name), name);
  counter_ = (counter_ + 1) % kFrames;
  ++frames_;
}

void BusyAnimation::Hide() {
  running_ = false;
  timer_.stop();
  counter_ = 0;
  if (picture_) {
    picture_->SetPicture(pictures_.Get(QStringLiteral("jdt1.bmp")), QStringLiteral("jdt1.bmp"));
    picture_->hide();
  }
}

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void ProgressStrip::SetProgress(std::size_t done, std::size_t total) {
  if (total == 0) {
    permille_ = 0;
    hide();
    return;
  }
  // Capping `done` keeps 1000 as the top: 1 of 3 gives 333, 5 of 4 gives 1000.
  const int value = static_cast<int>(std::min<std::size_t>(done, total) * 1000 / total);
  // An unchanged value needs no repaint, but a hidden strip must go on to show(), even when the
  // value is still 0.
  if (value == permille_ && isVisible()) return;
  permille_ = value;
  show();
  update();
}

void ProgressStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = all.height() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(48, 53, 62));
  p.drawRoundedRect(all, radius, radius);
  QRectF filled = all;
  filled.setWidth(all.width() * permille_ / 1000.0);
  p.setBrush(QColor(0xFF, 0x82, 0x00));
  p.drawRoundedRect(filled, radius, radius);
}

}  // namespace korvel
