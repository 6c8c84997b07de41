#include "sim/state_file.h"

#include <span>
#include <vector>

#ifdef __linux__
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "sim/virtual_keyboard.h"

namespace korvel::sim {

namespace {

// A view only: `text` must outlive the returned span.
std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

StateFile::~StateFile() {
  StopWatch();
  if (keyboard_ != nullptr) keyboard_->SetFlowHooks(nullptr);
}

std::string StateFile::WaitingLine() const {
  return "waiting for the virtual keyboard's state file " + path_.string() +
         ", which another program is using";
}

void StateFile::Say(const std::string& line) {
  if (line == lastSaid_) return;
  lastSaid_ = line;
  if (notice_) notice_(line);
}

bool StateFile::Open(const std::filesystem::path& path, VirtualKeyboard& keyboard,
                     std::string* error, Notice notice) {
  path_ = path;
  notice_ = std::move(notice);
  auto fail = [&](const std::string& why) {
    lock_.Unlock();
    if (error != nullptr) *error = why;
    return false;
  };
  if (!LockMaking(keyboard.SerializeState(), error)) return false;
  std::vector<uint8_t> bytes;
  if (const FileResult read = lock_.Read(bytes, kMaxStateFileSize); !read) {
    return fail(ReadFailureText(path, read));
  }
  std::string why;
  if (!keyboard.ParseState(bytes, &why)) return fail(path.string() + ": " + why);
  {
    std::lock_guard guard(mutex_);
    FileStamp stamp;
    if (lock_.Stamp(stamp)) stamp_ = stamp;
    text_ = AsText(bytes);
  }
  lock_.Unlock();  // until the first flow
  keyboard_ = &keyboard;
  keyboard.SetFlowHooks(this);
  return true;
}

bool StateFile::LockMaking(const std::string& fresh, std::string* error) {
  const LockWait wait = DeviceService::FlowLockWait({notice_, {}}, WaitingLine());
  FileResult locked = lock_.Lock(path_, wait);
  if (locked.missing()) {
    // A fresh keyboard, written whole before anyone can lock it.
    if (const FileResult created = CreateFileOnce(path_, AsBytes(fresh)); !created) {
      if (error != nullptr) *error = WriteFailureText(path_, created);
      return false;
    }
    locked = lock_.Lock(path_, wait);
  }
  if (!locked) {
    if (error != nullptr) *error = ReadFailureText(path_, locked);
    return false;
  }
  return true;
}

bool StateFile::Reset(const std::filesystem::path& path, const VirtualKeyboard& fresh,
                      std::string* error, Notice notice) {
  path_ = path;
  notice_ = std::move(notice);
  const std::string text = fresh.SerializeState();
  if (!LockMaking(text, error)) return false;
  // Written whatever the file held, a damaged state file too. The programs running on it load
  // it at their next flow, as they load any other program's save.
  if (const FileResult written = WriteFileSafely(path_, AsBytes(text)); !written) {
    lock_.Unlock();
    if (error != nullptr) *error = WriteFailureText(path_, written);
    return false;
  }
  return true;
}

bool StateFile::BeginFlow(const DeviceService::FlowWait& wait) {
  const LockWait how = DeviceService::FlowLockWait(wait, WaitingLine());
  FileResult locked = lock_.Lock(path_, how);
  if (locked.missing() && keyboard_ != nullptr) {
    // Removed while we ran: this keyboard's memories make it again.
    (void)CreateFileOnce(path_, AsBytes(keyboard_->SerializeState()));
    locked = lock_.Lock(path_, how);
  }
  std::lock_guard guard(mutex_);
  if (!locked) {
    if (locked.error == FileError::kBusy) return false;  // called off: the program ends
    // Nothing to lock: the keyboard goes on in memory and tries again at the next flow.
    Say(ReadFailureText(path_, locked) + "; the virtual keyboard goes on without it");
    return true;
  }
  CatchUp();
  return true;
}

void StateFile::CatchUp() {
  FileStamp now;
  if (!lock_.Stamp(now)) return;
  if (stamp_ && *stamp_ == now) return;  // what we loaded or saved last
  std::vector<uint8_t> bytes;
  if (const FileResult read = lock_.Read(bytes, kMaxStateFileSize); !read) {
    damaged_ = true;
    Say(ReadFailureText(path_, read) + "; the virtual keyboard keeps its memories");
    return;
  }
  stamp_ = now;
  std::string text = AsText(bytes);
  if (text == text_) {
    damaged_ = false;
    return;
  }
  std::string why;
  if (keyboard_ == nullptr || !keyboard_->ParseState(bytes, &why)) {
    damaged_ = true;
    Say(path_.string() + ": " + why +
        "; the virtual keyboard keeps its memories and leaves the file as it is");
    return;
  }
  damaged_ = false;
  lastSaid_.clear();
  text_ = std::move(text);
}

void StateFile::SaveIfChanged() {
  if (keyboard_ == nullptr || damaged_) return;
  std::string text = keyboard_->SerializeState();
  if (text == text_) return;
  if (const FileResult written = WriteFileSafely(path_, AsBytes(text)); !written) {
    saveError_ = WriteFailureText(path_, written);  // said at the end of the run (Sync)
    return;
  }
  text_ = std::move(text);
  // The stamp of the file just written. Another program may lock the new file as soon as it
  // is there, so it is taken only when the file read back is still ours; otherwise it stays
  // unknown and the next flow loads what is there.
  stamp_.reset();
  FileStamp before, after;
  std::vector<uint8_t> back;
  if (StampOf(path_, before) && ReadRegularFile(path_, back, {.maxBytes = kMaxStateFileSize}) &&
      StampOf(path_, after) && before == after && AsText(back) == text_) {
    stamp_ = before;
  }
}

void StateFile::EndFlow() {
  if (!lock_.locked()) return;
  {
    std::lock_guard guard(mutex_);
    SaveIfChanged();
  }
  lock_.Unlock();
}

bool StateFile::Sync(std::string* error) {
  if (BeginFlow({})) EndFlow();
  std::lock_guard guard(mutex_);
  if (saveError_.empty()) return true;
  if (error != nullptr) *error = saveError_;
  return false;
}

bool StateFile::Watch() {
#ifdef __linux__
  if (watch_.joinable() || path_.empty()) return watch_.joinable();
  std::filesystem::path target;
  if (!ResolveWriteTarget(path_, target)) target = path_;
  inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (inotifyFd_ < 0 || wakeFd_ < 0 ||
      ::inotify_add_watch(inotifyFd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) <
          0) {
    StopWatch();
    return false;
  }
  watch_ = std::thread([this, name = target.filename().string()] {
    // The folder's other files wake this thread too; only our file's name is looked at.
    std::vector<char> buffer(16 * 1024);
    for (;;) {
      pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      bool ours = false;
      for (;;) {
        const ssize_t n = ::read(inotifyFd_, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
          if (event->len > 0 && name == event->name) ours = true;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      if (ours) OnFolderEvent();
    }
  });
  return true;
#else
  return false;
#endif
}

void StateFile::OnFolderEvent() {
  FileStamp now;
  if (!StampOf(path_, now)) return;
  {
    std::lock_guard guard(mutex_);
    // Our own save (recorded under the same lock before this could look), or a change
    // already told.
    if ((stamp_ && *stamp_ == now) || (told_ && *told_ == now)) return;
    told_ = now;
  }
  if (keyboard_ != nullptr) keyboard_->ReportChangedElsewhere();
}

void StateFile::StopWatch() {
#ifdef __linux__
  if (watch_.joinable()) {
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    watch_.join();
  }
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  inotifyFd_ = wakeFd_ = -1;
#endif
}

}  // namespace korvel::sim
