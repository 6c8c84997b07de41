// CBitmapSlider: a slider drawn from pictures.
//
// The channel picture fills the control; an optional thumb picture is drawn at the position.
// (The lighting panel gives the slider one whole picture per position and no thumb.) The
// user moves it by clicking, dragging or with the arrow keys (Home and End go to the ends).
// Every time the position changes that way, and on every release of the mouse, the slider
// emits `positionChanged(control id, position)` for its parent. It takes the focus by Tab and by
// a click; a focus from the keyboard shows the focus ring (skin/focus_ring.h).
#pragma once

#include <QPixmap>
#include <QWidget>

#include "skin/focus_ring.h"

namespace korvel::skin {

class CBitmapSlider : public QWidget {
  Q_OBJECT

 public:
  explicit CBitmapSlider(int controlId = 0, QWidget* parent = nullptr);

  int controlId() const { return id_; }
  void SetRange(int minimum, int maximum);
  int minimum() const { return min_; }
  int maximum() const { return max_; }
  // Sets the position without notifying (the program sets it from its state).
  void SetPos(int pos);
  int GetPos() const { return pos_; }
  void SetBitmapChannel(const QPixmap& channel);
  void SetBitmapThumb(const QPixmap& thumb);
  // Pixels at both ends of the channel that the thumb's centre does not enter.
  void SetMargins(int left, int right);
  bool focusRingShown() const { return focusRing_.Shown(*this); }

 signals:
  void positionChanged(int controlId, int position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int PosAt(int x) const;
  void MoveTo(int pos, bool always);

  int id_;
  int min_ = 0, max_ = 4;
  int pos_ = 0;
  int marginLeft_ = 8, marginRight_ = 8;
  bool dragging_ = false;
  QPixmap channel_, thumb_;
  FocusRing focusRing_;
};

}  // namespace korvel::skin
