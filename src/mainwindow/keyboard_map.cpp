// The keyboard map of the main window: clicks, marks and captions, colour frames, the flip
// view and the G-key bank (see korvel_dlg.h).
#include <QApplication>
#include <QBackingStore>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <optional>

#include "device/dispatch.h"
#include "mainwindow/korvel_dlg.h"
#include "skin/picture_static.h"

namespace korvel {

using skin::CPngButton;

namespace {

constexpr int kFrameLevel = 50;
// The frame of a key whose macro the keyboard lost: amber, like a warning sign.
const QColor kWarningFrame(255, 176, 0);
constexpr std::string_view kFlipEntry = "Flip";

}  // namespace

int CKorvelDlg::bank() const {
  return ctx_.statusWord ? ctx_.statusWord->Bank() : 0;
}

void CKorvelDlg::OnKeyClicked(int controlId) {
  if (busy_) return;  // a keyboard flow runs: no editor, no painting
  if (panelOpen_) {
    // A click paints the key's colour; Fn takes part only here.
    const int matrix = MatrixPosition(controlId);
    if (matrix >= 0 && ctx_.paint) ctx_.paint(controlId, matrix);
    return;
  }
  const std::optional<KeyTarget> target = ResolveKeyTarget(controlId, bank());
  if (!target) return;  // Fn, D1-D6
  CPngButton* button = Button(controlId);
  // Lit while its dialog runs.
  button->SetStateImages({o_, o_, d_, n_, o_});
  if (ctx_.editor) ctx_.editor->OpenFor(controlId, *target, button);
  button->SetStateImages(keyLooks_);
}

void CKorvelDlg::ShowBank(int bankNow) {
  shownBank_ = bankNow;
  // Bank B lights the indicator; bank A shows it plain.
  Button(ctl::kBank)
      ->SetStateImages(bankNow == 1 ? skin::StateSet{o_, o_, o_, o_, n_}
                                    : skin::StateSet{n_, n_, n_, n_, o_});
  const QString prefix = bankNow == 1 ? QStringLiteral("B") : QStringLiteral("A");
  for (int i = 0; i < kGKeyButtons; ++i) {
    CPngButton* g = Button(kGKeyIds[i]);
    g->setText(i < 5 ? prefix + QString::number(i + 1) : QString());
  }
  RefreshGKeys();
}

void CKorvelDlg::RefreshGKeys() {
  if (busy_) {
    marksStale_ = true;
    return;
  }
  for (int i = 0; i < kGKeyButtons; ++i) {
    CPngButton* g = Button(kGKeyIds[i]);
    KeyCaption caption{"G" + std::to_string(i + 1), false};
    if (ctx_.captions) caption = ctx_.captions->GKey(i, shownBank_);
    g->SetTooltip(QString::fromStdString(caption.text), true);
    g->setAccessibleName(QString::fromStdString(caption.text));
    if (!panelOpen_) ShowMark(kGKeyIds[i], caption);
  }
}

void CKorvelDlg::RefreshMarks() {
  if (busy_) {
    marksStale_ = true;
    return;
  }
  for (const KeyIdentity& key : KeyList()) {
    CPngButton* b = Button(key.controlId);
    KeyCaption caption{key.label, false};
    if (ctx_.captions) caption = ctx_.captions->Key(key);
    b->SetTooltip(QString::fromStdString(caption.text), true);
    b->setAccessibleName(QString::fromStdString(caption.text));
    if (!panelOpen_) ShowMark(key.controlId, caption);
  }
  RefreshGKeys();
}

void CKorvelDlg::ShowMark(int controlId, const KeyCaption& caption) {
  // The lighting panel's colour frames take the same place; this runs only while it is closed.
  Button(controlId)->SetOther(caption.assigned, true);
  if (caption.warning) {
    warned_.insert(controlId);
    SetKeyFrame(controlId, kWarningFrame);
  } else if (warned_.erase(controlId) > 0) {
    ClearKeyFrame(controlId);
  }
}

void CKorvelDlg::RefreshKeyPictures() {
  for (int id : kGKeyIds)
    Button(id)->SetCheckImages(color0_, color1_, false, false);
  for (const KeyIdentity& key : KeyList())
    Button(key.controlId)->SetCheckImages(color0_, color1_, false, false);
}

void CKorvelDlg::SetLightingPanelOpen(bool open) {
  panelOpen_ = open;
  ClearKeyFrames();
  if (open) {
    // Colour frames take the place of the assignment marks.
    for (const KeyIdentity& key : KeyList())
      Button(key.controlId)->SetOther(false, true);
    for (int id : kGKeyIds)
      Button(id)->SetOther(false, true);
    Button(kFnId)->SetOther(false, true);
  } else {
    RefreshMarks();
    HidePanelControls();
  }
  ShowSwitch();
}

void CKorvelDlg::ClearKeyFrames() {
  // With the panel closed the only frames are the warnings, which stay.
  const auto clear = [this](int id) {
    if (panelOpen_ || !warned_.contains(id)) ClearKeyFrame(id);
  };
  for (const KeyIdentity& key : KeyList())
    clear(key.controlId);
  for (int id : kGKeyIds)
    clear(id);
  clear(kFnId);
}

void CKorvelDlg::ClearKeyFrame(int controlId) {
  CPngButton* b = Button(controlId);
  if (b && b->borderMode()) b->SetBorderMode(b->borderColour(), kFrameLevel, false);
}

void CKorvelDlg::SetKeyFrame(int controlId, const QColor& colour) {
  if (CPngButton* b = Button(controlId); b && MatrixPosition(controlId) >= 0)
    b->SetBorderMode(colour, kFrameLevel, true);
}

void CKorvelDlg::SetKeyFrames(const std::vector<std::pair<int, QColor>>& frames) {
  std::vector<CPngButton*> changed;
  std::vector<const CPngButton*> frameOnly;
  changed.reserve(frames.size());
  frameOnly.reserve(frames.size());
  for (const auto& [id, colour] : frames) {
    CPngButton* b = Button(id);
    if (!b) continue;
    const bool wasOn = b->borderMode();
    if (colour.isValid() && MatrixPosition(id) >= 0) {
      b->SetBorderMode(colour, kFrameLevel, true, false);
    } else if (!colour.isValid() && wasOn) {
      b->SetBorderMode(b->borderColour(), kFrameLevel, false, false);
    } else {
      continue;
    }
    changed.push_back(b);
    if (b->FrameChangesAlone(wasOn)) frameOnly.push_back(b);
  }
  RepaintTogether(std::move(changed), std::move(frameOnly));
}

// Qt repaints each changed button on its own: it works out what covers it, gives it a painter,
// adds it to the region to flush, and for a preview that recolours up to every key twenty
// times a second that costs far more than the painting. Buttons that cover themselves whole,
// lie on this window and have nothing shown above them are painted here instead, straight
// into the window's backing store in one pass, exactly as their paint events would (their
// paint callbacks run first, and the neighbours these ask for join the pass); the others are
// left to Qt. Of the `frameOnly` buttons, whose frame alone changed (put on, recoloured or
// taken off), only the frame's place is painted where the window keeps what was painted
// before (an opaque window: a translucent one's backing store clears what it repaints).
void CKorvelDlg::RepaintTogether(std::vector<CPngButton*> buttons,
                                 std::vector<const CPngButton*> frameOnly) {
  if (buttons.empty()) return;
  // Only into a backing store that holds a picture: a window shown but not yet exposed (the
  // first ticks of a preview that starts with the window) has none yet.
  const QWindow* handle = windowHandle();
  QBackingStore* store =
      isVisible() && updatesEnabled() && handle && handle->isExposed() ? backingStore() : nullptr;
  if (store && (store->size().isEmpty() || !store->paintDevice())) store = nullptr;
  if (!store) {
    for (CPngButton* b : buttons)
      b->update();
    return;
  }
  joining_ = &buttons;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    buttons[i]->RunPaintCallback();
  joining_ = nullptr;

  // A button goes direct when nothing shown above it meets it; the others Qt repaints.
  const std::vector<const QWidget*>& uncovered = Uncovered();
  std::vector<CPngButton*> direct;
  direct.reserve(buttons.size());
  for (CPngButton* b : buttons) {
    if (b->parentWidget() == this && !b->isWindow() && b->isVisible() && b->PaintsAlone() &&
        std::binary_search(uncovered.begin(), uncovered.end(), b))
      direct.push_back(b);
    else
      b->update();
  }
  if (direct.empty()) return;
  // No two of them overlap (the lower would be covered), so the order they are painted in
  // does not matter.

  // The region is built top row first, left to right, so that Qt mostly appends to it.
  std::vector<const CPngButton*> byPlace(direct.begin(), direct.end());
  std::sort(byPlace.begin(), byPlace.end(), [](const CPngButton* a, const CPngButton* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  QRegion region;
  for (const CPngButton* b : byPlace)
    region += b->geometry();

  std::sort(frameOnly.begin(), frameOnly.end());
  store->beginPaint(region);
  {
    // A window with an alpha channel has what it repaints cleared first; one without keeps it
    // (though its backing store's picture may have an alpha channel, which Qt paints faster).
    const bool keeps =
        !testAttribute(Qt::WA_TranslucentBackground) && handle && !handle->format().hasAlpha();
    QPaintDevice* device = store->paintDevice();
    QImage* image =
        keeps && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const QWidget* focus = QApplication::focusWidget();
    std::optional<QPainter> painter;  // begun when a button needs one
    for (const CPngButton* b : direct) {
      // A caption or a focus ring changes the painter's state, and a caption may reach out.
      const bool extras = b->textStyle().draw || b == focus;
      const bool frame =
          !extras && keeps && std::binary_search(frameOnly.begin(), frameOnly.end(), b);
      if (frame && image && b->FillFrame(*image, b->pos())) continue;
      if (!painter) painter.emplace(device);
      QPainter& p = *painter;
      p.setTransform(QTransform::fromTranslate(b->x(), b->y()));
      if (extras) {
        p.save();
        p.setClipRect(b->rect());
        b->PaintFace(p);
        p.restore();
      } else if (frame) {
        b->PaintFrame(p);
      } else {
        b->PaintFace(p);
      }
    }
  }
  store->endPaint();
  store->flush(region);
}

const std::vector<const QWidget*>& CKorvelDlg::Uncovered() {
  stackNow_.clear();
  for (const QObject* child : children()) {
    if (!child->isWidgetType()) continue;
    const auto* w = static_cast<const QWidget*>(child);
    if (!w->isWindow() && w->isVisible()) stackNow_.push_back({w, w->geometry()});
  }
  if (stackNow_ == stack_ && !stack_.empty()) return uncovered_;
  stack_.swap(stackNow_);
  uncovered_.clear();
  // Down from the top of the stack, keeping what is shown above.
  std::vector<QRect> above;
  for (auto it = stack_.crbegin(); it != stack_.crend(); ++it) {
    const QRect& g = it->geometry;
    if (std::none_of(above.begin(), above.end(), [&](const QRect& r) { return r.intersects(g); }))
      uncovered_.push_back(it->widget);
    above.push_back(g);
  }
  std::sort(uncovered_.begin(), uncovered_.end());
  return uncovered_;
}

void CKorvelDlg::ToggleFlip() {
  const bool wasZero = ctx_.settings.GetProfileString(kProfilesSection, kFlipEntry, "0") != "1";
  ctx_.settings.WriteProfileString(kProfilesSection, kFlipEntry, wasZero ? "1" : "0");
  ApplyFlipView();
}

void CKorvelDlg::ApplyFlipView() {
  flip_ = ctx_.settings.GetProfileString(kProfilesSection, kFlipEntry, "0") == "1" ? 1 : 0;
  const int view = flip_;
  // F1-F4 and D1-D6 share one place: the group not in use is disabled and out of the way.
  for (int id : kF1ToF4Ids) {
    Button(id)->setEnabled(view == 0);
    Button(id)->setVisible(view == 0);
  }
  for (int id : kDKeyIds) {
    Button(id)->setEnabled(view == 1);
    Button(id)->setVisible(view == 1);
  }
  // The plate takes its normal look from the first set in view 0 and from the second set in
  // view 1 (the same pictures here), the selected look in both.
  Button(ctl::kFlip0)->SetStateImages({n_, n_, n_, n_, x_});
  UpdateArrow(ctl::kLeftArrow);
  UpdateArrow(ctl::kRightArrow);
}

}  // namespace korvel
