// AppRulesPanel: the profile manager's section for profiles that follow the application in
// front (session/app_rules.h).
//
// The switch ("APPS_FOLLOW"), the profile for every other application ("APPS_DEFAULT": leave
// it, or profile 1..3), the list of rules (application, profile; the profile is chosen in
// the row), and below it a name to add: picked from the applications open now or typed, with
// its profile, "APPS_ADD"; "APPS_REMOVE" removes the selected rule. A line says which desktop
// was found and whether it can be followed there. A name that cannot be a rule's is refused
// with "APPS_BAD_NAME" and the reason, and nothing changes.
//
// The panel only edits: the dialog stores the rules with its Apply and OK (`edited` enables
// them) and fills it when it opens.
#pragma once

#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

#include "platform/text_source.h"
#include "session/app_rules.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace korvel {

class AppRulesPanel : public QWidget {
  Q_OBJECT

 public:
  AppRulesPanel(const TextSource& texts, QWidget* parent = nullptr);

  // Fills the panel; nothing counts as edited afterwards.
  void Load(const AppRules& rules, const std::vector<std::string>& openApplications);
  AppRules Rules() const;
  bool edited() const { return edited_; }
  void SetEdited(bool edited) { edited_ = edited; }
  // The desktop line.
  void SetStatus(const QString& text);
  void ApplyTexts();

  // The controls, for tests.
  QCheckBox& follow() { return *follow_; }
  QComboBox& defaultProfile() { return *default_; }
  QTableWidget& list() { return *list_; }
  QComboBox& name() { return *name_; }
  QComboBox& newProfile() { return *newProfile_; }
  QLabel& status() { return *status_; }
  QLabel& problem() { return *problem_; }

  void Add();
  void Remove();

 signals:
  void changed();

 private:
  void AppendRule(const AppRule& rule);
  void Edit();
  QComboBox* ProfileChoice(int profile) const;
  QString Text(std::string_view key) const;

  const TextSource& texts_;
  QCheckBox* follow_ = nullptr;
  QLabel* defaultLabel_ = nullptr;
  QComboBox* default_ = nullptr;
  QTableWidget* list_ = nullptr;
  QComboBox* name_ = nullptr;
  QComboBox* newProfile_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* problem_ = nullptr;
  bool edited_ = false;
  bool filling_ = false;
};

}  // namespace korvel
