// The window program wired together, on the virtual keyboard: the presence handling runs to
// its end, the window follows the keyboard, and shutdown is clean.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/about_box.h"
#include "app/korvel_app.h"
#include "app/no_keyboard_view.h"
#include "app/tray.h"
#include "localization/language.h"
#include "platform/autostart.h"
#include "platform/data_folder.h"
#include "platform/paths.h"
#include "sim/virtual_keyboard.h"
#include "support/qt_home.h"
#include "support/qt_wait.h"

using namespace korvel;

using test::ProcessUntil;

namespace {

AppOptions Simulated(std::optional<bool> tray = true) {
  AppOptions options;
  options.simulate = true;
  options.trayAvailable = tray;
  return options;
}

// The presence handling has run to its end for the count it reached, and what it queued for
// the window has been handled.
bool Settled(CKorvelApp& app, int count) {
  const bool done = ProcessUntil([&] {
    return app.state().deviceCount.load() == count && app.state().autoOpenDone.load() == 1 &&
           !app.sideControls()->busy();
  });
  QCoreApplication::processEvents();
  return done;
}

struct StandIn : ClosableEditor {
  bool CloseIfOpen() override {
    ++asked;
    if (willClose) open = false;
    return willClose;
  }
  bool open = true;
  bool willClose = true;
  int asked = 0;
};

}  // namespace

class KorvelAppTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    test::UseTestHome(home_);
  }

  void followsTheKeyboard() {
    AppOptions options;
    options.simulate = true;
    CKorvelApp app(options);
    QVERIFY(app.Start());
    CKorvelDlg* w = app.window();
    QVERIFY(w);
    // The presence handling ran to its end: it waited for the window's deferred set-up.
    QVERIFY(ProcessUntil([&] { return app.state().deviceCount.load() == 1; }));
    QCOMPARE(app.state().initDone.load(), 1);
    QCOMPARE(app.state().activeProfile.load(), 0);
    QVERIFY(ProcessUntil([&] { return w->Button(ctl::kProfile1)->other(); }));
    QCOMPARE(w->Button(ctl::kProfileManager)->text(), QString("Profile 1"));
    QVERIFY(!w->Button(ctl::kApply)->isEnabled());
    // Without a notification area (offscreen) the window is shown at once.
    QVERIFY(!app.hasTray());
    QVERIFY(w->isVisible());

    // The bank switch on the keyboard reaches the G keys.
    app.virtualKeyboard()->InjectEventCode(767);
    QVERIFY(ProcessUntil([&] { return w->Button(1000)->text() == "B1"; }));

    // Unplugged: the profile is unknown again.
    app.virtualKeyboard()->Remove();
    QVERIFY(ProcessUntil([&] { return app.state().deviceCount.load() == 0; }));
    QVERIFY(ProcessUntil([&] { return !w->Button(ctl::kProfile1)->other(); }));

    app.Exit();
    QVERIFY(!w->isVisible());
  }

  // The first attach of a run opens the window, once; a start without a keyboard or with
  // "/Start" never opens it by itself.
  void theFirstAttachRule_data() {
    QTest::addColumn<bool>("detached");
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("opens");
    QTest::newRow("keyboard at start") << false << false << true;
    QTest::newRow("no keyboard at start") << true << false << false;
    QTest::newRow("/Start") << false << true << false;
  }
  void theFirstAttachRule() {
    QFETCH(bool, detached);
    QFETCH(bool, start);
    QFETCH(bool, opens);
    AppOptions options = Simulated();
    options.start = start;
    if (detached) options.simEvent = SimEvent::kDetach;
    CKorvelApp app(options);
    QVERIFY(app.Start());
    CKorvelDlg* w = app.window();
    // Hidden at start, a tool window without a taskbar button.
    QVERIFY(!w->isVisible());
    QCOMPARE(w->windowType(), Qt::Tool);
    if (detached) {
      QVERIFY(Settled(app, 0));
      QVERIFY(app.noKeyboardView()->isVisibleTo(w));
      app.virtualKeyboard()->Attach();
    }
    QVERIFY(Settled(app, 1));
    QVERIFY(!app.noKeyboardView()->isVisibleTo(w));
    QCOMPARE(w->isVisible(), opens);
    if (opens) QCOMPARE(w->windowType(), Qt::Window);  // Open gave it a taskbar button

    // Removal hides it and closes the editors; the next attach leaves it hidden.
    StandIn editor;
    app.editors().Add(editor);
    app.ShowAbout();
    QVERIFY(app.about()->isVisible());
    app.virtualKeyboard()->Remove();
    QVERIFY(Settled(app, 0));
    QVERIFY(!w->isVisible());
    QVERIFY(!app.about()->isVisible());
    QCOMPARE(editor.asked, 1);
    QVERIFY(app.noKeyboardView()->isVisibleTo(w));
    app.virtualKeyboard()->Attach();
    QVERIFY(Settled(app, 1));
    QVERIFY(!w->isVisible());

    // The tray's Open (or a second start's "OPEN") brings it up.
    QCOMPARE(app.HandleRequest({RequestKind::kOpen}), std::string("OK"));
    QVERIFY(ProcessUntil([&] { return w->isVisible(); }));
    QCOMPARE(w->windowType(), Qt::Window);
    app.Exit();
  }

  void openWithoutAKeyboardSaysSo() {
    AppOptions options = Simulated();
    options.simEvent = SimEvent::kDetach;
    CKorvelApp app(options);
    QVERIFY(app.Start());
    QVERIFY(Settled(app, 0));
    std::vector<std::string> shown;
    app.prompter().showBox = [&](const Prompt& p, const QString&) {
      shown.push_back(p.key);
      return false;
    };
    app.Open();
    QCOMPARE(shown, std::vector<std::string>{"MAIN_NO_DEVICE_PROMPT"});
    QVERIFY(!app.window()->isVisible());
    // A keyboard that is plugged in but may not be opened is named as such, with the way out,
    // and the window waiting in the tray opens for it, once.
    NoKeyboardView* view = app.noKeyboardView();
    QCOMPARE(view->Heading(), QString("No keyboard is connected"));
    QVERIFY(app.ApplySimEvent(SimEvent::kLocked));
    QVERIFY(ProcessUntil([&] { return app.window()->isVisible(); }));
    QCOMPARE(view->Heading(), QString("The keyboard cannot be opened"));
    QVERIFY(view->Hint().contains("korvelctl doctor"));
    QVERIFY(view->isVisible());
    // Unplugged: back to no keyboard; plugged in again it does not open the hidden window again.
    app.window()->hide();
    QVERIFY(app.ApplySimEvent(SimEvent::kDetach));
    QVERIFY(ProcessUntil([&] { return !view->notAllowed(); }));
    QVERIFY(app.ApplySimEvent(SimEvent::kLocked));
    QVERIFY(ProcessUntil([&] { return view->notAllowed(); }));
    QVERIFY(!app.window()->isVisible());
    // Once the user may open it (the udev rule installed), it attaches as any keyboard does.
    QVERIFY(app.ApplySimEvent(SimEvent::kAttach));
    QVERIFY(Settled(app, 1));
    QVERIFY(!view->isVisible());
    app.Exit();
  }

  void withoutATrayTheWindowShowsAndSaysThatNoKeyboardIsThere() {
    AppOptions options = Simulated(false);
    options.simEvent = SimEvent::kDetach;
    CKorvelApp app(options);
    QVERIFY(app.Start());
    QVERIFY(app.window()->isVisible());
    QCOMPARE(app.window()->windowType(), Qt::Window);
    QVERIFY(app.noKeyboardView()->isVisible());
    const QRect keys = app.window()->Control(1058)->geometry();  // A
    QVERIFY(app.noKeyboardView()->geometry().contains(keys));
    app.Exit();
  }

  // The panel starts after the program (its autostart at login runs first): the icon is made
  // then, and a window that was up only for want of a tray goes there; one the user has reason
  // to see stays. With the tray there, closing the window hides it instead of ending.
  void aTrayThatComesLaterTakesTheProgramIn_data() {
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("cancel");  // the user pressed Cancel, which minimised it
    QTest::addColumn<bool>("stays");
    QTest::newRow("no keyboard: up for want of a tray") << false << false << false << false;
    QTest::newRow("/Start: up for want of a tray") << true << true << false << false;
    QTest::newRow("opened by the first attach") << true << false << false << true;
    QTest::newRow("minimised by Cancel") << true << false << true << false;
  }
  void aTrayThatComesLaterTakesTheProgramIn() {
    QFETCH(bool, keyboard);
    QFETCH(bool, start);
    QFETCH(bool, cancel);
    QFETCH(bool, stays);
    AppOptions options = Simulated(false);
    options.start = start;
    if (!keyboard) options.simEvent = SimEvent::kDetach;
    CKorvelApp app(options);
    QVERIFY(app.Start());
    QVERIFY(Settled(app, keyboard ? 1 : 0));
    CKorvelDlg* w = app.window();
    QVERIFY(w->isVisible());
    QVERIFY(!app.tray()->created());  // nothing to show it yet
    if (cancel) {
      emit w->command(ctl::kCancel);
      QVERIFY(w->isMinimized());
    }
    app.trayWatch()->Pretend(true);
    QVERIFY(app.tray()->created());
    QCOMPARE(w->isVisible(), stays);
    std::vector<std::string> said;
    app.prompter().showBox = [&](const Prompt& p, const QString&) {
      said.push_back(p.key);
      return false;
    };
    app.Open();
    QCOMPARE(w->isVisible(), keyboard);  // without a keyboard Open now says so instead
    QCOMPARE(said.size(), std::size_t(keyboard ? 0 : 1));
    w->close();
    QVERIFY(!w->isVisible());
    QVERIFY(!app.exiting());
    app.Exit();
  }

  void aWindowWithADialogOpenStaysWhenTheTrayComes() {
    CKorvelApp app(Simulated(false));
    QVERIFY(app.Start());
    QVERIFY(Settled(app, 1));
    emit app.window()->command(ctl::kCancel);  // minimised: there is no tray to hide it in
    QVERIFY(app.window()->isMinimized());
    QMessageBox box(app.window());
    box.setWindowModality(Qt::ApplicationModal);
    QTimer::singleShot(0, &box, [&] {
      app.trayWatch()->Pretend(true);  // the panel starts while the user is in the dialog
      box.accept();
    });
    box.exec();
    QVERIFY(app.tray()->created());
    QVERIFY(app.window()->isVisible());
    app.Exit();
  }

  void theTrayIconChangesOnlyForAnotherId() {
    LanguageTexts texts(DataFolder(), 0);
    KorvelTray tray(texts, [] { return 0; });
    tray.Create();
    QCOMPARE(tray.iconId(), kIconNoKeyboard);
    QCOMPARE(tray.pictureChanges(), 1);
    QVERIFY(tray.SetIcon(kIconAttached));
    QVERIFY(!tray.SetIcon(kIconAttached));
    QVERIFY(tray.SetIcon(kIconPlaying));
    QVERIFY(!tray.SetIcon(kIconPlaying));
    QVERIFY(tray.SetIcon(kIconAttached));
    QCOMPARE(tray.pictureChanges(), 4);
    QCOMPARE(tray.icon()->toolTip(), QString("ARDENT KEYDECK keyboard settings"));
    tray.BuildMenu();
    const QList<QAction*> items = tray.menu()->actions();
    QCOMPARE(items.size(), 6);  // Open, About, Language, Start with the desktop, separator, Exit
    QCOMPARE(items[0]->text(), QString("&Open"));
    QCOMPARE(tray.menu()->defaultAction(), items[0]);
    QCOMPARE(items[5]->text(), QString("E&xit"));
    QCOMPARE(tray.languageMenu()->actions().size(), 3);
    QVERIFY(tray.languageMenu()->actions()[0]->isChecked());
  }

  // The check item writes the autostart entry and reads its state back from the file, so a
  // change made elsewhere shows the next time the menu opens.
  void theAutostartItemFollowsItsFile() {
    QTemporaryDir folder;
    LanguageTexts texts(DataFolder(), 0);
    KorvelTray tray(texts, [] { return 0; });
    tray.autostartFile = folder.filePath("autostart/korvel.desktop").toStdString();
    tray.Create();
    QAction* item = tray.menu()->actions()[3];
    QCOMPARE(item->text(), QString("&Start with the desktop"));
    QVERIFY(item->isCheckable() && !item->isChecked());
    item->trigger();
    QVERIFY(item->isChecked());
    QFile entry(folder.filePath("autostart/korvel.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QVERIFY(entry.readAll().contains(" /Start\n"));
    item->trigger();
    QVERIFY(!item->isChecked());
    QVERIFY(!entry.exists());
    QVERIFY(SetAutostart(true, "/usr/bin/korvel", tray.autostartFile));
    tray.BuildMenu();
    QVERIFY(item->isChecked());
  }

  void busyAndIdleFromTheKeyboardReachTheTray() {
    CKorvelApp app(Simulated());
    QVERIFY(app.Start());
    QVERIFY(Settled(app, 1));
    QCOMPARE(app.tray()->iconId(), kIconAttached);
    QVERIFY(app.ApplySimEvent(SimEvent::kBusy));
    QVERIFY(ProcessUntil([&] { return app.tray()->iconId() == kIconPlaying; }));
    QVERIFY(app.ApplySimEvent(SimEvent::kIdle));
    QVERIFY(ProcessUntil([&] { return app.tray()->iconId() == kIconAttached; }));
    const int changes = app.tray()->pictureChanges();
    app.ApplySimEvent(SimEvent::kIdle);  // already idle: no new picture
    app.virtualKeyboard()->Flush();
    QCoreApplication::processEvents();
    QCOMPARE(app.tray()->pictureChanges(), changes);
    app.Exit();
  }

  void theTraysExitItemEndsTheProgram() {
    CKorvelApp app(Simulated());
    QVERIFY(app.Start());
    QVERIFY(Settled(app, 1));
    app.tray()->BuildMenu();
    QAction* exit = app.tray()->menu()->actions().last();
    QCOMPARE(exit->text(), QString("E&xit"));
    // The menu's own item: the exit runs once the menu is done with it (it used to delete the
    // menu from inside the item's handler).
    exit->trigger();
    QVERIFY(ProcessUntil([&] { return app.exiting(); }));
    QVERIFY(!app.tray()->created());
  }

  void anEditorThatStaysOpenStopsTheExit() {
    CKorvelApp app(Simulated());
    QVERIFY(app.Start());
    QVERIFY(Settled(app, 1));
    StandIn editor;
    editor.willClose = false;
    app.editors().Add(editor);
    QVERIFY(!app.Exit());
    QVERIFY(!app.exiting());
    QVERIFY(app.tray()->created());
    QVERIFY(!app.window()->isVisible());  // hidden, still running
    // A signal or the session's end does not wait for it.
    QVERIFY(app.Exit(ExitKind::kForced));
    QVERIFY(app.exiting());
    QVERIFY(!app.tray()->created());
    QCOMPARE(editor.asked, 2);
  }

  void theSessionsEndRunsTheExitWhateverTheEditorsSay() {
    CKorvelApp app(Simulated());
    QVERIFY(app.Start());
    StandIn editor;
    editor.willClose = false;
    app.editors().Add(editor);
    // What the platform sends when the desktop session ends.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    QVERIFY(app.exiting());
    QCOMPARE(editor.asked, 1);
  }

  void theLanguageSwitchRenewsEveryText() {
    CKorvelApp app(Simulated());
    QVERIFY(app.Start());
    QVERIFY(Settled(app, 1));
    int announced = -1;
    connect(&app, &CKorvelApp::languageChanged, [&](int index) { announced = index; });
    app.ShowAbout();
    app.SetLanguage(1);
    QCOMPARE(announced, 1);
    QCOMPARE(app.window()->Button(ctl::kCancel)->text(), QString::fromUtf8("取消"));
    QCOMPARE(app.tray()->icon()->toolTip(), QString::fromUtf8("ARDENT KEYDECK 键盘设置"));
    QCOMPARE(app.about()->windowTitle(), QString::fromUtf8("关于 Korvel"));
    app.tray()->BuildMenu();
    QVERIFY(app.tray()->languageMenu()->actions()[1]->isChecked());
    SettingsStore settings(SettingsStore::DefaultPath());
    QCOMPARE(LanguageChoice(settings).CurrentLanguageId(), kSimplifiedChineseId);
    app.SetLanguage(0);
    QCOMPARE(app.window()->Button(ctl::kCancel)->text(), QString("Cancel"));
    app.Exit();
  }

  // The offscreen screen (800 x 600) is smaller than the window: it opens with its title bar,
  // from the version to Close, on the screen rather than centred off both edges.
  void theWindowOpensWithItsTitleBarOnTheScreen() {
    CKorvelApp app(Simulated());
    QVERIFY(app.Start());
    QVERIFY(Settled(app, 1));
    CKorvelDlg* w = app.window();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(w->width() > area.width());
    for (int id : {ctl::kVersion, ctl::kMinimize, ctl::kClose}) {
      const QRect at = w->Control(id)->geometry().translated(w->pos());
      QVERIFY2(area.contains(at),
               qPrintable(QString("%1 at %2,%3").arg(id).arg(at.x()).arg(at.y())));
    }
    app.Exit();
  }

  // A language that no installed font can draw is marked in both lists, and choosing it asks
  // first: No keeps the language in use, Yes switches.
  void aLanguageWithoutAFontIsMarkedAndAskedAbout() {
    CKorvelApp app(Simulated());
    app.languageFontAvailable = [](int index) { return index != 2; };
    QVERIFY(app.Start());
    QVERIFY(Settled(app, 1));
    std::vector<std::string> asked;
    bool yes = false;
    app.prompter().showBox = [&](const Prompt& prompt, const QString& text) {
      asked.push_back(prompt.key);
      return text.contains(QString::fromUtf8("繁體中文")) && yes;
    };
    app.tray()->BuildMenu();
    const QList<QAction*> items = app.tray()->languageMenu()->actions();
    QCOMPARE(items[1]->text(), QString::fromUtf8("简体中文 (Simplified Chinese)"));
    QCOMPARE(items[2]->text(),
             QString::fromUtf8("繁體中文 (Traditional Chinese) \u2013 no font installed"));
    QVERIFY(
        app.about()->findChild<QComboBox*>("languages")->itemText(2).endsWith("no font installed"));
    items[2]->trigger();
    QCOMPARE(asked, std::vector<std::string>{"LANGUAGE_NO_FONT_PROMPT"});
    QCOMPARE(app.window()->Button(ctl::kCancel)->text(), QString("Cancel"));
    // One that can be drawn switches without a question.
    items[1]->trigger();
    QCOMPARE(asked.size(), std::size_t{1});
    QCOMPARE(app.window()->Button(ctl::kCancel)->text(), QString::fromUtf8("取消"));
    yes = true;
    QVERIFY(app.ChooseLanguage(2));
    QCOMPARE(app.window()->Button(ctl::kCancel)->text(), QString::fromUtf8("取消"));
    SettingsStore settings(SettingsStore::DefaultPath());
    QCOMPARE(LanguageChoice(settings).CurrentLanguageId(), kTraditionalChineseId);
    app.SetLanguage(0);
    app.Exit();
  }

  // The window reads the keyboard's lighting when the keyboard is attached and again when
  // the keyboard says it changed it (event 1025); the preview stops when the keyboard goes.
  void theLightingFollowsTheKeyboard() {
    CKorvelApp app(Simulated(false));
    QVERIFY(app.Start());
    LightingPanel& panel = *app.lighting();
    sim::VirtualKeyboard& keyboard = *app.virtualKeyboard();
    auto settled = [&] {
      return app.state().deviceCount.load() == 1 && panel.loadsTaken() > 0 && !panel.loading() &&
             !app.worker().busy();
    };
    QVERIFY(ProcessUntil(settled));
    QCOMPARE(panel.state().mode, int{keyboard.Lighting()[0]});
    const int rate = std::min(3, int{keyboard.Lighting()[15]});
    const int reports[] = {ctl::kReport1, ctl::kReport2, ctl::kReport3, ctl::kReport4};
    QVERIFY(app.window()->Button(reports[rate])->other());

    // Another mode chosen on the keyboard itself.
    app.worker().RunAndWait(
        [&] { (void)app.runtime()->commands().WriteLighting(0, std::vector<uint8_t>{13}); });
    const int loads = panel.loadsTaken();
    keyboard.InjectEventCode(1025);
    QVERIFY(ProcessUntil([&] { return panel.loadsTaken() > loads && !panel.loading(); }));
    QCOMPARE(panel.state().mode, 13);
    auto* modes = app.window()->ControlAs<QComboBox>(ctl::kModeList);
    QCOMPARE(modes->currentIndex(), panel.state().ListPositionOf(13));

    panel.Toggle();  // the profile switch runs first
    QVERIFY(ProcessUntil([&] { return panel.isOpen() && panel.previewTimer().isActive(); }));
    keyboard.Remove();
    QVERIFY(ProcessUntil([&] { return !panel.previewTimer().isActive(); }));
    app.Exit();
    // The next program of this run starts with the panel closed again.
    std::filesystem::remove(VirtualUserDataFolder() / "wskb.ini");
  }

  void aKeyClickOpensTheKeySetting() {
    AppOptions options;
    options.simulate = true;
    CKorvelApp app(options);
    QVERIFY(app.Start());
    QVERIFY(ProcessUntil([&] { return app.state().deviceCount.load() == 1; }));
    // The rebuild on attach runs as a flow: keys answer once it has ended.
    QVERIFY(ProcessUntil([&] {
      return app.window()->Button(ctl::kProfile1)->other() && !app.sideControls()->busy();
    }));
    // The key-setting dialog runs modally: capture B, OK.
    bool wasOpen = false;
    QTimer::singleShot(0, [&] {
      Korvel_DlgComposite* dlg = app.composite();
      wasOpen = QApplication::activeModalWidget() == dlg && dlg->isOpen() && dlg->row() == 0x1E;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, 48 + 8, 0, 0, "b");
      QCoreApplication::sendEvent(dlg, &press);
      dlg->Button(composite::kOk)->click();
    });
    app.window()->Button(1058)->click();  // A
    QVERIFY(wasOpen);
    QVERIFY(!app.composite()->isOpen());
    QCOMPARE(app.store().Record(0, 0x1E), (KeyFunction{KF_KEY, 0, 0x30, 0, 0}));
    QVERIFY(app.window()->Button(1058)->other());
    QVERIFY(app.window()->Button(ctl::kApply)->isEnabled());

    // Unplugging the keyboard closes the dialog as Cancel does.
    QTimer::singleShot(0, [&] { app.virtualKeyboard()->Remove(); });
    app.window()->Button(1059)->click();  // S: returns once the dialog has closed
    QVERIFY(!app.composite()->isOpen());
    QVERIFY(!app.composite()->grabbing());
    QCOMPARE(app.store().Record(0, 0x1F), KeyFunction{});
  }

 private:
  QTemporaryDir home_;
};

QTEST_MAIN(KorvelAppTest)
#include "korvel_app_test.moc"
