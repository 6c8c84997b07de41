#include "editors/korvel_dlg_profile.h"

#include <QHeaderView>
#include <QTableWidget>

#include "config/profile_file.h"
#include "editors/app_rules_panel.h"
#include "localization/language_keys.h"
#include "mainwindow/korvel_dlg.h"
#include "mainwindow/side_controls.h"
#include "skin/color_static.h"
#include "skin/focus_ring.h"
#include "skin/png_button.h"

namespace korvel {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::filesystem::path SkinsDir(const std::filesystem::path& dataFolder) {
  return dataFolder / "Skins";
}

struct ButtonPlacement {
  int id;
  // Serves twice: as the placement name in the skin and as the button's object name, by which
  // Button() finds it again.
  const char* key;
  std::string_view caption;  // language key, empty for the icon buttons
  std::string_view tooltip;  // language key, empty for none
};
constexpr ButtonPlacement kButtons[] = {
    {profile_ctl::kAdd, "FUNC_ADD", {}, LangKey("PROFILE_ADD_TIP")},
    {profile_ctl::kLoad, "FUNC_LOAD", {}, LangKey("PROFILE_LOAD_TIP")},
    {profile_ctl::kDelete, "FUNC_DELETE", {}, LangKey("PROFILE_DELETE_TIP")},
    {profile_ctl::kApply, "CONTROL2_APPLY", LangKey("PROFILE_APPLY"), {}},
    {profile_ctl::kOk, "CONTROL_OK", LangKey("PROFILE_OK"), {}},
    {profile_ctl::kCancel, "CONTROL_CANCEL", LangKey("PROFILE_CANCLE"), {}},
};

// The list in the skin's colours.
constexpr const char* kListStyle = R"(
QTableWidget { background: #15181d; color: #d8dde6; border: 1px solid #30353e;
               border-radius: 8px; gridline-color: #272b32;
               selection-background-color: #2a3140; selection-color: #ffffff; }
QHeaderView::section { background: #1d2026; color: #8e96a3; border: none;
                       border-bottom: 1px solid #30353e; padding: 4px 6px; }
QTableWidget::indicator { width: 12px; height: 12px; border-radius: 3px; }
QTableWidget::indicator:unchecked { border: 1px solid #5a6270; background: #1d2026; }
QTableWidget::indicator:checked { border: 1px solid #ff8200; background: #ff8200; }
)";

}  // namespace

CKorvel_DlgProfile::CKorvel_DlgProfile(Context context, QWidget* parent)
    : CBaseDialog(parent, SkinsDir(context.dataFolder) / "Profile.ini", context.surfaces),
      ctx_(std::move(context)) {
  setObjectName("CKorvel_DlgProfile");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  // Modal to the main window only: the tray icon and its menu stay usable (Exit closes this
  // dialog), and so does the About box.
  setWindowModality(Qt::WindowModal);
  for (const ButtonPlacement& b : kButtons) {
    auto* button = new skin::CPngButton(this);
    button->setObjectName(b.key);
    button->setProperty("controlId", b.id);
    connect(button, &QAbstractButton::clicked, this, [this, id = b.id] {
      switch (id) {
        case profile_ctl::kAdd:
          Add();
          break;
        case profile_ctl::kLoad:
          Load();
          break;
        case profile_ctl::kDelete:
          Delete();
          break;
        case profile_ctl::kApply:
          ApplyRows(false);
          break;
        case profile_ctl::kOk:
          ApplyRows(true);
          break;
        default:
          reject();
          break;
      }
    });
  }
  caption_ = new skin::ColorStatic(this);
  caption_->setObjectName("CONTROL_CAPTION");
  caption_->SetTextColor(QColor(200, 206, 216));
  caption_->setTextFormat(Qt::PlainText);
  list_ = new QTableWidget(0, 3, this);
  list_->setObjectName("PROGRAM_LIST");
  list_->setProperty("controlId", profile_ctl::kList);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setTabKeyNavigation(false);  // Tab goes on to the buttons; the arrows move in the list
  list_->setShowGrid(true);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setStyleSheet(kListStyle);
  connect(list_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_ || item->column() != 0) return;
    // One active profile: checking a row clears the others.
    if (item->checkState() == Qt::Checked) {
      filling_ = true;
      for (int r = 0; r < list_->rowCount(); ++r) {
        if (QTableWidgetItem* other = list_->item(r, 0); other && other != item)
          other->setCheckState(Qt::Unchecked);
      }
      filling_ = false;
    }
    EnableApply(true);
  });
  appsPanel_ = new AppRulesPanel(ctx_.texts, this);
  connect(appsPanel_, &AppRulesPanel::changed, this, [this] { EnableApply(true); });
}

CKorvel_DlgProfile::~CKorvel_DlgProfile() = default;

QString CKorvel_DlgProfile::Text(std::string_view key) const {
  return Q(ctx_.texts.Text("TEXT", key));
}

skin::CPngButton* CKorvel_DlgProfile::Button(int id) const {
  for (const ButtonPlacement& b : kButtons) {
    if (b.id == id) return findChild<skin::CPngButton*>(b.key);
  }
  return nullptr;
}

skin::SkinRequirements CKorvel_DlgProfile::SkinRequirements() {
  return {{"CONTROL_OK", "CONTROL_CANCEL", "CONTROL2_APPLY", "PROGRAM_LIST"},
          {"Profile_normal.jpg", "Profile_over.jpg", "Profile_down.jpg"}};
}

bool CKorvel_DlgProfile::SetUp() {
  if (!ApplySkin()) return false;
  const std::filesystem::path skins = SkinsDir(ctx_.dataFolder);
  auto get = [&](const char* name) { return surfaces().Get(Q((skins / name).string())); };
  const skin::Surface n = get("Profile_normal.jpg");
  const skin::Surface o = get("Profile_over.jpg");
  const skin::Surface d = get("Profile_down.jpg");
  if (!n || !o || !d) return false;
  const skin::StateSet looks{n, o, d, d, n};
  const skin::TextStyle style = ButtonTextStyle();
  for (const ButtonPlacement& b : kButtons) {
    skin::CPngButton* button = Button(b.id);
    skin::PlaceImage(*button, skin(), b.key, looks);
    if (!b.caption.empty()) {
      button->setText(Text(b.caption));
      button->SetTextStyle(style);
    }
    if (!b.tooltip.empty()) button->SetTooltip(Text(b.tooltip), true);
    button->setAccessibleName(Text(b.caption.empty() ? b.tooltip : b.caption));
  }
  skin::Place(*list_, skin(), "PROGRAM_LIST");
  list_->setAccessibleName(Text("PROFILE_TIP"));
  // Tab reads the dialog as it is laid out: the list and its buttons, then Apply, OK, Cancel.
  std::vector<QWidget*> tabs{list_};
  for (const ButtonPlacement& b : kButtons)
    tabs.push_back(Button(b.id));
  skin::SetTabChain(skin::SortByPlacement(tabs));
  // The applications section, where the skin has a place for it.
  const skin::Placement apps = skin().Read("APPS_PANEL");
  appsPanel_->setVisible(apps.w > 1 && apps.h > 1);
  if (appsPanel_->isVisibleTo(this)) appsPanel_->setGeometry(apps.rect());
  appsPanel_->ApplyTexts();
  list_->setHorizontalHeaderLabels(
      {Text("PROFILE_LIST_ACTIVE"), Text("PROFILE_LIST_NAME"), Text("PROFILE_LIST_PATH")});
  list_->setColumnWidth(0, 60);
  list_->setColumnWidth(1, 120);
  // The title bar names the dialog (the skin's picture says only "KORVEL").
  skin::Place(*caption_, skin(), "CONTROL_CAPTION");
  caption_->setText(Text("PROFILE_TIP"));
  setWindowTitle(Text("PROFILE_TIP") + QStringLiteral(" \u2013 Korvel"));
  return true;
}

void CKorvel_DlgProfile::AppendRow(const ProfileRow& row, const QString& caption) {
  // The earlier value is restored instead of false, because Fill calls this in a loop with
  // filling_ already set and needs it to stay set until its last row.
  const bool wasFilling = filling_;
  filling_ = true;
  const int r = list_->rowCount();
  list_->insertRow(r);
  auto* check = new QTableWidgetItem();
  check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  check->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
  list_->setItem(r, 0, check);
  list_->setItem(r, 1, new QTableWidgetItem(caption));
  auto* folder = new QTableWidgetItem(Q(row.folder.string()));
  folder->setToolTip(Q(row.Path().string()));
  list_->setItem(r, 2, folder);
  rows_.push_back(row);
  filling_ = wasFilling;
}

// Drops every row that was added, loaded or deleted but not applied, and starts again from the
// on-board profiles with Apply disabled.
void CKorvel_DlgProfile::Fill() {
  filling_ = true;
  list_->setRowCount(0);
  rows_.clear();
  const std::vector<ProfileRow> onBoard =
      OnBoardRows(ctx_.userDataFolder, ctx_.state.activeProfile.load());
  for (std::size_t r = 0; r < onBoard.size(); ++r)
    AppendRow(onBoard[r], Q(RowCaption(ctx_.texts, onBoard[r], r)));
  filling_ = false;
  EnableApply(false);
}

// Works on a copy of rows_ and takes the checked flags from the table, since a click on a check
// box does not update rows_. A row without a check item counts as unchecked.
std::vector<ProfileRow> CKorvel_DlgProfile::Rows() const {
  std::vector<ProfileRow> rows = rows_;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const QTableWidgetItem* check = list_->item(static_cast<int>(r), 0);
    rows[r].checked = check != nullptr && check->checkState() == Qt::Checked;
  }
  return rows;
}

