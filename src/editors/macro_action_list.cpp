#include "editors/macro_action_list.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "config/keys.h"
#include "skin/digits_validator.h"

namespace korvel {

namespace {

constexpr int kKeyListRows = 20;
constexpr int kDirectionListRows = 6;
constexpr int kRowHeight = 22;
constexpr int kDirectionWidth = 58;
constexpr int kDelayWidth = 84;

QString DirectionText(bool press) {
  return QString::fromUtf8(press ? kPressText : kReleaseText);
}

}  // namespace

MacroActionModel::MacroActionModel(MacroEditor& editor, const TextSource& texts, QObject* parent)
    : QAbstractTableModel(parent), editor_(editor), texts_(texts) {}

// An index outside the editor's list becomes -1, which gives a table without rows. The reset runs
// even when the index stays the same, and Reload relies on that to make the view read everything
// again.
void MacroActionModel::ShowMacro(int index) {
  beginResetModel();
  macro_ = index >= 0 && index < editor_.count() ? index : -1;
  endResetModel();
}

void MacroActionModel::Reload() {
  ShowMacro(macro_);
}

// Both caches refill on demand, so emptying them is enough; the signal makes the view ask again
// for the visible cells. The delay column holds plain numbers and is left out.
void MacroActionModel::ReloadTexts() {
  names_.clear();
  keyList_.clear();
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kDirectionColumn));
}

void MacroActionModel::SetHeaders(QStringList headers) {
  headers_ = std::move(headers);
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

const QStringList& MacroActionModel::KeyListNames() {
  if (keyList_.isEmpty()) {
    for (uint16_t i = 0; i < kListedKeys; ++i)
      keyList_.push_back(QString::fromStdString(KeyIndexName(texts_, i)));
  }
  return keyList_;
}

// Painting asks for the same codes again and again, so each name is looked up once and kept until
// ReloadTexts.
QString MacroActionModel::KeyNameOf(uint16_t code) {
  auto it = names_.find(code);
  if (it == names_.end()) it = names_.insert(code, QString::fromStdString(KeyName(texts_, code)));
  return *it;
}

int MacroActionModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || macro_ < 0) return 0;
  // The cap keeps row numbers inside the range that data and setData use to index the actions,
  // whatever count the record carries.
  return std::min<int>(editor_.At(macro_).actionCount, kMaxMacroActions);
}

int MacroActionModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant MacroActionModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || macro_ < 0 || index.row() >= rowCount()) return {};
  const MacroAction& a = editor_.At(macro_).actions[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kKeyColumn:
          return const_cast<MacroActionModel*>(this)->KeyNameOf(a.code);
        case kDirectionColumn:
          return DirectionText(a.IsPress());
        default:
          return QString::number(a.delay);
      }
    // Edit values are what the delegate's editors work with: a position in the key list, a
    // position in the direction list (0 press, 1 release) or the delay itself. createEditor must
    // add its items in this same order.
    case Qt::EditRole:
      switch (index.column()) {
        case kKeyColumn:
          return KeyIndexOf(a.code);
        case kDirectionColumn:
          return a.IsPress() ? 0 : 1;
        default:
          return a.delay;
      }
    case Qt::ForegroundRole:
      // Key and direction are chosen from lists, not typed: grey text.
      if (index.column() != kDelayColumn)
        return QApplication::palette().color(QPalette::PlaceholderText);
      return {};
    default:
      return {};
  }
}

