/*
 * Paints a colour button by hand and runs the popup it opens. A click leads to ShowPopup, which
 * builds a new frame of buttons; a choice there ends in Pick, directly or by way of PickOther, and
 * Pick closes the popup, stores the colour and emits the signal. SetColor by itself emits nothing,
 * so the program can set a colour without hearing back. The popup is held by a guarded pointer,
 * which turns null once the closed frame is deleted.
 */
#include "skin/skin_color_btn.h"

#include <QColorDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace korvel::skin {

namespace {

// The three colour tables in Palette are read up to this count, so each needs at least as many
// entries.
constexpr int kColumns = 10;
const QColor kArrowPanel(148, 146, 139);

}  // namespace

const QList<QColor>& CSkinColorBtn::Palette() {
  static const QList<QColor> colours = [] {
    QList<QColor> list;
    for (int i = 0; i < kColumns; ++i) {
      // Dividing by one less than the column count makes the greys run from pure black to pure
      // white: column 1 gives 28, column 9 gives 255.
      const int v = i * 255 / (kColumns - 1);
      list.append(QColor(v, v, v));
    }
    const QRgb full[] = {0xff0000, 0xff8000, 0xffff00, 0x80ff00, 0x00ff00,
                         0x00ff80, 0x00ffff, 0x0080ff, 0x0000ff, 0xff00ff};
    const QRgb dark[] = {0x800000, 0x804000, 0x808000, 0x408000, 0x008000,
                         0x008040, 0x008080, 0x004080, 0x000080, 0x800080};
    const QRgb light[] = {0xff8080, 0xffc080, 0xffff80, 0xc0ff80, 0x80ff80,
                          0x80ffc0, 0x80ffff, 0x80c0ff, 0x8080ff, 0xff80ff};
    for (const QRgb* row : {full, dark, light})
      for (int i = 0; i < kColumns; ++i)
        list.append(QColor(row[i]));
    return list;
  }();
  return colours;
}

CSkinColorBtn::CSkinColorBtn(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QAbstractButton::clicked, this, &CSkinColorBtn::ShowPopup);
}

// An invalid colour is allowed and makes the swatch show the automatic one again.
void CSkinColorBtn::SetColor(const QColor& colour) {
  colour_ = colour;
  update();
}

void CSkinColorBtn::SetAutomaticColor(const QColor& colour) {
  automatic_ = colour;
  update();
}

void CSkinColorBtn::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  // Swatch: the item rectangle grown by one pixel, its right edge at half the width + 5.
  const QRect swatch(QPoint(-1, -1), QPoint(w / 2 + 5 - 1, h));
  const QColor frame = palette().color(QPalette::Mid);
  p.setPen(frame);
  p.setBrush(Qt::NoBrush);
  // drawRect with a one-pixel pen reaches one pixel further right and down than the rectangle's
  // size, hence the adjustment.
  p.drawRect(swatch.adjusted(0, 0, -1, -1));
  // A disabled button keeps its frame, but the inside is left unfilled.
  if (isEnabled()) p.fillRect(swatch.adjusted(1, 1, -1, -1), ShownColor());
  // Arrow panel: grown by one pixel across and two down the sides, from half the width + 3.
  const QRect panel(QPoint(w / 2 + 3, -2), QPoint(w, h + 1));
  // Painted after the swatch because the two overlap: the swatch reaches x = w / 2 + 4 and the
  // panel starts at w / 2 + 3.
  p.setPen(kArrowPanel);
  p.setBrush(kArrowPanel);
  p.drawRect(panel.adjusted(0, 0, -1, -1));
  // QRect::right() is the last pixel inside, so 1 is added. At 40 x 20 this gives 41, and the
  // arrow spans x 30 to 36 at y 8 with its tip at (33, 11).
  const int right = panel.right() + 1, mid = h / 2;
  const QPoint arrow[] = {{right - 11, mid - 2}, {right - 5, mid - 2}, {right - 8, mid + 1}};
  p.setPen(Qt::black);
  p.setBrush(Qt::black);
  p.drawPolygon(arrow, 3);
  focusRing_.Paint(p, *this);
}

