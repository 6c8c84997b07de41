// The one thread on which the window runs its keyboard flows (Apply, import, backup, profile
// switches, report rate, the rebuild on attach), one after the other.
//
// Every flow that talks to the keyboard goes through this one queue, so no two of them ever
// interleave their begin/end groups on the wire, and the window's own thread never waits for
// the keyboard: it posts a flow and hears back when it is done. The thread is started by the
// first flow and then sleeps on a condition variable: an idle program does not wake for it.
//
// `busy()` is true from the moment a flow is posted until it has ended, so the window can tell,
// without waiting for anything, that a flow may hold the configuration lock. `Stop` lets the
// flow that runs end, drops those still queued (their `dropped` callback runs instead, so
// nobody waits for them for ever) and joins the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korvel {

class FlowWorker {
 public:
  FlowWorker() = default;
  ~FlowWorker();
  FlowWorker(const FlowWorker&) = delete;
  FlowWorker& operator=(const FlowWorker&) = delete;

  // Queues `flow`; `dropped`, when given, runs instead if the worker stops before the flow
  // started. False (and nothing queued) once stopped.
  bool Post(std::function<void()> flow, std::function<void()> dropped = {});
  // Runs `flow` on the worker and waits until it ended. From any thread but the worker's own
  // (there it runs at once). False when the worker stopped before the flow could run.
  bool RunAndWait(std::function<void()> flow);
  // A flow is queued or running.
  bool busy() const;
  // Flows waiting behind the one that runs.
  std::size_t queued() const;
  bool stopped() const;
  bool OnWorkerThread() const;
  // See above. Idempotent; from any thread but the worker's.
  void Stop();
  // Called on the worker before each flow; what it returns lives until the flow has ended.
  // The window holds the keyboard there (DeviceLink::HoldFlow), so each of its flows has the
  // keyboard to itself from its first exchange to its last. Set before the first flow.
  void SetFlowScope(std::function<std::shared_ptr<void>()> scope) { scope_ = std::move(scope); }

 private:
  struct Job {
    std::function<void()> flow;
    std::function<void()> dropped;
  };
  void Loop();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  bool running_ = false;  // a flow is running now
  bool stopped_ = false;
  std::thread thread_;
  std::function<std::shared_ptr<void>()> scope_;
};

}  // namespace korvel
