// CSkinColorBtn: a colour-picker button drawn to fit the skin.
//
// The left part is a swatch of the current colour (the automatic colour when none is set),
// the right part a grey (148, 146, 139) panel with a black arrow. A click opens a palette of
// 40 colours in 10 columns between a button "automatic" (the automatic colour, shown on it)
// and a button "other" that opens the free colour chooser; a choice sets the colour and emits
// `colorPicked`. Both captions come from the program (its language file). The program reads and
// sets the colour. It takes the focus by Tab and by a click; Space opens the palette, and a
// focus from the keyboard shows the focus ring (skin/focus_ring.h).
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QPointer>

#include "skin/focus_ring.h"

namespace korvel::skin {

class CSkinColorBtn : public QAbstractButton {
  Q_OBJECT

 public:
  explicit CSkinColorBtn(QWidget* parent = nullptr);

  QColor GetColor() const { return colour_; }
  void SetColor(const QColor& colour);
  QColor GetAutomaticColor() const { return automatic_; }
  void SetAutomaticColor(const QColor& colour);
  // The colour the swatch shows: the colour, or the automatic one when none is set.
  QColor ShownColor() const { return colour_.isValid() ? colour_ : automatic_; }

  // The palette's colours, row by row (10 columns).
  static const QList<QColor>& Palette();
  // The caption of the popup's button that opens the free colour chooser ("other" unless set).
  void SetOtherText(const QString& text) { otherText_ = text; }
  // The caption of the popup's button that picks the automatic colour.
  void SetAutomaticText(const QString& text) { automaticText_ = text; }
  // The popup while it is open (tests pick from it), null otherwise.
  QFrame* popup() const { return popup_; }
  // Opens the palette below the button.
  void ShowPopup();
  bool focusRingShown() const { return focusRing_.Shown(*this); }

 signals:
  // A colour was chosen in the popup (also when it equals the current one).
  void colorPicked(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Pick(const QColor& colour);
  void PickOther();

  QColor colour_;
  QColor automatic_{0, 0, 0};
  bool hover_ = false;
  QString otherText_ = QStringLiteral("other");
  QString automaticText_ = QStringLiteral("automatic");
  QPointer<QFrame> popup_;  // deletes itself when closed
  FocusRing focusRing_;
};

}  // namespace korvel::skin
