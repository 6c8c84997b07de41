// The action list of the macro page: one row per action of the selected macro, columns key
// name, direction ("↓" press, "  ↑" release) and delay in ms, edited in place.
//
// The model shows the `MacroEditor`'s actions of one macro and writes edits back through it;
// it never copies the actions, so a macro of 2000 actions shows and scrolls as fast as one of
// ten (the view asks only for the rows on screen, all of one height). Key names are looked up
// once per code and language.
//
// In-place editing: the key column offers a drop-down list, 20 rows tall, of the names of key
// indexes 0..105; the direction column "↓" and "  ↑", 6 rows tall; the delay column a
// digits-only edit (a value above 40000 becomes 40000 and `delayCapped` is emitted; the value
// is rounded down to 10 ms). Typing a character on the key or direction column edits nothing
// and emits `modifyRefused` (those columns are chosen from their lists). Starting to edit a
// delay emits `delayEditStarted` (the recording stops then). Every stored change emits
// `edited`.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>

#include "config/macro_editing.h"
#include "platform/text_source.h"

namespace korvel {

class MacroActionModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kKeyColumn, kDirectionColumn, kDelayColumn, kColumns };

  MacroActionModel(MacroEditor& editor, const TextSource& texts, QObject* parent = nullptr);

  // The macro whose actions are shown (-1: none).
  void ShowMacro(int index);
  int macro() const { return macro_; }
  // The editor's actions changed outside the model (a whole list edit).
  void Reload();
  // Forgets the looked-up names (the language changed).
  void ReloadTexts();
  void SetHeaders(QStringList headers);

  // Row edits through the model, so the view follows them.
  int InsertAction(int afterRow, const MacroAction& action);
  void RemoveAction(int row);
  void ClearActions();
  int MoveAction(int row, int to);

  // The names of key indexes 0..105 (the key column's list).
  const QStringList& KeyListNames();
  QString KeyNameOf(uint16_t code);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 signals:
  void edited();
  void delayCapped();

 private:
  MacroEditor& editor_;
  const TextSource& texts_;
  int macro_ = -1;
  QStringList headers_;
  QStringList keyList_;
  mutable QHash<uint16_t, QString> names_;
};

class MacroActionDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit MacroActionDelegate(MacroActionModel& model, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), model_(model) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 signals:
  void delayEditStarted() const;

 private:
  MacroActionModel& model_;
};

class MacroActionView : public QTableView {
  Q_OBJECT

 public:
  explicit MacroActionView(QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;
  // The selected row, -1 when none.
  int currentRow() const;
  // Selects a row and scrolls it into view.
  void SelectRow(int row);

 signals:
  void modifyRefused();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace korvel
