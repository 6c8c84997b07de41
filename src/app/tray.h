// The program's icon in the notification area, and its menu.
//
// `QSystemTrayIcon` does the desktop's part: a StatusNotifierItem over D-Bus where the desktop
// offers one (KDE Plasma, GNOME with the AppIndicator extension), the XEmbed system tray
// otherwise; when the tray host goes away and comes back (a panel restart), Qt shows the icon
// again. The icon is made (`Create`) once the program sees a notification area
// (tray_host_watch.h says why not before); until then `SetIcon` only remembers the picture.
//
// Icons: 128 no keyboard, 141 a keyboard is attached, 142 the keyboard is playing a macro,
// by their names in the icon theme with the drawn pictures where no theme has them
// (app_icon.h). `SetIcon` changes the picture only when the id differs from the one shown.
// The tip is "KEYBOARD_TRAY_DESC". The menu: Open ("MENU_11", the default: a click or
// double-click on the icon does the same), About ("MENU_22"), the language submenu
// ("MENU_LANGUAGE": the three languages, each in its own script, the current one checked, and
// a language no installed font can draw marked so),
// "Start with the desktop" ("MENU_AUTOSTART": a check item that writes or removes the
// autostart entry, platform/autostart.h, and is checked from what that file says) and
// Exit ("MENU_33"). Its texts are read again whenever it opens, so a language change shows at
// once; `ApplyTexts` renews the tip. The program connects `exitRequested` queued, so the exit
// runs once the menu has finished with the click that asked for it.
#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>

#include "device/window_sink.h"
#include "platform/text_source.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace korvel {

class KorvelTray : public QObject {
  Q_OBJECT

 public:
  // `currentLanguage` tells the index (0..2) to check in the language submenu.
  KorvelTray(const TextSource& texts, std::function<int()> currentLanguage,
             QObject* parent = nullptr);
  ~KorvelTray() override;

  // Adds the icon (128) with its tip and menu.
  void Create();
  // Takes the icon away (the exit). The icon and its menu are only hidden here and deleted
  // with the tray: Exit is one of the menu's own items, and a menu deleted while it is still
  // handling its item's click would be written to after it is gone.
  void Remove();
  bool created() const { return icon_ != nullptr && !removed_; }

  // Whether an installed font draws language `index` (0..2); a language without one says so
  // in the menu ("MENU_LANGUAGE_NO_FONT"). Tests may replace it.
  std::function<bool(int index)> fontAvailable;
  // The autostart entry the check item writes (tests point it elsewhere before Create).
  std::filesystem::path autostartFile;

  // Shows icon `iconId` when it differs from the one shown; true when it changed.
  bool SetIcon(int iconId);
  int iconId() const { return iconId_; }
  // How often the picture was set since Create (the first picture counts).
  int pictureChanges() const { return pictureChanges_; }

  // The tip in the current language.
  void ApplyTexts();

  QSystemTrayIcon* icon() const { return icon_.get(); }
  QMenu* menu() const { return menu_.get(); }
  // Fills the menu's texts and the checked language, as it is shown (tests call it too).
  void BuildMenu();
  QMenu* languageMenu() const { return languageMenu_; }

 signals:
  void openRequested();
  void aboutRequested();
  void exitRequested();
  void languageChosen(int index);

 private:
  const TextSource& texts_;
  std::function<int()> currentLanguage_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  QAction* open_ = nullptr;
  QAction* about_ = nullptr;
  QAction* autostart_ = nullptr;
  QAction* exit_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  int iconId_ = kIconNoKeyboard;
  int pictureChanges_ = 0;
  bool removed_ = false;
};

}  // namespace korvel
