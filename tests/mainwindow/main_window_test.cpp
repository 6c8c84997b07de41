// The main window: skin binding, texts, the keyboard map (clicks, marks, frames, flip view,
// G-key bank) and keyboard access (Tab order, focus ring, Space, accessible names).
#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <map>
#include <set>

#include "device/dispatch.h"
#include "mainwindow/korvel_dlg.h"
#include "mainwindow/ui_bridge.h"
#include "skin/picture_static.h"

using namespace korvel;
using skin::CPngButton;

namespace {

const std::filesystem::path kData = KORVEL_DATA_DIR;

// Every text is its key, so a test sees which key went where; `language` stands for a switch
// to another language file.
class KeyTexts : public TextSource {
 public:
  std::string Text(std::string_view section, std::string_view key) const override {
    return language + std::string(section) + ":" + std::string(key);
  }
  std::string language;
};

// What a screen reader says a widget is.
QString SpokenName(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

// Tab from `start` until the focus comes back to it: the widgets in the order Tab reached them.
std::vector<QWidget*> TabWalk(QWidget* start) {
  start->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> walk{start};
  for (int i = 0; i < 500; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (now == start || now == nullptr) break;
    walk.push_back(now);
  }
  return walk;
}

class FakeCaptions : public KeyCaptions {
 public:
  KeyCaption Key(const KeyIdentity& key) override {
    return {std::string("caption ") + key.label, assigned.count(key.controlId) > 0};
  }
  KeyCaption GKey(int position, int bank) override {
    return {"G" + std::to_string(position + 1) + (bank ? " in B" : " in A"),
            assignedG.count(position) > 0};
  }
  std::set<int> assigned;
  std::set<int> assignedG;
};

class RecordingEditor : public KeySettingEditor {
 public:
  void OpenFor(int controlId, const KeyTarget& target, QWidget* button) override {
    auto* b = qobject_cast<CPngButton*>(button);
    opened.push_back({controlId, target.row, target.macroEditing});
    // While the dialog runs the button shows lit.
    litWhileOpen = b && b->surfaces().normal == b->surfaces().hover;
  }
  struct Call {
    int id, row;
    bool macro;
  };
  std::vector<Call> opened;
  bool litWhileOpen = false;
};

// A window over a data folder, with its own settings file.
struct Fixture {
  explicit Fixture(std::filesystem::path data = kData)
      : settings(std::filesystem::path(home.path().toStdString()) / "settings.ini"),
        context{surfaces, texts, settings, data, &status, &captions, &editor, {}} {
    status.Reset();
    context.paint = [this](int id, int matrix) { painted.emplace_back(id, matrix); };
  }
  std::unique_ptr<CKorvelDlg> Window() {
    auto w = std::make_unique<CKorvelDlg>(context);
    if (!w->SetUp()) qWarning("%s", qPrintable(w->skinError()));
    return w;
  }

  QTemporaryDir home;
  skin::SurfaceCache surfaces;
  KeyTexts texts;
  SettingsStore settings;
  StatusWord status;
  FakeCaptions captions;
  RecordingEditor editor;
  MainWindowContext context;
  std::vector<std::pair<int, int>> painted;
};

// A copy of the shipped data folder whose Main.ini can be edited.
std::filesystem::path CopyData(const QTemporaryDir& dir) {
  const std::filesystem::path to = std::filesystem::path(dir.path().toStdString()) / "data";
  std::filesystem::create_directories(to / "Skins");
  std::filesystem::copy(kData / "Skins", to / "Skins", std::filesystem::copy_options::recursive);
  return to;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void everyControlIsPlacedFromTheSkin() {
    Fixture f;
    auto w = f.Window();
    QCOMPARE(w->size(), QSize(1024, 588));
    const skin::SkinFile& file = w->skin();
    int buttons = 0;
    for (const KeyIdentity& key : KeyList()) {
      CPngButton* b = w->Button(key.controlId);
      QVERIFY(b);
      QCOMPARE(b->objectName(), QString::fromStdString(KeySkinName(key.row)));
      QCOMPARE(b->geometry(), file.Read(KeySkinName(key.row)).rect());
      QCOMPARE(b->sourcePoint(), b->geometry().topLeft());
      ++buttons;
    }
    QCOMPARE(buttons, 105);
    for (const char* name : {"FUNC_G1", "FUNC_G9", "KEY_FN", "CONTROL2_APPLY", "FUNC_PROFILES",
                             "LOCK_AB", "CONTROL_XGcombox", "CONTROL_LightSlider",
                             "CONTROL_HXysButton", "CONTROL_DengStaPic", "COLOR_R"}) {
      auto* c = w->findChild<QWidget*>(name);
      QVERIFY2(c, name);
      QCOMPARE(c->geometry(), file.Read(name).rect());
    }
    // Image buttons carry the pictures the skin binding gives them.
    CPngButton* a = w->Button(1058);
    QCOMPARE(a->surfaces().normal, w->keyLooks().normal);
    QCOMPARE(a->surfaces().disabled, w->keyLooks().normal);
    QCOMPARE(a->surfaces().other, w->keyLooks().other);
    CPngButton* apply = w->findChild<CPngButton*>("CONTROL2_APPLY");
    QCOMPARE(apply->surfaces().disabled, w->keyLooks().other);
    CPngButton* link = w->findChild<CPngButton*>("VALMOR_LINK");
    QCOMPARE(link->surfaces().pressed, w->keyLooks().other);
    QVERIFY(link->tooltipText().startsWith("https://"));
    // The panel is closed: only the switch and its label show.
    QVERIFY(!w->Control(ctl::kModeList)->isVisibleTo(w.get()));
    QVERIFY(w->Control(ctl::kLightSwitch)->isVisibleTo(w.get()));
    QCOMPARE(w->ControlAs<skin::PictureStatic>(ctl::kLightSwitch)->pictureName(),
             QString("dengup.bmp"));
    QVERIFY(!w->Control(ctl::kBusy)->isVisibleTo(w.get()));
    QVERIFY(!w->Button(ctl::kVersion)->isEnabled());
  }

  void missingKeyLeavesItsButtonDisabledAtOneOne() {
    QTemporaryDir dir;
    const std::filesystem::path data = CopyData(dir);
    CIniFile ini(data / "Skins" / "Main.ini");
    QVERIFY(ini.DeleteKey("BUTTONINFO", "KEY_01E"));
    // Print Screen is placed by its row, 0xB7; its code's spelling is never read.
    QVERIFY(ini.WriteString("BUTTONINFO", "KEY_0B7", "700,91,40,40 Print Screen"));
    QVERIFY(ini.WriteString("BUTTONINFO", "KEY_137", "5,5,9,9"));
    Fixture f(data);
    auto w = f.Window();
    CPngButton* a = w->Button(1058);
    QCOMPARE(a->geometry(), QRect(1, 1, 1, 1));
    QVERIFY(!a->isEnabled());
    QVERIFY(w->Button(1059)->isEnabled());
    QCOMPARE(w->Button(1091)->geometry(), QRect(700, 91, 40, 40));
  }

  void textsComeFromTheLanguageFile() {
    Fixture f;
    auto w = f.Window();
    QCOMPARE(w->windowTitle(), QString("TEXT:MAIN_CAPTION"));
    QCOMPARE(w->Button(ctl::kProfile1)->text(), QString("TEXT:PROFILE_1"));
    QCOMPARE(w->Button(ctl::kCancel)->text(), QString("TEXT:PROFILE_CANCLE"));
    QCOMPARE(w->Button(ctl::kApply)->text(), QString("TEXT:PROFILE_APPLY"));
    QVERIFY(w->Button(ctl::kApply)->textStyle().draw);
    QCOMPARE(w->Button(ctl::kApply)->textStyle().other, QColor(0x00, 0x64, 0xFF));
    QCOMPARE(w->Button(ctl::kHelp)->tooltipText(), QString("TEXT:MAIN_HELP_PROMPT"));
    QCOMPARE(w->Button(ctl::kClose)->tooltipText(), QString("TEXT:MAIN_CLOSE_PROMPT"));
    QCOMPARE(w->ControlAs<QLabel>(1204)->text(), QString("LIGHT:Usb"));
    QCOMPARE(w->ControlAs<QLabel>(1161)->text(), QString("LIGHT:JColor"));
    QCOMPARE(w->ControlAs<QLabel>(1207)->text(), QString("RGB"));
    QVERIFY(w->Button(ctl::kVersion)->text().isEmpty());
  }

  void keyClicksOpenTheirRecord() {
    Fixture f;
    auto w = f.Window();
    const struct {
      int id;
      int bank;
      int row;
    } cases[] = {
        {1002, 0, 258},   // G3, bank A
        {1002, 1, 267},   // G3, bank B
        {1089, 0, 0x9D},  // Right Ctrl (0x11D)
        {1199, 0, 0x56},  // K45
        {1091, 0, 0xB7},  // Print Screen (0x137)
        {1058, 1, 0x1E},  // A, whatever the bank
    };
    for (const auto& c : cases) {
      f.status.Reset();
      if (c.bank == 1) f.status.ToggleBank();
      f.editor.opened.clear();
      w->Button(c.id)->click();
      QCOMPARE(f.editor.opened.size(), std::size_t{1});
      QCOMPARE(f.editor.opened[0].id, c.id);
      QCOMPARE(f.editor.opened[0].row, c.row);
      QVERIFY(f.editor.litWhileOpen);
      QCOMPARE(w->Button(c.id)->surfaces().normal, w->keyLooks().normal);
    }
    f.editor.opened.clear();
    w->Button(kMacroEditorKey)->click();
    QVERIFY(f.editor.opened.at(0).macro);
  }

  void fnAndFlipKeysOpenNothingWithThePanelClosed() {
    Fixture f;
    f.settings.WriteProfileString("PROFILES", "Flip", "1");
    auto w = f.Window();
    QVERIFY(w->Button(1016)->isEnabled());
    w->Button(1016)->click();  // D1
    w->Button(kFnId)->click();
    QVERIFY(f.editor.opened.empty());
    QVERIFY(f.painted.empty());
  }

  void clicksPaintWhileThePanelIsOpen() {
    Fixture f;
    auto w = f.Window();
    w->SetLightingPanelOpen(true);
    QCOMPARE(w->ControlAs<skin::PictureStatic>(ctl::kLightSwitch)->pictureName(),
             QString("dengdown.bmp"));
    w->Button(kFnId)->click();
    w->Button(1002)->click();  // G3
    w->Button(1058)->click();  // A
    // The macro button is a click on G9: it paints too.
    w->OpenMacroEditor();
    QVERIFY(f.editor.opened.empty());
    QCOMPARE(f.painted, (std::vector<std::pair<int, int>>{
                            {kFnId, 110}, {1002, 125}, {1058, 64}, {1143, 125}}));
    // With the panel closed it opens the macro editor.
    w->SetLightingPanelOpen(false);
    w->OpenMacroEditor();
    QCOMPARE(f.editor.opened.size(), std::size_t{1});
    QVERIFY(f.editor.opened[0].macro);
  }

  void marksFollowTheRecordsWhileThePanelIsClosed() {
    Fixture f;
    f.captions.assigned = {1058};
    f.captions.assignedG = {2};
    auto w = f.Window();
    QVERIFY(w->Button(1058)->other());
    QVERIFY(!w->Button(1059)->other());
    QVERIFY(w->Button(1002)->other());
    QCOMPARE(w->Button(1058)->tooltipText(), QString("caption A"));
    QCOMPARE(w->Button(1002)->tooltipText(), QString("G3 in A"));

    w->SetLightingPanelOpen(true);
    QVERIFY(!w->Button(1058)->other());
    QVERIFY(!w->Button(1002)->other());
    w->SetKeyFrame(1058, Qt::red);
    w->SetKeyFrame(kFnId, Qt::green);
    QVERIFY(w->Button(1058)->borderMode());
    QCOMPARE(w->Button(1058)->borderLevel(), 50);
    QVERIFY(w->Button(kFnId)->borderMode());

    w->SetLightingPanelOpen(false);
    QVERIFY(!w->Button(1058)->borderMode());
    QVERIFY(!w->Button(kFnId)->borderMode());
    QVERIFY(w->Button(1058)->other());
    QVERIFY(w->Button(1002)->other());
  }

  // Frames changed together are painted straight into the window's backing store, with no
  // paint event, often only where the frame goes: the window must look exactly as after its
  // own paint, for frames put on, recoloured (twice in a row, one key with the focus ring) and
  // taken off (one key under the pointer, which then shows its hover picture), for a key whose
  // paint brings a neighbour along (Enter) and for a G key with its caption. A translucent
  // window (Wayland's) has every key painted whole.
  void framesChangedTogetherLookAsEachKeysOwnPaint_data() {
    QTest::addColumn<bool>("translucent");
    QTest::newRow("opaque") << false;
    QTest::newRow("translucent") << true;
  }
  void framesChangedTogetherLookAsEachKeysOwnPaint() {
    QFETCH(bool, translucent);
    Fixture f;
    auto w = f.Window();
    w->setAttribute(Qt::WA_TranslucentBackground, translucent);
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->SetLightingPanelOpen(true);
    QCoreApplication::processEvents();
    const std::vector<int> keys = {1058, ctl::kEnter, kFnId, 1010, 1002};
    // The reference is Qt's own paint of the whole window afresh (grab runs every widget's
    // paint event), inside the window's outline.
    QScreen* screen = w->windowHandle()->screen();
    const QRegion outline = w->outline().isEmpty() ? QRegion(w->rect()) : w->outline();
    const auto shows = [&](const char* step) {
      const QImage together = screen->grabWindow(w->winId()).toImage();
      const QImage own = w->grab().toImage();
      if (together.size() != own.size()) return false;
      QRect diff;
      for (const QRect& r : outline)
        for (int y = r.top(); y <= r.bottom(); ++y)
          for (int x = r.left(); x <= r.right(); ++x)
            if (own.pixel(x, y) != together.pixel(x, y)) diff |= QRect(x, y, 1, 1);
      if (!diff.isEmpty())
        qWarning("%s: the window differs from its own paint at %d,%d %dx%d", step, diff.x(),
                 diff.y(), diff.width(), diff.height());
      return diff.isEmpty();
    };
    std::vector<std::pair<int, QColor>> frames;
    for (int id : keys)
      frames.emplace_back(id, QColor(255, 0, 0));
    w->SetKeyFrames(frames);
    QVERIFY(w->Button(1058)->borderMode());
    QVERIFY(shows("on"));
    for (auto& [id, colour] : frames)
      colour = QColor(0, 90, 255);
    w->SetKeyFrames(frames);
    QCOMPARE(w->Button(ctl::kEnter)->borderColour(), QColor(0, 90, 255));
    QVERIFY(shows("recoloured"));
    w->Button(1010)->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    for (const QColor& colour : {QColor(10, 200, 30), QColor(250, 250, 0)}) {
      for (auto& frame : frames)
        frame.second = colour;
      w->SetKeyFrames(frames);
    }
    QVERIFY(w->Button(1010)->focusRingShown());
    QVERIFY(shows("recoloured twice"));
    // A widget shown above a key after the frames began stays above it.
    {
      QLabel cover(w.get());
      cover.setAutoFillBackground(true);
      cover.setGeometry(w->Button(1058)->geometry().adjusted(2, 2, -2, -2));
      cover.show();
      QTest::qWait(50);  // every paint the showing asked for has landed
      QVERIFY(shows("a widget shown above a key"));
      for (auto& frame : frames)
        frame.second = QColor(200, 0, 200);
      w->SetKeyFrames(frames);
      // The covered key is left to Qt, which repaints it with what lies above it.
      QTest::qWait(50);
      QVERIFY(shows("under a widget shown later"));
    }
    QCoreApplication::processEvents();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w->Button(1058), &enter);
    QCoreApplication::processEvents();
    QVERIFY(w->Button(1058)->hovered());
    for (auto& [id, colour] : frames)
      colour = QColor();
    w->SetKeyFrames(frames);
    QVERIFY(!w->Button(1058)->borderMode());
    QVERIFY(shows("off"));
  }

  void bankShowsOnTheIndicatorAndTheGKeys() {
    Fixture f;
    f.captions.assignedG = {0};  // G1 assigned in either bank, by this fake
    auto w = f.Window();
    QCOMPARE(w->Button(1000)->text(), QString("A1"));
    QCOMPARE(w->Button(1140)->text(), QString());
    QCOMPARE(w->Button(ctl::kBank)->surfaces().normal, w->keyLooks().normal);
    f.status.ToggleBank();
    w->ShowBank(f.status.Bank());
    QCOMPARE(w->Button(1004)->text(), QString("B5"));
    QCOMPARE(w->Button(1143)->text(), QString());
    QCOMPARE(w->Button(ctl::kBank)->surfaces().normal, w->keyLooks().hover);
    QCOMPARE(w->Button(ctl::kBank)->surfaces().other, w->keyLooks().normal);
    QCOMPARE(w->Button(1000)->tooltipText(), QString("G1 in B"));
    QVERIFY(w->Button(1000)->other());
  }

  void togglingFlipTwiceRestoresViewAndSetting() {
    Fixture f;
    auto w = f.Window();
    w->show();
    QCOMPARE(w->flipView(), 0);
    const QPoint downLeft = w->Button(ctl::kLeftArrow)->sourcePoint();
    QVERIFY(w->Button(1010)->isVisible() && w->Button(1010)->isEnabled());
    QVERIFY(!w->Button(1016)->isVisible() && !w->Button(1016)->isEnabled());

    w->Button(ctl::kFlip1)->click();
    QCOMPARE(f.settings.GetProfileString("PROFILES", "Flip", "?"), std::string("1"));
    QCOMPARE(w->flipView(), 1);
    QVERIFY(!w->Button(1013)->isVisible() && !w->Button(1013)->isEnabled());
    QVERIFY(w->Button(1021)->isVisible() && w->Button(1021)->isEnabled());
    QVERIFY(w->Button(ctl::kLeftArrow)->sourcePoint() != downLeft);
    const skin::Placement up = w->skin().Read("UP_ARROW_RIGHT1", skin::kButtonInfo2);
    QCOMPARE(w->Button(ctl::kRightArrow)->sourcePoint(), QPoint(up.x, up.y));

    w->Button(ctl::kFlip1)->click();
    QCOMPARE(f.settings.GetProfileString("PROFILES", "Flip", "?"), std::string("0"));
    QCOMPARE(w->flipView(), 0);
    QVERIFY(w->Button(1010)->isVisible() && w->Button(1010)->isEnabled());
    QCOMPARE(w->Button(ctl::kLeftArrow)->sourcePoint(), downLeft);
    // Flip2 flips too.
    w->Button(ctl::kFlip2)->click();
    QCOMPARE(w->flipView(), 1);
  }

  // Enter and Escape would end the dialog and drop its background; a close from outside
  // is handed to the program instead of closing.
  void keysAndCloseRequestsLeaveTheWindowWhole() {
    Fixture f;
    auto w = f.Window();
    w->show();
    int requests = 0;
    QObject::connect(w.get(), &CKorvelDlg::closeRequested, [&requests] { ++requests; });
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(w.get(), key);
      QVERIFY(w->isVisible());
      QVERIFY(w->background());
    }
    QVERIFY(!w->close());
    QCOMPARE(requests, 1);
    QVERIFY(w->isVisible());
    QVERIFY(w->background());
    // F1 is the Help button.
    std::vector<int> commands;
    connect(w.get(), &CKorvelDlg::command, this, [&](int id) { commands.push_back(id); });
    QTest::keyClick(w.get(), Qt::Key_F1);
    QCOMPARE(commands, std::vector<int>{ctl::kHelp});
  }

