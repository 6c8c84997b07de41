#include "app/korvel_app.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

#include "app/app_icon.h"
#include "backends/service_factory.h"
#include "config/user_colours.h"
#include "platform/data_folder.h"
#include "platform/paths.h"
#include "sim/virtual_keyboard.h"

namespace korvel {

namespace {

// How long --screenshot waits for the keyboard to be read before it renders anyway.
constexpr int kScreenshotPatienceMs = 10000;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

CKorvelApp::CKorvelApp(AppOptions options)
    : options_(std::move(options)),
      dataFolder_(DataFolder()),
      settings_(SettingsStore::DefaultPath()),
      language_(settings_),
      texts_(dataFolder_, language_.CurrentLanguageIndex()),
      bridge_(this),
      prompter_(bridge_, texts_) {}

CKorvelApp::~CKorvelApp() {
  Shutdown();
  delete tray_;
  tray_ = nullptr;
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
    return false;
  }
  virtual_ = opened.keyboard;
  service_ = std::move(opened.service);
  stateFile_ = std::move(opened.stateFile);

  WindowActions actions;
  actions.bankChanged = [this](int bank) {
    if (window_) window_->ShowBank(bank);
  };
  actions.trayIcon = [this](int iconId) {
    trayIconId_ = iconId;
    if (tray_) tray_->setIcon(AppIcon(iconId));
  };
  actions.attached = [this] { OnAttached(); };
  actions.removed = [this] { OnRemoved(); };
  actions.open = [this] { Open(); };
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
  session_ = std::make_unique<KeyboardSession>(runtime_->commands(), runtime_->defaults(), store_,
                                               prompter_, texts_, UserDataFolder());
  return true;
}

int CKorvelApp::Run() {
  if (!Start()) return 1;
  const int loop = QApplication::exec();
  Shutdown();
  return exitCode_ != 0 ? exitCode_ : loop;
}

bool CKorvelApp::Start() {
  SeedUserDataFolder(UserDataFolder(), UserColourTemplate(dataFolder_));
  store_.Install(EmptyConfiguration());

  std::string error;
  if (!OpenDevice(&error)) {
    std::fprintf(stderr, "korvel: %s\n", error.c_str());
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
  if (!window_->SetUp()) {
    std::fprintf(stderr,
                 "korvel: cannot show the window: %s. Reinstall Korvel, or point "
                 "KORVEL_DATA_DIR at a data folder that holds Skins/Main.ini.\n",
                 qPrintable(window_->skinError()));
    return false;
  }
  window_->setWindowIcon(AppIcon(kIconNoKeyboard));
  sideControls_ = std::make_unique<SideControls>(
      SideControlsContext{*window_, *session_, runtime_->commands(), worker_, bridge_, prompter_,
                          texts_, settings_, state_, dataFolder_, UserDataFolder()});
  sideControls_->hideWindow = [this] { HideWindow(); };
  profileDialog_ = std::make_unique<CKorvel_DlgProfile>(
      CKorvel_DlgProfile::Context{surfaces_, texts_, dataFolder_, UserDataFolder(), state_,
                                  prompter_},
      window_.get());
  if (!profileDialog_->SetUp()) {
    std::fprintf(stderr,
                 "korvel: cannot show the profile manager: %s. Reinstall Korvel, or point "
                 "KORVEL_DATA_DIR at a data folder that holds Skins/Profile.ini.\n",
                 qPrintable(profileDialog_->skinError()));
    return false;
  }
  profileDialog_->ReleaseImages();  // loaded again each time it opens
  profileDialog_->applyRows = [this](std::vector<ProfileRow> rows, std::function<void()> done) {
    sideControls_->ApplyProfileRows(std::move(rows), std::move(done));
  };
  sideControls_->openProfileManager = [this] { profileDialog_->Open(); };
  // The key-setting dialog: a key click opens it; storing refreshes the captions and enables
  // Apply.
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
  context_->editor = composite_.get();
  sideControls_->compositeOpen = [this] { return composite_->isOpen(); };
  sideControls_->profileDialogChanged = [this] { return profileDialog_->changed(); };
  sideControls_->profileSwitched = [this](int profile) {
    profileDialog_->ProfileSwitched(profile);
  };
  // Nothing to apply yet.
  sideControls_->EnableApply(false);
  prompter_.SetParent(window_.get());
  connect(window_.get(), &CKorvelDlg::command, this, &CKorvelApp::OnCommand);
  // Closing the window from outside: back to the tray, or the end of the program when there
  // is no tray to come back through.
  connect(window_.get(), &CKorvelDlg::closeRequested, this, [this] {
    if (tray_)
      window_->hide();
    else
      Exit();
  });
  sideControls_->ShowActiveProfile();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window_->geometry();
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
  }

  const bool screenshot = !options_.screenshot.isEmpty();
  if (!screenshot) {
    CreateTray();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CKorvelApp::Shutdown);
  }
  // The deferred part of the set-up: the tray exists, the presence handling may use it.
  QTimer::singleShot(0, this, [this] { state_.initDone.store(1); });
  if (options_.start) state_.autoOpenDone.store(1);
  if (!runtime_->Start()) {
    const std::string why = service_->Diagnostic();
    std::fprintf(stderr, "korvel: the keyboard service could not start%s%s\n",
                 why.empty() ? "" : ": ", why.c_str());
    return false;
  }
  if (screenshot) {
    // Render once the keyboard has been read; at once when there is none.
    if (runtime_->link().DeviceCount() <= 0)
      QTimer::singleShot(0, this, &CKorvelApp::TakeScreenshot);
    else
      QTimer::singleShot(kScreenshotPatienceMs, this, &CKorvelApp::TakeScreenshot);
  } else if (!tray_) {
    // Nothing to come back through: the window stays reachable.
    window_->show();
  }
  return true;
}