int CKorvel_DlgProfile::Open() {
  if (open_) return QDialog::Rejected;
  if (!SetUp()) return QDialog::Rejected;
  Fill();
  FillApps();
  open_ = true;
  const int result = exec();
  open_ = false;
  EnableApply(false);
  return result;
}

void CKorvel_DlgProfile::CloseIfOpen() {
  if (open_) reject();
}

// Cancel, the Escape key and CloseIfOpen all end here, so this one test keeps the dialog open
// while rows are being applied.
void CKorvel_DlgProfile::reject() {
  if (working_) return;  // the rows are being applied: close when that has ended
  CBaseDialog::reject();
}

// There is no separate flag for unapplied edits: the enabled state of Apply is the record. It
// therefore reads false while rows are being applied, when Apply is disabled.
bool CKorvel_DlgProfile::changed() const {
  const skin::CPngButton* apply = Button(profile_ctl::kApply);
  return open_ && apply != nullptr && apply->isEnabled();
}

void CKorvel_DlgProfile::EnableApply(bool enable) {
  if (skin::CPngButton* apply = Button(profile_ctl::kApply)) apply->setEnabled(enable);
}

// The profile number is compared with the row number, so profile 2 checks the third row and clears
// the rest. A number outside the list clears them all.
void CKorvel_DlgProfile::ProfileSwitched(int profile) {
  if (!open_) return;
  filling_ = true;
  for (int r = 0; r < list_->rowCount(); ++r) {
    if (QTableWidgetItem* check = list_->item(r, 0))
      check->setCheckState(r == profile ? Qt::Checked : Qt::Unchecked);
  }
  filling_ = false;
  EnableApply(false);
}

