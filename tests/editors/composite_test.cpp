// The key-setting dialog on the offscreen platform: key capture from synthetic key events
// with native scan codes, the pages, the record stored on OK, the macro page and its
// recording, and where the dialog opens.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <mutex>

#include "config/keys.h"
#include "editors/korvel_dlg_composite.h"
#include "editors/macro_action_list.h"
#include "localization/text_lookup.h"

using namespace korvel;
namespace id = korvel::composite;

namespace {

const std::filesystem::path kData = KORVEL_DATA_DIR;

// X11 and Wayland report evdev + 8.
constexpr uint32_t kXkbA = 30 + 8, kXkbB = 48 + 8, kXkbLeftWin = 125 + 8, kXkbMute = 113 + 8;
constexpr uint32_t kXkbShift = 42 + 8, kXkbTab = 15 + 8, kXkbSpace = 57 + 8, kXkbEsc = 1 + 8;
// A key's row number equals the code captured for that key, so a tap of kXkbA in a dialog opened
// for kRowA gives the key its own code.
constexpr int kRowA = 0x1E, kRowB = 0x30;

// Prompts are declined unless a test sets answer to true, so a confirmed deletion has to be asked
// for explicitly.
class ScriptedPrompter : public Prompter {
 public:
  bool Show(const Prompt& prompt) override {
    shown.push_back(prompt.key);
    return answer;
  }
  std::vector<std::string> shown;
  bool answer = false;
};

struct Fixture {
  Fixture()
      : settings(std::filesystem::path(home.path().toStdString()) / "settings.ini"),
        texts(kData, 0),
        context{surfaces,
                texts,
                settings,
                kData,
                store,
                state,
                prompter,
                [this] { ++applied; },
                [this] { return now; }} {
    state.activeProfile.store(1);
    store.Install(EmptyConfiguration());
    dialog = std::make_unique<Korvel_DlgComposite>(context);
  }
  // Opens the dialog for a key row (or a G-key row) and shows it.
  void Open(int row, bool macroEditing = false, int controlId = 1058) {
    QVERIFY(dialog->Prepare(controlId, KeyTarget{row, row >= 256, macroEditing}, nullptr));
    dialog->show();
  }
  void Key(QEvent::Type type, uint32_t scan, bool repeat = false,
           Qt::KeyboardModifiers mods = Qt::NoModifier, ulong stamp = 0) {
    QKeyEvent e(type, Qt::Key_unknown, mods, scan, 0, 0, QString(), repeat);
    e.setTimestamp(stamp);
    QCoreApplication::sendEvent(dialog.get(), &e);
  }
  void Tap(uint32_t scan) {
    Key(QEvent::KeyPress, scan);
    Key(QEvent::KeyRelease, scan);
  }
  // A key as the window system delivers it: to the keyboard grabber when there is one, else to
  // the focused control, and on to its parents while nobody takes it (Tab moves the focus).
  void Type(uint32_t scan, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QWidget* to = QWidget::keyboardGrabber();
      if (to == nullptr) to = QApplication::focusWidget();
      if (to == nullptr) {
        QVERIFY(type == QEvent::KeyRelease);  // the press closed the dialog
        return;
      }
      QKeyEvent e(type, key, mods, scan, 0, 0,
                  key == Qt::Key_Space ? QStringLiteral(" ") : QString());
      QCoreApplication::sendEvent(to, &e);
    }
  }
  void Click(int controlId) {
    QAbstractButton* b = dialog->Button(controlId);
    QVERIFY2(b && b->isEnabled(), qPrintable(QString::number(controlId)));
    b->click();
  }
  KeyFunction Record(int row) { return store.Record(1, row); }

  QTemporaryDir home;
  skin::SurfaceCache surfaces;
  SettingsStore settings;
  LanguageTexts texts;
  ConfigStore store;
  AppState state;
  ScriptedPrompter prompter;
  // Milliseconds handed to the dialog as its clock. Recorded delays are differences between these
  // values, so a test sets them by hand and gets exact numbers.
  uint64_t now = 1000;
  int applied = 0;
  CompositeContext context;
  std::unique_ptr<Korvel_DlgComposite> dialog;
};

// Builds a macro as if it had been stored before: newFlag is cleared, because deleting a new macro
// asks no question. Its actions all use code 0x1E with a delay of 10 and alternate between
// directions 0 and 1.
MacroRecord Macro(const char16_t* name, uint16_t id, int actions = 0) {
  MacroRecord m = NewMacroRecord(name, id);
  m.newFlag = 0;
  for (int i = 0; i < actions; ++i)
    m.actions[static_cast<std::size_t>(i)] = {10, 0x1E, static_cast<uint16_t>(i % 2)};
  m.actionCount = static_cast<uint16_t>(actions);
  return m;
}

}  // namespace