void CSkinColorBtn::focusInEvent(QFocusEvent* event) {
  focusRing_.FocusIn(event->reason());
  update();
  QAbstractButton::focusInEvent(event);
}

void CSkinColorBtn::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CSkinColorBtn::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void CSkinColorBtn::focusOutEvent(QFocusEvent* event) {
  focusRing_.FocusOut(*this, event->reason());
  // Losing the focus ends any press in progress.
  hover_ = false;
  setDown(false);
  // Paints at once, where update() would wait for the event loop.
  repaint();
  QAbstractButton::focusOutEvent(event);
}

void CSkinColorBtn::ShowPopup() {
  if (popup_ && popup_->isVisible()) return;  // a closed one is on its way out
  auto* frame = new QFrame(this, Qt::Popup);
  frame->setObjectName("colourPopup");
  frame->setAttribute(Qt::WA_DeleteOnClose);
  frame->setFrameShape(QFrame::StyledPanel);
  auto* grid = new QGridLayout(frame);
  grid->setSpacing(2);
  grid->setContentsMargins(4, 4, 4, 4);
  auto* automatic = new QPushButton(automaticText_, frame);
  automatic->setObjectName("automatic");
  QPixmap chip(12, 12);
  chip.fill(automatic_);
  automatic->setIcon(QIcon(chip));
  // Reads the automatic colour at the moment of the click, while the chip keeps the one from when
  // the popup was built.
  connect(automatic, &QPushButton::clicked, this, [this] { Pick(automatic_); });
  grid->addWidget(automatic, 0, 0, 1, kColumns);
  const QList<QColor>& colours = Palette();
  for (int i = 0; i < colours.size(); ++i) {
    auto* cell = new QToolButton(frame);
    cell->setObjectName(QString("swatch%1").arg(i));
    cell->setFixedSize(16, 16);
    cell->setAutoRaise(false);
    cell->setToolTip(colours[i].name());
    cell->setStyleSheet(QString("QToolButton{background:%1;border:1px solid #404040;}"
                                "QToolButton:hover{border:1px solid #ffffff;}")
                            .arg(colours[i].name()));
    const QColor colour = colours[i];
    connect(cell, &QToolButton::clicked, this, [this, colour] { Pick(colour); });
    // Row 0 belongs to the automatic button, so colour 23 lands in row 3, column 3.
    grid->addWidget(cell, 1 + i / kColumns, i % kColumns);
  }
  auto* other = new QPushButton(otherText_, frame);
  other->setObjectName("other");
  connect(other, &QPushButton::clicked, this, &CSkinColorBtn::PickOther);
  // Rounds up so that a partly filled last row would still count: 40 colours take rows 1 to 4 and
  // this button row 5.
  grid->addWidget(other, 1 + (colours.size() + kColumns - 1) / kColumns, 0, 1, kColumns);
  popup_ = frame;
  frame->adjustSize();
  frame->move(mapToGlobal(QPoint(0, height())));
  frame->show();
  update();
}

void CSkinColorBtn::Pick(const QColor& colour) {
  // Closed before the signal goes out. Qt defers the deletion, so the button whose click is being
  // handled outlives this call.
  if (popup_) popup_->close();
  // Picking the automatic colour stores its value as the button's own, so a later
  // SetAutomaticColor no longer changes the swatch.
  const QColor chosen = colour.isValid() ? colour : automatic_;
  SetColor(chosen);
  emit colorPicked(chosen);
}

void CSkinColorBtn::PickOther() {
  if (popup_) popup_->close();
  const QColor colour = QColorDialog::getColor(ShownColor(), window());
  // A cancelled dialog returns an invalid colour. It must not reach Pick, which would take it for
  // the automatic one; the old colour stays and no signal is sent.
  if (colour.isValid()) Pick(colour);
}

}  // namespace korvel::skin