// A chooseFile handler, when set, replaces the file dialog. Callers treat an empty result as
// cancelled.
QString CKorvel_DlgProfile::ChooseFile(bool save, const QString& start) {
  if (chooseFile) return chooseFile(save, start);
  return ChooseProfileFile(this, save, start);
}

void CKorvel_DlgProfile::Add() {
  if (working_) return;
  const std::filesystem::path start = ctx_.userDataFolder / Text("PROFILE_NEW").toStdString();
  const QString chosen = ChooseFile(true, Q(start.string()));
  if (chosen.isEmpty()) return;
  std::filesystem::path path = chosen.toStdString();
  // Only a name without an extension gets one: "work" becomes "work.kbp", while "work.v2" stays as
  // typed.
  if (!path.has_extension()) path += ".kbp";
  // The file is created at once, not on Apply, so cancelling the dialog later leaves it on disk.
  // Any result other than 1 shows the notice and adds no row.
  if (CreateEmpty(path) != 1) {
    ctx_.prompter.Show(Prompt{"MAIN_BACKUP_FAILED", {path.string()}, PromptKind::kNotice});
    return;
  }
  const ProfileRow row{path.stem().string(), path.parent_path(), false};
  AppendRow(row, Q(row.name));
  EnableApply(true);
}

void CKorvel_DlgProfile::Load() {
  if (working_) return;
  const QString chosen = ChooseFile(false, Q((ctx_.userDataFolder / "*.kbp").string()));
  if (chosen.isEmpty()) return;
  const std::filesystem::path path = chosen.toStdString();
  // Only the path is used here; the file's contents are not read. The row starts unchecked, so
  // loading does not change which profile is active.
  const ProfileRow row{path.stem().string(), path.parent_path(), false};
  AppendRow(row, Q(row.name));
  EnableApply(true);
}

