// What the main window shows over its keyboard map while no keyboard is attached: that no
// keyboard is connected ("MAIN_NO_DEVICE_VIEW") and what to do ("MAIN_NO_DEVICE_HINT"),
// instead of a normal-looking keyboard. When a keyboard is plugged in but may not be opened
// (the device service's diagnostic), it says so instead ("MAIN_NO_ACCESS_VIEW",
// "MAIN_NO_ACCESS_HINT": run korvelctl doctor), rather than waiting silently. It covers the keys
// (they have nothing to edit) and leaves the title bar and the side controls free. Texts are read
// as it paints, so a language change shows at the next paint.
#pragma once

#include <QWidget>

#include "platform/text_source.h"

namespace korvel {

class CKorvelDlg;

class NoKeyboardView : public QWidget {
  Q_OBJECT

 public:
  NoKeyboardView(CKorvelDlg& window, const TextSource& texts);

  // Shown (placed over the keys) or hidden.
  void SetShown(bool shown);
  // Whether a keyboard is there that may not be opened.
  void SetNotAllowed(bool notAllowed);
  bool notAllowed() const { return notAllowed_; }
  // The texts it shows, in the current language.
  QString Heading() const;
  QString Hint() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QRect KeysArea() const;
  CKorvelDlg& window_;
  const TextSource& texts_;
  bool notAllowed_ = false;
};

}  // namespace korvel
