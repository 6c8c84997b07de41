// FocusRing: the focus ring of the skinned controls (image buttons, colour buttons, sliders,
// clickable pictures).
//
// The skin has no picture for a focused control, so the ring is drawn over the control's own
// picture: a 2-pixel white frame with a 1-pixel black one inside it, which shows on light and
// dark skin parts alike. It shows only while the focus came from the keyboard (Tab, Backtab,
// a shortcut): a click that gives a control the focus shows no ring, so the skin looks as it
// always did to users of the mouse. The ring survives the window losing and regaining the
// activation (a dialog on top, another window), as the focus itself does. When a control is
// disabled while it has the focus, Qt hands the focus on to the next control as if Tab had
// been pressed: the next control then shows a ring only if the disabled one showed one (Apply
// greyed out after a click leaves no ring on OK).
#pragma once

#include <QRect>
#include <Qt>

#include <vector>

class QPainter;
class QWidget;

namespace korvel::skin {

class FocusRing {
 public:
  // From the control's focusInEvent.
  void FocusIn(Qt::FocusReason reason);
  // From the control's focusOutEvent (`widget` is the control).
  void FocusOut(const QWidget& widget, Qt::FocusReason reason) const;
  // Whether `widget` (the control that owns this ring) shows the ring now.
  bool Shown(const QWidget& widget) const;
  // Draws the ring inside `rect`.
  static void Draw(QPainter& painter, const QRect& rect);
  // Draws the ring on the whole of `widget` when it shows.
  void Paint(QPainter& painter, const QWidget& widget) const;

 private:
  bool keyboard_ = false;
};

// `widgets` in the order they are read on the window: row by row from the top, left to right
// within a row. A control joins a row when its top is less than half its height below the
// row's first top (keys of different heights start their row together).
std::vector<QWidget*> SortByPlacement(std::vector<QWidget*> widgets);
// Chains `widgets` in this order in the Tab order, leaving out those that take no focus (give
// a control its focus policy first). Hidden and disabled ones keep their place in the chain;
// Tab passes over them while they are.
void SetTabChain(const std::vector<QWidget*>& widgets);

}  // namespace korvel::skin
