// The window program wired together, on the virtual keyboard: the presence handling runs to
// its end, the window follows the keyboard, and shutdown is clean.
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/korvel_app.h"
#include "sim/virtual_keyboard.h"
#include "support/qt_wait.h"

using namespace korvel;

using test::ProcessUntil;

class KorvelAppTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home_.path() + "/data").toLocal8Bit());
    qputenv("LANGUAGE", "en");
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
