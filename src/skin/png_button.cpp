/*
 * Keeps a button's state in flags and turns them into one look, which selects both the picture and
 * the caption colour. PaintFace draws the picture or frame first, then the caption, then the focus
 * ring. Changes to the surfaces, check mode, border mode or backdrop must be followed by
 * UpdateOpaque, or Qt would treat the background under the button wrongly. A window that keeps its
 * own painted image can refresh the frame alone through PaintFrame or FillFrame, which must cover
 * the same pixels.
 */
#include "skin/png_button.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace korvel::skin {

namespace {

constexpr double kPi = 3.1415927;
constexpr int kTooltipDelayMs = 300;
constexpr int kRotatedWeight = 956;
constexpr int kNormalWeight = 400;

// Left and top have no bit to test, so they are what remains when centre and right, or centre and
// bottom, are absent. The default 37 = 32 + 4 + 1 gives both centres and a single line; word break
// counts only without the single-line flag.
int QtAlignment(int format) {
  int flags = 0;
  if (format & text_format::kCenter)
    flags |= Qt::AlignHCenter;
  else if (format & text_format::kRight)
    flags |= Qt::AlignRight;
  else
    flags |= Qt::AlignLeft;
  if (format & text_format::kVCenter)
    flags |= Qt::AlignVCenter;
  else if (format & text_format::kBottom)
    flags |= Qt::AlignBottom;
  else
    flags |= Qt::AlignTop;
  if (!(format & text_format::kSingleLine) && (format & text_format::kWordBreak))
    flags |= Qt::TextWordWrap;
  if (format & text_format::kSingleLine) flags |= Qt::TextSingleLine;
  return flags;
}

}  // namespace

// Each edge moves only if the text's extent along it fits; otherwise it stays put. At angle 0,
// text of 60 x 14 in a 100 x 30 rectangle with left 0 and bottom 30 gives left = 40 / 2 = 20 and
// bottom = 30 - 15 + 7 = 22, so the text fills rows 8 to 21, centred.
QPoint RotatedTextOrigin(int left, int bottom, int width, int height, int angleTenths, int cx,
                         int cy) {
  const double theta = angleTenths / 10.0 * kPi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  if (cx * c < width) {
    left = static_cast<int>(left + (width - cx * c) / 2 - std::floor(cy * s / 2));
  }
  if (cx * s < height) {
    bottom = static_cast<int>(bottom - (height - cx * s) / 2 + std::floor(cy * c / 2));
  }
  return {left, bottom};
}

CPngButton::CPngButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_NoSystemBackground);
  // Delivers moves with no mouse button held, which the hover recovery and the tooltip in
  // mouseMoveEvent depend on.
  setMouseTracking(true);
}

CPngButton::~CPngButton() = default;

void CPngButton::SetImages(int x, int y, const StateSet& surfaces) {
  source_ = QPoint(x, y);
  SetStateImages(surfaces);
}

void CPngButton::SetStateImages(const StateSet& surfaces) {
  surfaces_ = surfaces;
  hover_ = false;
  setDown(false);
  UpdateOpaque();
  Redraw();
}

void CPngButton::SetSourcePoint(int x, int y) {
  source_ = QPoint(x, y);
  Redraw();
}

void CPngButton::SetCheckImages(Surface checkOff, Surface checkOn, bool checkMode,
                                bool checkState) {
  checkOff_ = std::move(checkOff);
  checkOn_ = std::move(checkOn);
  checkMode_ = checkMode;
  checkState_ = checkState;
  hover_ = false;
  setDown(false);
  UpdateOpaque();
  Redraw();
}

void CPngButton::SetOther(bool other, bool repaint) {
  other_ = other;
  if (repaint) Redraw();
}

void CPngButton::SetBorderMode(const QColor& colour, int level, bool on, bool repaint) {
  const bool modeChanged = on != border_;
  borderColour_ = colour;
  border_ = on;
  borderLevel_ = on ? std::min(level, 100) : level;
  // Opacity depends on whether the frame is on, not on its colour, so a mere recolouring skips
  // this.
  if (modeChanged) UpdateOpaque();
  if (repaint) update();
}