QVariant MacroActionModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Until SetHeaders has supplied a text for the section, Qt's default header is shown.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headers_.size())
    return headers_[section];
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags MacroActionModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // All columns are editable here, because the drop-down lists need it as well; the refusal of
  // typed characters is made in the view's keyPressEvent.
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool MacroActionModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || macro_ < 0 || index.row() >= rowCount())
    return false;
  const int row = index.row();
  // A copy, not a reference: it is compared with the stored action after the edit, and a reference
  // would already show the new value.
  const MacroAction before = editor_.At(macro_).actions[static_cast<std::size_t>(row)];
  switch (index.column()) {
    case kKeyColumn: {
      const int keyIndex = value.toInt();
      // Only keys of the list can be stored, so an index outside it is rejected before it is
      // narrowed to 16 bits.
      if (keyIndex < 0 || keyIndex >= kListedKeys) return false;
      editor_.SetActionCode(macro_, row, CodeOfKeyIndex(static_cast<uint16_t>(keyIndex)));
      break;
    }
    case kDirectionColumn:
      editor_.SetActionDirection(macro_, row, value.toInt() == 1 ? kRelease : kPress);
      break;
    default: {
      bool ok = false;
      const qulonglong ms = value.toULongLong(&ok);
      if (!ok) return false;
      // Too large a delay is stored as the maximum rather than refused: 50000 emits delayCapped
      // and goes on as 40000.
      if (ms > kMaxMacroDelayMs) emit delayCapped();
      editor_.SetActionDelay(macro_, row,
                             static_cast<uint32_t>(std::min<qulonglong>(ms, kMaxMacroDelayMs)));
      break;
    }
  }
  emit dataChanged(index, index);
  // The comparison uses what the editor really stored, so an edit that leaves the action as it was
  // emits no edited and the page is not marked as changed.
  if (!(editor_.At(macro_).actions[static_cast<std::size_t>(row)] == before)) emit edited();
  return true;
}

// Inserts below afterRow, or at the end when that is no valid row: with 5 rows, 2 gives position
// 3, while -1 or 9 gives 5. The position announced to Qt must be the one the editor uses, or the
// view's rows no longer match the actions. Returns -1 when no macro is shown or the macro is full.
int MacroActionModel::InsertAction(int afterRow, const MacroAction& action) {
  if (macro_ < 0) return -1;
  const int n = rowCount();
  if (n >= kMaxMacroActions) return -1;
  const int at = afterRow >= 0 && afterRow < n ? afterRow + 1 : n;
  beginInsertRows({}, at, at);
  const int row = editor_.InsertAction(macro_, afterRow, action);
  endInsertRows();
  // The row before took the new delay.
  if (at > 0) emit dataChanged(index(at - 1, kDelayColumn), index(at - 1, kDelayColumn));
  return row;
}

void MacroActionModel::RemoveAction(int row) {
  if (macro_ < 0 || row < 0 || row >= rowCount()) return;
  beginRemoveRows({}, row, row);
  editor_.RemoveAction(macro_, row);
  endRemoveRows();
}

void MacroActionModel::ClearActions() {
  if (macro_ < 0) return;
  beginResetModel();
  editor_.ClearActions(macro_);
  endResetModel();
}

// Returns the row where the action ends up, which is the old row if nothing moved. Targets beyond
// either end are clamped, so callers can pass row - 1 or row + 1 unchecked.
int MacroActionModel::MoveAction(int row, int to) {
  const int n = rowCount();
  if (macro_ < 0 || row < 0 || row >= n) return row;
  to = std::clamp(to, 0, n - 1);
  // Qt refuses a move onto the same place, and endMoveRows must not follow a refused begin, so
  // this case has to leave early.
  if (to == row) return row;
  // Qt names the destination as the row the moved one goes before.
  beginMoveRows({}, row, row, {}, to > row ? to + 1 : to);
  const int moved = editor_.MoveAction(macro_, row, to);
  endMoveRows();
  return moved;
}

QWidget* MacroActionDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
  if (index.column() == MacroActionModel::kDelayColumn) {
    emit delayEditStarted();
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new skin::DigitsValidator(9, edit));
    return edit;
  }
  auto* list = new QComboBox(parent);
  // A style that opens the list over the field (Fusion does) ignores its row count and fills
  // the screen with the 106 key names: the plain list popup keeps to it.
  list->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  if (index.column() == MacroActionModel::kKeyColumn) {
    list->addItems(model_.KeyListNames());
    list->setMaxVisibleItems(kKeyListRows);
  } else {
    list->addItems({DirectionText(true), DirectionText(false)});
    list->setMaxVisibleItems(kDirectionListRows);
  }
  // A choice is stored as soon as it is made.
  connect(list, &QComboBox::activated, this, [this, list] {
    emit const_cast<MacroActionDelegate*>(this)->commitData(list);
    emit const_cast<MacroActionDelegate*>(this)->closeEditor(list);
  });
  QTimer::singleShot(0, list, &QComboBox::showPopup);
  return list;
}

void MacroActionDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QVariant value = index.data(Qt::EditRole);
  if (auto* list = qobject_cast<QComboBox*>(editor)) {
    const int i = value.toInt();
    // A key without a place in the list shows as no choice (-1). setModelData skips -1, so opening
    // and leaving the list does not change such a key.
    list->setCurrentIndex(i >= 0 && i < list->count() ? i : -1);
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setText(value.toString());
    edit->selectAll();
  }
}

void MacroActionDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const {
  if (auto* list = qobject_cast<QComboBox*>(editor)) {
    // Choosing the entry that is already set writes nothing.
    if (list->currentIndex() >= 0 && list->currentIndex() != index.data(Qt::EditRole).toInt())
      model->setData(index, list->currentIndex(), Qt::EditRole);
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    // An emptied delay field keeps the old delay instead of becoming 0.
    if (!edit->text().isEmpty()) model->setData(index, edit->text(), Qt::EditRole);
  }
}

MacroActionView::MacroActionView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // AnyKeyPressed lets a digit typed on a delay cell start the edit at once; keyPressEvent filters
  // the same keystroke on the other two columns.
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                  QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  verticalHeader()->hide();
  // One fixed height for all rows spares the view from measuring them, which matters for long
  // macros.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  // The key name takes the room the direction and the delay leave; no sideways scrolling.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QHeaderView* header = horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionsClickable(false);
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(20);
  setWordWrap(false);
  setShowGrid(false);
  setAlternatingRowColors(true);
  // Tab goes on to the dialog's next control (a long macro would hold it for thousands of
  // cells); the arrow keys move within the list.
  setTabKeyNavigation(false);
}

// The column widths are set here and not in the constructor, because the header has no sections
// before a model with columns is attached.
void MacroActionView::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  QHeaderView* header = horizontalHeader();
  header->setSectionResizeMode(MacroActionModel::kKeyColumn, QHeaderView::Stretch);
  header->setSectionResizeMode(MacroActionModel::kDirectionColumn, QHeaderView::Fixed);
  header->setSectionResizeMode(MacroActionModel::kDelayColumn, QHeaderView::Fixed);
  header->resizeSection(MacroActionModel::kDirectionColumn, kDirectionWidth);
  header->resizeSection(MacroActionModel::kDelayColumn, kDelayWidth);
}

// Reads the selection, not Qt's current cell: after clearSelection a current cell can remain, yet
// this returns -1.
int MacroActionView::currentRow() const {
  const QModelIndexList rows =
      selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
  return rows.isEmpty() ? -1 : rows.front().row();
}

void MacroActionView::SelectRow(int row) {
  // An invalid row clears the selection, so callers may pass -1 for an emptied list.
  if (!model() || row < 0 || row >= model()->rowCount()) {
    if (selectionModel()) selectionModel()->clearSelection();
    return;
  }
  // Keeps the column the user was in, so arrow keys and typing go on in the same column after a
  // row is inserted or moved.
  const int column = currentIndex().isValid() ? currentIndex().column() : 0;
  const QModelIndex i = model()->index(row, column);
  selectionModel()->setCurrentIndex(
      i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(i);
}

void MacroActionView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  // Enter, Escape and the function keys carry no printable text, and Ctrl or Alt combinations are
  // commands; they all go on to the table, so F2 still opens the drop-down list.
  const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint() &&
                     !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  if (typed && current.isValid() && current.column() != MacroActionModel::kDelayColumn &&
      state() != QAbstractItemView::EditingState) {
    event->accept();
    emit modifyRefused();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace korvel
