#include "app/korvel_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/about_box.h"
#include "app/app_icon.h"
#include "app/instance_channel.h"
#include "app/language_item.h"
#include "app/no_keyboard_view.h"
#include "app/tray.h"
#include "app/window_screenshot.h"
#include "backends/service_factory.h"
#include "config/user_colours.h"
#include "localization/language_keys.h"
#include "localization/text_format.h"
#include "platform/data_folder.h"
#include "platform/paths.h"
#include "sim/virtual_keyboard.h"

namespace korvel {

namespace {

// A window whose skin cannot be loaded: the program cannot start. Says which and what helps;
// returns false.
bool SkinMissing(const char* window, const char* ini, const QString& error) {
  std::fprintf(stderr,
               "korvel: cannot show the %s: %s. Reinstall Korvel, or point KORVEL_DATA_DIR at a "
               "data folder that holds Skins/%s.\n",
               window, qPrintable(error), ini);
  return false;
}

// Hands the memory the start-up freed back to the system: the C library keeps freed heap
// pages (decoding, the first layouts, the start-up read) for later allocations otherwise.
void ReleaseFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Opens the key-setting dialog, building it on the first key click. While the keyboard could
// not be read, the click reads it first and opens the dialog once it was read: an edit of a
// configuration that is not the keyboard's could never be applied.
class LazyEditor : public KeySettingEditor {
 public:
  LazyEditor(std::function<KeySettingEditor&()> editor, SideControls& side)
      : editor_(std::move(editor)), side_(side) {}
  void OpenFor(int controlId, const KeyTarget& target, QWidget* button) override {
    QPointer<QWidget> shown(button);
    side_.RetryReadThen([this, controlId, target, shown] {
      if (shown) editor_().OpenFor(controlId, target, shown);
    });
  }

