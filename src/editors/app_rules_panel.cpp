/*
 * Edits a set of application rules in a table and hands it back; storing it is left to the caller.
 * Load writes an AppRules value into the controls, Add and Remove change the table, and Rules
 * reads the controls back, so the widgets themselves hold the edited data. User changes meet in
 * Edit, which sets edited_ and emits changed(). filling_ is raised while code fills the controls,
 * because their signals arrive during the fill and would otherwise count as edits.
 */
#include "editors/app_rules_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "localization/language_keys.h"
#include "localization/text_format.h"

namespace korvel {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The skin's colours, as the profile list's.
constexpr const char* kPanelStyle = R"(
QWidget { color: #d8dde6; }
QLabel#APPS_STATUS { color: #8e96a3; }
QLabel#APPS_PROBLEM { color: #ff8200; }
QTableWidget { background: #15181d; border: 1px solid #30353e; border-radius: 6px;
               gridline-color: #272b32; selection-background-color: #2a3140; }
QHeaderView::section { background: #1d2026; color: #8e96a3; border: none;
                       border-bottom: 1px solid #30353e; padding: 2px 6px; }
QComboBox, QPushButton { background: #1d2026; border: 1px solid #30353e; border-radius: 4px;
                         padding: 2px 6px; }
QPushButton:hover, QComboBox:hover { border-color: #ff8200; }
QCheckBox::indicator { width: 12px; height: 12px; border-radius: 3px;
                       border: 1px solid #5a6270; background: #1d2026; }
QCheckBox::indicator:checked { border-color: #ff8200; background: #ff8200; }
)";

}  // namespace

// The signals are connected before ApplyTexts fills default_, so that first fill already depends
// on filling_ to stay silent.
AppRulesPanel::AppRulesPanel(const TextSource& texts, QWidget* parent)
    : QWidget(parent), texts_(texts) {
  setObjectName("APPS_PANEL");
  setStyleSheet(kPanelStyle);
  follow_ = new QCheckBox(this);
  follow_->setObjectName("APPS_FOLLOW");
  status_ = new QLabel(this);
  status_->setObjectName("APPS_STATUS");
  status_->setWordWrap(true);
  defaultLabel_ = new QLabel(this);
  default_ = new QComboBox(this);
  default_->setObjectName("APPS_DEFAULT");
  list_ = new QTableWidget(0, 2, this);
  list_->setObjectName("APPS_LIST");
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setTabKeyNavigation(false);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(24);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setColumnWidth(0, 280);
  name_ = new QComboBox(this);
  name_->setObjectName("APPS_NAME");
  name_->setEditable(true);
  name_->setInsertPolicy(QComboBox::NoInsert);
  name_->lineEdit()->setMaxLength(static_cast<int>(kMaxAppName));
  // Not connected to Edit, unlike the boxes in the rows: the profile for a new rule changes
  // nothing until Add uses it.
  newProfile_ = ProfileChoice(1);
  newProfile_->setObjectName("APPS_NEW_PROFILE");
  add_ = new QPushButton(this);
  add_->setObjectName("APPS_ADD");
  remove_ = new QPushButton(this);
  remove_->setObjectName("APPS_REMOVE");
  problem_ = new QLabel(this);
  problem_->setObjectName("APPS_PROBLEM");
  problem_->setWordWrap(true);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(4);
  grid->addWidget(follow_, 0, 0, 1, 4);
  grid->addWidget(status_, 1, 0, 1, 4);
  grid->addWidget(defaultLabel_, 2, 0);
  grid->addWidget(default_, 2, 1, 1, 3);
  grid->addWidget(list_, 3, 0, 1, 4);
  grid->addWidget(name_, 4, 0, 1, 2);
  grid->addWidget(newProfile_, 4, 2);
  grid->addWidget(add_, 4, 3);
  grid->addWidget(problem_, 5, 0, 1, 3);
  grid->addWidget(remove_, 5, 3);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(3, 1);

  connect(follow_, &QCheckBox::toggled, this, &AppRulesPanel::Edit);
  connect(default_, &QComboBox::currentIndexChanged, this, &AppRulesPanel::Edit);
  connect(add_, &QPushButton::clicked, this, &AppRulesPanel::Add);
  connect(remove_, &QPushButton::clicked, this, &AppRulesPanel::Remove);
  connect(name_->lineEdit(), &QLineEdit::returnPressed, this, &AppRulesPanel::Add);
  ApplyTexts();
}

QString AppRulesPanel::Text(std::string_view key) const {
  return Q(texts_.Text("TEXT", key));
}

QComboBox* AppRulesPanel::ProfileChoice(int profile) const {
  auto* box = new QComboBox(const_cast<AppRulesPanel*>(this));
  for (std::string_view key : {LangKey("PROFILE_1"), LangKey("PROFILE_2"), LangKey("PROFILE_3")})
    box->addItem(Text(key));
  box->setCurrentIndex(std::clamp(profile, 1, 3) - 1);
  return box;
}

void AppRulesPanel::ApplyTexts() {
  follow_->setText(Text(LangKey("APPS_FOLLOW")));
  defaultLabel_->setText(Text(LangKey("APPS_DEFAULT")));
  // A new combo box has index -1, so the first call picks entry 0; later calls keep the choice
  // across a change of language.
  const int chosen = std::max(default_->currentIndex(), 0);
  // clear() and addItem move the current index, which calls Edit; the flag keeps a change of
  // language from counting as an edit.
  filling_ = true;
  default_->clear();
  default_->addItem(Text(LangKey("APPS_LEAVE")));
  for (std::string_view key : {LangKey("PROFILE_1"), LangKey("PROFILE_2"), LangKey("PROFILE_3")})
    default_->addItem(Text(key));
  default_->setCurrentIndex(chosen);
  filling_ = false;
  list_->setHorizontalHeaderLabels(
      {Text(LangKey("APPS_LIST_APP")), Text(LangKey("APPS_LIST_PROFILE"))});
  name_->lineEdit()->setPlaceholderText(Text(LangKey("APPS_NAME_HINT")));
  add_->setText(Text(LangKey("APPS_ADD")));
  remove_->setText(Text(LangKey("APPS_REMOVE")));
  setAccessibleName(Text(LangKey("APPS_TITLE")));
}

void AppRulesPanel::Edit() {
  if (filling_) return;
  edited_ = true;
  problem_->clear();
  emit changed();
}

void AppRulesPanel::AppendRule(const AppRule& rule) {
  const int r = list_->rowCount();
  list_->insertRow(r);
  auto* name = new QTableWidgetItem(Q(rule.name));
  name->setToolTip(Q(rule.name));
  list_->setItem(r, 0, name);
  QComboBox* profile = ProfileChoice(rule.profile);
  // Connected after ProfileChoice has set the index, so building the row does not report an edit;
  // Add calls Edit itself.
  connect(profile, &QComboBox::currentIndexChanged, this, &AppRulesPanel::Edit);
  list_->setCellWidget(r, 1, profile);
}

void AppRulesPanel::Load(const AppRules& rules, const std::vector<std::string>& openApplications) {
  filling_ = true;
  follow_->setChecked(rules.enabled);
  // 0 leaves the profile alone and 1..3 name a profile, the same numbers as the order of the
  // entries, so no offset is needed here, unlike in the rows.
  default_->setCurrentIndex(std::clamp(rules.defaultProfile, 0, 3));
  list_->setRowCount(0);
  for (const AppRule& rule : rules.rules)
    AppendRule(rule);
  name_->clear();
  for (const std::string& app : openApplications)
    name_->addItem(Q(app));
  // Adding to an empty combo box selects its first entry; the field has to start blank, or Add
  // would take an application nobody picked.
  name_->setCurrentIndex(-1);
  name_->clearEditText();
  problem_->clear();
  filling_ = false;
  edited_ = false;
}

AppRules AppRulesPanel::Rules() const {
  AppRules rules;
  rules.enabled = follow_->isChecked();
  rules.defaultProfile = std::clamp(default_->currentIndex(), 0, 3);
  for (int r = 0; r < list_->rowCount(); ++r) {
    // qobject_cast gives null if the cell holds no combo box; the rule then falls back to profile
    // 1.
    const auto* profile = qobject_cast<const QComboBox*>(list_->cellWidget(r, 1));
    rules.rules.push_back(
        {list_->item(r, 0)->text().toStdString(), profile ? profile->currentIndex() + 1 : 1});
  }
  return rules;
}

void AppRulesPanel::Add() {
  const std::string name = name_->currentText().trimmed().toStdString();
  if (name.empty()) return;
  // A non-empty reason refuses the name; the list and the typed text stay, so the user can correct
  // it.
  if (const std::string why = AppNameProblem(name); !why.empty()) {
    problem_->setText(Q(FormatText(texts_.Text("TEXT", "APPS_BAD_NAME"), {name})));
    return;
  }
  const int profile = newProfile_->currentIndex() + 1;
  // The same application again takes the new profile.
  for (int r = 0; r < list_->rowCount(); ++r) {
    // Looked for before the size limit, so a full list still lets a listed application change its
    // profile.
    if (SameApp(list_->item(r, 0)->text().toStdString(), name)) {
      if (auto* box = qobject_cast<QComboBox*>(list_->cellWidget(r, 1)))
        box->setCurrentIndex(profile - 1);
      list_->selectRow(r);
      name_->clearEditText();
      // setCurrentIndex reports an edit only if the profile differs, so this call covers the same
      // profile being added again.
      Edit();
      return;
    }
  }
  if (static_cast<std::size_t>(list_->rowCount()) >= kMaxAppRules) return;
  AppendRule({name, profile});
  list_->selectRow(list_->rowCount() - 1);
  name_->clearEditText();
  Edit();
}

void AppRulesPanel::Remove() {
  const int r = list_->currentRow();
  // A row can be current without being selected, for instance after the selection was cleared;
  // only a selected row is removed.
  if (r < 0 || !list_->selectionModel()->isRowSelected(r, QModelIndex())) return;
  list_->removeRow(r);
  Edit();
}

void AppRulesPanel::SetStatus(const QString& text) {
  status_->setText(text);
}

}  // namespace korvel
