/*
 * Carries out the commands of the window's side buttons: apply, defaults, report rate, profiles,
 * backup and restore, help and links. HandleCommand picks the method; device work goes through
 * RunFlow, which runs one function on the worker and a second one back on the window's thread,
 * with the result in a shared object between them. A busy count covers that time, and several
 * click handlers refuse to start while it is above zero. The apply flag in the shared state says
 * whether key changes are waiting, and it decides whether a profile switch asks first. A profile's
 * lighting is loaded before the switch to it is sent.
 */
#include "mainwindow/side_controls.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <mutex>

#include "config/configuration.h"
#include "localization/text_format.h"
#include "mainwindow/busy_animation.h"

namespace korvel {

namespace {

// The link button's address when neither the settings nor the skin name one.
constexpr const char* kDefaultLink = "https://www.ardentkeydeck.example/";
// The maker's pages behind the three web buttons, unless the settings say otherwise.
constexpr const char* kWebPages[] = {"https://www.ardentkeydeck.example/",
                                     "https://community.ardentkeydeck.example/",
                                     "https://www.ardentkeydeck.example/share"};
// Settings entries, matched by index with kWebPages, which holds the fallback for each.
constexpr const char* kWebEntries[] = {"Web1", "Web2", "Web3"};

constexpr int kReportButtons[] = {ctl::kReport1, ctl::kReport2, ctl::kReport3, ctl::kReport4};
constexpr int kProfileButtons[] = {ctl::kProfile1, ctl::kProfile2, ctl::kProfile3};

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

SideControls::SideControls(SideControlsContext context, QObject* parent)
    : QObject(parent), ctx_(std::move(context)), state_(ctx_.state) {
  // The tooltip is filled once here, while a click on the button looks the address up again.
  ctx_.window.Button(ctl::kLink)->SetTooltip(LinkAddress(), true);
}

SideControls::~SideControls() = default;

QString SideControls::Text(const char* key) const {
  return Q(ctx_.texts.Text("TEXT", key));
}

void SideControls::Show(const Prompt& prompt) {
  ctx_.prompter.Show(prompt);
}

QString SideControls::Setting(std::string_view entry, const QString& fallback) const {
  return Q(ctx_.settings.GetProfileString(kKorvelSection, entry, fallback.toStdString()));
}

QString SideControls::LinkAddress() const {
  // The settings win over the skin, and the skin over the built-in address. A skin value of spaces
  // only counts as none.
  const QString skinLink = Q(ctx_.window.skin().Value("SCREEN", "Link", kDefaultLink)).trimmed();
  return Setting("Link", skinLink.isEmpty() ? QString(kDefaultLink) : skinLink);
}

QString SideControls::WebAddress(int index) const {
  return Setting(kWebEntries[index], kWebPages[index]);
}

bool SideControls::OpenAddress(const QString& address, bool localAllowed) {
  // Strict parsing refuses a malformed address instead of repairing it. After that only http or
  // https with a host passes, or a local file if the caller allows it, as OpenHelp does for its
  // page; any other scheme returns false and nothing is started.
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  const bool web = (scheme == "http" || scheme == "https") && !url.host().isEmpty();
  if (!web && !(localAllowed && url.isLocalFile())) return false;
  // When set, this replaces the desktop's own launcher, and its result is passed on.
  if (openUrl) return openUrl(url);
  return QDesktopServices::openUrl(url);
}

// Returns true once the id belongs to this class, even if the method then did nothing because of a
// running flow; false leaves the command to the caller.
bool SideControls::HandleCommand(int id) {
  switch (id) {
    case ctl::kApply:
      Apply();
      return true;
    case ctl::kOk:
      // The result is ignored: the window hides after a failed write too, and when nothing was
      // pending. It stays open if the keyboard had to be read again and that failed, because the
      // callback is not run then.
      Apply([this](bool) {
        if (hideWindow) hideWindow();
      });
      return true;
    case ctl::kDefault:
      DefaultButton();
      return true;
    case ctl::kReport1:
    case ctl::kReport2:
    case ctl::kReport3:
    case ctl::kReport4:
      // The index comes from the place in kReportButtons, so these ids need not follow one
      // another.
      SetReportRate(
          static_cast<int>(std::find(std::begin(kReportButtons), std::end(kReportButtons), id) -
                           std::begin(kReportButtons)));
      return true;
    case ctl::kProfile1:
    case ctl::kProfile2:
    case ctl::kProfile3:
      // The subtraction needs the three profile ids to be consecutive: kProfile2 gives profile 1.
      // The web buttons below rely on the same.
      ChooseProfile(id - ctl::kProfile1);
      return true;
    case ctl::kMenu:
      ShowMenu();
      return true;
    case ctl::kHelp:
      OpenHelp();
      return true;
    case ctl::kLink:
      OpenAddress(LinkAddress());
      return true;
    case ctl::kWeb1:
    case ctl::kWeb2:
    case ctl::kWeb3:
      OpenAddress(WebAddress(id - ctl::kWeb1));
      return true;
    case ctl::kMacroEditor:
      ctx_.window.OpenMacroEditor();
      return true;
    case ctl::kProfileManager:
      if (!busy() && openProfileManager) openProfileManager();
      return true;
    default:
      return false;
  }
}

// --- the flow runner ---

void SideControls::BeginBusy() {
  // A count, not a flag, because flows and lighting loads overlap; only the first one switches the
  // window's busy look on.
  if (busyCount_++ == 0) ctx_.window.SetBusy(true);
}

void SideControls::EndBusy() {
  // The test for zero keeps a surplus call from driving the count negative. When the last piece of
  // work ends, the Apply button takes the state that EnableApply recorded but did not show
  // meanwhile, and `settled` is told if nothing is pending.
  if (busyCount_ > 0 && --busyCount_ == 0) {
    ctx_.window.SetBusy(false);
    ctx_.window.Button(ctl::kApply)->setEnabled(applyEnabled());
    if (settled && !applyEnabled()) settled();
  }
}

// `flow` runs on the worker and must not touch the window; `done` runs on the window's thread.
// `done` is left out when the worker does not take the flow, so nothing essential to the busy
// count may be put there.
void SideControls::RunFlow(std::function<void()> flow, std::function<void()> done, bool progress) {
  BeginBusy();
  // Posted steps can arrive after this object is gone, so each checks this pointer first. The
  // bridge and the session are held by plain reference and must outlive the queued flow.
  QPointer<SideControls> self(this);
  UiBridge& bridge = ctx_.bridge;
  KeyboardSession& session = ctx_.session;
  std::shared_ptr<ProgressBox> box = progress_;
  auto finished = [self, done = std::move(done)] {
    if (!self) return;
    // The count is lowered before `done`, so that `done` can start a method that refuses while
    // busy; DefaultButton after a repeated read depends on this.
    self->EndBusy();
    if (done) done();
  };
  const bool queued = ctx_.worker.Post(
      [flow = std::move(flow), finished, progress, box, &bridge, &session, self] {
        if (progress) {
          session.SetProgress([box, &bridge, self](std::size_t moved, std::size_t total) {
            box->done.store(moved);
            box->total.store(total);
            // The numbers are stored before this test, so an update already waiting shows the
            // newest ones: a hundred reports during one wait cost a single repaint.
            if (box->posted.exchange(true)) return;  // one update on its way is enough
            bridge.Post([box, self] {
              // Cleared before the numbers are read, so a report that comes in just after posts a
              // new update and the last value is not lost.
              box->posted.store(false);
              if (self && self->busy())
                self->ctx_.window.progress().SetProgress(box->done.load(), box->total.load());
            });
          });
        }
        flow();
        // Removed again, or a later flow without progress would still move the bar.
        if (progress) session.SetProgress({});
        bridge.Post(finished);
      },
      [&bridge, self] {
        bridge.Post([self] {
          if (self) self->EndBusy();
        });
      });
  // The flow was not queued, so the count raised above is taken back here; `done` is not called.
  if (!queued) EndBusy();
}

// Blocks the calling thread until the flow has run. The busy changes are posted, since the window
// may only be touched on its own thread, and the second is posted whether the flow ran or not,
// which keeps the count balanced.
bool SideControls::RunFromDeviceThread(std::function<void()> flow) {
  QPointer<SideControls> self(this);
  ctx_.bridge.Post([self] {
    if (self) self->BeginBusy();
  });
  const bool ran = ctx_.worker.RunAndWait(std::move(flow));
  ctx_.bridge.Post([self] {
    if (self) self->EndBusy();
  });
  return ran;
}

// --- Apply ---

void SideControls::EnableApply(bool enable) {
  const bool was = applyEnabled();
  state_.applyEnabled.store(enable ? 1 : 0);
  // While the window is busy only the flag changes; EndBusy brings the button in line.
  if (!ctx_.window.busy()) ctx_.window.Button(ctl::kApply)->setEnabled(enable);
  // Told only on the change from pending to nothing pending, and not during a flow, where EndBusy
  // does it at the end.
  if (was && !enable && !busy() && settled) settled();
}

namespace {
// The number 2 serves as "no number given": the entry is then read as text, where only "0" turns
// the check off. A missing entry gives 2, then "1", so writes are verified by default.
bool VerifyOn(const SettingsStore& settings) {
  const uint32_t number = settings.GetProfileInt(kKorvelSection, "VerifyWrites", 2);
  if (number != 2) return number != 0;
  return settings.GetProfileString(kKorvelSection, "VerifyWrites", "1") != "0";
}
}  // namespace

void SideControls::RetryReadThen(std::function<void()> then) {
  if (!ctx_.session.readFailed()) {
    if (then) then();
    return;
  }
  // The keyboard could not be read when it attached: this click reads it again first, and
  // goes on only when that worked (the rebuild says it when not).
  KeyboardSession& session = ctx_.session;
  // The return value is dropped because the session keeps the outcome; the second step asks
  // readFailed() again.
  RunFlow([&session] { (void)session.RebuildFromKeyboard(); },
          [this, then = std::move(then)] {
            ctx_.window.RefreshMarks();
            if (ctx_.session.readFailed()) return;
            EnableApply(false);
            if (then) then();
          });
}

void SideControls::Apply(std::function<void(bool)> done) {
  if (ctx_.session.readFailed()) {
    // Nothing the window holds may be written; once the keyboard is read, nothing is pending.
    RetryReadThen([done] {
      if (done) done(true);
    });
    return;
  }
  if (!applyEnabled()) {
    // Nothing pending: the busy picture flashes, nothing is written.
    BeginBusy();
    // Ending at once also sets the button again and calls `settled` if no other work is running.
    EndBusy();
    if (done) done(true);
    return;
  }
  const bool verify = VerifyOn(ctx_.settings);
  // Shared by both steps: the worker fills it, and the window's thread reads it only after the
  // flow has ended.
  auto out = std::make_shared<ApplyOutcome>();
  KeyboardSession& session = ctx_.session;
  RunFlow(
      [&session, out, verify] {
        // Set inside the flow, directly before the work, so each flow runs with the setting read
        // at its own click.
        session.SetVerify(verify);
        *out = session.Apply();
      },
      [this, out, done = std::move(done)] {
        const bool complete = out->complete();
        // Only a complete write clears the flag. After a partial one the button stays on and
        // another click can send the rest; an outcome whose prompt has no key shows no box.
        if (complete) {
          EnableApply(false);
        } else if (const Prompt p = ApplyFailurePrompt(*out); !p.key.empty()) {
          Show(p);
        }
        ctx_.window.RefreshMarks();
        if (done) done(complete);
      },
      /*progress=*/true);
}

void SideControls::DefaultButton() {
  if (busy()) return;
  if (ctx_.session.readFailed()) {
    // Starts over once the read has worked, so the question is asked about a keyboard whose
    // contents are known.
    RetryReadThen([this] { DefaultButton(); });
    return;
  }
  if (!ctx_.prompter.Show(Prompt{"MAIN_PROMPT_DEFAULT", {}, PromptKind::kQuestion})) return;
  const int active = state_.activeProfile.load();
  {
    // The lock covers only the change to the working keys. The block ends before the window is
    // refreshed and Apply is queued, so it is not held across them.
    ConfigStore& store = ctx_.session.store();
    std::lock_guard lock(store.configLock());
    // With no known active profile (-1) the first one is reset.
    ResetVisibleKeys(store.working().keys, active >= 0 ? active : 0, ctx_.window.bank());
  }
  // The lighting goes back to its defaults only if its panel is open; with the panel closed this
  // button changes keys alone.
  if (lighting_.restoreDefaults && lighting_.panelOpen && lighting_.panelOpen()) {
    lighting_.restoreDefaults();
  }
  // The keys changed: Apply has something to write now.
  EnableApply(true);
  ctx_.window.RefreshMarks();
  Apply();
}

// --- report rate ---

void SideControls::ShowReportRate(int index) {
  // An index from the keyboard may hold any byte: 7 marks the last button, and a negative value
  // the first.
  const int shown = std::clamp(index, 0, 3);
  for (int k = 0; k < 4; ++k)
    ctx_.window.Button(kReportButtons[k])->SetOther(k == shown, true);
}

void SideControls::SetReportRate(int index) {
  if (busy()) return;
  // When the lighting panel is connected it does the write, because the rate is a byte of its
  // profile block; the code below serves a window without it.
  if (lighting_.setReportRate) {
    lighting_.setReportRate(index);
    return;
  }
  ShowReportRate(index);
  const int active = state_.activeProfile.load();
  const int profile = active >= 0 ? active : 0;
  auto rc = std::make_shared<int>(kSuccess);
  KeyboardCommands& commands = ctx_.commands;
  RunFlow([&commands, rc, profile,
           index] { *rc = commands.SetReportRate(profile, static_cast<uint8_t>(index)); },
          [this, rc] {
            // The button was already moved before the write, so the user learns of a failure from
            // this box.
            if (*rc != kSuccess)
              Show(Prompt{"EXTRA_WRITE_FAILED", {std::to_string(*rc)}, PromptKind::kNotice});
          });
}

void SideControls::ReadReportRate(int profile) {
  // Stays -1 when the read fails, and the buttons then keep what they show.
  auto index = std::make_shared<int>(-1);
  KeyboardCommands& commands = ctx_.commands;
  RunFlow(
      [&commands, index, profile] {
        LightingData data{};
        (void)commands.Begin();
        // The records lie one after another, so profile 2 starts at twice the record size. End is
        // called after a failed read as well, to close what Begin opened.
        if (commands.ReadLighting(static_cast<uint16_t>(profile * kLightingRecordSize),
                                  kLightingRecordSize, data) == kSuccess) {
          *index = data[kReportRateByte];
        }
        (void)commands.End();
      },
      [this, index] {
        if (*index >= 0) ShowReportRate(*index);
      });
}

// --- profiles ---

void SideControls::ShowActiveProfile() {
  const int active = state_.activeProfile.load();
  // An active profile of -1 matches no button, so all three are shown unmarked.
  for (int p = 0; p < 3; ++p)
    ctx_.window.Button(kProfileButtons[p])->SetOther(p == active, true);
  BuildProfileMenu();
}

void SideControls::KeyboardAttached() {
  EnableApply(false);
  ShowActiveProfile();
  const int active = state_.activeProfile.load();
  // With the panel connected, its own load shows the report rate, so a separate read is needed
  // only without it.
  if (!lighting_.loadProfile && !lighting_.setReportRate) ReadReportRate(active >= 0 ? active : 0);
}

void SideControls::BuildProfileMenu() {
  // The namespace is written out because the member function of the same name would be found
  // first.
  menu_ = korvel::BuildProfileMenu(ctx_.texts, state_.activeProfile.load());
  ctx_.window.SetProfileCaption(Q(menu_.caption), Text("PROFILE_TIP"));
}

void SideControls::ChooseProfile(int profile) {
  if (busy()) return;
  // Step 4, once the lighting of steps 1-3 has been taken: that load sends the profile's user
  // slot (its per-key colours) to the keyboard, and the switch must come after it.
  auto switchTo = [this, profile] {
    // Tested after the load, not at the click, so it sees the profile as it is by then. Clicking
    // the active profile's button thus only loads its lighting again.
    if (state_.activeProfile.load() == profile) return;  // the keyboard already uses it
    SwitchProfile(profile, [this](bool switched) {
      if (!switched) return;
      ShowActiveProfile();  // step 5
      ctx_.window.RefreshKeyPictures();
    });
  };
  LoadLightingThen(profile, std::move(switchTo));
}

void SideControls::LoadLightingThen(int profile, std::function<void()> then) {
  if (!lighting_.loadProfile) {
    // Without a loader the report rate is read in its place. `then` runs at once, and a flow it
    // starts is queued behind that read.
    ReadReportRate(profile);
    then();
    return;
  }
  // Busy until then, so no other click comes between the load and what follows it.
  BeginBusy();
  QPointer<SideControls> self(this);
  lighting_.loadProfile(profile, [self, then = std::move(then)] {
    if (!self) return;
    self->EndBusy();
    then();
  });
}

// False means refused at once, and `done` will not be called. True means the switch was handed on,
// and its result comes through `done`.
bool SideControls::SwitchProfile(int profile, std::function<void(bool)> done) {
  if (compositeOpen && compositeOpen()) {
    Show(Prompt{"PROFILE_SEELCT_PROMPT2", {}, PromptKind::kNotice});
    return false;
  }
  PendingChanges pending = PendingChanges::kNone;
  const bool dialogChanged = profileDialogChanged && profileDialogChanged();
  // The question box runs its own event loop, so another switch can be requested while it is open.
  // `asking_` stops a second box; that request goes on with kNone.
  if ((dialogChanged || applyEnabled()) && !asking_) {
    asking_ = true;
    const bool yes = ctx_.prompter.Show(Prompt{"PROFILE_SELECT_PROMPT", {}, PromptKind::kQuestion});
    asking_ = false;
    if (yes) {
      // "Yes" with changes only in the profile dialog leaves nothing for the keyboard to apply,
      // hence kNone.
      pending = applyEnabled() ? PendingChanges::kApply : PendingChanges::kNone;
    } else {
      // The flag is cleared before the flow starts, so the dropped changes no longer count as
      // pending while it runs.
      EnableApply(false);
      pending = PendingChanges::kDiscard;
    }
  }
  const bool verify = VerifyOn(ctx_.settings);
  auto out = std::make_shared<SwitchOutcome>();
  KeyboardSession& session = ctx_.session;
  KeyboardCommands& commands = ctx_.commands;
  RunFlow(
      [&session, &commands, out, profile, pending, verify] {
        session.SetVerify(verify);
        *out = SwitchProfileFlow(session, commands, profile, pending);
      },
      [this, out, done = std::move(done)] { AfterSwitch(*out, done); },
      /*progress=*/pending == PendingChanges::kApply);
  return true;
}

void SideControls::AfterSwitch(const SwitchOutcome& out, const std::function<void(bool)>& done) {
  // The apply result means something only if the flow did apply first; it is handled apart from
  // the switch's own code below, so both can show a box.
  if (out.applied) {
    if (out.apply.complete()) {
      EnableApply(false);
    } else if (const Prompt p = ApplyFailurePrompt(out.apply); !p.key.empty()) {
      Show(p);
    }
  }
  if (out.rc != kSuccess) {
    Show(Prompt{"EXTRA_WRITE_FAILED", {std::to_string(out.rc)}, PromptKind::kNotice});
  }
  // Shown after a failure too: the buttons follow the stored active profile, not the one asked
  // for.
  ShowActiveProfile();
  ctx_.window.RefreshMarks();
  if (out.rc == kSuccess && profileSwitched) profileSwitched(out.profile);
  if (done) done(out.rc == kSuccess);
}

void SideControls::FollowProfile(int profile) {
  if (profile < 0 || profile >= kProfileCount) return;
  // Set by the worker when the keyboard has to be switched: its status could not be read, or it
  // names another profile.
  auto needed = std::make_shared<bool>(false);
  KeyboardCommands& commands = ctx_.commands;
  RunFlow(
      [&commands, needed, profile] {
        // The keyboard itself says where it is: a click or another program may have switched
        // it since the decision.
        StatusRecord status{};
        if (commands.ReadStatus(status) == kSuccess && status[kStatusActiveProfile] == profile) {
          // The keyboard is already there, so only the stored number is brought up to date, and
          // the second step redraws from it.
          commands.state().activeProfile.store(profile);
          return;
        }
        *needed = true;
      },
      [this, needed, profile] {
        if (!*needed) {
          ShowActiveProfile();
          ctx_.window.RefreshMarks();
          return;
        }
        // In the order of a click on the profile's button: its lighting first (the load sends
        // the profile's user slot, its per-key colours), then the switch.
        LoadLightingThen(profile, [this, profile] { SwitchFollowed(profile); });
      });
}

// Unlike SwitchProfile, this asks nothing about pending changes and shows no box on failure; the
// buttons simply go back to the stored profile.
void SideControls::SwitchFollowed(int profile) {
  auto rc = std::make_shared<int>(kSuccess);
  KeyboardCommands& commands = ctx_.commands;
  RunFlow([&commands, rc, profile] { *rc = commands.SwitchActiveProfile(profile); },
          [this, rc, profile] {
            if (*rc == kSuccess) {
              ctx_.window.RefreshKeyPictures();
              if (profileSwitched) profileSwitched(profile);
            }
            ShowActiveProfile();
            ctx_.window.RefreshMarks();
          });
}

void SideControls::ApplyProfileRows(std::vector<ProfileRow> rows, std::function<void()> done) {
  // The rows end in a rebuild from the keyboard, which drops unapplied key changes: asked
  // first, as a profile switch asks.
  PendingChanges pending = PendingChanges::kNone;
  if (applyEnabled() && !asking_) {
    asking_ = true;
    const bool yes = ctx_.prompter.Show(Prompt{"PROFILE_SELECT_PROMPT", {}, PromptKind::kQuestion});
    asking_ = false;
    // If a question is already open, this branch is skipped and `pending` stays kNone.
    pending = yes ? PendingChanges::kApply : PendingChanges::kDiscard;
  }
  // A checked row below the three on-board profiles names a profile file, which the keyboard
  // cannot be switched to: nothing is sent for it, and the user is told so.
  std::string fileRow;
  // The first checked row decides and the search ends there. With row index 4 checked, `fileRow`
  // takes its name; with index 1 it stays empty.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!rows[r].checked) continue;
    if (r >= static_cast<std::size_t>(kProfileCount)) fileRow = rows[r].name;
    break;
  }
  auto out = std::make_shared<ProfileRowsOutcome>();
  SettingsStore& settings = ctx_.settings;
  KeyboardSession& session = ctx_.session;
  KeyboardCommands& commands = ctx_.commands;
  const bool verify = VerifyOn(ctx_.settings);
  RunFlow(
      [&settings, &session, &commands, out, rows = std::move(rows), pending, verify] {
        session.SetVerify(verify);
        *out = korvel::ApplyProfileRows(settings, rows, session, commands, pending);
      },
      [this, out, fileRow, done = std::move(done)] {
        // The flag is left alone here, so Apply remains available for another try.
        if (out->applied && !out->apply.complete()) {
          // Nothing was switched or rebuilt: the changes stay, Apply with them.
          if (const Prompt p = ApplyFailurePrompt(out->apply); !p.key.empty()) Show(p);
        } else {
          if (out->sent && out->rc != kSuccess)
            Show(Prompt{"EXTRA_WRITE_FAILED", {std::to_string(out->rc)}, PromptKind::kNotice});
          // Rows are counted from zero in the code and from one in the message: index 4 is
          // reported as row 5.
          if (!out->sent && out->checkedRow >= kProfileCount) {
            Show(Prompt{"PROFILE_ROW_NOT_ON_BOARD",
                        {std::to_string(out->checkedRow + 1), fileRow},
                        PromptKind::kNotice});
          }
          // Reached after a refused switch or an off-board row as well, since the key changes were
          // by then applied or dropped.
          EnableApply(false);
        }
        ShowActiveProfile();
        ctx_.window.RefreshMarks();
        if (done) done();
      },
      /*progress=*/pending == PendingChanges::kApply);
}

// --- files ---

QString ChooseProfileFile(QWidget* parent, bool save, const QString& start) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters({"(*.kbp)", "(*)"});  // profile files, or anything
  // Added when the user types a name without an extension: "home" becomes "home.kbp".
  dialog.setDefaultSuffix("kbp");
  const QFileInfo info(start);
  // `start` is split into its folder, where the dialog opens, and its last part, which fills the
  // name field; here that can be a pattern such as "*.kbp".
  dialog.setDirectory(info.path());
  dialog.selectFile(info.fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

QString SideControls::ChooseFile(bool save) {
  const QString start = QString::fromStdString((ctx_.userDataFolder / "*.kbp").string());
  // When set, this answers in place of the dialog. Either way an empty string means that no file
  // was chosen.
  if (chooseFile) return chooseFile(save, start);
  return ChooseProfileFile(&ctx_.window, save, start);
}

void SideControls::ShowMenu() {
  if (busy()) return;
  QMenu menu(&ctx_.window);
  QAction* restore = menu.addAction(Text("MENU_1"));
  QAction* backup = menu.addAction(Text("MENU_2"));
  // Waits until the menu closes and returns null when it is dismissed without a choice.
  QAction* chosen = menu.exec(QCursor::pos());
  if (chosen == nullptr) return;
  // Backup asks for a file to save, which may be new; restore asks for one that exists.
  const QString path = ChooseFile(chosen == backup);
  if (path.isEmpty()) return;
  if (chosen == restore) {
    Restore(path);
  } else {
    Backup(path);
  }
}

void SideControls::Restore(const QString& path) {
  const std::filesystem::path file = path.toStdString();
  const bool verify = VerifyOn(ctx_.settings);
  auto result = std::make_shared<ImportResult>(ImportResult::kRejected);
  auto write = std::make_shared<WriteOutcome>();
  KeyboardSession& session = ctx_.session;
  RunFlow(
      [&session, file, verify, result, write] {
        session.SetVerify(verify);
        *result = session.Import(file, write.get());
      },
      [this, result, write, path] {
        // The outcomes differ in what is left to write. An import that reached the keyboard clears
        // the flag, a failed write sets it, and a file that was not taken leaves it as it was.
        switch (*result) {
          case ImportResult::kImported:
            EnableApply(false);
            ctx_.window.ShowStatus(
                Q(FormatText(ctx_.texts.Text("TEXT", "MAIN_RESTORE_DONE"), {path.toStdString()})));
            break;
          case ImportResult::kWriteFailed:
            // The configuration is the file's now; Apply can send it again.
            EnableApply(true);
            if (const Prompt p = WriteFailurePrompt(*write); !p.key.empty()) Show(p);
            break;
          case ImportResult::kRejected:
          case ImportResult::kLoadFailed:
            break;  // "MAIN_PROMPT_INPORT" was shown; nothing changed
        }
        // Done for every outcome, so the marks on the keys match the configuration now held.
        ctx_.window.RefreshMarks();
      },
      /*progress=*/true);
}

void SideControls::Backup(const QString& path) {
  const std::filesystem::path file = path.toStdString();
  auto ok = std::make_shared<bool>(false);
  KeyboardSession& session = ctx_.session;
  // Reads the configuration out to a file and leaves the apply flag untouched, so unapplied
  // changes stay pending after a backup.
  RunFlow([&session, file, ok] { *ok = session.Export(file); },
          [this, ok, path] {
            if (!*ok) {
              Show(Prompt{"MAIN_BACKUP_FAILED", {path.toStdString()}, PromptKind::kNotice});
              return;
            }
            ctx_.window.ShowStatus(
                Q(FormatText(ctx_.texts.Text("TEXT", "MAIN_BACKUP_DONE"), {path.toStdString()})));
          });
}

void SideControls::OpenHelp() {
  const std::filesystem::path page = ctx_.dataFolder / "Help" / "index.html";
  const QString file = QString::fromStdString(page.string());
  // Said when it cannot be shown: the page is missing, or nothing on the desktop opens it
  // (no URL launcher such as xdg-open); the box names the file, to open by hand.
  if (!QFileInfo(file).isFile()) {
    Show(Prompt{"MAIN_HELP_MISSING", {page.string()}, PromptKind::kNotice});
  } else if (!OpenAddress(QUrl::fromLocalFile(file).toString(), true)) {
    Show(Prompt{"MAIN_HELP_NO_VIEWER", {page.string()}, PromptKind::kNotice});
  }
}

}  // namespace korvel
