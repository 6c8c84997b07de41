/*
 * Shows a pixmap at the label's top left corner and turns presses and keys into one signal. The
 * focus policy is the only record of whether the picture is activatable: SetActivatable writes it
 * and keyPressEvent reads it.
 */
#include "skin/picture_static.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace korvel::skin {

PictureStatic::PictureStatic(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void PictureStatic::SetPicture(const QPixmap& picture, const QString& name) {
  name_ = name;
  setPixmap(picture);
  // Lets Qt skip the background only when the picture covers the label fully. The test uses the
  // size at this moment, so give the label its size first.
  setAttribute(Qt::WA_OpaquePaintEvent, !picture.isNull() && !picture.hasAlpha() &&
                                            picture.deviceIndependentSize().toSize() == size());
}

void PictureStatic::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit clicked();
    return;
  }
  QLabel::mousePressEvent(event);
}

void PictureStatic::SetActivatable(bool on) {
  setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}

void PictureStatic::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Enter on the number pad carries KeypadModifier, so that one is masked out; Ctrl+Enter still
  // goes to QLabel.
  if (focusPolicy() != Qt::NoFocus &&
      (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // A held key clicks once; its repeats are swallowed.
    if (!event->isAutoRepeat()) emit clicked();
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void PictureStatic::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (focusRing_.Shown(*this)) {
    QPainter p(this);
    FocusRing::Draw(p, rect());
  }
}

void PictureStatic::focusInEvent(QFocusEvent* event) {
  focusRing_.FocusIn(event->reason());
  update();
  QLabel::focusInEvent(event);
}

void PictureStatic::focusOutEvent(QFocusEvent* event) {
  focusRing_.FocusOut(*this, event->reason());
  update();
  QLabel::focusOutEvent(event);
}

}  // namespace korvel::skin