 private:
  std::function<KeySettingEditor&()> editor_;
  SideControls& side_;
};

}  // namespace

CKorvelApp::CKorvelApp(AppOptions options)
    : options_(std::move(options)),
      dataFolder_(DataFolder()),
      userData_(UserDataFolderFor(options_.simulate)),
      settings_(SettingsStore::DefaultPath()),
      language_(settings_),
      texts_(dataFolder_, language_.CurrentLanguageIndex()),
      bridge_(this),
      prompter_(bridge_, texts_) {
  languageFontAvailable = LanguageHasFont;
  // A settings file that cannot be written is said once, and again only after a write worked
  // in between (writes come from the window's thread and from flows).
  settings_.SetWriteListener([this](bool written) {
    if (written) {
      settingsFailureSaid_.store(false);
    } else if (!settingsFailureSaid_.exchange(true)) {
      prompter_.Show({"MAIN_SETTINGS_NOT_SAVED", {settings_.path().string()}, PromptKind::kNotice});
    }
  });
}

CKorvelApp::~CKorvelApp() {
  Shutdown();
  events_.Remove();
  server_.Close();
  tray_.reset();
}

bool CKorvelApp::OpenDevice(std::string* error) {
  if (!options_.trace.empty()) {
    trace_ = ReportTrace::Open(options_.trace, error);
    if (!trace_) return false;
  }
  OpenedService opened = OpenDeviceService(
      options_.simulate ? std::optional<std::string>(options_.simulateState) : std::nullopt,
      [](const std::string& line) { std::fprintf(stderr, "korvel: %s\n", line.c_str()); });
  if (opened.status != OpenedService::Status::kOk) {
    *error = opened.error;
    if (opened.status == OpenedService::Status::kStateRejected) {
      const bool kept = options_.simulateState == DefaultVirtualKeyboardState().string();
      *error += std::string(" ('korvelctl ") + (kept ? "" : "--simulate=STATE ") +
                "sim reset' starts it afresh)";
    }
    return false;
  }
  virtual_ = opened.keyboard;
  service_ = std::move(opened.service);
  service_->SetDiagnosticListener([this] {
    QMetaObject::invokeMethod(this, &CKorvelApp::OnDiagnosticChanged, Qt::QueuedConnection);
  });
  stateFile_ = std::move(opened.stateFile);

  WindowActions actions;
  actions.bankChanged = [this](int bank) {
    if (window_) window_->ShowBank(bank);
  };
  actions.trayIcon = [this](int iconId) {
    if (tray_) tray_->SetIcon(iconId);
  };
  actions.lightingChanged = [this] {
    if (lighting_) lighting_->RequestLoad(LightingLoadReason::kLightingChanged);
  };
  actions.attached = [this] { OnAttached(); };
  actions.removed = [this] { OnRemoved(); };
  actions.open = [this] { Open(); };
  actions.changedElsewhere = [this] { OnChangedElsewhere(); };
  sink_ = std::make_unique<QtMainWindowSink>(bridge_, std::move(actions), [this] {
    // On the presence thread: read the keyboard into the working configuration, on the flow
    // worker behind any Apply there (the window shows busy meanwhile).
    if (!session_) return;
    if (sideControls_) {
      sideControls_->RunFromDeviceThread([this] { session_->RebuildFromKeyboard(); });
    } else {
      session_->RebuildFromKeyboard();
    }
  });
  runtime_ = std::make_unique<DeviceRuntime>(*service_, state_, *sink_, prompter_);
  if (trace_) runtime_->link().SetObserver(trace_.get());
  // Each flow of the window has the keyboard to itself from its first exchange to its last;
  // another program's flow is waited for (and that said on stderr after a moment).
  runtime_->link().SetFlowNotice(
      [](const std::string& line) { std::fprintf(stderr, "korvel: %s\n", line.c_str()); });
  worker_.SetFlowScope([link = &runtime_->link()] {
    return std::make_shared<DeviceLink::FlowHold>(link->HoldFlow());
  });
  // Another program's saves of a shared virtual keyboard are heard as a real keyboard's
  // answers to another program are.
  if (stateFile_) (void)stateFile_->Watch();
  session_ = std::make_unique<KeyboardSession>(runtime_->commands(), runtime_->defaults(), store_,
                                               prompter_, texts_, userData_);
  return true;
}

int CKorvelApp::Run(InstanceLock* lock) {
  if (lock && lock->held()) {
    server_.handler = [this](const InstanceRequest& request) { return HandleRequest(request); };
    std::string why;
    if (!server_.Listen(lock->socketPath(), &why)) {
      std::fprintf(stderr, "korvel: another start cannot reach this one (%s)\n", why.c_str());
    }
  }
  if (!Start()) return startFailureCode_;
  if (options_.screenshot.isEmpty()) {
    events_.Create();
    // Said once: another user made some of this user's names first (named_events.h).
    if (const std::string squatted = events_.SquattedMessage(); !squatted.empty())
      std::fprintf(stderr, "korvel: %s\n", squatted.c_str());
    StartCompanion();
  }
  const int loop = exiting_ ? exitCode_ : QApplication::exec();
  Exit(ExitKind::kForced);
  server_.Close();
  return exitCode_ != 0 ? exitCode_ : loop;
}

bool CKorvelApp::Start() {
  // Every window's skin, before anything is opened or shown: a skin that cannot dress its
  // window whole would leave one that is invisible, unusable or never opens.
  const struct {
    const char* window;
    const char* ini;
    skin::SkinRequirements requirements;
  } skins[] = {{"window", "Main.ini", CKorvelDlg::SkinRequirements()},
               {"key setting", "Composite.ini", Korvel_DlgComposite::SkinRequirements()},
               {"profile manager", "Profile.ini", CKorvel_DlgProfile::SkinRequirements()}};
  for (const auto& s : skins) {
    const QString problem = skin::CheckSkin(dataFolder_ / "Skins" / s.ini, s.requirements);
    if (!problem.isEmpty()) return SkinMissing(s.window, s.ini, problem);
  }
  store_.Install(EmptyConfiguration());

  std::string error;
  if (!OpenDevice(&error)) {
    std::fprintf(stderr, "korvel: %s\n", error.c_str());
    // Without the hardware's service there is nothing to configure: not an error of the run.
    if (!options_.simulate) startFailureCode_ = 0;
    return false;
  }

  captions_ = std::make_unique<ConfigCaptions>(store_, texts_, state_);
  context_ = std::make_unique<MainWindowContext>(MainWindowContext{surfaces_,
                                                                   texts_,
                                                                   settings_,
                                                                   dataFolder_,
                                                                   &runtime_->statusWord(),
                                                                   captions_.get(),
                                                                   nullptr,
                                                                   {}});
  window_ = std::make_unique<CKorvelDlg>(*context_);
  if (!window_->SetUp()) return SkinMissing("window", "Main.ini", window_->skinError());
  if (!options_.screenshot.isEmpty()) {
    // The picture ends the run, written or not.
    screenshot_ =
        std::make_unique<WindowScreenshot>(*window_, options_.screenshot, [this](bool written) {
          if (!written) exitCode_ = 1;
          Exit(ExitKind::kForced);
        });
  }
  // The program's own icon (the installed one) on every window and box; the grey one says
  // only that no keyboard is there, which the tray shows.
  const QIcon icon = AppIcon(kIconAttached);
  QApplication::setWindowIcon(icon);
  window_->setWindowIcon(icon);
  // In the tray the window has no taskbar button; Open gives it one.
  SetTaskbarButton(false);
  noKeyboard_ = new NoKeyboardView(*window_, texts_);
  sideControls_ = std::make_unique<SideControls>(
      SideControlsContext{*window_, *session_, runtime_->commands(), worker_, bridge_, prompter_,
                          texts_, settings_, state_, dataFolder_, userData_});
  sideControls_->hideWindow = [this] { HideWindow(); };
  // The dialogs' skins were checked first; the dialogs are built when they first open and load
  // their skins each time they open.
  sideControls_->openProfileManager = [this] { profileDialog()->Open(); };
  editorOpener_ = std::make_unique<LazyEditor>(
      [this]() -> KeySettingEditor& { return *composite(); }, *sideControls_);
  context_->editor = editorOpener_.get();
  sideControls_->compositeOpen = [this] { return composite_ && composite_->isOpen(); };
  sideControls_->profileDialogChanged = [this] {
    return profileDialog_ && profileDialog_->changed();
  };
  sideControls_->profileSwitched = [this](int profile) {
    if (profileDialog_) profileDialog_->ProfileSwitched(profile);
  };
  // Nothing to apply yet.
  sideControls_->EnableApply(false);
  prompter_.SetParent(window_.get());
  colourFiles_ = std::make_unique<UserColourFiles>(userData_);
  lighting_ = std::make_unique<LightingPanel>(*window_, texts_, runtime_->commands(), worker_,
                                              colourFiles_.get(), UserColourTemplate(dataFolder_));
  context_->paint = [this](int id, int matrix) { lighting_->PaintKey(id, matrix); };
  // The switch's position is said once when it cannot be stored, again after it worked.
  lighting_->switchSaved = [this](bool saved) {
    if (saved) {
      switchFailureSaid_ = false;
    } else if (!std::exchange(switchFailureSaid_, true)) {
      prompter_.Show({"MAIN_LIGHT_SWITCH_NOT_SAVED",
                      {colourFiles_->SettingsPath().string()},
                      PromptKind::kNotice});
    }
  };
  // Opening the panel first settles the active profile as a profile button does.
  lighting_->confirmOpen = [this](int profile, std::function<void(bool)> done) {
    return sideControls_->SwitchProfile(profile, std::move(done));
  };
  // After every load the report-rate buttons show the loaded index.
  connect(lighting_.get(), &LightingPanel::loaded, this,
          [this] { sideControls_->ShowReportRate(lighting_->state().reportRate); });
  sideControls_->SetLightingHooks(LightingHooks{
      [this](int profile, std::function<void()> taken) {
        lighting_->LoadProfile(profile, std::move(taken));
      },
      [this](int index) {
        lighting_->SetReportRate(index);
        sideControls_->ShowReportRate(lighting_->state().reportRate);
      },
      [this] { lighting_->RestoreDefaults(); }, [this] { return lighting_->isOpen(); }});
  connect(window_.get(), &CKorvelDlg::command, this, &CKorvelApp::OnCommand);
  // Closing the window from outside: back to the tray, or the end of the program when there
  // is no tray to come back through.
  connect(window_.get(), &CKorvelDlg::closeRequested, this, [this] {
    if (TrayAvailable())
      window_->hide();
    else
      UserExit();
  });
  about_ = std::make_unique<AboutBox>(texts_, QCoreApplication::applicationVersion());
  about_->link = sideControls_->LinkAddress();
  about_->openLink = [this](const QString& address) { sideControls_->OpenAddress(address); };
  about_->openHelp = [this] { sideControls_->HandleCommand(ctl::kHelp); };
  connect(about_.get(), &AboutBox::languageChosen, this, &CKorvelApp::ChooseLanguage);
  about_->fontAvailable = languageFontAvailable;
  about_->ApplyTexts();
  editors_.Add(*about_);
  editors_.Add([this] {
    if (composite_) composite_->CloseIfOpen();
    return true;
  });
  editors_.Add([this] {
    if (profileDialog_) profileDialog_->CloseIfOpen();
    return true;
  });
  sideControls_->ShowActiveProfile();
  CreateFollow();
  // Centred on the screen, its title bar and buttons on it even when the window is larger
  // (200 % on a 1920 x 1080 screen).
  window_->KeepOnScreen(/*centre=*/true);

  const bool screenshot = !options_.screenshot.isEmpty();
  if (!screenshot) {
    CreateTray();
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { Exit(ExitKind::kForced); });
    // The end of the desktop session (and any quit request of the platform) arrives as the
    // application's Quit event, which would first ask every window to close.
    qApp->installEventFilter(this);
  }
  // The deferred part of the set-up ("INIT"): the tray exists, the presence handling may use
  // it.
  QTimer::singleShot(0, this, [this] { state_.initDone.store(1); });
  if (options_.start) state_.autoOpenDone.store(1);
  // A start without a usable keyboard, on the virtual one: it is unplugged (or locked, or its
  // first read will fail) before the count is read.
  const bool beforeStart = options_.simEvent == SimEvent::kDetach ||
                           options_.simEvent == SimEvent::kLocked ||
                           options_.simEvent == SimEvent::kFailRead;
  if (beforeStart) ApplySimEvent(*options_.simEvent);
  if (!runtime_->Start()) {
    const std::string why = service_->Diagnostic();
    std::fprintf(stderr, "korvel: the keyboard service could not start%s%s\n",
                 why.empty() ? "" : ": ", why.c_str());
    if (!options_.simulate) startFailureCode_ = 0;
    return false;
  }
  // First run: the user data folder with its colour files (only once the keyboard service
  // runs: a start that ends for want of it writes nothing).
  SeedUserDataFolder(userData_, UserColourTemplate(dataFolder_));
  if (options_.simEvent && !beforeStart) ApplySimEvent(*options_.simEvent);
  // Following the application in front starts only now: its switches need the keyboard side.
  if (!screenshot) follow_->Reload(true);
  const bool keyboard = runtime_->link().DeviceCount() > 0;
  noKeyboard_->SetNotAllowed(!keyboard && !service_->Diagnostic().empty());
  noKeyboard_->SetShown(!keyboard);
  lighting_->RequestLoad(LightingLoadReason::kStartUp);
  // Once the start-up read is in (at once without a keyboard), after what is queued by then.
  auto released = [this] { QTimer::singleShot(0, this, &ReleaseFreedMemory); };
  if (keyboard)
    connect(lighting_.get(), &LightingPanel::loaded, this, released, Qt::SingleShotConnection);
  else
    released();
  if (screenshot_) {
    // Render once the keyboard has been read; at once when there is none.
    QTimer::singleShot(keyboard ? WindowScreenshot::kPatienceMs : 0, screenshot_.get(),
                       &WindowScreenshot::Take);
  } else if (!TrayAvailable() || (noKeyboard_->notAllowed() && !options_.start)) {
    // Nothing to come back through: the window stays reachable. A keyboard that is there
    // but may not be opened opens the window too, which says so, instead of waiting silently.
    accessNoticeShown_ = noKeyboard_->notAllowed();
    shownForWantOfTray_ = !(accessNoticeShown_ && !options_.start);
    ShowWindow();
  }
  return true;
}

