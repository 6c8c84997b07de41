// CPngButton: an image button cut out of whole-window state pictures.
//
// The button holds no picture of its own: a source point (x, y) and five shared surfaces
// (normal, hover, pressed, disabled, other), plus a check pair. Painting copies the block of
// the button's size starting at (x - 1, y - 1) of the surface its state selects, first match
// wins:
//   disabled -> disabled; check mode -> check-on / check-off by the check state; pressed ->
//   pressed; hover -> hover; other flag -> other; else normal.
// The text colour follows the same choice (check mode uses the normal colour). Parts of the
// block outside the surface, and blank surfaces, paint black; a button without surfaces
// paints nothing, so the window's background shows through (buttons that are placed only).
//
// Border mode draws a 2-pixel frame in the border colour instead of any picture, with a
// hollow interior. The level that travels with it (at most 100) is kept but not drawn. With
// a border backdrop the interior shows the normal picture instead: for a button cut from the
// window's own background that is what shows through anyway, and the button stays opaque,
// so a frame that changes colour repaints the button alone and not the window behind it (a
// lighting preview recolours many frames twenty times a second).
//
// Text: the button's text, drawn with the text style (point size, face, one colour per state,
// a format of DT_* flags, default 37 = centred on one line) inside its rectangle shrunk by
// the margins. A rotated caption is drawn heavy (weight 956), turned by the angle and
// centred by the rule of `RotatedTextOrigin`.
//
// Mouse: hovering sets the hover look at once; the tooltip shows 300 ms after the pointer
// has moved over the button, as tooltips do, so a window that opens under a resting pointer
// does not open a tooltip by itself; leaving clears both. Giving the button new pictures clears
// hover and pressed; the next mouse move over it lights it again. A double-click counts as a second
// press, so two fast clicks give two clicks.
//
// Keyboard: the button takes the focus by Tab and by a click (a window that must keep the
// focus in an edit gives its buttons Qt::TabFocus); Space clicks it with the pressed look while
// held, Enter and Return click it. A focus that came from the keyboard shows the focus ring
// over the picture (skin/focus_ring.h).
//
// A paint callback runs after every paint with the button and whether the normal look was
// chosen; the main window uses it to repaint neighbours cut from the same pictures.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPoint>
#include <QTimer>

#include <functional>

#include "skin/focus_ring.h"
#include "skin/surfaces.h"

class QPainter;

namespace korvel::skin {

// DT_* text format flags the skins use.
namespace text_format {
inline constexpr int kLeft = 0x0;
inline constexpr int kCenter = 0x1;
inline constexpr int kRight = 0x2;
inline constexpr int kVCenter = 0x4;
inline constexpr int kBottom = 0x8;
inline constexpr int kWordBreak = 0x10;
inline constexpr int kSingleLine = 0x20;
inline constexpr int kDefault = kCenter | kVCenter | kSingleLine;  // 37
}  // namespace text_format

struct TextStyle {
  bool draw = false;
  int pointSize = 8;
  QString face = QStringLiteral("Tahoma Unicode MS");
  QColor normal{255, 255, 255}, hover{255, 255, 255}, pressed{255, 255, 255},
      disabled{127, 127, 127}, other{255, 255, 255};
  int format = text_format::kDefault;
};

// Where a rotated caption starts: with theta = angle / 10 degrees, the text extent (cx, cy)
// and the rectangle's width W and height H, the left edge moves to
// left + (W - cx cos)/2 - floor(cy sin / 2) when cx cos < W, and the bottom edge to
// bottom - (H - cx sin)/2 + floor(cy cos / 2) when cx sin < H. `bottom` is exclusive.
// Returns the adjusted (left, bottom).
QPoint RotatedTextOrigin(int left, int bottom, int width, int height, int angleTenths, int cx,
                         int cy);

class CPngButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Look { kNormal, kHover, kPressed, kDisabled, kOther, kCheckOn, kCheckOff };
  using PaintCallback = std::function<void(CPngButton*, bool usedNormal)>;

  explicit CPngButton(QWidget* parent = nullptr);
  ~CPngButton() override;

