// The About box: one program-wide, modeless box.
//
// Texts: title "LANG_ABOUT_TITLE", description "GUANYU_JIESHAO", copyright "GUANYU_BANQUAN",
// button "LANG_ABOUT_OK", and the language choice ("MENU_LANGUAGE": the three languages in
// their own scripts). A link label opens the maker's web page (the link button's address,
// http or https only); F1 opens the help page like the main window's help button.
//
// There is at most one: `Show` brings the existing box up instead of making a second one. OK,
// Escape and the window's close button only hide it; removal of the keyboard and the exit
// close it (`CloseIfOpen`). `ApplyTexts` renews every text (the language message).
#pragma once

#include <QDialog>

#include <functional>

#include "app/closable_editors.h"
#include "platform/text_source.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace korvel {

class AboutBox : public QDialog, public ClosableEditor {
  Q_OBJECT

 public:
  AboutBox(const TextSource& texts, QString version, QWidget* parent = nullptr);

  // Brings the box up (the one there is).
  void ShowBox();
  // Hides it when it is shown; never refuses.
  bool CloseIfOpen() override;
  void ApplyTexts();
  // The language shown as chosen in the list.
  void SetLanguage(int index);

  // The web page behind the link label, and how to open it.
  QString link;
  std::function<void(const QString&)> openLink;
  std::function<void()> openHelp;
  // Whether an installed font draws language `index`; the list marks a language without one.
  std::function<bool(int index)> fontAvailable;

 signals:
  void languageChosen(int index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const TextSource& texts_;
  QLabel* description_;
  QLabel* copyright_;
  QLabel* linkLabel_;
  QLabel* languageLabel_;
  QComboBox* languages_;
  QPushButton* ok_;
};

}  // namespace korvel