class CompositeTest : public QObject {
  Q_OBJECT

 private slots:
  void capturesKeysFromTheirNativeScanCodes() {
    Fixture f;
    f.Open(kRowA);
    // A key with its own function: the single-key page, nothing captured.
    QCOMPARE(f.dialog->page(), kPageCleared);
    QVERIFY(f.dialog->Control(id::kKeyEdit)->isVisible());
    QVERIFY(f.dialog->grabbing());
    f.Key(QEvent::KeyPress, kXkbLeftWin);
    QCOMPARE(f.dialog->captured(), 347u);
    QCOMPARE(f.dialog->page(), kPageSingleKey);
    QCOMPARE(f.dialog->ControlAs<QLineEdit>(id::kKeyEdit)->text(), QStringLiteral("Left Win"));
    QVERIFY(f.dialog->armed());
    f.Key(QEvent::KeyRelease, kXkbLeftWin);
    QVERIFY(f.dialog->changed());
    QVERIFY(f.dialog->Button(id::kApply)->isEnabled());
    // One key: the capture ends with its release, and so does the grab.
    QVERIFY(!f.dialog->armed());
    QVERIFY(!f.dialog->grabbing());

    // A multimedia key is left to the system.
    f.Tap(kXkbMute);
    QCOMPARE(f.dialog->captured(), 347u);

    // A click on the field takes another key. A held key captures once: its auto-repeats
    // capture nothing, even after Clear.
    QTest::mouseClick(f.dialog->Control(id::kKeyEdit), Qt::LeftButton);
    QVERIFY(f.dialog->armed());
    QVERIFY(f.dialog->grabbing());
    f.Key(QEvent::KeyPress, kXkbB);
    QCOMPARE(f.dialog->captured(), static_cast<uint32_t>(kRowB));
    f.Click(id::kClear);
    QCOMPARE(f.dialog->page(), kPageCleared);
    QCOMPARE(f.dialog->captured(), 0u);
    f.Key(QEvent::KeyPress, kXkbB, true);
    f.Key(QEvent::KeyPress, kXkbB, true);
    QCOMPARE(f.dialog->captured(), 0u);
    QCOMPARE(f.dialog->page(), kPageCleared);
    f.Key(QEvent::KeyRelease, kXkbB);

    // "MOU": keys are swallowed, nothing captured; the mouse item is stored.
    f.dialog->ControlAs<QCheckBox>(id::kMouseCheck)->click();
    QVERIFY(!f.dialog->Control(id::kKeyEdit)->isEnabled());
    f.Tap(kXkbA);
    QCOMPARE(f.dialog->page(), kPageSingleKey);
    f.Click(id::kOk);
    QVERIFY(!f.dialog->isOpen());
    QVERIFY(!f.dialog->grabbing());
    QCOMPARE(f.Record(kRowA), (KeyFunction{KF_KEY, 0, 0x171, 0, 0}));
    QCOMPARE(f.applied, 1);
  }

  void kbKeepsTheCapturedCode() {
    Fixture f;
    const int kRowH = 0x23, kRowJ = 0x24;
    f.store.SetRecord(1, kRowH, {KF_KEY, 0, 0x172, 0, 0});  // Mouse Right
    f.Open(kRowH);
    QVERIFY(f.dialog->ControlAs<QCheckBox>(id::kMouseCheck)->isChecked());
    f.dialog->ControlAs<QCheckBox>(id::kKeyboardCheck)->click();
    QCOMPARE(f.dialog->ControlAs<QLineEdit>(id::kKeyEdit)->text(), QStringLiteral("Right Button"));
    f.Click(id::kOk);
    QCOMPARE(f.Record(kRowH), (KeyFunction{KF_KEY, 0, 0x172, 0, 0}));
    // A Win key is captured whatever the check boxes say; "KB" then stores it.
    f.Open(kRowJ);
    f.dialog->ControlAs<QCheckBox>(id::kMouseCheck)->click();
    f.Tap(kXkbLeftWin);
    f.dialog->ControlAs<QCheckBox>(id::kKeyboardCheck)->click();
    f.Click(id::kOk);
    QCOMPARE(f.Record(kRowJ), (KeyFunction{KF_KEY, 0, 0x15B, 0, 0}));
  }

