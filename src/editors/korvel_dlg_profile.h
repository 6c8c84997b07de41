// CKorvel_DlgProfile: the profile manager.
//
// A skinned dialog ("Skins/Profile.ini", buttons cut from "Profile_normal.jpg",
// "Profile_over.jpg" and "Profile_down.jpg", the last also the disabled look) with the profile
// list ("PROGRAM_LIST": a check column, the name, the folder) and the buttons Add
// ("FUNC_ADD"), Load ("FUNC_LOAD"), Delete ("FUNC_DELETE"), Apply ("CONTROL2_APPLY"), OK and
// Cancel.
//
// It opens with the three on-board profiles, the keyboard's active one checked, and Apply
// disabled. Add creates an empty profile file where the user chooses (a save dialog starting
// at "New profile" in the user data folder) and appends its row; Load appends a row for an
// existing file (not read or checked here); Delete removes the selected row; each of these,
// and checking or unchecking a row, enables Apply. One row is checked at most: checking a row
// clears the others (the first checked row is the one made active, so more than one check
// would only mislead). Apply (and OK, whether or not anything
// changed) hands the rows to `applyRows`: the settings rows, the first checked row made the
// keyboard's active profile (rows 0..2 only), the rebuild from the keyboard. OK closes once
// that has run; Cancel closes without it. Closing disables Apply.
//
// Below the rows, where the skin places "APPS_PANEL", the section for profiles that follow the
// application in front (editors/app_rules_panel.h): filled from `appRules` when the dialog
// opens; its edits enable Apply, and Apply and OK store them (`storeAppRules`) before the
// rows are applied. A skin without the place shows no such section.
//
// The dialog is a member of the main program, reused for every opening. Modal: `Open` returns
// when it closes. `CloseIfOpen` ends it as Cancel does.
#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "device/app_state.h"
#include "platform/text_source.h"
#include "session/app_rules.h"
#include "session/profile_flows.h"
#include "skin/base_dialog.h"
#include "skin/skin_check.h"

class QTableWidget;

namespace korvel {

class AppRulesPanel;

namespace skin {
class CPngButton;
class ColorStatic;
}  // namespace skin

// Control ids of the profile manager.
namespace profile_ctl {
inline constexpr int kOk = 1, kCancel = 2;
inline constexpr int kList = 1007, kLoad = 1008, kAdd = 1010, kDelete = 1011, kApply = 1012;
}  // namespace profile_ctl

class CKorvel_DlgProfile : public skin::CBaseDialog {
  Q_OBJECT

 public:
  struct Context {
    skin::SurfaceCache& surfaces;
    const TextSource& texts;
    std::filesystem::path dataFolder;      // holds "Skins"
    std::filesystem::path userDataFolder;  // the own configuration file, new profile files
    const AppState& state;
    Prompter& prompter;
  };
  CKorvel_DlgProfile(Context context, QWidget* parent = nullptr);
  ~CKorvel_DlgProfile() override;

  // Skin, pictures, placement, texts. False when a picture cannot be loaded (`skinError()`).
  bool SetUp();
  // What "Skins/Profile.ini" must give for the dialog to be usable (skin/skin_check.h).
  static skin::SkinRequirements SkinRequirements();
  // Runs the dialog modally (fills the list first).
  int Open();
  void CloseIfOpen();
  bool isOpen() const { return open_; }
  // Apply is enabled: there are changes not applied.
  bool changed() const;
  // After a switch from the main window: check row `profile`, disable Apply.
  void ProfileSwitched(int profile);

  // Runs the manager's Apply for these rows (on the keyboard flow worker) and calls `done`
  // on the window's thread when it has ended.
  std::function<void(std::vector<ProfileRow> rows, std::function<void()> done)> applyRows;
  // --- applications in front (their own section, see above) ---
  // The rules, the applications open now and the desktop line, read when the dialog opens.
  std::function<AppRules()> appRules;
  std::function<std::vector<std::string>()> openApplications;
  std::function<QString()> followStatus;
  // Stores the panel's rules; false when they could not be written.
  std::function<bool(const AppRules&)> storeAppRules;
  AppRulesPanel* appsPanel() const { return appsPanel_; }

  // Test seam: the file dialog (save = true for Add); empty = cancelled.
  std::function<QString(bool save, const QString& start)> chooseFile;

  std::vector<ProfileRow> Rows() const;
  QTableWidget& list() { return *list_; }
  skin::CPngButton* Button(int id) const;

  // The buttons' actions (their clicks call these).
  void Add();
  void Load();
  void Delete();
  void ApplyRows(bool thenClose);

 public slots:
  void reject() override;

 private:
  void Fill();
  void AppendRow(const ProfileRow& row, const QString& caption);
  void EnableApply(bool enable);
  void SetWorking(bool working);
  void FillApps();
  bool StoreApps();
  QString ChooseFile(bool save, const QString& start);
  QString Text(std::string_view key) const;

  Context ctx_;
  skin::ColorStatic* caption_ = nullptr;  // the title bar's caption
  QTableWidget* list_ = nullptr;
  std::vector<ProfileRow> rows_;  // what each list row stands for (name, folder)
  bool open_ = false;
  bool working_ = false;  // an Apply is on its way
  bool filling_ = false;
  AppRulesPanel* appsPanel_ = nullptr;
};

}  // namespace korvel
