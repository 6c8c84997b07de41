#include "skin/bitmap_slider.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace korvel::skin {

CBitmapSlider::CBitmapSlider(int controlId, QWidget* parent) : QWidget(parent), id_(controlId) {
  setFocusPolicy(Qt::StrongFocus);
}

void CBitmapSlider::SetRange(int minimum, int maximum) {
  min_ = std::min(minimum, maximum);
  max_ = std::max(minimum, maximum);
  pos_ = std::clamp(pos_, min_, max_);
  update();
}

void CBitmapSlider::SetPos(int pos) {
  pos_ = std::clamp(pos, min_, max_);
  update();
}

void CBitmapSlider::SetBitmapChannel(const QPixmap& channel) {
  channel_ = channel;
  // Opaque painting makes Qt skip clearing the background, so it is set only when the channel
  // covers every pixel; otherwise old thumb pixels would remain. The sizes are compared only
  // during this call.
  setAttribute(Qt::WA_OpaquePaintEvent,
               !channel.isNull() && !channel.hasAlpha() && channel.size() == size());
  update();
}

void CBitmapSlider::SetBitmapThumb(const QPixmap& thumb) {
  thumb_ = thumb;
  update();
}

void CBitmapSlider::SetMargins(int left, int right) {
  marginLeft_ = std::max(0, left);
  marginRight_ = std::max(0, right);
}

// Rounds to the nearest position: with width 120, margins of 10 and range 0 to 4, x = 47 gives
// 0.37 * 4 = 1.48, so 1.
int CBitmapSlider::PosAt(int x) const {
  const int span = width() - marginLeft_ - marginRight_;
  if (span <= 0 || max_ == min_) return min_;
  const double t = std::clamp(double(x - marginLeft_) / span, 0.0, 1.0);
  return min_ + static_cast<int>(std::lround(t * (max_ - min_)));
}

// `always` emits even when the position did not change.
void CBitmapSlider::MoveTo(int pos, bool always) {
  pos = std::clamp(pos, min_, max_);
  const bool changed = pos != pos_;
  pos_ = pos;
  if (changed) update();
  if (changed || always) emit positionChanged(id_, pos_);
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!channel_.isNull()) p.drawPixmap(0, 0, channel_);
  if (!thumb_.isNull()) {
    const int span = width() - marginLeft_ - marginRight_;
    // An empty range would divide by zero, so the thumb then stays at the left margin.
    const int x = marginLeft_ + (max_ == min_ ? 0 : span * (pos_ - min_) / (max_ - min_));
    const QSize thumb = thumb_.deviceIndependentSize().toSize();
    p.drawPixmap(x - thumb.width() / 2, (height() - thumb.height()) / 2, thumb_);
  }
  focusRing_.Paint(p, *this);
}

void CBitmapSlider::focusInEvent(QFocusEvent* event) {
  focusRing_.FocusIn(event->reason());
  update();
  QWidget::focusInEvent(event);
}

void CBitmapSlider::focusOutEvent(QFocusEvent* event) {
  focusRing_.FocusOut(*this, event->reason());
  update();
  QWidget::focusOutEvent(event);
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  MoveTo(PosAt(event->position().toPoint().x()), false);
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) MoveTo(PosAt(event->position().toPoint().x()), false);
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  // Emits even without movement, so each completed drag ends with a signal.
  MoveTo(PosAt(event->position().toPoint().x()), true);
}

void CBitmapSlider::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      // MoveTo clamps, so a step past either end emits nothing.
      MoveTo(pos_ - 1, false);
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      MoveTo(pos_ + 1, false);
      break;
    case Qt::Key_Home:
      MoveTo(min_, false);
      break;
    case Qt::Key_End:
      MoveTo(max_, false);
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

}  // namespace korvel::skin