  void theGrabFollowsThePageAndEndsWithTheDialog() {
    Fixture f;
    f.Open(kRowA);
    QVERIFY(f.dialog->grabbing());
    f.Click(id::kPageMedia);
    QVERIFY(!f.dialog->grabbing());
    // Back on the key page nothing is captured until the field asks for a key (a keyboard
    // user's next Tab would be taken otherwise).
    f.Click(id::kPageKey);
    QVERIFY(!f.dialog->grabbing());
    QVERIFY(!f.dialog->armed());
    QTest::mouseClick(f.dialog->Control(id::kKeyEdit), Qt::LeftButton);
    QVERIFY(f.dialog->grabbing());
    // The keyboard goes away: closed as Cancel closes it, nothing stored.
    f.Key(QEvent::KeyPress, kXkbB);
    f.dialog->CloseIfOpen();
    QVERIFY(!f.dialog->isOpen());
    QVERIFY(!f.dialog->grabbing());
    QVERIFY(!f.dialog->isVisible());
    QCOMPARE(f.Record(kRowA), KeyFunction{});
    QCOMPARE(f.applied, 0);
    // Reused: the next opening starts afresh.
    f.Open(kRowB);
    QCOMPARE(f.dialog->captured(), 0u);
    QVERIFY(!f.dialog->changed());
    f.Click(id::kCancel);
  }

  // The key page takes one key, Tab and Escape included, and then lets the keyboard go: Tab
  // walks on, Space on the field takes another key, Space on OK stores it, Escape cancels.
  void theKeyPageIsLeftWithTheKeyboardAlone() {
    Fixture f;
    f.Open(kRowA);
    QApplication::setActiveWindow(f.dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(f.dialog.get()));
    QWidget* field = f.dialog->Control(id::kKeyEdit);
    QCOMPARE(QApplication::focusWidget(), field);
    QVERIFY(!f.dialog->ControlAs<QLineEdit>(id::kKeyEdit)->placeholderText().isEmpty());
    f.Type(kXkbTab, Qt::Key_Tab);
    QCOMPARE(f.dialog->captured(), 0x0Fu);
    QCOMPARE(QApplication::focusWidget(), field);
    // The next Tab moves on and captures nothing; Shift+Tab comes back.
    f.Type(kXkbTab, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != field);
    QCOMPARE(f.dialog->captured(), 0x0Fu);
    f.Type(kXkbTab, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), field);
    // Space on the field asks for a key again.
    f.Type(kXkbSpace, Qt::Key_Space);
    QVERIFY(f.dialog->armed());
    QCOMPARE(f.dialog->captured(), 0x0Fu);
    f.Type(kXkbB, Qt::Key_B);
    QCOMPARE(f.dialog->captured(), static_cast<uint32_t>(kRowB));
    // Tab to OK and Space on it: B is stored.
    for (int i = 0; i < 30 && QApplication::focusWidget() != f.dialog->Control(id::kOk); ++i)
      f.Type(kXkbTab, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.dialog->Control(id::kOk));
    f.Type(kXkbSpace, Qt::Key_Space);
    QVERIFY(!f.dialog->isOpen());
    QCOMPARE(f.Record(kRowA), (KeyFunction{KF_KEY, 0, static_cast<uint32_t>(kRowB), 0, 0}));

