// The lighting panel in the main window, on the virtual keyboard with the reports on the wire
// recorded: what each control writes, what it shows, the preview's timer and frames, and a
// record or a file that is not what it should be.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "device/runtime.h"
#include "mainwindow/key_map.h"
#include "mainwindow/korvel_dlg.h"
#include "mainwindow/lighting_panel.h"
#include "mainwindow/lighting_summary.h"
#include "platform/prompter.h"
#include "session/flow_worker.h"
#include "sim/virtual_keyboard.h"
#include "skin/bitmap_slider.h"
#include "skin/picture_static.h"
#include "skin/skin_color_btn.h"
#include "support/command_log.h"
#include "support/qt_wait.h"

using namespace korvel;
using test::ProcessUntil;
using Written = test::WrittenReport;

namespace {

// Drives the real main window and lighting panel against a virtual keyboard and compares what the
// controls do with the reports that reach the wire. The Panel fixture starts the runtime, loads
// the panel once and only then begins recording. A test then works a control, calls Sent() to let
// the worker finish and take the recorded reports, and checks them beside the panel's state and
// pictures. Poke changes the keyboard behind the panel's back, and Load makes the panel read it
// again. Sent() also empties the log, so tests call it after a set-up step to discard that step's
// reports.
const std::filesystem::path kData = KORVEL_DATA_DIR;
// A report is command, address and bytes. These two frame each group of writes, so a single change
// shows up as three reports: {6, 0, {4}} between them puts 4 at address 0.
const Written kBegin{1, 0, {}};
const Written kEnd{2, 0, {}};

// Answers with section and key instead of a translation, so a test sees which text was looked up:
// "MODE:4" is key 4 of section MODE.
class KeyTexts : public TextSource {
 public:
  std::string Text(std::string_view section, std::string_view key) const override {
    return std::string(section) + ":" + std::string(key);
  }
};

// A main window with its lighting panel over a virtual keyboard, loaded and idle.
struct Panel {
  // Members are initialised in the order they are declared, not in the order of this list: home
  // has to come first, since settings and files are built from its path.
  explicit Panel(sim::SimConfig config = {})
      : keyboard(std::move(config)),
        runtime(keyboard, app, sink, prompter, test::FastRuntimeOptions()),
        settings(Path() / "settings.ini"),
        context{surfaces, texts, settings, kData, nullptr, nullptr, nullptr, {}},
        window(context),
        files(Path() / "user") {
    std::filesystem::create_directories(Path() / "user");
    ok = runtime.Start() && window.SetUp();
    panel = std::make_unique<LightingPanel>(window, texts, runtime.commands(), worker, &files,
                                            UserColourTemplate(kData));
    // Set only now because the callback goes through panel, which did not exist when the context
    // was filled. It also captures this, so a Panel must stay where it was built.
    context.paint = [this](int id, int matrix) { panel->PaintKey(id, matrix); };
    window.show();
    ok = ok && Load();
    // Attached after the first load, so the start-up traffic is not in the log and the first
    // Sent() starts from nothing.
    runtime.link().SetObserver(&log);
  }
  // The observer is detached first because log is declared last but for ok and so is destroyed
  // before runtime. The worker is stopped while panel still exists: panel is declared after worker
  // and would otherwise go while jobs may still run.
  ~Panel() {
    runtime.link().SetObserver(nullptr);
    worker.Stop();
  }
  std::filesystem::path Path() const { return home.path().toStdString(); }
  bool Load(LightingLoadReason reason = LightingLoadReason::kStartUp) {
    // Counting loads tells a new one from one finished earlier; loading() alone could already be
    // false before the request has taken effect. The result is false if the wait gives up.
    const int before = panel->loadsTaken();
    panel->RequestLoad(reason);
    return ProcessUntil([&] { return panel->loadsTaken() > before && !panel->loading(); });
  }
  // Every queued group has gone out and its result is back.
  std::vector<Written> Sent() {
    // The empty job waits its turn behind the groups already queued, so when it returns they have
    // gone out. processEvents then delivers their results to the panel on this thread.
    worker.RunAndWait([] {});
    QCoreApplication::processEvents();
    return log.Take();
  }
  // Changes the keyboard's lighting as if on the keyboard itself.
  void Poke(int address, std::vector<uint8_t> bytes) {
    // Writes through the worker without telling the panel, whose state stays old until the next
    // Load. The log is emptied so that these reports are not taken for the panel's own.
    worker.RunAndWait([&] { (void)runtime.commands().WriteLighting(address, bytes); });
    log.Take();
  }
  void ChooseMode(int mode) {
    auto* modes = window.ControlAs<QComboBox>(ctl::kModeList);
    const int position = panel->state().ListPositionOf(mode);
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so the
    // signal is sent by hand.
    modes->setCurrentIndex(position);
    emit modes->activated(position);
  }
  void Open() {
    // Toggle flips the state, so calling it on an open panel would close it.
    if (!panel->isOpen()) panel->Toggle();
  }
  template <typename T = QWidget>
  T* Control(int id) {
    return window.ControlAs<T>(id);
  }
  QString Picture(int id) { return Control<skin::PictureStatic>(id)->pictureName(); }
  // isVisible also depends on the parents, so it is false for any control while the window itself
  // is hidden.
  bool Shown(int id) { return Control(id)->isVisible(); }