  // Where the window goes: inside the screen's free area when it fits; when it does not (a
  // 1024 x 588 window at 200 % on 1920 x 1080, 960 x 510 free), with its title bar from the
  // version to Close on the screen.
  void theTitleBarStaysOnTheScreen_data() {
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("keep");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("placed");
    const QRect bar(314, 0, 694, 45);
    QTest::newRow("fits: unchanged")
        << QRect(100, 50, 1024, 588) << bar << QRect(0, 0, 1920, 1050) << QPoint(100, 50);
    QTest::newRow("fits: pulled in")
        << QRect(-300, -40, 1024, 588) << bar << QRect(0, 30, 1920, 1050) << QPoint(0, 30);
    QTest::newRow("too big: the bar")
        << QRect(-32, -39, 1024, 588) << bar << QRect(0, 0, 960, 510) << QPoint(-48, 0);
    QTest::newRow("too big, second screen")
        << QRect(1888, -39, 1024, 588) << bar << QRect(1920, 0, 960, 540) << QPoint(1872, 0);
    QTest::newRow("bar wider than the screen: Close shows")
        << QRect(0, 0, 1024, 588) << bar << QRect(0, 0, 600, 400) << QPoint(-408, 0);
  }
  void theTitleBarStaysOnTheScreen() {
    QFETCH(QRect, wanted);
    QFETCH(QRect, keep);
    QFETCH(QRect, area);
    QFETCH(QPoint, placed);
    QCOMPARE(PlaceOnScreen(wanted, keep, area), placed);
  }

