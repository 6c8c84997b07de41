/*
 * A label that shows one message at a time and hides itself by a single-shot timer; the tooltip
 * keeps the full text, which shownText reads back.
 */
#include "mainwindow/status_line.h"

#include <QTimer>

#include "skin/placement.h"

namespace korvel {

namespace {

const QColor kStatusColour(150, 158, 172);
const QColor kStatusProblemColour(255, 150, 60);
constexpr const char* kStatusKey = "CONTROL_StatusMsg";
const QRect kStatusFallback(396, 18, 344, 22);
// How long the line stays.
constexpr int kStatusMs = 12000;

}  // namespace

StatusLine::StatusLine(QWidget* parent) : skin::ColorStatic(parent) {
  setObjectName(kStatusKey);
  SetFontHeight(12);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setTextFormat(Qt::PlainText);
  hide();
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(kStatusMs);
  connect(timer_, &QTimer::timeout, this, &QWidget::hide);
}

void StatusLine::Place(const skin::SkinFile& file) {
  const skin::Placement placed = file.Read(kStatusKey);
  setGeometry(placed == skin::Placement{} ? kStatusFallback : placed.rect());
}

void StatusLine::Show(const QString& text, bool problem) {
  SetTextColor(problem ? kStatusProblemColour : kStatusColour);
  // Cut once, for the width at this moment, so Place has to come first; a later Place does not cut
  // again.
  setText(fontMetrics().elidedText(text, Qt::ElideMiddle, width()));
  setToolTip(text);
  setAccessibleName(text);
  setVisible(!text.isEmpty());
  if (text.isEmpty()) {
    timer_->stop();
  } else {
    // Restarts a running countdown: a message shown 10 s after another still gets its full 12 s.
    timer_->start();
  }
}

QString StatusLine::shownText() const {
  // Judged against the parent, so hiding the window alone does not empty the result.
  return isVisibleTo(parentWidget()) ? toolTip() : QString();
}

}  // namespace korvel
