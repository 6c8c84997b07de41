// Calls from the device threads into the UI thread.
//
// The device service's own thread delivers command answers; an exchange running on the UI
// thread waits for such an answer. So nothing the service thread asks of the window may wait
// for the UI thread: those calls are queued and return at once. The presence thread may wait
// for the UI thread (it needs the window's work done before it goes on), but only through
// `UiBridge::RunAndWait`, which shutdown can cancel: the UI thread stops the device runtime,
// and so joins the presence thread, only after `Cancel` has released every such wait.
#pragma once

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "device/window_sink.h"
#include "platform/prompter.h"
#include "platform/text_source.h"

class QWidget;

namespace korvel {

class UiBridge {
 public:
  // `context` lives on the UI thread; queued calls are dropped once it is gone.
  explicit UiBridge(QObject* context);
  ~UiBridge();

  bool OnUiThread() const;
  // Queues `fn` for the UI thread; never waits.
  void Post(std::function<void()> fn);
  // Runs `fn` on the UI thread and waits until it has run. On the UI thread it runs at once.
  // Returns false, without waiting further, once `Cancel` was called; `fn` may then still run
  // later, so it must own what it uses (never refer to the waiting thread's stack).
  bool RunAndWait(std::function<void()> fn);
  // Releases every waiting thread; later waits return false at once. Called on shutdown,
  // before the device threads are joined.
  void Cancel();
  bool cancelled() const;

 private:
  QPointer<QObject> context_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool cancelled_ = false;
};

// What the window does for the device side; the app wires it up. Every member runs on the UI
// thread.
struct WindowActions {
  std::function<void(int bank)> bankChanged;
  std::function<void()> lightingChanged;
  std::function<void(int iconId)> trayIcon;
  // After the presence thread rebuilt the working configuration from the keyboard.
  std::function<void()> attached;
  std::function<void()> removed;
  std::function<void()> open;
  // Another program changed the keyboard (MainWindowSink::OnKeyboardChangedElsewhere).
  std::function<void()> changedElsewhere;
};

// MainWindowSink over the bridge. `rebuild` runs on the presence thread before `attached` is
// run on the UI thread (the keyboard is read there, not on the UI thread).
class QtMainWindowSink : public MainWindowSink {
 public:
  QtMainWindowSink(UiBridge& bridge, WindowActions actions, std::function<void()> rebuild = {})
      : bridge_(bridge), actions_(std::move(actions)), rebuild_(std::move(rebuild)) {}

  void OnBankChanged(int bank) override;
  void OnKeyboardLightingChanged() override;
  void SetTrayIcon(int iconId) override;
  void OnKeyboardAttached() override;
  void OnKeyboardRemoved() override;
  void OpenWindow() override;
  void OnKeyboardChangedElsewhere() override;

 private:
  UiBridge& bridge_;
  WindowActions actions_;
  std::function<void()> rebuild_;
};

// Message boxes with texts from the language files. On the UI thread a box is shown at once;
// from another thread a notice is queued (the caller does not wait) and a question waits for
// the answer through the bridge (No when cancelled by shutdown). The boxes have the skin's look
// (skin/message_box.h): OK for a notice, Yes and No with No the default for a question.
class QtPrompter : public Prompter {
 public:
  QtPrompter(UiBridge& bridge, const TextSource& text, QWidget* parent = nullptr)
      : bridge_(bridge), text_(text), parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  bool Show(const Prompt& prompt) override;
  // A box with the three buttons; Escape and closing it answer Cancel.
  Answer Ask(const Prompt& prompt, const ChoiceButtons& buttons) override;
  // The text of a prompt: the language text with its arguments.
  std::string Render(const Prompt& prompt) const;

  // Tests replace the box: returns the answer for a question.
  std::function<bool(const Prompt&, const QString& text)> showBox;
  // ... and for a question of three.
  std::function<Answer(const Prompt&, const QString& text)> askBox;

 private:
  bool ShowOnUi(const Prompt& prompt);
  Answer AskOnUi(const Prompt& prompt, const ChoiceButtons& buttons);
  UiBridge& bridge_;
  const TextSource& text_;
  QPointer<QWidget> parent_;
};

}  // namespace korvel
