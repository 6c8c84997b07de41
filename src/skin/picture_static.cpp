#include "skin/picture_static.h"

#include <QMouseEvent>

namespace korvel::skin {

PictureStatic::PictureStatic(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void PictureStatic::SetPicture(const QPixmap& picture, const QString& name) {
  name_ = name;
  setPixmap(picture);
  setAttribute(Qt::WA_OpaquePaintEvent,
               !picture.isNull() && !picture.hasAlpha() && picture.size() == size());
}

void PictureStatic::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    emit clicked();
    return;
  }
  QLabel::mousePressEvent(event);
}

}  // namespace korvel::skin
