#include "skin/focus_ring.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace korvel::skin {

namespace {
// A focus that a disabled control handed on (see the header), between its focus-out and the
// next control's focus-in; on the window's thread only, like every focus change.
struct HandOver {
  bool pending = false;
  bool ring = false;
  const QWidget* to = nullptr;  // the control the focus goes to (Qt sets it before the events)
};
HandOver handOver;
}  // namespace

void FocusRing::FocusOut(const QWidget& widget, Qt::FocusReason reason) const {
  const bool tab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
  handOver = {tab && !widget.isEnabled(), keyboard_, QApplication::focusWidget()};
}

void FocusRing::FocusIn(Qt::FocusReason reason) {
  HandOver from = std::exchange(handOver, HandOver{});
  if (from.to != QApplication::focusWidget()) from.pending = false;  // an old one
  switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
      keyboard_ = from.pending ? from.ring : true;
      break;
    case Qt::ShortcutFocusReason:
      keyboard_ = true;
      break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
      break;  // the focus comes back to where it was, ring or not
    default:
      keyboard_ = false;  // a click, or the program moving the focus
      break;
  }
}

bool FocusRing::Shown(const QWidget& widget) const {
  return keyboard_ && widget.hasFocus();
}

void FocusRing::Draw(QPainter& painter, const QRect& rect) {
  if (rect.width() < 6 || rect.height() < 6) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
  painter.setPen(QPen(Qt::black, 1));
  // On a 10 x 10 control the white pen covers pixels 0-1 and 8-9 in each direction, and this black
  // line lies on 2 and 7.
  painter.drawRect(rect.adjusted(2, 2, -3, -3));
  painter.restore();
}

void FocusRing::Paint(QPainter& painter, const QWidget& widget) const {
  if (Shown(widget)) Draw(painter, widget.rect());
}

std::vector<QWidget*> SortByPlacement(std::vector<QWidget*> widgets) {
  std::erase(widgets, nullptr);
  std::stable_sort(widgets.begin(), widgets.end(),
                   [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
  // Rows are numbered before anything is sorted by x: comparing tops with a tolerance inside the
  // comparator would not give the consistent order std::stable_sort requires.
  std::vector<int> row(widgets.size(), 0);
  int rowTop = widgets.empty() ? 0 : widgets.front()->y();
  for (std::size_t i = 1; i < widgets.size(); ++i) {
    const QWidget* w = widgets[i];
    // With the row's top at 10, a control at 18 with height 20 joins, as 8 < 10. The minimum of 1
    // keeps very flat controls with equal tops together.
    const bool same = w->y() - rowTop < std::max(1, w->height() / 2);
    row[i] = row[i - 1] + (same ? 0 : 1);
    if (!same) rowTop = w->y();
  }
  std::vector<std::size_t> index(widgets.size());
  for (std::size_t i = 0; i < index.size(); ++i)
    index[i] = i;
  std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
    if (row[a] != row[b]) return row[a] < row[b];
    return widgets[a]->x() < widgets[b]->x();
  });
  std::vector<QWidget*> ordered;
  ordered.reserve(widgets.size());
  for (std::size_t i : index)
    ordered.push_back(widgets[i]);
  return ordered;
}

void SetTabChain(const std::vector<QWidget*>& widgets) {
  // Qt leaves the order alone for a pair where either takes no focus at all.
  QWidget* before = nullptr;
  for (QWidget* w : widgets) {
    if (w == nullptr || w->focusPolicy() == Qt::NoFocus) continue;
    if (before) QWidget::setTabOrder(before, w);
    before = w;
  }
}

}  // namespace korvel::skin