CKorvel_DlgProfile* CKorvelApp::profileDialog() {
  if (!profileDialog_ && window_) {
    profileDialog_ = std::make_unique<CKorvel_DlgProfile>(
        CKorvel_DlgProfile::Context{surfaces_, texts_, dataFolder_, userData_, state_, prompter_},
        window_.get());
    profileDialog_->applyRows = [this](std::vector<ProfileRow> rows, std::function<void()> done) {
      sideControls_->ApplyProfileRows(std::move(rows), [this, done = std::move(done)] {
        // The active profile read back becomes the lighting profile (the rate buttons and the
        // panel act on it from now on).
        lighting_->FollowActiveProfile(state_.activeProfile.load());
        if (done) done();
      });
    };
    // The applications in front: the rules as the file has them now.
    profileDialog_->appRules = [this] {
      follow_->Reload();
      return follow_->rules();
    };
    profileDialog_->openApplications = [this] { return follow_->OpenApplications(); };
    profileDialog_->followStatus = [this] { return FollowStatus(); };
    profileDialog_->storeAppRules = [this](const AppRules& rules) {
      if (!SaveAppRules(settings_, rules)) return false;
      follow_->Reload(true);
      return true;
    };
  }
  return profileDialog_.get();
}

Korvel_DlgComposite* CKorvelApp::composite() {
  if (!composite_ && window_) {
    // Storing refreshes the captions and enables Apply.
    compositeContext_ =
        std::make_unique<CompositeContext>(CompositeContext{surfaces_,
                                                            texts_,
                                                            settings_,
                                                            dataFolder_,
                                                            store_,
                                                            state_,
                                                            prompter_,
                                                            [this] {
                                                              window_->RefreshMarks();
                                                              sideControls_->EnableApply(true);
                                                            },
                                                            {}});
    composite_ = std::make_unique<Korvel_DlgComposite>(*compositeContext_, window_.get());
    // A switch that waited for the key setting to close may go now.
    connect(composite_.get(), &QDialog::finished, this, [this] {
      if (follow_) follow_->Resume();
    });
  }
  return composite_.get();
}