void CPngButton::SetTextStyle(const TextStyle& style) {
  style_ = style;
  update();
}

// All four values are added to coordinates, so the right and bottom ones must be negative to
// shrink the text area: at width 100, a right margin of -5 makes column 94 the last.
void CPngButton::SetTextMargins(int left, int right, int top, int bottom) {
  marginLeft_ = left;
  marginRight_ = right;
  marginTop_ = top;
  marginBottom_ = bottom;
  update();
}

void CPngButton::SetRotation(int angleTenths, bool rotated) {
  angle_ = angleTenths;
  rotated_ = rotated;
  update();
}

void CPngButton::SetTooltip(const QString& text, bool activate) {
  tooltip_ = text;
  tooltipActive_ = activate;
  // Refreshes a tooltip already on show; otherwise the new text waits for the next mouse move to
  // arm the timer.
  if (hover_ && QToolTip::isVisible() && !text.isEmpty() && activate) ShowTooltip();
}

void CPngButton::SetPaintCallback(PaintCallback callback) {
  callback_ = std::move(callback);
}

void CPngButton::Redraw() {
  update();
}

CPngButton::Look CPngButton::CurrentLook() const {
  if (!isEnabled()) return Look::kDisabled;
  if (checkMode_) return checkState_ ? Look::kCheckOn : Look::kCheckOff;
  if (isDown()) return Look::kPressed;
  if (hover_) return Look::kHover;
  if (other_) return Look::kOther;
  return Look::kNormal;
}

Surface CPngButton::SurfaceFor(Look look) const {
  switch (look) {
    case Look::kNormal:
      return surfaces_.normal;
    case Look::kHover:
      return surfaces_.hover;
    case Look::kPressed:
      return surfaces_.pressed;
    case Look::kDisabled:
      return surfaces_.disabled;
    case Look::kOther:
      return surfaces_.other;
    case Look::kCheckOn:
      return checkOn_;
    case Look::kCheckOff:
      return checkOff_;
  }
  return {};
}

// All five surfaces are required, not just the current one, because the attribute is not updated
// when the look changes, and a look without a surface paints nothing.
void CPngButton::UpdateOpaque() {
  // The window's background need not be drawn under a button that covers itself whole.
  bool opaque = (!border_ || (borderBackdrop_ && surfaces_.normal)) && surfaces_.normal &&
                surfaces_.hover && surfaces_.pressed && surfaces_.disabled && surfaces_.other;
  if (checkMode_) opaque = opaque && checkOn_ && checkOff_;
  setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

// The surface must not be null. With source point (101, 51), a 30-pixel-wide button reads columns
// 100 to 129; if the surface is 120 wide, the whole part is first filled black, then the 20
// columns that exist are drawn over its left side.
void CPngButton::DrawSurface(QPainter& p, const Surface& surface, const QRect& part) const {
  const QRect source = part.translated(source_ - QPoint(1, 1));
  const QRect inside = source.intersected(surface->rect());
  if (inside != source) p.fillRect(part, Qt::black);
  if (!inside.isEmpty())
    surface->Draw(p, part.topLeft() + inside.topLeft() - source.topLeft(), inside);
}

void CPngButton::SetBorderBackdrop(bool on) {
  borderBackdrop_ = on;
  UpdateOpaque();
  update();
}

bool CPngButton::PaintsAlone() const {
  return testAttribute(Qt::WA_OpaquePaintEvent);
}

void CPngButton::RunPaintCallback() {
  if (callback_) callback_(this, CurrentLook() == Look::kNormal);
}

void CPngButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const Look look = PaintFace(p);
  // The painter is closed first, so the callback runs with no painter active on the button.
  p.end();

  if (callback_) callback_(this, look == Look::kNormal);
}