void CKorvel_DlgProfile::Delete() {
  if (working_) return;
  const int r = list_->currentRow();
  // The table can keep a current row after its selection is gone, so both are tested and nothing
  // the user does not see selected is removed.
  if (r < 0 || !list_->selectionModel()->isRowSelected(r, QModelIndex())) return;
  list_->removeRow(r);
  // Must erase the same index as removeRow, or later rows would pair with the wrong entry. The
  // profile's file is not touched.
  rows_.erase(rows_.begin() + r);
  EnableApply(true);
}

// Apply stays disabled in both directions: when work ends there is nothing new to apply until the
// next edit.
void CKorvel_DlgProfile::SetWorking(bool working) {
  working_ = working;
  for (const ButtonPlacement& b : kButtons)
    Button(b.id)->setEnabled(!working && b.id != profile_ctl::kApply);
  list_->setEnabled(!working);
}

// --- applications in front ---

void CKorvel_DlgProfile::FillApps() {
  if (!appsPanel_->isVisibleTo(this)) return;
  appsPanel_->Load(appRules ? appRules() : AppRules{},
                   openApplications ? openApplications() : std::vector<std::string>{});
  appsPanel_->SetStatus(followStatus ? followStatus() : QString());
}

bool CKorvel_DlgProfile::StoreApps() {
  if (!appsPanel_->edited()) return true;
  if (storeAppRules && !storeAppRules(appsPanel_->Rules())) {
    ctx_.prompter.Show(Prompt{"APPS_SAVE_FAILED", {}, PromptKind::kNotice});
    return false;
  }
  appsPanel_->SetEdited(false);
  if (followStatus) appsPanel_->SetStatus(followStatus());
  return true;
}

void CKorvel_DlgProfile::ApplyRows(bool thenClose) {
  if (working_) return;
  // The rules first: a failed save keeps the dialog open with Apply enabled.
  if (!StoreApps()) return;
  if (!applyRows) {
    EnableApply(false);
    if (thenClose) accept();
    return;
  }
  SetWorking(true);
  applyRows(Rows(), [this, thenClose] {
    SetWorking(false);
    EnableApply(false);
    if (thenClose && open_) accept();
  });
}

}  // namespace korvel
