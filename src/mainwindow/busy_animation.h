// The busy picture (control 1177) and the progress strip under the bottom buttons.
//
// While a keyboard flow runs the picture is shown and steps through "jdt1.bmp" ..
// "jdt10.bmp" every 50 ms, wrapping after the tenth frame; it stays up 100 ms after the flow
// ends, so that even a flow that sends nothing shows as a flash. Its timer runs only while the
// picture shows: the program waiting in the tray never wakes for it.
//
// The strip shows how far a long transfer has come (restore, and Apply with its read-back);
// it is hidden otherwise.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace korvel {

namespace skin {
class PictureCache;
class PictureStatic;
}  // namespace skin

class BusyAnimation : public QObject {
  Q_OBJECT

 public:
  BusyAnimation(skin::PictureStatic& picture, skin::PictureCache& pictures,
                QObject* parent = nullptr);

  void Start();
  // Hides the picture 100 ms from now (unless started again meanwhile).
  void Stop();
  bool running() const { return running_; }
  // Frames shown since the last start (tests: the window kept painting).
  int framesShown() const { return frames_; }
  QTimer& timer() { return timer_; }

 private:
  void Step();
  void Hide();

  QPointer<skin::PictureStatic> picture_;
  skin::PictureCache& pictures_;
  QTimer timer_;
  QTimer linger_;
  int counter_ = 0;
  int frames_ = 0;
  bool running_ = false;
};

// A thin bar that fills from the left.
class ProgressStrip : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressStrip(QWidget* parent = nullptr);
  // `done` of `total`; a total of 0 hides the strip.
  void SetProgress(std::size_t done, std::size_t total);
  // 0..1000.
  int permille() const { return permille_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int permille_ = 0;
};

}  // namespace korvel