CPngButton::Look CPngButton::PaintFace(QPainter& p) const {
  const Look look = CurrentLook();
  const int w = width(), h = height();

  if (border_) {
    if (borderBackdrop_ && surfaces_.normal) DrawSurface(p, surfaces_.normal, rect());
    PaintFrame(p);
  } else if (const Surface surface = SurfaceFor(look)) {
    DrawSurface(p, surface, rect());
  }

  if (style_.draw) {
    const QString caption = text().left(259);
    QColor colour;
    switch (look) {
      case Look::kDisabled:
        colour = style_.disabled;
        break;
      case Look::kPressed:
        colour = style_.pressed;
        break;
      case Look::kHover:
        colour = style_.hover;
        break;
      case Look::kOther:
        colour = style_.other;
        break;
      // Both check looks land here too.
      default:
        colour = style_.normal;
        break;
    }
    QFont font(style_.face);
    // Converts points to pixels: 8 points at 96 dpi is 10.67, rounded to 11. The lower bound of 1
    // is there because QFont refuses a pixel size of zero or less.
    font.setPixelSize(std::max(1, qRound(style_.pointSize * logicalDpiY() / 72.0)));
    font.setWeight(QFont::Weight(rotated_ ? std::min(kRotatedWeight, 1000) : kNormalWeight));
    p.setFont(font);
    p.setPen(colour);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The margins are added to the sides of the client rectangle.
    const QRect r(QPoint(marginLeft_, marginTop_),
                  QPoint(w - 1 + marginRight_, h - 1 + marginBottom_));
    if (rotated_) {
      const QFontMetrics fm(font);
      const int cx = fm.horizontalAdvance(caption), cy = fm.height();
      // QRect::bottom is the last row inside, hence the + 1 for the exclusive bottom that
      // RotatedTextOrigin expects.
      const QPoint origin =
          RotatedTextOrigin(r.left(), r.bottom() + 1, r.width(), r.height(), angle_, cx, cy);
      p.save();
      p.setRenderHint(QPainter::Antialiasing);
      // Moves from the text's bottom to its top; drawText below then adds the ascent because it
      // wants the baseline. QPainter turns clockwise, so the negated angle turns the caption
      // counterclockwise.
      p.translate(origin.x(), origin.y() - cy);
      p.rotate(-angle_ / 10.0);
      p.drawText(QPoint(0, fm.ascent()), caption);
      p.restore();
    } else {
      p.drawText(r, QtAlignment(style_.format), caption);
    }
  }
  focusRing_.Paint(p, *this);
  return look;
}

void CPngButton::PaintFrame(QPainter& p) const {
  // A 2-pixel frame from (1, 1) to (w - 1, h - 1), nothing inside.
  const int w = width(), h = height();
  // At width 30 the upright sides take columns 1-2 and 27-28, leaving the outermost pixels alone.
  // At 3 or less there is no room for a frame.
  if (w <= 3 || h <= 3) return;
  for (const QRect& side : {QRect(1, 1, w - 2, 2), QRect(1, h - 3, w - 2, 2), QRect(1, 1, 2, h - 2),
                            QRect(w - 3, 1, 2, h - 2)}) {
    if (border_)
      p.fillRect(side, borderColour_);
    else if (surfaces_.normal)
      DrawSurface(p, surfaces_.normal, side);
  }
}

