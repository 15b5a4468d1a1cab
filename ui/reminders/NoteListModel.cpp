/*
 * Holds a notes or trash list in memory so the view paints without moving the dataset. Reload sets
 * the order, walks the dataset and copies each record's column texts, record number, SHOWING flag,
 * memo block and caption into all_. ApplySearch then fills shown_ with the indexes of the rows the
 * search words let through, and every row accessor goes from shown_ into all_. The search index
 * outlives reloads, so a memo is read again only for new or changed records.
 */
#include "ui/reminders/NoteListModel.h"

#include <algorithm>

#include "engine/runtime/EngineState.h"

namespace pinnix::ui {

using engine::TTzDbf;

TNoteListModel::TNoteListModel(TTzDbf& dataset, std::vector<TNoteColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), dataset_(dataset), columns_(std::move(columns)) {}

// The sorted column's tag wins over the base tag; an empty tag, or one SetOrderToTag refuses,
// falls back to record order. A thrown engine error leaves the dataset's order as it was.
void TNoteListModel::SelectOrder() {
  std::string tag = baseTag_;
  if (sortColumn_ >= 0 && sortColumn_ < static_cast<int>(columns_.size()) &&
      !columns_[static_cast<size_t>(sortColumn_)].tag.empty()) {
    tag = columns_[static_cast<size_t>(sortColumn_)].tag;
  }
  try {
    if (tag.empty()) {
      dataset_.SetOrderTo(0);
    } else if (!dataset_.SetOrderToTag(tag)) {
      dataset_.SetOrderTo(0);
    }
  } catch (const engine::ERezudError&) {
    // An index that cannot be used leaves the record order.
  }
  engine::ClearDbfError();
}

// foldNext_ restarts at 0 because the rows it counted are rebuilt.
void TNoteListModel::Reload() {
  beginResetModel();
  all_.clear();
  shown_.clear();
  foldNext_ = 0;
  if (dataset_.Active()) {
    SelectOrder();
    const int showing = dataset_.FieldIndex("SHOWING");
    // The walk stops at Eof or when MoveBy cannot advance, whichever comes first.
    for (dataset_.First(); !dataset_.Eof();) {
      Row row;
      row.recNo = dataset_.RecNo();
      for (const TNoteColumn& c : columns_) {
        row.cells.append(AnsiToQString(dataset_.FieldText(c.field)));
      }
      if (showing > 0) {
        const engine::FieldValue v = dataset_.FieldGet("SHOWING");
        row.showing = std::holds_alternative<std::string>(v) && std::get<std::string>(v) == "Y";
      }
      // A MEMO value other than int32_t leaves block 0, which the search index treats as a note
      // without a body.
      const engine::FieldValue block = dataset_.FieldGet("MEMO");
      if (const auto* b = std::get_if<int32_t>(&block)) row.block = *b;
      const engine::FieldValue desc = dataset_.FieldGet("DESC");
      if (const auto* d = std::get_if<std::string>(&desc)) row.desc = *d;
      all_.push_back(std::move(row));
      if (dataset_.MoveBy(1) == 0) break;
    }
    // The index walk is ascending; a descending sort reverses the copied rows. Untagged columns
    // keep sortColumn_ at -1 and never reverse.
    if (sortOrder_ == Qt::DescendingOrder && sortColumn_ >= 0) {
      std::reverse(all_.begin(), all_.end());
    }
    engine::ClearDbfError();
  }
  ApplySearch();
  endResetModel();
}

// The reader runs only when the index has no current entry; it moves the dataset to the record and
// leaves its cursor there.
const QString& TNoteListModel::FoldedText(size_t i) {
  const Row& r = all_[i];
  return index_.Folded(r.recNo, r.block, r.desc, [&]() -> std::string {
    dataset_.Go(r.recNo);
    auto in = dataset_.CreateBlobStreamByName("MEMO", 0);
    std::string text = in ? in->ReadAll() : std::string();
    engine::ClearDbfError();
    return text;
  });
}

// With words, every row is folded here, so all of them count as folded afterwards; with none,
// shown_ lists every row in walk order.
void TNoteListModel::ApplySearch() {
  shown_.clear();
  for (size_t i = 0; i < all_.size(); ++i) {
    if (!words_.isEmpty() && !MatchesAllWords(FoldedText(i), words_)) continue;
    shown_.push_back(static_cast<int>(i));
  }
  if (!words_.isEmpty()) foldNext_ = static_cast<int>(all_.size());
}

// Example: 5 rows, foldNext_ at 3 and count 4 fold rows 3 and 4, leave foldNext_ at 5 and return
// false.
bool TNoteListModel::FoldAhead(int count) {
  for (int n = 0; n < count && foldNext_ < static_cast<int>(all_.size()); ++n, ++foldNext_) {
    FoldedText(static_cast<size_t>(foldNext_));
  }
  return foldNext_ < static_cast<int>(all_.size());
}

void TNoteListModel::SetSearch(const QStringList& words) {
  // An unchanged word list returns before the reset, so views keep their selection.
  if (words == words_) return;
  beginResetModel();
  words_ = words;
  ApplySearch();
  endResetModel();
}

uint32_t TNoteListModel::RecNoAt(int row) const {
  if (row < 0 || row >= static_cast<int>(shown_.size())) return 0;
  return all_[static_cast<size_t>(shown_[static_cast<size_t>(row)])].recNo;
}

// Also -1 when the record was walked but the search hides it.
int TNoteListModel::RowOf(uint32_t recNo) const {
  for (size_t i = 0; i < shown_.size(); ++i) {
    if (all_[static_cast<size_t>(shown_[i])].recNo == recNo) return static_cast<int>(i);
  }
  return -1;
}

bool TNoteListModel::ShowingAt(int row) const {
  if (row < 0 || row >= static_cast<int>(shown_.size())) return false;
  return all_[static_cast<size_t>(shown_[static_cast<size_t>(row)])].showing;
}

int32_t TNoteListModel::BlockAt(int row) const {
  if (row < 0 || row >= static_cast<int>(shown_.size())) return 0;
  return all_[static_cast<size_t>(shown_[static_cast<size_t>(row)])].block;
}

int TNoteListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int TNoteListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TNoteListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const int row = index.row();
  if (row < 0 || row >= static_cast<int>(shown_.size())) return {};
  const Row& r = all_[static_cast<size_t>(shown_[static_cast<size_t>(row)])];
  if (index.column() < 0 || index.column() >= r.cells.size()) return {};
  return r.cells.at(index.column());
}

QVariant TNoteListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
  return columns_[static_cast<size_t>(section)].title;
}

// An untagged column clears the sort column and order, so SelectOrder uses the base tag and Reload
// reverses nothing.
void TNoteListModel::sort(int column, Qt::SortOrder order) {
  const bool tagged = column >= 0 && column < static_cast<int>(columns_.size()) &&
                      !columns_[static_cast<size_t>(column)].tag.empty();
  // Only an index tag orders the rows; any other column leaves the owner's order.
  sortColumn_ = tagged ? column : -1;
  sortOrder_ = tagged ? order : Qt::AscendingOrder;
  Reload();
}

}  // namespace pinnix::ui
