/*
 * Paints a panel over the main window's key area: a drawing of a keyboard with its cable cut, a
 * bold heading and a wrapped hint. SetShown works out the panel's place from the key controls on
 * each call, and SetNotAllowed sets the flag by which Heading and Hint choose their text. Because
 * paintEvent asks both for their text while drawing, a changed flag needs nothing more than an
 * update().
 */
#include "app/no_keyboard_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "mainwindow/key_map.h"
#include "mainwindow/korvel_dlg.h"

namespace korvel {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// A keyboard with its cable cut, drawn in `box`.
void DrawUnplugged(QPainter& p, const QRectF& box, const QColor& colour) {
  p.save();
  QPen pen(colour, 2.5);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // In the 140 by 90 box that paintEvent passes, the body runs from 34.2 to 74.7 below the box's
  // top; the space above it is for the cable and the plug.
  const QRectF body(box.left(), box.center().y() - box.height() * 0.12, box.width(),
                    box.height() * 0.45);
  p.drawRoundedRect(body, 6, 6);
  const qreal key = body.width() / 11;
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 8; ++i) {
      // The dots stand 1.1 key widths apart, their centres running from 1.7 to 9.4 of the body's
      // 11 widths, so both side margins come out nearly equal.
      const qreal x = body.left() + key * (1.2 + i * 1.1);
      const qreal y = body.top() + body.height() * (0.25 + row * 0.3);
      p.drawPoint(QPointF(x + key / 2, y));
    }
  }
  p.drawLine(QPointF(body.left() + key * 3, body.bottom() - body.height() * 0.22),
             QPointF(body.right() - key * 3, body.bottom() - body.height() * 0.22));
  // The cable, ending short of a plug.
  const qreal cx = body.center().x();
  QPainterPath cable;
  cable.moveTo(cx, body.top());
  cable.cubicTo(cx, body.top() - 14, cx + 18, body.top() - 10, cx + 18, body.top() - 26);
  p.drawPath(cable);
  p.drawRoundedRect(QRectF(cx + 12, box.top(), 12, 10), 2, 2);
  p.restore();
}

}  // namespace

NoKeyboardView::NoKeyboardView(CKorvelDlg& window, const TextSource& texts)
    : QWidget(&window), window_(window), texts_(texts) {
  setObjectName("NoKeyboardView");
  // The corners outside the rounded frame stay unpainted and the fill is slightly translucent, so
  // Qt must go on painting what lies beneath.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  // A child widget would otherwise appear together with its parent window.
  hide();
}

QRect NoKeyboardView::KeysArea() const {
  QRect area;
  auto unite = [&](int id) {
    if (const QWidget* w = window_.Control(id)) area |= w->geometry();
  };
  for (const KeyIdentity& key : KeyList())
    unite(key.controlId);
  for (int id : kGKeyIds)
    unite(id);
  unite(kFnId);
  // The larger margin is above the keys. The intersection keeps the panel inside the window when
  // keys lie close to its edge.
  return area.adjusted(-8, -30, 8, 8) & window_.rect();
}

void NoKeyboardView::SetShown(bool shown) {
  if (shown) {
    // The place is taken only here: if the controls move while the panel is up, SetShown(true) has
    // to be called again.
    setGeometry(KeysArea());
    raise();
    show();
    update();
  } else {
    hide();
  }
}

void NoKeyboardView::SetNotAllowed(bool notAllowed) {
  if (notAllowed == notAllowed_) return;
  notAllowed_ = notAllowed;
  update();
}

QString NoKeyboardView::Heading() const {
  // Each key whole in its own lookup, so that the language-file test finds both.
  return notAllowed_ ? Q(texts_.Text("TEXT", "MAIN_NO_ACCESS_VIEW"))
                     : Q(texts_.Text("TEXT", "MAIN_NO_DEVICE_VIEW"));
}

QString NoKeyboardView::Hint() const {
  return notAllowed_ ? Q(texts_.Text("TEXT", "MAIN_NO_ACCESS_HINT"))
                     : Q(texts_.Text("TEXT", "MAIN_NO_DEVICE_HINT"));
}

void NoKeyboardView::mousePressEvent(QMouseEvent* event) {
  // The keys under it have nothing to edit; the click ends here.
  event->accept();
}

void NoKeyboardView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the one-pixel border on pixel centres, which keeps it sharp under
  // antialiasing.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(QColor(60, 66, 78), 1));
  p.setBrush(QColor(22, 24, 29, 245));
  p.drawRoundedRect(r, 10, 10);

  const QColor title(235, 238, 243), hint(160, 168, 182), accent(255, 138, 31);
  const qreal w = std::min<qreal>(r.width() - 80, 620);
  const qreal left = r.center().x() - w / 2;
  // Starting 110 above the centre puts the top of the heading on the centre line and the hint 44
  // below it.
  qreal y = r.center().y() - 110;
  DrawUnplugged(p, QRectF(r.center().x() - 70, y, 140, 90), accent);
  y += 110;

  QFont font = p.font();
  font.setPixelSize(22);
  font.setBold(true);
  p.setFont(font);
  p.setPen(title);
  const QString heading = Heading();
  p.drawText(QRectF(left, y, w, 32), Qt::AlignCenter, heading);
  y += 44;

  font.setPixelSize(14);
  font.setBold(false);
  p.setFont(font);
  p.setPen(hint);
  p.drawText(QRectF(left, y, w, r.bottom() - y - 16),
             Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, Hint());
}

}  // namespace korvel
