// NoteListModel: the rows of a notes or trash list, read through the dataset's row cursor. A
// reload walks the visible records (the dataset's order, filter and hidden deleted records
// decide which and in what order) and keeps each row's shown texts with its record number, so
// the view paints without moving the dataset. Sorting selects the column's index tag (listed in
// reverse for a descending sort); a column without a tag lists in the order the owner chose.
// The typed search narrows the rows to the notes whose caption or text holds every word,
// without walking the table again.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dataset/DataSet.h"
#include "ui/reminders/NoteSearch.h"

namespace pinnix::ui {

struct TNoteColumn {
  std::string field;
  QString title;
  int width = 0;    // 0: the view's default
  std::string tag;  // the index tag that sorts by this column; empty: none
};

class TNoteListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  TNoteListModel(engine::TTzDbf& dataset, std::vector<TNoteColumn> columns,
                 QObject* parent = nullptr);

  const std::vector<TNoteColumn>& Columns() const { return columns_; }
  engine::TTzDbf& DataSet() { return dataset_; }

  // The order the owner gives the rows when no column sorts them (an index tag; empty: record
  // order). Takes effect with the next Reload.
  void SetBaseOrder(const std::string& tag) { baseTag_ = tag; }
  // Walks the dataset again and rebuilds the rows.
  void Reload();
  // Narrows the rows to the notes matching every word (folded; see SearchWords); no words
  // show every row.
  void SetSearch(const QStringList& words);
  const QStringList& Search() const { return words_; }
  // Folds the texts of up to count more rows ahead of a search (reading their memos), so that
  // the first keystroke finds them ready; true while rows remain.
  bool FoldAhead(int count);
  // Rows whose folded text is ready.
  int FoldedRows() const { return foldNext_; }

  uint32_t RecNoAt(int row) const;
  int RowOf(uint32_t recNo) const;
  // The row's SHOWING flag as the last reload read it.
  bool ShowingAt(int row) const;
  // The row's memo block as the last reload read it.
  int32_t BlockAt(int row) const;
  // Rows before the search narrowed them.
  int WalkedRows() const { return static_cast<int>(all_.size()); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  struct Row {
    uint32_t recNo = 0;
    QStringList cells;
    bool showing = false;
    int32_t block = 0;
    std::string desc;
  };
  void ApplySearch();
  const QString& FoldedText(size_t row);
  void SelectOrder();

  engine::TTzDbf& dataset_;
  std::vector<TNoteColumn> columns_;
  std::string baseTag_;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::vector<Row> all_;
  std::vector<int> shown_;  // indexes into all_
  QStringList words_;
  int foldNext_ = 0;  // rows before this one are folded
  TNoteSearchIndex index_;
};

}  // namespace pinnix::ui
