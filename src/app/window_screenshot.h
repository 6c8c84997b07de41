// `--screenshot FILE`: the main window rendered into a PNG, once it shows what the keyboard
// holds.
//
// `Take` renders the window (cut to its skin's outline) and writes the picture through the one
// safe save path (a whole new file or the old one left as it was); a message on stderr says
// when it could not be made or written. While a keyboard flow still runs (the keyboard being
// read) the window shows the busy animation, which lingers a moment after it: `Take` waits for
// both to end, looking again every `kPollMs`, and renders anyway after `kPatienceMs`. The
// picture is taken once; `done` is then called with whether it was written (the program ends
// there), and later calls do nothing.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace korvel {

class CKorvelDlg;

class WindowScreenshot : public QObject {
 public:
  // How long the picture waits for the keyboard to be read before it is taken anyway.
  static constexpr int kPatienceMs = 10000;
  // While a keyboard flow still runs, the picture looks again this often.
  static constexpr int kPollMs = 20;

  WindowScreenshot(CKorvelDlg& window, QString file, std::function<void(bool written)> done,
                   QObject* parent = nullptr);

  void Take();
  bool taken() const { return taken_; }

 private:
  bool Write();

  CKorvelDlg& window_;
  QString file_;
  std::function<void(bool)> done_;
  bool taken_ = false;
  int waitedMs_ = 0;  // how long the picture has waited for a flow to end
};

}  // namespace korvel