  void theWindowsTitleBarIsWhatIsKept() {
    Fixture f;
    auto w = f.Window();
    const QRect keep = w->TitleBarKeep();
    QCOMPARE(keep.top(), 0);
    for (int id : {ctl::kVersion, ctl::kMenu, ctl::kHelp, ctl::kMinimize, ctl::kClose})
      QVERIFY2(keep.contains(w->Control(id)->geometry()), qPrintable(QString::number(id)));
    QVERIFY(keep.left() > w->Button(ctl::kProfileManager)->geometry().left());
    const QRect area(0, 0, 960, 510);
    const QPoint at = PlaceOnScreen(w->geometry(), keep, area);
    QVERIFY(area.contains(w->Control(ctl::kClose)->geometry().translated(at)));
    QVERIFY(area.contains(w->Control(ctl::kVersion)->geometry().translated(at)));
  }

  void tabReachesEveryControlOnceInReadingOrderWithItsName() {
    Fixture f;
    auto w = f.Window();
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // Buttons that only show a state take no focus.
    const std::set<int> indicators = {ctl::kFlip0,      ctl::kLockCaps,  ctl::kLockNum,
                                      ctl::kLockScroll, ctl::kBank,      ctl::kVersion,
                                      ctl::kLeftArrow,  ctl::kRightArrow};
    for (const std::string language : {"", "zh "}) {
      f.texts.language = language;
      w->ApplyTexts();
      w->RefreshMarks();
      const std::vector<QWidget*> walk = TabWalk(w->Control(ctl::kProfileManager));
      const std::set<QWidget*> reached(walk.begin(), walk.end());
      QCOMPARE(reached.size(), walk.size());  // each once
      std::set<QWidget*> expected;
      for (QWidget* c : w->findChildren<QWidget*>()) {
        if (!c->isVisible() || !c->isEnabled()) continue;
        const int id = c->property("controlId").toInt();
        if (qobject_cast<QAbstractButton*>(c) && !indicators.count(id))
          QVERIFY2(c->focusPolicy() & Qt::TabFocus, qPrintable(c->objectName()));
        if (c->focusPolicy() & Qt::TabFocus) expected.insert(c);
      }
      QVERIFY(reached == expected);
      for (QWidget* c : walk)
        QVERIFY2(!SpokenName(c).isEmpty(), qPrintable(c->objectName()));

      // Groups in reading order: title bar, side controls, keyboard map, lighting switch.
      auto at = [&](QWidget* c) { return std::find(walk.begin(), walk.end(), c) - walk.begin(); };
      QVERIFY(at(w->Control(ctl::kClose)) < at(w->Control(ctl::kReport1)));
      QVERIFY(at(w->Control(ctl::kCancel)) < at(w->Control(kGKeyIds[0])));
      QCOMPARE(walk.back(), w->Control(ctl::kLightSwitch));
      // The keyboard map row by row: left to right within a row, a lower row after it.
      int rows = 1;
      QWidget* before = nullptr;
      for (QWidget* c : walk) {
        const int id = c->property("controlId").toInt();
        if (MatrixPosition(id) < 0 && id != ctl::kFlip1 && id != ctl::kFlip2) continue;
        if (before && c->x() <= before->x()) {
          QVERIFY2(c->y() > before->y(), qPrintable(c->objectName()));
          ++rows;
        } else if (before) {
          QVERIFY2(std::abs(c->y() - before->y()) < before->height(), qPrintable(c->objectName()));
        }
        before = c;
      }
      QVERIFY(rows >= 6 && rows <= 10);

      // Image-only buttons say what they are in the language shown.
      const QString lang = QString::fromStdString(language);
      QCOMPARE(SpokenName(w->Control(ctl::kClose)), lang + "TEXT:MAIN_CLOSE_PROMPT");
      QCOMPARE(SpokenName(w->Control(ctl::kFlip2)), lang + "TEXT:MAIN_FLIP_PROMPT");
      QCOMPARE(SpokenName(w->Control(ctl::kLightSwitch)), lang + "LIGHT:Deng");
      QCOMPARE(SpokenName(w->Control(ctl::kReport3)), lang + "TEXT:MAIN_REPORT_PROMPT");
      // A key says its key and assignment, as its tooltip does.
      QCOMPARE(SpokenName(w->Control(1058)), w->Button(1058)->tooltipText());
    }
  }