bool CKorvelApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::Quit) {
    Exit(ExitKind::kForced);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

bool CKorvelApp::TrayAvailable() const {
  return trayWatch_ && trayWatch_->present();
}

void CKorvelApp::CreateTray() {
  trayWatch_ = std::make_unique<TrayHostWatch>();
  if (options_.trayAvailable) {
    trayWatch_->Pretend(*options_.trayAvailable);
  } else {
    trayWatch_->Start();
  }
  connect(trayWatch_.get(), &TrayHostWatch::presentChanged, this, &CKorvelApp::OnTrayHostChanged);
  tray_ = std::make_unique<KorvelTray>(texts_, [this] { return texts_.index(); });
  // The tray's click: Qt's StatusNotifierItem leaves the panel's activation token in the
  // environment, where Open finds it.
  connect(tray_.get(), &KorvelTray::openRequested, this, [this] { Open(); });
  connect(tray_.get(), &KorvelTray::aboutRequested, this, &CKorvelApp::ShowAbout);
  // Queued: the exit runs once the menu has finished with the click that asked for it (it
  // removes the icon and may ask a question first).
  connect(
      tray_.get(), &KorvelTray::exitRequested, this, [this] { UserExit(); }, Qt::QueuedConnection);
  connect(tray_.get(), &KorvelTray::languageChosen, this, &CKorvelApp::ChooseLanguage);
  tray_->fontAvailable = languageFontAvailable;
  if (TrayAvailable()) tray_->Create();
}

void CKorvelApp::OnTrayHostChanged(bool present) {
  // When the host goes, the window stays as it is (hidden, the program is still reached by a
  // second start); Qt shows the icon again when a host returns.
  if (!present || exiting_ || !tray_) return;
  tray_->Create();
  if (!shownForWantOfTray_ || !window_) return;
  shownForWantOfTray_ = false;
  // A dialog of the window open: the user is at work there, the window stays.
  if (QApplication::activeModalWidget()) return;
  window_->hide();
}

QString CKorvelApp::FollowStatus() const {
  const std::string desktop = DesktopName(follow_->desktop());
  std::string text;
  if (follow_->desktop().kind == DesktopKind::kGnome) {
    text = texts_.Text("TEXT", "APPS_DESKTOP_GNOME");
  } else if (follow_->state() == FollowState::kLost) {
    text = FormatText(texts_.Text("TEXT", "APPS_DESKTOP_LOST"), {desktop});
  } else if (follow_->state() == FollowState::kCannot || !follow_->DesktopCanFollow()) {
    text = FormatText(texts_.Text("TEXT", "APPS_DESKTOP_NO"), {desktop});
  } else {
    text = FormatText(texts_.Text("TEXT", "APPS_DESKTOP_OK"), {desktop});
  }
  return QString::fromStdString(text);
}

void CKorvelApp::CreateFollow() {
  AppFollow::Hooks hooks;
  hooks.keyboardPresent = [this] { return state_.deviceCount.load() > 0; };
  hooks.activeProfile = [this] { return state_.activeProfile.load(); };
  // Not while keys are edited or wait to be applied: they belong to the profile in use.
  hooks.canSwitch = [this] {
    return !(composite_ && composite_->isOpen()) && !sideControls_->applyEnabled() &&
           !(profileDialog_ && profileDialog_->changed()) && !exiting_;
  };
  hooks.switchTo = [this](int profile) { sideControls_->FollowProfile(profile); };
  follow_ = std::make_unique<AppFollow>(settings_, std::move(hooks));
  // The program's own windows: by pid on X11 and KWin, by application name on Wayland.
  follow_->SetOwn(static_cast<long>(QCoreApplication::applicationPid()),
                  {QCoreApplication::applicationName().toStdString(),
                   QGuiApplication::desktopFileName().toStdString()});
  sideControls_->settled = [this] {
    if (follow_) follow_->Resume();
  };
}

void CKorvelApp::OnAttached() {
  if (!window_) return;
  noKeyboard_->SetShown(false);
  sideControls_->KeyboardAttached();
  if (follow_) follow_->OnAttached();
  window_->RefreshMarks();
  lighting_->RequestLoad(LightingLoadReason::kKeyboardReport);
  if (screenshot_ && !screenshot_->taken()) {
    // With the lighting read, so the picture shows the keyboard's panel.
    connect(lighting_.get(), &LightingPanel::loaded, screenshot_.get(), &WindowScreenshot::Take);
  }
}

void CKorvelApp::OnRemoved() {
  if (!window_) return;
  // The About box and every editor close through their cancel operation (whatever one of
  // them answers: the keyboard they edit is gone), the focus goes back to the window.
  editors_.CloseEvery();
  if (window_->isVisible()) window_->activateWindow();
  lighting_->KeyboardRemoved();
  sideControls_->ShowActiveProfile();
  noKeyboard_->SetNotAllowed(!service_->Diagnostic().empty());
  noKeyboard_->SetShown(true);
  if (TrayAvailable()) {
    window_->hide();
  } else if (window_->isVisible()) {
    shownForWantOfTray_ = true;
  }
}

void CKorvelApp::OnChangedElsewhere() {
  // Another program (korvelctl, or a program of another user on the same keyboard) changed
  // the keyboard. The flow below holds the keyboard, so it runs once that program's flow has
  // ended, and shows what the keyboard holds then: keys and macros (read again into the
  // working configuration, as on attach), the active profile, the lighting and the report
  // rate. Work of the user's not applied yet (Apply enabled, or an editor open) is kept: the
  // keys and macros are then not read again (the user's Apply will write theirs), the rest is.
  // Nothing is written to the keyboard for it: another window program there would take our
  // write for a change and read (and write) in turn, and the two would never stop.
  if (!window_ || exiting_ || !session_ || !runtime_) return;
  const bool keepEdits = sideControls_->applyEnabled() || (composite_ && composite_->isOpen()) ||
                         (profileDialog_ && profileDialog_->isOpen());
  sideControls_->RunFlow(
      [this, keepEdits] {
        // Holding the keyboard: whatever the other program does after this is told anew.
        runtime_->dispatcher().TakeChangeNotice();
        if (state_.deviceCount.load() == 0) return;
        state_.activeProfile.store(-1);  // it may have switched the profile
        if (keepEdits) {
          (void)runtime_->commands().QueryActiveProfile();
        } else {
          (void)session_->RebuildFromKeyboard();
        }
      },
      [this, keepEdits] {
        if (!window_ || exiting_ || state_.deviceCount.load() == 0) return;
        if (keepEdits) {
          sideControls_->ShowActiveProfile();
        } else {
          sideControls_->KeyboardAttached();
        }
        window_->RefreshMarks();
        // Shown, not written back: see kChangedElsewhere.
        lighting_->RequestLoad(LightingLoadReason::kChangedElsewhere);
      });
}

void CKorvelApp::OnDiagnosticChanged() {
  // A keyboard this user may not open was plugged in, or went, while none is usable: the
  // waiting window says which. A program waiting in the tray opens its window for it once, as
  // at start, instead of waiting silently (not when started with /Start).
  if (!window_ || exiting_ || state_.deviceCount.load() > 0) return;
  const bool notAllowed = !service_->Diagnostic().empty();
  noKeyboard_->SetNotAllowed(notAllowed);
  noKeyboard_->SetShown(true);
  if (notAllowed && !accessNoticeShown_ && !options_.start && options_.screenshot.isEmpty() &&
      !window_->isVisible()) {
    accessNoticeShown_ = true;
    shownForWantOfTray_ = false;
    ShowWindow();
  }
}

void CKorvelApp::Open(std::string activationToken) {
  // Taken whatever happens next, so that nothing started later inherits it.
  activationToken = WindowActivation::TakeToken(std::move(activationToken));
  if (!window_ || exiting_) return;
  const bool keyboard = state_.deviceCount.load() > 0;
  const bool notAllowed = !keyboard && !service_->Diagnostic().empty();
  noKeyboard_->SetNotAllowed(notAllowed);
  if (keyboard || !TrayAvailable() || notAllowed) {
    shownForWantOfTray_ = !keyboard && !notAllowed;
    ShowWindow(std::move(activationToken));
    return;
  }
  prompter_.Show(Prompt{"MAIN_NO_DEVICE_PROMPT", {}, PromptKind::kNotice});
}

void CKorvelApp::ShowWindow(std::string activationToken) {
  // Rules edited by hand take effect when the window opens.
  if (follow_ && options_.screenshot.isEmpty()) follow_->Reload();
  SetTaskbarButton(true);
  // The screens may have changed while it waited (another scale, a screen unplugged).
  if (!window_->isVisible()) window_->KeepOnScreen(/*centre=*/false);
  window_->showNormal();
  activation_.Activate(window_.get(), std::move(activationToken));
}

void CKorvelApp::SetTaskbarButton(bool on) {
  // A tool window has no taskbar button (on X11 a utility window transient for the program's
  // leader, which panels leave out). The window type can only change while the window is not
  // shown: on X11 and Wayland alike the native window is made again with it at the next show.
  const Qt::WindowType type = on ? Qt::Window : Qt::Tool;
  if (window_->windowType() == type) return;
  const bool visible = window_->isVisible();
  if (visible) window_->hide();
  window_->setWindowFlags((window_->windowFlags() & ~Qt::WindowType_Mask) | type);
  if (visible) window_->show();
}

void CKorvelApp::ShowAbout() {
  if (!about_ || exiting_) return;
  about_->SetLanguage(texts_.index());
  about_->ShowBox();
}

bool CKorvelApp::ChooseLanguage(int index) {
  if (index < 0 || index >= static_cast<int>(kLanguages.size())) return false;
  // A language no installed font can draw would turn every text into boxes: asked first.
  if (index != texts_.index() && languageFontAvailable && !languageFontAvailable(index)) {
    const QString name = LanguageItemText(kLanguages[static_cast<std::size_t>(index)]);
    if (!prompter_.Show(
            Prompt{"LANGUAGE_NO_FONT_PROMPT", {name.toStdString()}, PromptKind::kQuestion})) {
      // The menus show the language still in use.
      if (about_) about_->SetLanguage(texts_.index());
      return false;
    }
  }
  SetLanguage(index);
  return true;
}

void CKorvelApp::SetLanguage(int index) {
  if (index < 0 || index >= static_cast<int>(kLanguages.size())) return;
  language_.SetLanguageId(kLanguages[static_cast<std::size_t>(index)].id);
  texts_.setIndex(index);
  if (window_) {
    window_->ApplyTexts();
    window_->RefreshMarks();
    lighting_->ApplyTexts();
    sideControls_->ShowActiveProfile();
    noKeyboard_->update();
  }
  if (tray_) tray_->ApplyTexts();
  if (about_) {
    about_->ApplyTexts();
    about_->SetLanguage(index);
  }
  if (composite_ && composite_->isOpen()) composite_->ApplyTexts();
  emit languageChanged(index);
}

std::string CKorvelApp::HandleRequest(const InstanceRequest& request) {
  switch (request.kind) {
    case RequestKind::kOpen:
      QTimer::singleShot(0, this, [this, token = request.activationToken] { Open(token); });
      break;
    case RequestKind::kKill:
      QTimer::singleShot(0, this, [this] { Exit(); });
      break;
    case RequestKind::kApply:
      QTimer::singleShot(0, this, &CKorvelApp::RequestApply);
      break;
    case RequestKind::kSimEvent:
      if (!virtual_) return std::string(kAnswerNoSimulation);
      QTimer::singleShot(0, this, [this, event = request.event] { ApplySimEvent(event); });
      break;
  }
  return std::string(kAnswerOk);
}

bool CKorvelApp::ApplySimEvent(SimEvent event) {
  if (!virtual_) return false;
  switch (event) {
    case SimEvent::kAttach:
      virtual_->Attach();
      break;
    case SimEvent::kDetach:
      virtual_->Remove();
      break;
    case SimEvent::kBank:
      virtual_->InjectEventCode(event_code::kBankSwitch);
      break;
    case SimEvent::kLighting:
      virtual_->InjectEventCode(event_code::kLightingChanged);
      break;
    case SimEvent::kBusy:
      virtual_->InjectEventCode(event_code::kPlayingStarted);
      break;
    case SimEvent::kIdle:
      virtual_->InjectEventCode(event_code::kPlayingEnded);
      break;
    case SimEvent::kLocked:
      virtual_->PlugLocked();
      break;
    case SimEvent::kFailRead:
      virtual_->FailNextRead(cmd::kReadMacroArea);
      break;
  }
  return true;
}

bool CKorvelApp::Exit(ExitKind kind) {
  if (exiting_) return true;
  if (window_) window_->hide();
  if (kind == ExitKind::kForced) {
    editors_.CloseEvery();
  } else if (!editors_.CloseAll()) {
    return false;  // an editor stays open: the program goes on, hidden
  }
  exiting_ = true;
  events_.Remove();
  if (tray_) tray_->Remove();
  if (sideControls_) sideControls_->EnableApply(false);
  Shutdown();
  // Every thread that could reach the configuration has ended.
  store_.Install(Configuration{});
  {
    std::lock_guard lock(store_.appliedLock());
    store_.applied() = Configuration{};
  }
  // Not quit(): that asks every window to close, and the main window refuses (it hides).
  // Outside the event loop (tests; before Run's loop starts) there is nothing to leave, and
  // exit() would make the next modal loop return at once.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(exitCode_);
  return true;
}

void CKorvelApp::UserExit() {
  if (exiting_ || exitAsked_) return;
  if (!sideControls_ || !sideControls_->applyEnabled()) {
    Exit();
    return;
  }
  // The editors first: what they hold goes as their Cancel drops it, and the question is about
  // the window's own changes. One that stays open keeps the program running, as in Exit.
  if (!editors_.CloseAll()) {
    if (window_) window_->hide();
    return;
  }
  exitAsked_ = true;
  const Answer answer = prompter_.Ask(Prompt{"MAIN_CLOSE_UNAPPLIED", {}, PromptKind::kQuestion},
                                      ChoiceButtons{std::string(LangKey("MAIN_CLOSE_APPLY")),
                                                    std::string(LangKey("MAIN_CLOSE_DISCARD")),
                                                    std::string(LangKey("MAIN_CLOSE_STAY"))});
  exitAsked_ = false;
  if (exiting_) return;  // ended meanwhile (a signal, "KILL")
  switch (answer) {
    case Answer::kCancel:
      return;
    case Answer::kNo:
      Exit();
      return;
    case Answer::kYes:
      exitAsked_ = true;
      sideControls_->Apply([this](bool complete) {
        exitAsked_ = false;
        // Not everything reached the keyboard: the message said so, the program stays.
        if (complete) Exit();
      });
      return;
  }
}

void CKorvelApp::StartCompanion() {
  // "KeyWarden" beside the program, when it is there; nothing is said when it is not.
  const QString daemon = QCoreApplication::applicationDirPath() + "/KeyWarden";
  const QFileInfo info(daemon);
  if (info.isFile() && info.isExecutable()) QProcess::startDetached(daemon, {});
}

void CKorvelApp::RequestApply() {
  if (sideControls_ && !exiting_) sideControls_->Apply();
}

void CKorvelApp::HideWindow() {
  if (TrayAvailable()) {
    window_->hide();
  } else {
    window_->showMinimized();
    shownForWantOfTray_ = true;
  }
}

void CKorvelApp::OnCommand(int id) {
  if (sideControls_->HandleCommand(id)) return;
  switch (id) {
    case ctl::kClose:
      UserExit();
      break;
    case ctl::kMinimize:
      window_->showMinimized();
      break;
    case ctl::kCancel:
      HideWindow();
      break;
    case ctl::kLightSwitch:
      lighting_->Toggle();
      break;
    case ctl::kVersion:
      // The version opens the About box: the window has no system menu to hold it.
      ShowAbout();
      break;
    default:
      break;
  }
}

void CKorvelApp::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (window_) window_->hide();
  // The presence thread may be waiting for the window or for the flow worker: let it go
  // before it is joined. A flow that runs ends first; queued ones are dropped.
  follow_.reset();
  bridge_.Cancel();
  // A flow waiting for another program's would keep the exit waiting: it is called off (and
  // sends nothing); a flow that holds the keyboard ends first.
  if (runtime_) runtime_->link().CancelFlowWaits();
  worker_.Stop();
  if (runtime_) runtime_->Stop();
  if (virtual_ && stateFile_) {
    virtual_->Flush();
    std::string why;
    if (!stateFile_->Sync(&why)) {
      std::fprintf(stderr, "korvel: the virtual keyboard's state was not saved: %s\n", why.c_str());
      exitCode_ = 1;
    }
    stateFile_.reset();
  }
}

}  // namespace korvel
