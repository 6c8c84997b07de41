// PictureStatic: a plain picture on a skinned window (the lighting panel's switch, direction,
// colour and tool pictures, the busy animation). It shows one small picture at its place and
// reports a press of the left button as `clicked`. A picture that acts as a button is made
// `SetActivatable`: it then takes the focus by Tab and by a click, Space, Enter and Return
// report `clicked` too, and a focus from the keyboard shows the focus ring (skin/focus_ring.h).
// Other pictures take no focus.
#pragma once

#include <QLabel>
#include <QPixmap>

#include "skin/focus_ring.h"

namespace korvel::skin {

class PictureStatic : public QLabel {
  Q_OBJECT

 public:
  explicit PictureStatic(QWidget* parent = nullptr);
  void SetPicture(const QPixmap& picture, const QString& name = {});
  // The file name of the picture shown (for the program's own checks and tests).
  const QString& pictureName() const { return name_; }
  void SetActivatable(bool on);
  bool focusRingShown() const { return focusRing_.Shown(*this); }

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString name_;
  FocusRing focusRing_;
};

}  // namespace korvel::skin