bool CPngButton::FillFrame(QImage& image, const QPoint& at) const {
  if (!border_ || borderColour_.alpha() != 255 || image.devicePixelRatio() != 1.0) return false;
  const QImage::Format format = image.format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return false;
  if (!image.rect().contains(QRect(at, size()))) return false;
  const int w = width(), h = height();
  // Success with nothing written, matching PaintFrame, which draws nothing at this size.
  if (w <= 3 || h <= 3) return true;
  // An opaque colour is the same pixel in all three formats.
  const QRgb pixel = borderColour_.rgba();
  // Detaches the image from any copies sharing its pixels, so only this one changes. It comes
  // after the checks, so a refusal leaves the image untouched.
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const auto fill = [&](int x, int y, int width, int height) {
    for (int row = at.y() + y; row < at.y() + y + height; ++row) {
      QRgb* line = reinterpret_cast<QRgb*>(bits + row * stride) + at.x() + x;
      std::fill(line, line + width, pixel);
    }
  };
  fill(1, 1, w - 2, 2);
  fill(1, h - 3, w - 2, 2);
  // The upright sides skip the rows the two horizontal ones have filled. At a height of 4 or 5, h
  // - 6 is negative and the loop does not run.
  fill(1, 3, 2, h - 6);
  fill(w - 3, 3, 2, h - 6);
  return true;
}

// Recolouring a hovered button's frame qualifies, but taking that frame off does not, since the
// inside then switches from the normal to the hover picture.
bool CPngButton::FrameChangesAlone(bool wasOn) const {
  // The inside shows the normal picture with the frame on (the backdrop) and, in the normal
  // look, with the frame off.
  return borderBackdrop_ && surfaces_.normal && !style_.draw &&
         ((wasOn && border_) || CurrentLook() == Look::kNormal);
}

void CPngButton::enterEvent(QEnterEvent* event) {
  hover_ = true;
  Redraw();
  QAbstractButton::enterEvent(event);
}

void CPngButton::ArmTooltip() {
  if (tooltip_.isEmpty() || !tooltipActive_ || QToolTip::isVisible()) return;
  if (!tooltipTimer_) {
    tooltipTimer_ = new QTimer(this);
    tooltipTimer_->setSingleShot(true);
    tooltipTimer_->setInterval(kTooltipDelayMs);
    connect(tooltipTimer_, &QTimer::timeout, this, &CPngButton::ShowTooltip);
  }
  // Further moves do not restart a running timer, so the delay counts from the first move, not
  // from when the pointer rests.
  if (!tooltipTimer_->isActive()) tooltipTimer_->start();
}

void CPngButton::leaveEvent(QEvent* event) {
  hover_ = false;
  if (tooltipTimer_) tooltipTimer_->stop();
  if (QToolTip::isVisible()) QToolTip::hideText();
  Redraw();
  QAbstractButton::leaveEvent(event);
}

void CPngButton::ShowTooltip() {
  // Checked again because things can change during the delay: disabling the button clears the
  // hover but leaves the timer running.
  if (hover_ && tooltipActive_ && !tooltip_.isEmpty())
    QToolTip::showText(QCursor::pos(), tooltip_, this, rect());
}

void CPngButton::mouseMoveEvent(QMouseEvent* event) {
  // Recovers the hover look after SetStateImages or SetCheckImages cleared it under a pointer that
  // never left, when no enter event would come.
  if (!hover_ && rect().contains(event->position().toPoint())) {
    hover_ = true;
    Redraw();
  }
  if (hover_ && event->buttons() == Qt::NoButton) ArmTooltip();
  QAbstractButton::mouseMoveEvent(event);
}

void CPngButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double-click is a press like the first.
  mousePressEvent(event);
}

void CPngButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    if (!isEnabled()) hover_ = false;
    update();
  }
  QAbstractButton::changeEvent(event);
}

void CPngButton::focusInEvent(QFocusEvent* event) {
  focusRing_.FocusIn(event->reason());
  update();
  QAbstractButton::focusInEvent(event);
}

void CPngButton::focusOutEvent(QFocusEvent* event) {
  focusRing_.FocusOut(*this, event->reason());
  update();
  QAbstractButton::focusOutEvent(event);
}

void CPngButton::keyPressEvent(QKeyEvent* event) {
  // Space is the button's own (pressed while held, a click on release).
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // animateClick shows the pressed look briefly before the click. Repeats of a held key are
    // swallowed, so it clicks once.
    if (!event->isAutoRepeat()) animateClick();
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

}  // namespace korvel::skin