    // Escape is a key to capture once, then Cancel: nothing is stored.
    f.Open(kRowB);
    QApplication::setActiveWindow(f.dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(f.dialog.get()));
    f.Type(kXkbEsc, Qt::Key_Escape);
    QCOMPARE(f.dialog->captured(), 0x01u);
    QVERIFY(f.dialog->isOpen());
    f.Type(kXkbEsc, Qt::Key_Escape);
    QVERIFY(!f.dialog->isOpen());
    QCOMPARE(f.Record(kRowB), KeyFunction{});
  }

  void tabCapturedOnTheKeyPageWalksTheOtherPages() {
    Fixture f;
    f.Open(kRowA);
    // Qt reports a focus widget only for an active window, and the checks and key clicks below
    // depend on it.
    QApplication::setActiveWindow(f.dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(f.dialog.get()));
    // The key page takes Tab as the key to send, like any other key.
    QWidget* focus = QApplication::focusWidget();
    f.Tap(kXkbTab);
    QCOMPARE(f.dialog->captured(), 0x0Fu);
    QCOMPARE(QApplication::focusWidget(), focus);

    f.Click(id::kPageMacro);
    auto* list = f.dialog->ControlAs<QComboBox>(id::kMacroList);
    list->lineEdit()->setFocus(Qt::MouseFocusReason);
    // Typing into the empty list already creates one macro, so the Add click that follows brings
    // the count to two.
    QTest::keyClicks(list->lineEdit(), "Combo");
    // A click on a button leaves the focus in the name.
    QTest::mouseClick(f.dialog->Button(id::kMacroAdd), Qt::LeftButton);
    QCOMPARE(f.dialog->macroEditor().count(), 2);
    QVERIFY(list->lineEdit()->hasFocus());
    // Tab walks the page's fields, then OK, Cancel and Apply, each with a name.
    std::vector<QWidget*> walk;
    // The bound ends the walk if Tab never returns to the name field. Normally the break is taken
    // once the focus has gone full circle.
    for (int i = 0; i < 40; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      if (now == list->lineEdit() || now == list) break;
      walk.push_back(now);
    }
    // Gives a control's position in the walk, or the length of the walk if Tab never reached it.
    // The last of the three comparisons shows that OK was reached, and with it the two before
    // prove the same for Record and Add.
    auto at = [&](int controlId) {
      return std::find(walk.begin(), walk.end(), f.dialog->Control(controlId)) - walk.begin();
    };
    QVERIFY(at(id::kMacroAdd) < at(id::kRecord));
    QVERIFY(at(id::kRecord) < at(id::kOk));
    QVERIFY(at(id::kOk) < std::ssize(walk));
    for (QWidget* c : walk) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
      // Screen readers announce this name, so every control that Tab reaches needs one.
      QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), qPrintable(c->objectName()));
    }
    // Space on a focused button clicks it.
    f.dialog->Button(id::kMacroAdd)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.dialog->Button(id::kMacroAdd), Qt::Key_Space);
    QCOMPARE(f.dialog->macroEditor().count(), 3);
    f.Click(id::kCancel);
  }

  void aKeyGivenItsOwnCodeStoresTheDefault() {
    Fixture f;
    {
      std::lock_guard lock(f.store.configLock());
      // Row A starts out sending B, with a 7 in the fourth field. Storing the default later must
      // clear that field too, not just the code.
      f.store.working().At(1, kRowA) = {KF_KEY, 0, 0x30, 7, 0};
    }
    f.Open(kRowA);
    QCOMPARE(f.dialog->captured(), static_cast<uint32_t>(kRowB));
    f.Tap(kXkbA);
    f.Click(id::kOk);
    // Tapping A on row A gives the key back its own code. That is stored as an empty record and
    // not as a KF_KEY record with 0x1E.
    QCOMPARE(f.Record(kRowA), KeyFunction{});
    // Shift+A is two captures; the last one counts.
    f.Open(kRowB);
    f.Key(QEvent::KeyPress, kXkbShift);
    // Shift is still held and the event carries its modifier, yet the record below holds just
    // 0x1E: the modifier is not stored with the key.
    f.Key(QEvent::KeyPress, kXkbA, false, Qt::ShiftModifier);
    f.Click(id::kApply);
    QCOMPARE(f.Record(kRowB), (KeyFunction{KF_KEY, 0, 0x1E, 0, 0}));
    QVERIFY(f.dialog->isOpen());
    QVERIFY(!f.dialog->Button(id::kApply)->isEnabled());
    f.Click(id::kCancel);
  }

  void cycleCountIsClampedAsTyped() {
    Fixture f;
    f.Open(kRowA);
    f.Click(id::kPageMacro);
    auto* cycles = f.dialog->ControlAs<QLineEdit>(id::kCycles);
    QCOMPARE(cycles->text(), QStringLiteral("1"));
    const std::pair<const char*, const char*> cases[] = {{"0", "1"}, {"300", "255"}, {"42", "42"}};
    // keyClicks sends one character at a time and the field is corrected during typing. For "300"
    // it passes through 3 and 30, both in range, and the last 0 makes it 255; for "0" the first
    // character already becomes 1.
    for (const auto& [typed, shown] : cases) {
      cycles->selectAll();
      QTest::keyClicks(cycles, typed);
      QCOMPARE(cycles->text(), QString::fromLatin1(shown));
    }
    f.Click(id::kCancel);
  }

  void recordsThatNoPageEditsKeepTheirType() {
    for (uint16_t type : {KF_LAUNCH, KF_TEXT}) {
      Fixture f;
      {
        std::lock_guard lock(f.store.configLock());
        Configuration& c = f.store.working();
        c.At(1, kRowA) = {type, 0, 12, 0, 0};
        c.At(1, kRowB) = {type, 0, 12, 0, 0};
        c.SetString(RecordIndex(1, kRowA), u"/usr/bin/true");
      }
      f.Open(kRowA);
      QCOMPARE(f.dialog->page(), static_cast<int>(type));
      QVERIFY(f.dialog->Control(id::kKeyEdit)->isVisible());
      QCOMPARE(f.dialog->ControlAs<QLineEdit>(id::kKeyEdit)->text(), QString());
      f.Click(id::kOk);
      QCOMPARE(f.Record(kRowA), (KeyFunction{type, 0, 0, 0, 0}));
      auto textOfA = [&f] {
        std::lock_guard lock(f.store.configLock());
        return f.store.working().strings[static_cast<std::size_t>(RecordIndex(1, kRowA))];
      };
      QCOMPARE(textOfA(), std::u16string(u"/usr/bin/true"));  // its own text stays
      // A page button replaces it, and its text goes with it.
      f.Open(kRowB);
      f.Click(id::kPageFunction);
      f.dialog->ControlAs<QComboBox>(id::kFunctionList)->setCurrentIndex(4);
      f.Click(id::kOk);
      QCOMPARE(f.Record(kRowB), (KeyFunction{KF_DEVICE_FUNCTION, 0, 4, 0, 0}));
      f.Open(kRowA);
      f.Click(id::kPageMedia);
      f.Click(id::kOk);
      QCOMPARE(textOfA(), std::u16string());
    }
    // An unknown type (from a profile file) opens without a capture and is written back as
    // it was.
    Fixture f;
    f.store.SetRecord(1, kRowA, {77, 5, 0xFFFFFF, 0, 0});
    f.Open(kRowA);
    QCOMPARE(f.dialog->ControlAs<QLineEdit>(id::kKeyEdit)->text(), QString());
    f.Click(id::kOk);
    QCOMPARE(f.Record(kRowA), (KeyFunction{77, 5, 0xFFFFFF, 0, 0}));
    // A multimedia index no list shows is kept unless another is chosen.
    f.store.SetRecord(1, kRowA, {KF_MEDIA, 0, 99, 0, 0});
    f.Open(kRowA);
    QCOMPARE(f.dialog->page(), kPageMedia);
    QCOMPARE(f.dialog->ControlAs<QComboBox>(id::kMediaList)->currentIndex(), -1);
    f.Click(id::kOk);
    QCOMPARE(f.Record(kRowA), (KeyFunction{KF_MEDIA, 0, 99, 0, 0}));
  }

  void g9OpensOnTheMacroPageAlone() {
    Fixture f;
    {
      std::lock_guard lock(f.store.configLock());
      f.store.working().macros = {Macro(u"Fire", 4), Macro(u"Jump", 9, 3)};
      // The macro is found by its id, 9, which belongs to the second list entry. The 7 matches
      // neither an id nor a position, and OK writes 1 in its place.
      f.store.working().At(1, 264) = {KF_MACRO, 7, 9, 0, 0};
    }
    f.Open(264, true, 1143);
    QCOMPARE(f.dialog->page(), kPageMacro);
    QVERIFY(!f.dialog->grabbing());
    for (int page : {id::kPageKey, id::kPageMedia, id::kPageFunction, id::kClear})
      QVERIFY(!f.dialog->Button(page)->isEnabled());
    QVERIFY(f.dialog->Button(id::kPageMacro)->isEnabled());
    QVERIFY(!f.dialog->Control(id::kKeyHint)->isVisible());
    QVERIFY(!f.dialog->Control(id::kMediaHint)->isVisible());
    QVERIFY(f.dialog->Control(id::kActionList)->isVisible());
    QCOMPARE(f.dialog->selectedMacro(), 1);
    QCOMPARE(f.dialog->actionModel()->rowCount(), 3);
    f.Click(id::kOk);
    QCOMPARE(f.Record(264), (KeyFunction{KF_MACRO, 1, 9, 0, 0}));
  }

  void macrosAreAddedRenamedAndDeleted() {
    Fixture f;
    f.Open(kRowA);
    f.Click(id::kPageMacro);
    auto* list = f.dialog->ControlAs<QComboBox>(id::kMacroList);
    QVERIFY(!f.dialog->Button(id::kRecord)->isEnabled());
    // Typing into an empty list creates a macro named by the text.
    QTest::keyClicks(list->lineEdit(), "Combo");
    QCOMPARE(f.dialog->macroEditor().count(), 1);
    QCOMPARE(list->itemText(0), QStringLiteral("Combo"));
    QVERIFY(f.dialog->Button(id::kRecord)->isEnabled());
    f.Click(id::kMacroAdd);
    QCOMPARE(list->itemText(1), QStringLiteral("Macro 1"));
    QCOMPARE(f.dialog->selectedMacro(), 1);
    // Renaming to another macro's name gives the next automatic name once typing ends, by
    // Enter or by leaving the field, and the edited macro stays selected. (The box holds the
    // focus for its edit: the keys go to it.)
    QApplication::setActiveWindow(f.dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(f.dialog.get()));
    const std::pair<Qt::Key, const char*> ends[] = {{Qt::Key_Return, "Macro 2"},
                                                    {Qt::Key_Tab, "Macro 3"}};
    for (const auto& [key, automatic] : ends) {
      list->setFocus(Qt::MouseFocusReason);
      list->lineEdit()->selectAll();
      QTest::keyClicks(list, "Combo");
      QTest::keyClick(list, key);
      QCOMPARE(f.dialog->selectedMacro(), 1);
      QCOMPARE(list->currentIndex(), 1);
      QCOMPARE(list->itemText(0), QStringLiteral("Combo"));
      QCOMPARE(list->itemText(1), QString::fromLatin1(automatic));
      QCOMPARE(list->lineEdit()->text(), QString::fromLatin1(automatic));
      QCOMPARE(list->count(), 2);
      QVERIFY(f.dialog->isOpen());  // Enter ended the rename, not the dialog
    }
    // New macros are deleted without a question; the one before becomes selected.
    f.Click(id::kMacroDelete);
    QCOMPARE(f.dialog->macroEditor().count(), 1);
    QCOMPARE(f.dialog->selectedMacro(), 0);
    QVERIFY(f.prompter.shown.empty());
    // At most 100.
    while (!f.dialog->macroEditor().full())
      f.Click(id::kMacroAdd);
    f.Click(id::kMacroAdd);
    QCOMPARE(f.dialog->macroEditor().count(), 100);
    QCOMPARE(f.prompter.shown.back(), std::string("MACRO_ERR_MAX"));
    f.Click(id::kCancel);
    QVERIFY(f.store.Macros().empty());
  }

  void deletingAMacroAKeyPlaysResetsThatKeyOnApply() {
    Fixture f;
    {
      std::lock_guard lock(f.store.configLock());
      f.store.working().macros = {Macro(u"Fire", 1), Macro(u"Jump", 2)};
      f.store.working().At(0, 0x10) = {KF_MACRO, 1, 1, 0, 0};  // another profile plays "Fire"
      f.store.working().At(1, 0x11) = {KF_MACRO, 1, 2, 0, 0};
    }
    f.Open(kRowA);
    f.Click(id::kPageMacro);
    // Row A plays no macro, so the page starts on the first one, "Fire", which is the macro the
    // Delete click applies to.
    QCOMPARE(f.dialog->selectedMacro(), 0);
    f.prompter.answer = false;
    f.Click(id::kMacroDelete);
    QCOMPARE(f.prompter.shown.back(), std::string("MACRO_DELETE_CONFIRM_OF_KEYS"));
    QCOMPARE(f.dialog->macroEditor().count(), 2);
    f.prompter.answer = true;
    f.Click(id::kMacroDelete);
    QCOMPARE(f.dialog->macroEditor().count(), 1);
    // Its id goes to a new macro, which the old key must not play either.
    f.Click(id::kMacroAdd);
    // The freed id 1 is given out again at once. A check made only on OK for ids that no longer
    // exist would find 1 in use and leave the old key playing the new macro, so deletions have to
    // be remembered.
    QCOMPARE(f.dialog->macroEditor().At(1).id, 1);
    f.Click(id::kOk);
    // The key is reset even though it belongs to profile 0 and the dialog is editing profile 1.
    QCOMPARE(f.store.Record(0, 0x10).type, KF_DEFAULT);
    QCOMPARE(f.Record(0x11), (KeyFunction{KF_MACRO, 1, 2, 0, 0}));
    QCOMPARE(f.Record(kRowA), (KeyFunction{KF_MACRO, 1, 1, 0, 0}));
    const MacroList stored = f.store.Macros();
    QCOMPARE(stored.size(), std::size_t{2});
    // Storing clears the new flag, so deleting this macro in a later dialog asks for confirmation.
    QCOMPARE(stored[1].newFlag, 0);
  }

  void recordsWithAndWithoutDelays() {
    for (bool delays : {false, true}) {
      Fixture f;
      if (delays) f.settings.WriteProfileString(kProfilesSection, "RecordDelay", "1");
      f.Open(kRowA);
      f.Click(id::kPageMacro);
      f.Click(id::kMacroAdd);
      QCOMPARE(f.dialog->ControlAs<QCheckBox>(id::kRecordDelay)->isChecked(), delays);
      f.Click(id::kRecord);
      QVERIFY(f.dialog->recording());
      QVERIFY(f.dialog->grabbing());
      QVERIFY(!f.dialog->Button(id::kMacroAdd)->isEnabled());
      f.now = 1100;
      f.Key(QEvent::KeyPress, kXkbA);
      f.now = 1130;
      f.Key(QEvent::KeyRelease, kXkbA, true);  // a held key repeats as release and press
      f.Key(QEvent::KeyPress, kXkbA, true);
      f.Tap(kXkbMute);  // not recorded
      f.now = 1200;
      f.Key(QEvent::KeyRelease, kXkbA);
      f.now = 1290;
      f.Tap(kXkbB);
      f.Click(id::kRecord);
      QVERIFY(!f.dialog->recording());
      QVERIFY(!f.dialog->grabbing());
      const MacroRecord& m = f.dialog->macroEditor().At(0);
      QCOMPARE(m.actionCount, 4);
      const std::vector<uint32_t> expected =
          delays ? std::vector<uint32_t>{100, 90, 0, 0} : std::vector<uint32_t>{50, 50, 50, 0};
      for (int i = 0; i < 4; ++i)
        QCOMPARE(m.actions[static_cast<std::size_t>(i)].delay,
                 expected[static_cast<std::size_t>(i)]);
      QCOMPARE(m.actions[0], (MacroAction{m.actions[0].delay, 0x1E, kPress}));
      QCOMPARE(m.actions[3].code, 0x30);

      // Recording again after row 0 inserts there: row 0 takes the new gap.
      f.dialog->actionView()->SelectRow(0);
      f.Click(id::kRecord);
      f.now = 5000;
      f.Key(QEvent::KeyPress, kXkbLeftWin);
      f.Click(id::kRecord);
      QCOMPARE(m.actionCount, 5);
      QCOMPARE(m.actions[1].code, 347);
      QCOMPARE(m.actions[0].delay, delays ? 3710u : 50u);
      QCOMPARE(m.actions[1].delay, expected[0]);
      QCOMPARE(f.dialog->actionView()->currentRow(), 1);

      // Moving and deleting rows.
      f.Click(id::kActionTop);
      QCOMPARE(m.actions[0].code, 347);
      f.Click(id::kActionBottom);
      QCOMPARE(m.actions[4].code, 347);
      QCOMPARE(f.dialog->actionView()->currentRow(), 4);
      f.Click(id::kActionDelete);
      QCOMPARE(m.actionCount, 4);
      f.prompter.answer = false;
      f.Click(id::kActionClear);
      QCOMPARE(m.actionCount, 4);
      f.Click(id::kOk);
      QCOMPARE(f.store.Macros().at(0).actionCount, 4);
      QCOMPARE(f.Record(kRowA).type, KF_MACRO);
    }
  }

  void aRepeatTheSystemDidNotMarkRecordsNothing() {
    Fixture f;
    f.Open(kRowA);
    f.Click(id::kPageMacro);
    f.Click(id::kMacroAdd);
    f.Click(id::kRecord);
    // A held, repeated once with the window system's marks missing (a release read before its
    // press arrived): the pair carries one time stamp.
    f.Key(QEvent::KeyPress, kXkbA, false, Qt::NoModifier, 100);
    f.Key(QEvent::KeyRelease, kXkbA, false, Qt::NoModifier, 760);
    f.Key(QEvent::KeyPress, kXkbA, false, Qt::NoModifier, 760);
    f.Key(QEvent::KeyRelease, kXkbA, false, Qt::NoModifier, 900);
    const MacroRecord& m = f.dialog->macroEditor().At(0);
    // The last release is recorded a moment later, when no press of a repeat followed it.
    QTRY_COMPARE(m.actionCount, 2);
    QCOMPARE(m.actions[0].direction, kPress);
    QCOMPARE(m.actions[1].direction, kRelease);
    f.Click(id::kRecord);
    QCOMPARE(m.actionCount, 2);
    f.Click(id::kCancel);
  }

  void theTwoThousandthActionIsTheLastRecorded() {
    Fixture f;
    {
      std::lock_guard lock(f.store.configLock());
      // One action short of the limit, so of the tap's press and release only the press fits and
      // the release is dropped.
      f.store.working().macros = {Macro(u"Long", 1, kMaxMacroActions - 1)};
    }
    f.Open(kRowA);
    f.Click(id::kPageMacro);
    QCOMPARE(f.dialog->actionModel()->rowCount(), kMaxMacroActions - 1);
    f.Click(id::kRecord);
    f.Tap(kXkbB);
    f.Click(id::kRecord);
    const MacroRecord& m = f.dialog->macroEditor().At(0);
    QCOMPARE(static_cast<int>(m.actionCount), kMaxMacroActions);
    // The new row took the gap the last row had.
    QCOMPARE(m.actions[kMaxMacroActions - 1], (MacroAction{10, 0x30, kPress}));
    QCOMPARE(f.dialog->actionModel()->rowCount(), kMaxMacroActions);
    f.Click(id::kCancel);
  }

  void delaysAreEditedInPlace() {
    Fixture f;
    {
      std::lock_guard lock(f.store.configLock());
      f.store.working().macros = {Macro(u"M", 1, 2)};
    }
    f.Open(kRowA);
    f.Click(id::kPageMacro);
    MacroActionModel* model = f.dialog->actionModel();
    const QModelIndex delay = model->index(0, MacroActionModel::kDelayColumn);
    QVERIFY(model->setData(delay, QStringLiteral("12345"), Qt::EditRole));
    QCOMPARE(delay.data().toString(), QStringLiteral("12340"));
    QVERIFY(model->setData(delay, QStringLiteral("99999"), Qt::EditRole));
    QCOMPARE(delay.data().toString(), QStringLiteral("40000"));
    QTRY_COMPARE(f.prompter.shown.size(), std::size_t{1});
    QCOMPARE(f.prompter.shown.back(), std::string("MACRO_ACTION_ERR_DELAY_MAX"));
    QVERIFY(model->setData(model->index(1, MacroActionModel::kKeyColumn), 1, Qt::EditRole));
    QCOMPARE(f.dialog->macroEditor().At(0).actions[1].code, 0x30);  // key index 1 is B
    QVERIFY(model->setData(model->index(1, MacroActionModel::kDirectionColumn), 0, Qt::EditRole));
    QVERIFY(f.dialog->macroEditor().At(0).actions[1].IsPress());
    QVERIFY(f.dialog->changed());
    // Typing on the key column edits nothing and says why.
    f.dialog->actionView()->setCurrentIndex(model->index(0, MacroActionModel::kKeyColumn));
    QTest::keyClick(f.dialog->actionView(), Qt::Key_X);
    QCOMPARE(f.prompter.shown.back(), std::string("MACRO_ACTION_ERR_MODIFY"));
    // The key list opens 20 rows tall, whatever the style does with lists.
    f.dialog->show();
    f.dialog->actionView()->edit(model->index(0, MacroActionModel::kKeyColumn));
    QComboBox* keys = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
      keys = f.dialog->actionView()->findChild<QComboBox*>();
      return keys && keys->view()->isVisible();
    }));
    QCOMPARE(keys->maxVisibleItems(), 20);
    const int row = keys->view()->sizeHintForRow(0);
    QVERIFY2(keys->view()->height() <= 21 * row,
             qPrintable(QString("%1 rows").arg(keys->view()->height() / row)));
    keys->hidePopup();
    f.Click(id::kCancel);
  }

  void opensBesideTheKey() {
    const QSize size(590, 420);
    const QRect screen(0, 0, 1920, 1080);
    const struct {
      QRect key;
      QPoint at;
    } cases[] = {
        {{100, 100, 40, 40}, {140, 140}},       // right of and below
        {{100, 900, 40, 40}, {140, 480}},       // right of and above
        {{1500, 100, 40, 40}, {910, 140}},      // left of, below
        {{1500, 900, 40, 40}, {910, 480}},      // left of, above
        {{400, 500, 1500, 500}, {1900, 1000}},  // no room on the left either: right, below
        {{700, 100, 1200, 900}, {1900, 1000}},  // neither below nor above: right, below
    };
    for (const auto& c : cases)
      QCOMPARE(PlaceBesideKey(c.key, size, screen), c.at);
    // On a second screen, in its own coordinates.
    QCOMPARE(PlaceBesideKey(QRect(2020, 100, 40, 40), size, QRect(1920, 0, 1920, 1080)),
             QPoint(2060, 140));
  }
};

// Provides main with a QApplication, which widgets need. The moc include has to follow because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(CompositeTest)
#include "composite_test.moc"
