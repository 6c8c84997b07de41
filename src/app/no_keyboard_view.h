// What the main window shows over its keyboard map while no keyboard is attached: that no
// keyboard is connected ("MAIN_NO_DEVICE_VIEW") and what to do ("MAIN_NO_DEVICE_HINT"),
// instead of a normal-looking keyboard. It covers the keys (they have nothing to edit) and
// leaves the title bar and the side controls free. Texts are read as it paints, so a language
// change shows at the next paint.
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

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QRect KeysArea() const;
  CKorvelDlg& window_;
  const TextSource& texts_;
};

}  // namespace korvel
