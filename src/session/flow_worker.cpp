/*
 * Runs posted flows in order on one thread, started by the first Post. Post, Loop and Stop share
 * the queue and flags under mutex_, but flows and dropped callbacks run with it released. Loop
 * takes a job to run its flow, or Stop takes it and calls its dropped callback; RunAndWait wakes
 * its caller either way.
 */
#include "session/flow_worker.h"

#include <memory>

namespace korvel {

FlowWorker::~FlowWorker() {
  Stop();
}

bool FlowWorker::Post(std::function<void()> flow, std::function<void()> dropped) {
  std::lock_guard lock(mutex_);
  // Tested under the lock Stop sets it in, so no thread starts after Stop has taken thread_ away.
  if (stopped_) return false;
  queue_.push_back({std::move(flow), std::move(dropped)});
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  cv_.notify_all();
  return true;
}

bool FlowWorker::RunAndWait(std::function<void()> flow) {
  // Queueing and waiting here would deadlock: only this thread could run the flow.
  if (OnWorkerThread()) {
    flow();
    return true;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    bool ran = false;
  };
  auto done = std::make_shared<Done>();
  auto finish = [done](bool ran) {
    std::lock_guard lock(done->mutex);
    done->finished = true;
    done->ran = ran;
    done->cv.notify_all();
  };
  if (!Post(
          [flow = std::move(flow), finish] {
            flow();
            finish(true);
          },
          [finish] { finish(false); })) {
    return false;
  }
  std::unique_lock lock(done->mutex);
  done->cv.wait(lock, [&] { return done->finished; });
  return done->ran;
}

bool FlowWorker::busy() const {
  std::lock_guard lock(mutex_);
  return running_ || !queue_.empty();
}

std::size_t FlowWorker::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool FlowWorker::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool FlowWorker::OnWorkerThread() const {
  std::lock_guard lock(mutex_);
  return thread_.joinable() && std::this_thread::get_id() == thread_.get_id();
}

void FlowWorker::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
    if (stopped_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // Set in the same lock hold as the pop, so busy() shows no gap between the two.
    running_ = true;
    lock.unlock();
    {
      const std::shared_ptr<void> scope = scope_ ? scope_() : nullptr;
      job.flow();
    }
    job = {};  // whatever the flow captured goes before the worker counts as idle
    lock.lock();
    running_ = false;
  }
}

void FlowWorker::Stop() {
  std::deque<Job> dropped;
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
    thread.swap(thread_);
    cv_.notify_all();
  }
  // Joined without mutex_, which Loop must retake after its flow before it can see stopped_.
  if (thread.joinable()) thread.join();
  for (Job& job : dropped)
    if (job.dropped) job.dropped();
}

}  // namespace korvel