  QTemporaryDir home;
  sim::VirtualKeyboard keyboard;
  AppState app;
  NullWindowSink sink;
  SilentPrompter prompter;
  DeviceRuntime runtime;
  skin::SurfaceCache surfaces;
  KeyTexts texts;
  SettingsStore settings;
  MainWindowContext context;
  CKorvelDlg window;
  UserColourFiles files;
  FlowWorker worker;
  std::unique_ptr<LightingPanel> panel;
  test::ReportLog log;
  // Gathers the outcome of start, set-up and first load; each test verifies it before anything
  // else, since the other checks mean nothing on a half-built panel.
  bool ok = false;
};

}  // namespace

class LightingPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void modeChoicesWriteTheirBytes() {
    Panel p;
    QVERIFY(p.ok);
    p.Open();
    QCOMPARE(p.Control<QComboBox>(ctl::kModeList)->count(), 20);
    QCOMPARE(p.Control<QComboBox>(ctl::kModeList)->itemText(3), QString("MODE:4"));
    p.ChooseMode(4);
    QCOMPARE(p.Sent(), (std::vector<Written>{kBegin, {6, 0, {4}}, kEnd}));
    p.ChooseMode(5);
    // Mode 5 sends the multicolour flag at address 4 as well, in the same group. The flag is read
    // from the panel because its value depends on the loaded record.
    const uint8_t multi = p.panel->state().multicolour ? 1 : 0;
    QCOMPARE(p.Sent(), (std::vector<Written>{kBegin, {6, 0, {5}}, {6, 4, {multi}}, kEnd}));
    QCOMPARE(int{p.keyboard.Lighting()[0]}, 5);
    // Mode 5: brightness, speed and the mode colour group; no direction, no mode 20 group.
    QVERIFY(p.Shown(ctl::kBrightness) && p.Shown(ctl::kSpeed) && p.Shown(1155));
    QVERIFY(!p.Shown(1149) && !p.Shown(1152) && !p.Shown(ctl::kSlotList) && !p.Shown(1194));
    // Mode 19 writes nothing and hides everything, the mode list too.
    p.ChooseMode(19);
    QVERIFY(p.Sent().empty());
    QVERIFY(!p.Shown(ctl::kModeList) && !p.Shown(ctl::kBrightness));
    QVERIFY(p.Shown(ctl::kLightSwitch));
  }

  void slidersAndDirections() {
    Panel p;
    QVERIFY(p.ok);
    p.Open();
    p.ChooseMode(1);
    p.Sent();
    auto* speed = p.Control<skin::CBitmapSlider>(ctl::kSpeed);
    // Position 1 of a 116-pixel slider with 8-pixel margins.
    QTest::mouseClick(speed, Qt::LeftButton, {}, QPoint(8 + 100 / 4, speed->height() / 2));
    QCOMPARE(speed->GetPos(), 1);
    // The 100 pixels between the margins hold positions 0 to 4 at steps of 25, so x = 33 is
    // position 1. The speed byte runs the other way: 4 - 1 = 3 is written at address 2.
    QCOMPARE(p.Sent(), (std::vector<Written>{kBegin, {6, 2, {3}}, kEnd}));
    QCOMPARE(p.panel->state().speed, 3);

    p.ChooseMode(18);
    p.Sent();
    // The two direction pictures work as a pair: pressing one releases the other. 1150 writes 0 at
    // address 3 and 1149 writes 255, so the second click takes back the first.
    QTest::mouseClick(p.Control(1150), Qt::LeftButton);
    QCOMPARE(p.Picture(1149), QString("kuosan.bmp"));
    QCOMPARE(p.Picture(1150), QString("julongdown.bmp"));
    QCOMPARE(p.Sent(), (std::vector<Written>{kBegin, {6, 3, {0}}, kEnd}));
    QTest::mouseClick(p.Control(1149), Qt::LeftButton);
    QCOMPARE(p.Picture(1149), QString("kuosandown.bmp"));
    QCOMPARE(p.Sent(), (std::vector<Written>{kBegin, {6, 3, {255}}, kEnd}));
  }

  void theKeyboardWorksTheSlidersAndPicturesAndEachIsNamed() {
    Panel p;
    QVERIFY(p.ok);
    p.Open();
    p.window.show();
    // Tab moves the focus only in an active window, so the walk must wait for the window to become
    // active.
    QApplication::setActiveWindow(&p.window);
    QVERIFY(QTest::qWaitForWindowActive(&p.window));
    // Tab goes from the switch through the panel group by group, as the mode shows them.
    const std::pair<int, std::vector<const char*>> orders[] = {
        {1,
         {"CONTROL_XGcombox", "CONTROL_LightSlider", "CONTROL_SpeedSlider", "CONTROL_BLFXLStaPic",
          "CONTROL_BLFXRStaPic", "CONTROL_HXysButton", "CONTROL_HXsjsStaPic", "COLOR_R", "COLOR_G",
          "COLOR_B"}},
        {20,
         {"CONTROL_XGcombox", "CONTROL_LightSlider", "CONTROL_umCombo", "CONTROL_USERysButton",
          "CONTROL_USERjsButton", "CONTROL_USERgjStaPic1", "CONTROL_USERgjStaPic2", "COLOR_R",
          "COLOR_G", "COLOR_B"}},
    };
    for (const auto& [mode, order] : orders) {
      p.ChooseMode(mode);
      p.Sent();
      p.Control(ctl::kLightSwitch)->setFocus(Qt::TabFocusReason);
      QStringList walk, expected;
      for (const char* name : order) {
        // The key goes to whichever widget has the focus now, so each Tab starts where the last
        // one ended. Names are collected and compared as a whole, which shows the full order when
        // one is wrong.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // An editable list's edit has the focus for it.
        if (now && qobject_cast<QComboBox*>(now->parentWidget())) now = now->parentWidget();
        walk << (now ? now->objectName() : QString());
        expected << name;
      }
      QCOMPARE(walk, expected);
    }
    for (int mode : {1, 18, 20}) {
      p.ChooseMode(mode);
      p.Sent();
      // Every control the mode shows is reached by Tab and says what it is.
      for (QWidget* c : p.window.findChildren<QWidget*>()) {
        // Controls hidden by the mode are left out, as are those Tab cannot reach; the others need
        // a name for a screen reader.
        if (!c->isVisibleTo(&p.window) || !(c->focusPolicy() & Qt::TabFocus)) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(),
                 qPrintable(c->objectName() + c->parent()->objectName()));
      }
    }
    QCOMPARE(p.Control(1164)->accessibleName(), QString("LIGHT:Tool1"));
    QVERIFY(p.Control(1164)->focusPolicy() & Qt::TabFocus);
    p.ChooseMode(1);
    p.Sent();
    auto* speed = p.Control<skin::CBitmapSlider>(ctl::kSpeed);
    QCOMPARE(speed->accessibleName(), QString("LIGHT:Speed"));
    const int before = speed->GetPos();
    // At position 4 Right has nowhere to go, so the key is chosen to move the slider whatever the
    // loaded speed is.
    QTest::keyClick(speed, before < 4 ? Qt::Key_Right : Qt::Key_Left);
    QVERIFY(speed->GetPos() != before);
    QCOMPARE(p.Sent().size(), std::size_t{3});
    // A direction picture is clicked by Space.
    const QString left = p.Picture(1149);
    // Picks the picture that is not pressed: 1150 if the left one is down, 1149 otherwise. Space
    // on the pressed one would change nothing.
    QTest::keyClick(p.Control(1149 + (left == "leftdown.bmp" ? 1 : 0)), Qt::Key_Space);
    QVERIFY(p.Picture(1149) != left);
    QCOMPARE(p.Sent().size(), std::size_t{3});
  }

  void theRgbEditsClampAndSendNothing() {
    Panel p;
    QVERIFY(p.ok);
    p.Open();
    p.ChooseMode(1);
    p.Sent();
    auto* red = p.Control<QLineEdit>(1208);
    QVERIFY(red->isVisible());
    red->clear();
    // Typed digit by digit: 3 and 30 are in range, and the third digit makes 300, which becomes
    // 255.
    QTest::keyClicks(red, "300");
    QCOMPARE(red->text(), QString("255"));
    QTest::keyClicks(red, "x");  // digits only
    QCOMPARE(red->text(), QString("255"));
    QVERIFY(p.Sent().empty());
    // Closed, the panel takes the focus along: a hidden edit would blink on unseen.
    red->setFocus();
    p.panel->Toggle();
    QVERIFY(!red->isVisible());
    QVERIFY(p.window.focusWidget() != red);
  }

  void coloursAndTheSameBaseColourAgain() {
    Panel p;
    QVERIFY(p.ok);
    p.Open();
    p.ChooseMode(1);
    p.Sent();
    // A colour from the mode colour group's palette: multicolour off, bytes 4..7 in one group.
    auto* colour = p.Control<skin::CSkinColorBtn>(1155);
    colour->ShowPopup();
    QCOMPARE(colour->popup()->findChild<QPushButton*>("other")->text(), QString("LIGHT:Other"));
    QCOMPARE(colour->popup()->findChild<QPushButton*>("automatic")->text(),
             QString("LIGHT:Automatic"));
    colour->popup()->findChild<QToolButton*>("swatch14")->click();  // 00FF00
    // The leading 0 switches multicolour off and the next three bytes are red 0, green 255, blue
    // 0. One write carries the flag and the colour together.
    QCOMPARE(p.Sent(), (std::vector<Written>{kBegin, {6, 4, {0, 0, 255, 0}}, kEnd}));
    // The choice made on 1155 has to appear on 1152 too, though mode 1 and mode 5 show different
    // groups.
    QCOMPARE(p.Control<skin::CSkinColorBtn>(1152)->GetColor(), QColor(0, 255, 0));
    QCOMPARE(p.Picture(1156), QString("sjsup.bmp"));
    QTest::mouseClick(p.Control(1156), Qt::LeftButton);
    QCOMPARE(p.Picture(1175), QString("sjsdown.bmp"));
    QCOMPARE(p.Sent(), (std::vector<Written>{kBegin, {6, 4, {1}}, kEnd}));

    p.ChooseMode(20);
    p.Sent();
    QVERIFY(p.Shown(1162) && p.Shown(ctl::kSlotList) && !p.Shown(1155));
    auto* base = p.Control<skin::CSkinColorBtn>(1162);
    emit base->colorPicked(QColor(0, 0, 255));
    const std::vector<Written> whole = p.Sent();
    QCOMPARE(whole.size(), std::size_t{10});  // begin, eight chunks, end
    QCOMPARE(whole[1].command, 17);
    // The same base colour again must not resend the whole table, which takes ten reports.
    emit base->colorPicked(QColor(0, 0, 255));
    QVERIFY(p.Sent().empty());
  }

  void keyClicksPaintOnlyInMode20() {
    Panel p;
    QVERIFY(p.ok);
    p.Open();
    p.ChooseMode(12);
    p.Sent();
    const auto file = p.files.PathOf(0);
    p.window.Button(1058)->click();  // A
    QVERIFY(p.Sent().empty());
    QVERIFY(!std::filesystem::exists(file));

    p.ChooseMode(20);
    p.Sent();
    QTest::mouseClick(p.Control(1165), Qt::LeftButton);  // the base colour tool
    QCOMPARE(p.Picture(1165), QString("user2down.bmp"));
    p.window.Button(kGKeyIds[2])->click();  // G3
    const Rgb base = p.panel->state().base;
    // The colour table has three bytes for each matrix position, so position 125 starts at 375 and
    // only that key's red, green and blue are sent.
    QCOMPARE(p.Sent(),
             (std::vector<Written>{kBegin, {17, 125 * 3, {base.r, base.g, base.b}}, kEnd}));
    QVERIFY(std::filesystem::exists(file));
    // Every G key shows the shared colour.
    QVERIFY(p.window.Button(kGKeyIds[8])->borderMode());
  }

  void thePreviewTicksOnlyWhileOpenAndOnScreen() {
    Panel p;
    QVERIFY(p.ok);
    p.ChooseMode(1);
    QVERIFY(!p.panel->previewTimer().isActive());  // closed
    p.Open();
    QVERIFY(p.panel->previewTimer().isActive());
    QCOMPARE(p.panel->previewTimer().interval(), 50);
    const int ticks = p.panel->previewTicks();
    const QColor first = p.window.Button(1052)->borderColour();
    // Three ticks at 50 ms are enough for the colour to move on from the one noted before.
    QVERIFY(ProcessUntil([&] { return p.panel->previewTicks() >= ticks + 3; }));
    QVERIFY(p.window.Button(1052)->borderMode());
    QVERIFY(p.window.Button(1052)->borderColour() != first);

    p.window.hide();
    QVERIFY(!p.panel->previewTimer().isActive());
    p.window.show();
    QVERIFY(p.panel->previewTimer().isActive());
    p.window.showMinimized();
    // Being minimised reaches the window as an event, so this check waits, while hide and show act
    // at once.
    QVERIFY(ProcessUntil([&] { return !p.panel->previewTimer().isActive(); }));
    p.window.showNormal();
    QVERIFY(ProcessUntil([&] { return p.panel->previewTimer().isActive(); }));

    // Still modes draw once and need no timer.
    p.ChooseMode(6);
    QVERIFY(!p.panel->previewTimer().isActive());
    QVERIFY(p.window.Button(1052)->borderMode());

    p.ChooseMode(1);
    QVERIFY(p.panel->previewTimer().isActive());
    p.panel->KeyboardRemoved();
    QVERIFY(!p.panel->previewTimer().isActive());
    QVERIFY(!p.window.Button(1052)->borderMode());
    QVERIFY(p.Load());  // there again
    QVERIFY(p.panel->previewTimer().isActive());

    p.panel->Toggle();  // closed
    QVERIFY(!p.panel->previewTimer().isActive());
    QVERIFY(!p.window.Button(1052)->borderMode());
    QVERIFY(!p.Shown(ctl::kModeList));
    // Closing is stored in the user's settings file too, as 0.
    QCOMPARE(CIniFile(p.files.SettingsPath()).GetString("KEYCOLOR", "DengCheck", ""),
             std::string("0"));
  }

  // Closed, the panel shows the current effect (its name, its colour) and what the switch does,
  // over the open panel's column lines; the switch still opens the panel.
  void theClosedPanelShowsTheEffect() {
    Panel p;
    QVERIFY(p.ok);
    QVERIFY(!p.panel->isOpen());
    using Swatch = LightingSummaryContent::Swatch;
    struct Case {
      std::vector<uint8_t> block;  // bytes 0..7 of the lighting block
      uint8_t choice;              // byte 17
      QString name, detail;
      Swatch swatch;
      QColor colour;
    };
    const Case cases[] = {
        {{6, 4, 2, 0, 0, 255, 130, 0},
         0,
         "MODE:6",
         "#FF8200",
         Swatch::kColour,
         QColor(255, 130, 0)},
        {{1, 4, 2, 255, 1, 255, 130, 0}, 0, "MODE:1", "LIGHT:DC", Swatch::kRainbow, QColor()},
        {{4, 4, 2, 255, 0, 0, 0, 255}, 0, "MODE:4", "LIGHT:DC", Swatch::kRainbow, QColor()},
        {{17, 4, 2, 0, 0, 0, 0, 0},
         2,
         "MODE:17",
         "LIGHT:Green",
         Swatch::kColour,
         QColor(0, 255, 0)},
    };
    LightingSummary& summary = p.panel->summary();
    for (const Case& c : cases) {
      p.Poke(0, c.block);
      p.Poke(17, {c.choice});
      QVERIFY(p.Load(LightingLoadReason::kLightingChanged));
      QVERIFY(summary.isVisible());
      QCOMPARE(summary.content().name, c.name);
      QCOMPARE(summary.content().detail, c.detail);
      QCOMPARE(summary.content().swatch, c.swatch);
      // An invalid QColor marks a rainbow case, which has no single colour to compare.
      if (c.colour.isValid()) QCOMPARE(summary.content().colour, c.colour);
      QCOMPARE(summary.content().hint, QString("LIGHT:SUMMARY_HINT"));
    }
    // The open panel's column lines are covered, end to end: the panel's colour there.
    const QImage closed = p.window.grab().toImage();
    for (const QPoint at : {QPoint(238, 404), QPoint(238, 515), QPoint(446, 404), QPoint(446, 515)})
      QCOMPARE(closed.pixelColor(at), QColor(28, 31, 37));
    p.Open();
    QVERIFY(p.panel->isOpen());
    QVERIFY(!summary.isVisible());
    p.panel->Toggle();
    QVERIFY(summary.isVisible());
  }

  // A key is drawn at its level however dim: the first breath of mode 5 in white is (4, 4, 4).
  void dimFramesAreDrawnAtTheirLevel() {
    Panel p;
    QVERIFY(p.ok);
    p.Poke(0, {5, 4, 2, 255, 0, 255, 255, 255});
    QVERIFY(p.Load(LightingLoadReason::kLightingChanged));
    p.Open();
    // No events are processed between opening and reading, so the timer has not yet moved the
    // preview past its first frame.
    QVERIFY(p.window.Button(1052)->borderMode());
    QCOMPARE(p.window.Button(1052)->borderColour(), QColor(4, 4, 4));
  }

  void aRecordOfAnyBytesShowsASoundPanelAndWritesNothing() {
    Panel p;
    QVERIFY(p.ok);
    p.Open();
    // Mode 200 is not in the list, which leaves no entry selected. The out-of-range 9 and 7 end up
    // at the ends of their sliders: brightness at 4, and speed at 0 because its scale is reversed.
    p.Poke(0, {200, 9, 7, 7, 0, 1, 2, 3});
    p.Poke(17, {9});
    QVERIFY(p.Load(LightingLoadReason::kLightingChanged));
    for (const Written& w : p.Sent())  // read back, nothing written
      QVERIFY(w.command != cmd::kWriteLighting && w.command != cmd::kWritePerKeyColours);
    QCOMPARE(p.Control<QComboBox>(ctl::kModeList)->currentIndex(), -1);
    QVERIFY(!p.Shown(ctl::kModeList) && !p.Shown(ctl::kBrightness));
    QCOMPARE(p.Control<skin::CBitmapSlider>(ctl::kBrightness)->GetPos(), 4);
    QCOMPARE(p.Control<skin::CBitmapSlider>(ctl::kSpeed)->GetPos(), 0);
    QCOMPARE(p.Picture(1149), QString("leftdown.bmp"));  // 7 is not 0: the first direction
    // Byte 17 is 9, which matches none of these four choices, so none may be marked.
    for (int id : {1194, 1195, 1196, 1197})
      QVERIFY(!p.Picture(id).contains("ok"));
    QVERIFY(!p.panel->previewTimer().isActive());
  }

  void aFailedWriteIsSaidInThePanelAndTheValueKept() {
    Panel p;
    QVERIFY(p.ok);
    p.Open();
    p.ChooseMode(4);
    p.Sent();
    // Counting from the reports already received makes the fault start with the next one, so the
    // change to mode 4 has gone through and the change to mode 11 fails.
    p.keyboard.FailFrom(sim::Fault::kRefuseFF, p.keyboard.ReportsReceived() + 1);
    p.ChooseMode(11);
    p.Sent();
    QVERIFY(ProcessUntil([&] { return !p.panel->message().isEmpty(); }));
    QCOMPARE(p.panel->message(), QString("LIGHT:MSG_WRITE_FAILED"));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(p.panel->state().mode, 11);
    QCOMPARE(p.Control<QComboBox>(ctl::kModeList)->currentIndex(),
             p.panel->state().ListPositionOf(11));
    p.keyboard.ClearFaults();
    p.ChooseMode(12);
    p.Sent();
    // The message stays until a later write succeeds, and that result comes from the worker, hence
    // the wait.
    QVERIFY(ProcessUntil([&] { return p.panel->message().isEmpty(); }));
  }

  void anUnwritableColourFileIsSaidAndTheColoursStillGo() {
    Panel p;
    QVERIFY(p.ok);
    p.Open();
    p.ChooseMode(20);
    p.Sent();
    // A folder where the file should be: nothing can be saved there.
    std::filesystem::create_directories(p.files.PathOf(0));
    p.window.Button(1058)->click();
    // Checked without waiting: saving is tried within the click itself, unlike the write to the
    // keyboard.
    QCOMPARE(p.panel->message(), QString("LIGHT:MSG_SAVE_FAILED"));
    QCOMPARE(p.Sent().size(), std::size_t{3});  // the key's colour went to the keyboard
  }

  void slotsAreChosenAndRenamed() {
    Panel p;
    QVERIFY(p.ok);
    p.Open();
    p.ChooseMode(20);
    p.Sent();
    auto* slotList = p.Control<QComboBox>(ctl::kSlotList);
    QCOMPARE(slotList->count(), 10);
    slotList->setCurrentIndex(4);
    emit slotList->activated(4);
    QCOMPARE(p.panel->state().slot, 4);
    QCOMPARE(p.Sent().size(), std::size_t{10});  // the slot's whole table
    slotList->lineEdit()->setText("Night");
    // setText does not emit editingFinished, so the end of the edit is signalled by hand.
    emit slotList->lineEdit()->editingFinished();
    QCOMPARE(p.files.ReadSlotNames(0)[4], std::string("Night"));
    QCOMPARE(slotList->itemText(4), QString("Night"));
    slotList->lineEdit()->setText("Two\nlines");
    emit slotList->lineEdit()->editingFinished();
    QCOMPARE(p.panel->message(), QString("LIGHT:MSG_NAME_REFUSED"));
    QCOMPARE(p.files.ReadSlotNames(0)[4], std::string("Night"));
  }

  void requestsDuringALoadAreMergedAndAChangeAfterItIsNotUndone() {
    Panel p;
    QVERIFY(p.ok);
    p.Open();
    p.ChooseMode(4);
    p.Sent();
    // A load is on its way when the user picks another mode: the readout (mode 4) must not
    // bring the old mode back.
    const int taken = p.panel->loadsTaken();
    // Nothing processes events between these two requests and the mode choice, so all three fall
    // within one load. That is why the count below rises by one and not by two.
    p.panel->RequestLoad(LightingLoadReason::kLightingChanged);
    p.panel->RequestLoad(LightingLoadReason::kLightingChanged);
    p.ChooseMode(9);
    QVERIFY(ProcessUntil([&] { return !p.panel->loading(); }));
    QCOMPARE(p.panel->loadsTaken(), taken + 1);
    QCOMPARE(p.panel->state().mode, 9);
    QCOMPARE(p.Control<QComboBox>(ctl::kModeList)->currentIndex(),
             p.panel->state().ListPositionOf(9));
  }
};

// The panel is made of widgets, which need a QApplication; this macro creates one before it runs
// the slots.
QTEST_MAIN(LightingPanelTest)
#include "lighting_panel_test.moc"
