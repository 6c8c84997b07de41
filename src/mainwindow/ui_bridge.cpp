/*
 * Carries calls from other threads to the thread of a context object, through Qt's event queue.
 * Work is either posted and forgotten, or posted and waited for on a condition variable that one
 * mutex guards together with the cancel flag. The sink passes device events on as such calls, and
 * the prompter uses the same two routes to put up message boxes and bring answers back. Cancelling
 * is final: nothing resets the flag, so from then on a wait from another thread gives up at once.
 */
#include "mainwindow/ui_bridge.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <memory>

#include "localization/text_format.h"
#include "skin/message_box.h"

namespace korvel {

UiBridge::UiBridge(QObject* context) : context_(context) {}

UiBridge::~UiBridge() {
  Cancel();
}

bool UiBridge::OnUiThread() const {
  return context_ && QThread::currentThread() == context_->thread();
}

void UiBridge::Post(std::function<void()> fn) {
  QObject* context = context_.data();
  if (!context) return;
  // Queued with the context as receiver: dropped by Qt if the context is deleted first.
  QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

bool UiBridge::RunAndWait(std::function<void()> fn) {
  if (OnUiThread()) {
    // Run directly, even after Cancel: queueing and then waiting here would block the very thread
    // that has to run it.
    fn();
    return true;
  }
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
  }
  struct Done {
    bool value = false;
  };
  // Shared with the queued call, which may finish after a cancelled wait has left this frame.
  auto done = std::make_shared<Done>();
  Post([this, fn = std::move(fn), done] {
    // Runs before the mutex is taken, so fn may itself call cancelled() or Cancel(), which lock
    // it.
    fn();
    std::lock_guard lock(mutex_);
    done->value = true;
    cv_.notify_all();
  });
  std::unique_lock lock(mutex_);
  // All waits share one condition variable, so a wake-up may be for another caller; each checks
  // its own flag.
  cv_.wait(lock, [&] { return done->value || cancelled_; });
  // Still true when Cancel arrives after fn has finished.
  return done->value;
}

void UiBridge::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  cv_.notify_all();
}

bool UiBridge::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

// --- sink ---

void QtMainWindowSink::OnBankChanged(int bank) {
  if (actions_.bankChanged) bridge_.Post([f = actions_.bankChanged, bank] { f(bank); });
}

void QtMainWindowSink::OnKeyboardLightingChanged() {
  if (actions_.lightingChanged) bridge_.Post(actions_.lightingChanged);
}

void QtMainWindowSink::SetTrayIcon(int iconId) {
  if (actions_.trayIcon) bridge_.Post([f = actions_.trayIcon, iconId] { f(iconId); });
}

void QtMainWindowSink::OnKeyboardAttached() {
  // Checked first so that no rebuild starts after Cancel; the rebuild runs on the calling thread,
  // and only then is the UI thread asked.
  if (bridge_.cancelled()) return;
  if (rebuild_) rebuild_();
  if (actions_.attached) bridge_.RunAndWait(actions_.attached);
}

void QtMainWindowSink::OnKeyboardRemoved() {
  if (actions_.removed) bridge_.RunAndWait(actions_.removed);
}

void QtMainWindowSink::OpenWindow() {
  if (actions_.open) bridge_.Post(actions_.open);
}

void QtMainWindowSink::OnKeyboardChangedElsewhere() {
  if (actions_.changedElsewhere) bridge_.Post(actions_.changedElsewhere);
}

// --- prompter ---

std::string QtPrompter::Render(const Prompt& prompt) const {
  return RenderPrompt(text_, prompt);
}

bool QtPrompter::ShowOnUi(const Prompt& prompt) {
  const QString text = QString::fromStdString(Render(prompt));
  if (showBox) return showBox(prompt, text);
  const bool question = prompt.kind == PromptKind::kQuestion;
  // Only Yes gives true. A notice offers just OK, so it returns false however it is closed.
  return skin::RunMessageBox(parent_.data(),
                             question ? QMessageBox::Question : QMessageBox::Information, text,
                             question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                             question ? QMessageBox::No : QMessageBox::Ok,
                             prompt.kind == PromptKind::kNoticeTopMost) == QMessageBox::Yes;
}

Answer QtPrompter::AskOnUi(const Prompt& prompt, const ChoiceButtons& buttons) {
  const QString text = QString::fromStdString(Render(prompt));
  if (askBox) return askBox(prompt, text);
  QMessageBox box(parent_.data());
  box.setText(text);
  box.setIcon(QMessageBox::Question);
  auto caption = [this](const std::string& key) {
    return QString::fromStdString(text_.Text("TEXT", key));
  };
  QPushButton* yes = box.addButton(caption(buttons.yes), QMessageBox::AcceptRole);
  QPushButton* no = box.addButton(caption(buttons.no), QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(caption(buttons.cancel), QMessageBox::RejectRole);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  skin::StyleMessageBox(box);
  box.exec();
  if (box.clickedButton() == yes) return Answer::kYes;
  if (box.clickedButton() == no) return Answer::kNo;
  return Answer::kCancel;
}

Answer QtPrompter::Ask(const Prompt& prompt, const ChoiceButtons& buttons) {
  if (bridge_.OnUiThread()) return AskOnUi(prompt, buttons);
  // Starts as kCancel, which is what a cancelled wait returns. Atomic because the box may store
  // its answer while this thread reads it.
  auto answer = std::make_shared<std::atomic<Answer>>(Answer::kCancel);
  bridge_.RunAndWait([this, prompt, buttons, answer] { answer->store(AskOnUi(prompt, buttons)); });
  return answer->load();
}

bool QtPrompter::Show(const Prompt& prompt) {
  if (bridge_.OnUiThread()) return ShowOnUi(prompt);
  if (prompt.kind != PromptKind::kQuestion) {
    // The prompt is copied into the call, as the caller goes on before the box appears; false here
    // is no answer.
    bridge_.Post([this, prompt] { ShowOnUi(prompt); });
    return false;
  }
  // The box may still come up after a cancelled wait: it must not refer to this stack.
  auto answer = std::make_shared<std::atomic<bool>>(false);
  bridge_.RunAndWait([this, prompt, answer] { answer->store(ShowOnUi(prompt)); });
  return answer->load();
}

}  // namespace korvel