  void SetImages(int x, int y, const StateSet& surfaces);
  void SetStateImages(const StateSet& surfaces);
  void SetSourcePoint(int x, int y);
  void SetCheckImages(Surface checkOff, Surface checkOn, bool checkMode, bool checkState);
  void SetOther(bool other, bool repaint);
  // `repaint` false leaves the repaint to the caller (see PaintFace).
  void SetBorderMode(const QColor& colour, int level, bool on, bool repaint = true);
  void SetBorderBackdrop(bool on);
  void SetTextStyle(const TextStyle& style);
  void SetTextMargins(int left, int right, int top, int bottom);
  void SetRotation(int angleTenths, bool rotated);
  void SetTooltip(const QString& text, bool activate);
  void SetPaintCallback(PaintCallback callback);
  void Redraw();

  QPoint sourcePoint() const { return source_; }
  const StateSet& surfaces() const { return surfaces_; }
  bool other() const { return other_; }
  bool hovered() const { return hover_; }
  bool borderMode() const { return border_; }
  QColor borderColour() const { return borderColour_; }
  int borderLevel() const { return borderLevel_; }
  bool checkMode() const { return checkMode_; }
  const QString& tooltipText() const { return tooltip_; }
  // Whether the tooltip is due to show (the pointer moved over the button and rests there).
  bool tooltipPending() const { return tooltipTimer_ != nullptr && tooltipTimer_->isActive(); }
  const TextStyle& textStyle() const { return style_; }
  // Whether the focus ring shows (the button has a focus that came from the keyboard).
  bool focusRingShown() const { return focusRing_.Shown(*this); }
  // The look the next paint chooses.
  Look CurrentLook() const;
  // Paints the button as its paint event does, with the painter's origin at the button's top
  // left corner, and returns the look it chose; the paint callback does not run (see
  // RunPaintCallback). Only a caption may reach outside the button. For a window that
  // repaints many buttons in one pass.
  Look PaintFace(QPainter& p) const;
  // Paints only where border mode draws its frame, as PaintFace would paint that part now (the
  // frame, or with the frame off the normal picture), with the painter's origin at the
  // button's top left corner: for a window that keeps what it painted, after a change for
  // which FrameChangesAlone holds.
  void PaintFrame(QPainter& p) const;
  // The frame as PaintFrame paints it with the frame on, written straight into `image` with
  // the button's top left corner at `at`, without a painter's work for each of a hundred
  // keys' four sides. False, with nothing written, where only a painter can: the
  // frame off or not opaque, the picture not of 32-bit pixels or drawn at a device pixel
  // ratio other than 1, or the button not wholly inside it.
  bool FillFrame(QImage& image, const QPoint& at) const;
  // Whether putting the frame on, recolouring it or taking it off (`wasOn` is whether it was
  // on before) changes only the pixels under the frame: the inside keeps showing the normal
  // picture, and there is no caption. A focus ring is the caller's to check.
  bool FrameChangesAlone(bool wasOn) const;
  // Whether PaintFace covers the whole button: no window background shows through.
  bool PaintsAlone() const;
  // Runs the paint callback as a paint of the current look would.
  void RunPaintCallback();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Surface SurfaceFor(Look look) const;
  // Draws `part` (button coordinates) of the button's block of `surface`.
  void DrawSurface(QPainter& p, const Surface& surface, const QRect& part) const;
  void UpdateOpaque();
  void ShowTooltip();
  void ArmTooltip();

  QPoint source_{1, 1};
  StateSet surfaces_;
  Surface checkOff_, checkOn_;
  bool checkMode_ = false;
  bool checkState_ = false;
  bool other_ = false;
  bool border_ = false;
  bool borderBackdrop_ = false;
  QColor borderColour_;
  int borderLevel_ = 0;
  TextStyle style_;
  int marginLeft_ = 0, marginRight_ = 0, marginTop_ = 0, marginBottom_ = 0;
  int angle_ = 0;
  bool rotated_ = false;
  QString tooltip_;
  bool tooltipActive_ = false;
  bool hover_ = false;
  QTimer* tooltipTimer_ = nullptr;  // created on the first hover with a tooltip
  PaintCallback callback_;
  FocusRing focusRing_;
};

}  // namespace korvel::skin