  void spaceClicksTheFocusedButtonEnterAndEscapeNothing() {
    Fixture f;
    auto w = f.Window();
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    std::vector<int> commands;
    connect(w.get(), &CKorvelDlg::command, this, [&](int id) { commands.push_back(id); });
    CPngButton* profile = w->Button(ctl::kProfile2);
    profile->setFocus(Qt::TabFocusReason);
    // Space shows the pressed look while held and clicks on release.
    QTest::keyPress(profile, Qt::Key_Space);
    QCOMPARE(profile->CurrentLook(), CPngButton::Look::kPressed);
    QVERIFY(commands.empty());
    QTest::keyRelease(profile, Qt::Key_Space);
    QCOMPARE(commands, std::vector<int>{ctl::kProfile2});
    // Enter and Escape click nothing: not a button, not the lighting switch (they would write
    // the rate again, close the panel).
    for (int id : {ctl::kProfile2, ctl::kReport2, ctl::kLightSwitch}) {
      w->Control(id)->setFocus(Qt::TabFocusReason);
      for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(w->Control(id), key);
        // A button's click by a key shows it pressed at once and clicks a moment later.
        if (CPngButton* b = w->Button(id)) QVERIFY(!b->isDown());
      }
    }
    QCOMPARE(commands, std::vector<int>{ctl::kProfile2});
    // A key opens its key setting from the keyboard too.
    w->Button(1058)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->Button(1058), Qt::Key_Space);
    QCOMPARE(f.editor.opened.size(), std::size_t{1});
    QCOMPARE(f.editor.opened[0].id, 1058);
    // The lighting switch is a picture that acts as a button.
    w->Control(ctl::kLightSwitch)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->Control(ctl::kLightSwitch), Qt::Key_Space);
    QCOMPARE(commands.back(), ctl::kLightSwitch);
  }

  void focusRingShowsOnlyForTheKeyboardsFocus() {
    Fixture f;
    auto w = f.Window();
    w->show();
    QApplication::setActiveWindow(w.get());
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    CPngButton* one = w->Button(ctl::kProfile1);
    CPngButton* two = w->Button(ctl::kProfile2);
    one->setFocus(Qt::TabFocusReason);
    QVERIFY(one->focusRingShown());
    QTest::keyClick(one, Qt::Key_Tab);
    QVERIFY(two->hasFocus());
    QVERIFY(two->focusRingShown());
    QVERIFY(!one->focusRingShown());
    // A click takes the focus without a ring; the keyboard brings it back.
    QTest::mouseClick(one, Qt::LeftButton);
    QVERIFY(one->hasFocus());
    QVERIFY(!one->focusRingShown());
    QTest::keyClick(one, Qt::Key_Backtab);
    QVERIFY(QApplication::focusWidget() != one);
    auto* now = qobject_cast<CPngButton*>(QApplication::focusWidget());
    QVERIFY(now && now->focusRingShown());
    // A control disabled while it has the focus hands it on as Tab would; the next one shows a
    // ring only if the disabled one did (Apply greyed out after a click: none on OK).
    CPngButton* apply = w->Button(ctl::kApply);
    CPngButton* ok = w->Button(ctl::kOk);
    for (const bool byKeyboard : {false, true}) {
      apply->setEnabled(true);
      if (byKeyboard) {
        apply->setFocus(Qt::TabFocusReason);
      } else {
        QTest::mouseClick(apply, Qt::LeftButton);
      }
      QVERIFY(apply->hasFocus());
      apply->setEnabled(false);
      QVERIFY(ok->hasFocus());
      QCOMPARE(ok->focusRingShown(), byKeyboard);
    }
    // The same for the lighting switch, a picture that acts as a button.
    auto* light = w->ControlAs<skin::PictureStatic>(ctl::kLightSwitch);
    QTest::mouseClick(light, Qt::LeftButton);
    QVERIFY(light->hasFocus());
    QVERIFY(!light->focusRingShown());

    // A keyboard flow disables the focused control: the focus waits on the window and comes
    // back to it afterwards, with the ring it had and none anywhere else.
    for (const bool byKeyboard : {false, true}) {
      w->setFocus();
      light->setFocus(byKeyboard ? Qt::TabFocusReason : Qt::MouseFocusReason);
      w->SetBusy(true);
      QVERIFY(!light->isEnabled());
      auto* other = qobject_cast<CPngButton*>(QApplication::focusWidget());
      QVERIFY(!other || !other->focusRingShown());
      w->SetBusy(false);
      QVERIFY(light->hasFocus());
      QCOMPARE(light->focusRingShown(), byKeyboard);
    }
  }

  // The window's boxes have its look: titled "Korvel", the language text, Yes and No with No
  // the default for a question (closing it is No), OK for a notice.
  void promptsAreSkinnedBoxes() {
    Fixture f;
    auto w = f.Window();
    UiBridge bridge(w.get());
    QtPrompter prompter(bridge, f.texts, w.get());
    struct Seen {
      QString title, text, defaultButton;
      int buttons = 0;
    };
    std::vector<Seen> seen;
    auto look = [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      seen.push_back({box->windowTitle(), box->text(),
                      box->defaultButton() ? box->defaultButton()->text() : QString(),
                      static_cast<int>(box->buttons().size())});
      box->close();
    };
    QTimer::singleShot(0, look);
    QVERIFY(!prompter.Show(Prompt{"MAIN_PROMPT_DEFAULT", {}, PromptKind::kQuestion}));
    QTimer::singleShot(0, look);
    prompter.Show(Prompt{"MAIN_BACKUP_FAILED", {"/x.kbp"}, PromptKind::kNotice});
    QCOMPARE(seen.size(), std::size_t{2});
    QCOMPARE(seen[0].title, QString("Korvel"));
    QCOMPARE(seen[0].text, QString("TEXT:MAIN_PROMPT_DEFAULT"));
    QCOMPARE(seen[0].buttons, 2);
    QVERIFY(seen[0].defaultButton.contains("No"));
    QCOMPARE(seen[1].title, QString("Korvel"));
    QCOMPARE(seen[1].buttons, 1);
    // The three-way question too: its own buttons, the last the default; closing it is that one.
    QTimer::singleShot(0, look);
    const Answer answer =
        prompter.Ask(Prompt{"MAIN_CLOSE_UNAPPLIED", {}, PromptKind::kQuestion},
                     {"MAIN_CLOSE_APPLY", "MAIN_CLOSE_DISCARD", "MAIN_CLOSE_STAY"});
    QCOMPARE(answer, Answer::kCancel);
    QCOMPARE(seen.size(), std::size_t{3});
    QCOMPARE(seen[2].title, QString("Korvel"));
    QCOMPARE(seen[2].buttons, 3);
    QCOMPARE(seen[2].defaultButton, QString("TEXT:MAIN_CLOSE_STAY"));
  }

  void refreshingKeyPicturesSwitchesCheckModeOff() {
    Fixture f;
    auto w = f.Window();
    w->RefreshKeyPictures();
    QVERIFY(!w->Button(1058)->checkMode());
    QCOMPARE(w->Button(1058)->CurrentLook(), CPngButton::Look::kNormal);
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