void CKorvelApp::CreateTray() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(AppIcon(trayIconId_));
  tray_->setToolTip(Q(texts_.Text("TEXT", "KEYBOARD_TRAY_DESC")));
  trayMenu_ = std::make_unique<QMenu>();
  // The texts are read again each time the menu opens (a language change shows at once).
  connect(trayMenu_.get(), &QMenu::aboutToShow, this, [this] {
    trayMenu_->clear();
    trayMenu_->addAction(Q(texts_.Text("TEXT", "MENU_11")), this, &CKorvelApp::Open);
    trayMenu_->addAction(Q(texts_.Text("TEXT", "MENU_22")), this, [this] {
      QMessageBox::about(window_.get(), Q(texts_.Text("TEXT", "LANG_ABOUT_TITLE")),
                         Q(texts_.Text("TEXT", "GUANYU_JIESHAO")) + "\n\n" +
                             Q(texts_.Text("TEXT", "GUANYU_BANQUAN")));
    });
    trayMenu_->addSeparator();
    trayMenu_->addAction(Q(texts_.Text("TEXT", "MENU_33")), this, &CKorvelApp::Exit);
  });
  tray_->setContextMenu(trayMenu_.get());
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger) Open();
  });
  tray_->show();
}

void CKorvelApp::OnAttached() {
  if (!window_) return;
  sideControls_->KeyboardAttached();
  window_->RefreshMarks();
  if (!options_.screenshot.isEmpty() && !screenshotTaken_)
    QTimer::singleShot(0, this, &CKorvelApp::TakeScreenshot);
}

void CKorvelApp::OnRemoved() {
  if (!window_) return;
  composite_->CloseIfOpen();
  sideControls_->ShowActiveProfile();
  if (tray_) window_->hide();
}

void CKorvelApp::Open() {
  if (!window_ || shutDown_) return;
  if (state_.deviceCount.load() > 0 || !tray_) {
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
    return;
  }
  prompter_.Show(Prompt{"MAIN_NO_DEVICE_PROMPT", {}, PromptKind::kNotice});
}

void CKorvelApp::Exit() {
  Shutdown();
  QCoreApplication::quit();
}

void CKorvelApp::RequestApply() {
  if (sideControls_ && !shutDown_) sideControls_->Apply();
}

void CKorvelApp::HideWindow() {
  if (tray_) {
    window_->hide();
  } else {
    window_->showMinimized();
  }
}

void CKorvelApp::OnCommand(int id) {
  if (sideControls_->HandleCommand(id)) return;
  switch (id) {
    case ctl::kClose:
      Exit();
      break;
    case ctl::kMinimize:
      window_->showMinimized();
      break;
    case ctl::kCancel:
      HideWindow();
      break;
    case ctl::kLightSwitch:
      window_->SetLightingPanelOpen(!window_->lightingPanelOpen());
      break;
    default:
      break;
  }
}

void CKorvelApp::TakeScreenshot() {
  if (screenshotTaken_) return;
  screenshotTaken_ = true;
  QImage image = window_->grab().toImage();
  const QRect visible = window_->outline().boundingRect();
  if (!visible.isEmpty()) image = image.copy(visible);
  if (!image.save(options_.screenshot, "PNG")) {
    std::fprintf(stderr, "korvel: cannot write the screenshot %s\n",
                 qPrintable(options_.screenshot));
    exitCode_ = 1;
  }
  Exit();
}

void CKorvelApp::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (profileDialog_) profileDialog_->CloseIfOpen();
  if (composite_) composite_->CloseIfOpen();
  if (tray_) tray_->hide();
  if (window_) window_->hide();
  // The presence thread may be waiting for the window or for the flow worker: let it go
  // before it is joined. A flow that runs ends first; queued ones are dropped.
  bridge_.Cancel();
  worker_.Stop();
  if (runtime_) runtime_->Stop();
  if (virtual_ && stateFile_) {
    virtual_->Flush();
    std::string why;
    if (!stateFile_->Save(*virtual_, &why)) {
      std::fprintf(stderr, "korvel: the virtual keyboard's state was not saved: %s\n", why.c_str());
      exitCode_ = 1;
    }
    stateFile_.reset();
  }
}

}  // namespace korvel
