// CBaseDialog: the base of every skinned window (the main window and the editor dialogs).
//
// A frameless window whose look is a background picture and whose outline is cut from a
// mask picture, both named in section "SCREEN" of the window's skin file ("Main"; "Mask",
// which defaults to "Main"), relative to the skin file's folder. The window takes the
// background's size, keeps its top-left corner, and shows nothing outside the outline: the
// outline is its mask, which limits input and, on X11 and Windows, cuts the window's shape;
// there the window is opaque (it keeps what it painted, and nothing is blended). Where a mask
// only limits input (Wayland) the window is translucent outside the outline instead. A mask
// that leaves nothing inside (all white) keeps the whole rectangle rather than making the
// window vanish.
//
// The background is painted with one block copy and never erased (Qt double-buffers, so
// repaints do not flicker). Pressing the left button anywhere on the background (not on a
// control) starts the platform's own window move, so the user drags the window by any point
// of its skin on X11 and Wayland alike; where the platform cannot move windows itself the
// window follows the mouse.
//
// `ApplySkin` fails when either picture is missing or unreadable; the program then ends with
// a message naming the file (a window without its skin would show nothing usable). The whole
// check of a skin, made at start for every window before any is shown, is skin/skin_check.h. On a
// screen with a device pixel ratio above 1 the background is the double-size picture where
// the skin has one; the window's size and outline stay those of the skin's own picture and
// mask.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRegion>

#include <filesystem>

#include "skin/placement.h"
#include "skin/surfaces.h"

namespace korvel::skin {

class CBaseDialog : public QDialog {
  Q_OBJECT

 public:
  // `cache` shares decoded pictures between windows (the main window's background is also
  // its normal state picture); it must outlive the dialog.
  CBaseDialog(QWidget* parent, std::filesystem::path skinFile, SurfaceCache& cache);
  ~CBaseDialog() override;

  // Reads the skin file, loads the background and the mask, sizes the window and cuts its
  // outline. False with `skinError()` set when a picture cannot be loaded.
  bool ApplySkin();
  // Checks, without decoding them, that the skin's pictures are there and are pictures (the
  // window that shows later checks at start what would stop it); as ApplySkin, without
  // changing the window.
  bool CheckSkin();
  const QString& skinError() const { return error_; }
  // The skin file as read by the last ApplySkin.
  const SkinFile& skin() const { return skin_; }
  SurfaceCache& surfaces() { return cache_; }
  // True while ApplySkin runs.
  bool loading() const { return loading_; }
  // The window's outline (empty until the skin is applied or when the mask kept the
  // rectangle).
  const QRegion& outline() const { return outline_; }
  const Surface& background() const { return background_; }
  // Drops the dialog's hold on its pictures and lets go of its whole background picture (the
  // dialog paints nothing until the next ApplySkin).
  void ReleaseImages();

 public slots:
  void accept() override;
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool ReadSkinFile(QString& mainPath, QString& maskPath);
  bool Apply(const QString& mainPath, const QString& maskPath);
  bool PictureMissing(const QString& path);
  bool MaskMissing(const QString& path);

  std::filesystem::path skinPath_;
  SurfaceCache& cache_;
  SkinFile skin_;
  Surface background_;
  QRegion outline_;
  QString error_;
  bool loading_ = false;
  bool dragging_ = false;
  QPoint dragOffset_;
};

}  // namespace korvel::skin
