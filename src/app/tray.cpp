#include "app/tray.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/app_icon.h"
#include "app/language_item.h"
#include "platform/autostart.h"

namespace korvel {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

const QColor kCheckBoxEdgeBase(150, 158, 172);

}  // namespace

KorvelTray::KorvelTray(const TextSource& texts, std::function<int()> currentLanguage,
                       QObject* parent)
    : QObject(parent),
      fontAvailable(LanguageHasFont),
      autostartFile(AutostartFile()),
      texts_(texts),
      currentLanguage_(std::move(currentLanguage)) {}

void KorvelTray::Create() {
  if (icon_ && removed_) {
    removed_ = false;
    icon_->setContextMenu(menu_.get());
    icon_->show();
    return;
  }
  if (icon_) return;
  menu_ = std::make_unique<QMenu>();
  // The check box of "Start with the desktop" is drawn in the menu's own colour with an edge a
  // shade darker than the window colour, which on the dark palette cannot be seen: a lighter
  // window colour gives the box (and the menu's edge) an edge that shows.
  QPalette palette = menu_->palette();
  palette.setColor(QPalette::Window, kCheckBoxEdgeBase);
  menu_->setPalette(palette);
  connect(menu_.get(), &QMenu::aboutToShow, this, &KorvelTray::BuildMenu);
  icon_ = std::make_unique<QSystemTrayIcon>();
  icon_->setIcon(TrayIcon(iconId_));
  pictureChanges_ = 1;
  icon_->setContextMenu(menu_.get());
  ApplyTexts();
  connect(icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
              emit openRequested();
          });
  // Some hosts ask for the menu before showing it; it must not be empty then.
  BuildMenu();
  icon_->show();
}

KorvelTray::~KorvelTray() {
  Remove();
  // Outside every handler of the menu now: the tray ends after the event loop.
  icon_.reset();
  menu_.reset();
}

void KorvelTray::Remove() {
  if (!icon_ || removed_) return;
  removed_ = true;
  menu_->hide();
  icon_->hide();
}

bool KorvelTray::SetIcon(int iconId) {
  if (iconId == iconId_) return false;
  iconId_ = iconId;
  if (icon_) {
    icon_->setIcon(TrayIcon(iconId));
    ++pictureChanges_;
  }
  return true;
}

void KorvelTray::ApplyTexts() {
  if (icon_) icon_->setToolTip(Q(texts_.Text("TEXT", "KEYBOARD_TRAY_DESC")));
}

void KorvelTray::BuildMenu() {
  if (!menu_) return;
  if (!open_) {
    open_ = menu_->addAction(QString(), this, &KorvelTray::openRequested);
    menu_->setDefaultAction(open_);
    about_ = menu_->addAction(QString(), this, &KorvelTray::aboutRequested);
    languageMenu_ = menu_->addMenu(QString());
    auto* group = new QActionGroup(languageMenu_);
    for (const LanguageInfo& language : kLanguages) {
      QAction* item = languageMenu_->addAction(LanguageItemText(language));
      item->setCheckable(true);
      item->setActionGroup(group);
      connect(item, &QAction::triggered, this,
              [this, index = language.index] { emit languageChosen(index); });
    }
    autostart_ = menu_->addAction(QString());
    autostart_->setCheckable(true);
    connect(autostart_, &QAction::triggered, this, [this](bool on) {
      (void)SetAutostart(on, QCoreApplication::applicationFilePath().toStdString(), autostartFile);
      autostart_->setChecked(AutostartEnabled(autostartFile));  // what the file now says
    });
    menu_->addSeparator();
    exit_ = menu_->addAction(QString(), this, &KorvelTray::exitRequested);
  }
  open_->setText(Q(texts_.Text("TEXT", "MENU_11")));
  about_->setText(Q(texts_.Text("TEXT", "MENU_22")));
  languageMenu_->setTitle(Q(texts_.Text("TEXT", "MENU_LANGUAGE")));
  autostart_->setText(Q(texts_.Text("TEXT", "MENU_AUTOSTART")));
  autostart_->setEnabled(!autostartFile.empty());
  autostart_->setChecked(AutostartEnabled(autostartFile));
  exit_->setText(Q(texts_.Text("TEXT", "MENU_33")));
  const int current = currentLanguage_ ? currentLanguage_() : 0;
  const QString noFont = Q(texts_.Text("TEXT", "MENU_LANGUAGE_NO_FONT"));
  const QList<QAction*> items = languageMenu_->actions();
  for (int i = 0; i < items.size() && i < static_cast<int>(kLanguages.size()); ++i) {
    const LanguageInfo& language = kLanguages[static_cast<std::size_t>(i)];
    items[i]->setText(
        LanguageItemText(language, !fontAvailable || fontAvailable(language.index), noFont));
    items[i]->setChecked(i == current);
  }
}

}  // namespace korvel
