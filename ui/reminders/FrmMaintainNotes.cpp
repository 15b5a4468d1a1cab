#include "ui/reminders/FrmMaintainNotes.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

#include "core/NoteTables.h"
#include "core/NoteTemplates.h"
#include "engine/expr/Expression.h"
#include "engine/runtime/EngineState.h"
#include "engine/runtime/TextNumbers.h"
#include "ui/common/Placement.h"
#include "ui/editor/NoteRichEdit.h"
#include "ui/reminders/NoteListModel.h"

namespace pinnix::ui {

using core::NoteChanges;
using core::NoteTable;
using core::TNoteCommand;
using core::TSendResult;
using engine::TTzDbf;

namespace {

// Notes whose search text one idle step reads and folds (about 40 µs each).
constexpr int kFoldStep = 50;

// The longest expression the engine compiles whole.
constexpr size_t kMaxFilterText = 255;

// Positions a dataset on a record that is still a live note; false when it is gone.
bool GoLive(TTzDbf& dataset, uint32_t recNo) {
  if (recNo == 0 || !dataset.Active()) return false;
  dataset.Go(recNo);
  const bool live = engine::DbfError() == 0 && dataset.RecNo() == recNo && !dataset.Deleted();
  engine::ClearDbfError();
  return live;
}

int32_t MemoBlock(TTzDbf& dataset) {
  const engine::FieldValue v = dataset.FieldGet("MEMO");
  const auto* block = std::get_if<int32_t>(&v);
  return block ? *block : 0;
}

bool Showing(TTzDbf& dataset) {
  return engine::Trim(dataset.GetCField("SHOWING")) == "Y";
}

std::vector<TNoteColumn> NotesColumns() {
  return {{"DESC", "Note Caption", 205, ""},     {"SHOWING", "Showing", 61, "SHOWING"},
          {"DATECREATE", "Created", 63, ""},     {"ALARMACT", "Reminder", 49, "ALARMACT"},
          {"ALARMACT", "Alarm", 32, "ALARMACT"}, {"EXPIRES", "Expires", 40, "EXPIREACT"},
          {"EXPIREDATE", "Expire Date", 0, ""}};
}

std::vector<TNoteColumn> TrashColumns() {
  return {{"DESC", "Note Caption", 328, ""}, {"DATECREATE", "Created", 85, ""}};
}

QTableView* MakeGrid(TNoteListModel* model, QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setModel(model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setShowGrid(true);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  view->horizontalHeader()->setSectionsClickable(true);
  view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  view->setSortingEnabled(true);
  // Only a column with an index tag sorts; the others keep the list's own order and show no
  // sort mark.
  QObject::connect(view->horizontalHeader(), &QHeaderView::sortIndicatorChanged, view,
                   [view, model](int column, Qt::SortOrder order) {
                     const auto& columns = model->Columns();
                     if (column >= 0 && column < static_cast<int>(columns.size()) &&
                         columns[static_cast<size_t>(column)].tag.empty()) {
                       const QSignalBlocker block(view->horizontalHeader());
                       view->horizontalHeader()->setSortIndicator(-1, order);
                     }
                   });
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  const auto& columns = model->Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].width > 0) view->setColumnWidth(static_cast<int>(i), columns[i].width);
  }
  view->horizontalHeader()->setStretchLastSection(true);
  return view;
}

}  // namespace

TFrmMaintainNotes::TFrmMaintainNotes(core::TNoteMn& mn, QWidget* parent)
    : QDialog(parent), mn_(mn) {
  setWindowTitle("Notes & Reminders");
  setObjectName("FrmMaintainNotes");
  setSizeGripEnabled(true);
  resize(451, 353);
  // Restored when first shown, saved whenever the window is hidden (every close goes there).
  new TFormPlacement(this, mn.ProgramDir(), "FrmMaintainNotes");

  OpenDataSets();
  notesModel_ = new TNoteListModel(TzNotesMaint, NotesColumns(), this);
  trashModel_ = new TNoteListModel(TzTrashMaint, TrashColumns(), this);

  // Search and filter above the lists.
  EdSearch = new QLineEdit(this);
  EdSearch->setObjectName("EdSearch");
  EdSearch->setPlaceholderText("Search notes and trash");
  EdSearch->setClearButtonEnabled(true);
  EdFilter = new QLineEdit(this);
  EdFilter->setObjectName("EdFilter");
  EdFilter->setPlaceholderText("Filter, e.g. ALARMACT == \"Y\"");
  LblFilterError = new QLabel(this);
  LblFilterError->setObjectName("LblFilterError");
  LblFilterError->setStyleSheet("color: #b00000");
  LblFilterError->setWordWrap(true);
  auto* top = new QHBoxLayout;
  top->addWidget(EdSearch, 1);
  top->addWidget(EdFilter, 1);

  PageControl1 = new QTabBar(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setExpanding(false);
  Pages = new QStackedWidget(this);
  Pages->setMinimumSize(227, 210);

  // Notes page: list and preview with a splitter, shared by every notes tab.
  Splitter1 = new QSplitter(Qt::Vertical, Pages);
  TzGrid1 = MakeGrid(notesModel_, Splitter1);
  TzGrid1->setObjectName("TzGrid1");
  auto* previewBox = new QWidget(Splitter1);
  auto* previewLayout = new QVBoxLayout(previewBox);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  previewLayout->setSpacing(2);
  LblShowingHint = new QLabel(
      "This note is showing on the desktop: edit its text in its note window.", previewBox);
  LblShowingHint->setObjectName("LblShowingHint");
  LblShowingHint->setWordWrap(true);
  LblShowingHint->hide();
  RichEdit1 = new qt::NoteRichEdit(previewBox);
  RichEdit1->setObjectName("RichEdit1");
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  previewLayout->addWidget(LblShowingHint);
  previewLayout->addWidget(RichEdit1, 1);
  Splitter1->addWidget(TzGrid1);
  Splitter1->addWidget(previewBox);
  Splitter1->setSizes({240, 104});
  Pages->addWidget(Splitter1);

  // Trash page.
  Splitter3 = new QSplitter(Qt::Vertical, Pages);
  TzGridTrash = MakeGrid(trashModel_, Splitter3);
  TzGridTrash->setObjectName("TzGridTrash");
  RichEditTrash = new qt::NoteRichEdit(Splitter3);
  RichEditTrash->setObjectName("RichEditTrash");
  RichEditTrash->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Splitter3->addWidget(TzGridTrash);
  Splitter3->addWidget(RichEditTrash);
  Splitter3->setSizes({240, 104});
  Pages->addWidget(Splitter3);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(top);
  layout->addWidget(LblFilterError);
  LblFilterError->hide();
  layout->addWidget(PageControl1);
  layout->addWidget(Pages, 1);

  // Menus.
  PupMenuNotes = new QMenu(this);
  QAction* edit = PupMenuNotes->addAction("Edit Note Properties...");
  PupMenuNotes->addSeparator();
  ShowNoteOnDesktop1 = PupMenuNotes->addAction("Show Note on Desktop");
  ShowNoteOnDesktop1->setCheckable(true);
  QAction* toTrash = PupMenuNotes->addAction("Send Note to Trash");
  toTrash->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  connect(edit, &QAction::triggered, this, &TFrmMaintainNotes::EditNoteProperties1Click);
  connect(ShowNoteOnDesktop1, &QAction::triggered, this,
          &TFrmMaintainNotes::ShowNoteOnDesktop1Click);
  connect(toTrash, &QAction::triggered, this, &TFrmMaintainNotes::SendNoteToTrash1Click);
  PupMenuTrash = new QMenu(this);
  QAction* empty = PupMenuTrash->addAction("Empty Trash Bin");
  PupMenuTrash->addSeparator();
  QAction* restore = PupMenuTrash->addAction("Restore Note");
  connect(empty, &QAction::triggered, this, &TFrmMaintainNotes::EmptyTrashBin1Click);
  connect(restore, &QAction::triggered, this, &TFrmMaintainNotes::RestoreNote1Click);

  connect(TzGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { NotesMenu()->popup(TzGrid1->viewport()->mapToGlobal(p)); });
  connect(TzGridTrash, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    PupMenuTrash->popup(TzGridTrash->viewport()->mapToGlobal(p));
  });
  connect(TzGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
    if (notesModel_->rowCount() > 0) EditNoteProperties1Click();
  });
  // Ctrl+Delete sends the note to the trash, as the menu entry does: deleting it outright
  // would lose it while its window stays open on the desktop.
  auto* notesDelete = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), TzGrid1);
  notesDelete->setContext(Qt::WidgetShortcut);
  connect(notesDelete, &QShortcut::activated, this, &TFrmMaintainNotes::SendNoteToTrash1Click);
  auto* trashDelete = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), TzGridTrash);
  trashDelete->setContext(Qt::WidgetShortcut);
  connect(trashDelete, &QShortcut::activated, this, &TFrmMaintainNotes::DeleteTrashedNote);

  connect(TzGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { NotesRowChanged(); });
  connect(TzGridTrash->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { TrashRowChanged(); });
  // A sort or a search reloads the rows; the selection follows its record.
  for (TNoteListModel* model : {notesModel_, trashModel_}) {
    connect(model, &QAbstractItemModel::modelReset, this, [this, model] {
      if (loading_) return;
      const bool trash = model == trashModel_;
      Reselect(trash ? TzGridTrash : TzGrid1, *model, previewRec_[trash ? 1 : 0], 0);
    });
  }

  connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& t) { SetSearchText(t); });
  FilterTimer = new QTimer(this);
  FilterTimer->setSingleShot(true);
  FilterTimer->setInterval(500);
  connect(FilterTimer, &QTimer::timeout, this, [this] { SetFilterExpression(EdFilter->text()); });
  connect(EdFilter, &QLineEdit::textChanged, FilterTimer, qOverload<>(&QTimer::start));
  connect(EdFilter, &QLineEdit::returnPressed, this, [this] {
    FilterTimer->stop();
    SetFilterExpression(EdFilter->text());
  });

  // Tabs: All Notes, Active Reminders, the named templates, Trash Bin.
  tabs_.push_back({TabKind::AllNotes, 0, "All Notes"});
  tabs_.push_back({TabKind::ActiveReminders, 0, "Active Reminders"});
  MakeTemplateTabs();
  tabs_.push_back({TabKind::Trash, 0, "Trash Bin"});
  for (const TabInfo& t : tabs_) PageControl1->addTab(t.caption);
  connect(PageControl1, &QTabBar::currentChanged, this, [this] { PageControl1Change(); });

  // The search's texts are read and folded while the window is idle, a few notes at a time.
  FoldTimer = new QTimer(this);
  FoldTimer->setInterval(0);
  connect(FoldTimer, &QTimer::timeout, this, [this] {
    if (commands_ > 0 || loading_) {
      FoldTimer->stop();  // the command's own refresh starts it again
      return;
    }
    const bool notesLeft = notesModel_->FoldAhead(kFoldStep);
    const bool trashLeft = trashModel_->FoldAhead(kFoldStep);
    if (!notesLeft && !trashLeft) FoldTimer->stop();
  });

  ReloadTrash();
  PageControl1->setCurrentIndex(0);
  PageControl1Change();
  stamps_ = Stamps();

  // The minute check and note windows write the tables while this window is open.
  FilesTimer = new QTimer(this);
  FilesTimer->setInterval(1000);
  connect(FilesTimer, &QTimer::timeout, this, &TFrmMaintainNotes::CheckForChanges);
  FilesTimer->start();
}

TFrmMaintainNotes::~TFrmMaintainNotes() {
  // Views first: they must not read the models while the datasets close.
  delete TzGrid1;
  delete TzGridTrash;
  TzNotesMaint.Close();
  TzTrashMaint.Close();
}

void TFrmMaintainNotes::OpenDataSets() {
  const std::string& dir = mn_.ProgramDir();
  const std::pair<TTzDbf*, NoteTable> sets[] = {{&TzNotesMaint, NoteTable::Notes},
                                                {&TzTrashMaint, NoteTable::Trash}};
  const char* names[] = {"NotesMaint", "TrashMaint"};
  for (size_t i = 0; i < 2; ++i) {
    TTzDbf& ds = *sets[i].first;
    core::ConfigureNoteTable(ds, sets[i].second, dir, names[i]);
    try {
      ds.Open();
      ds.SetIndexTo("");
    } catch (const engine::ERezudError&) {
      // The list stays empty; the core reported the tables at start-up.
      ds.Close();
    }
    engine::ClearDbfError();
  }
  if (TzTrashMaint.Active()) TzTrashMaint.First();
}

void TFrmMaintainNotes::MakeTemplateTabs() {
  TTzDbf& defaults = mn_.TzDefaults();
  if (!defaults.Active()) return;
  const uint32_t count = defaults.RecordCount();
  for (int i = 1; i <= core::kTemplateCount && static_cast<uint32_t>(i) <= count; ++i) {
    if (!GoLive(defaults, static_cast<uint32_t>(i))) continue;
    const std::string name = engine::Trim(defaults.GetCField("DESC"));
    if (name != core::UnsetTemplateName(i)) {
      tabs_.push_back({TabKind::Template, i, AnsiToQString(name)});
    }
  }
  engine::ClearDbfError();
}

int TFrmMaintainNotes::CurrentTab() const {
  return PageControl1->currentIndex();
}

void TFrmMaintainNotes::SetCurrentTab(int index) {
  PageControl1->setCurrentIndex(index);
}

QString TFrmMaintainNotes::TabText(int index) const {
  return PageControl1->tabText(index);
}

std::string TFrmMaintainNotes::TabFilter() const {
  const int i = CurrentTab();
  if (i < 0 || i >= static_cast<int>(tabs_.size())) return {};
  switch (tabs_[static_cast<size_t>(i)].kind) {
    case TabKind::ActiveReminders:
      return "ALARMACT == \"Y\"";
    case TabKind::Template:
      return core::TemplateBoardFilter(tabs_[static_cast<size_t>(i)].templateNo);
    default:
      return {};
  }
}

std::string TFrmMaintainNotes::TabOrder() const {
  const int i = CurrentTab();
  if (i < 0 || i >= static_cast<int>(tabs_.size())) return {};
  switch (tabs_[static_cast<size_t>(i)].kind) {
    case TabKind::ActiveReminders:
      return "ALARMACT";
    case TabKind::Template:
      return "BOARD";
    default:
      return {};
  }
}

void TFrmMaintainNotes::ApplyNotesFilter() {
  if (!TzNotesMaint.Active()) return;
  std::string filter = TabFilter();
  if (!userFilter_.empty()) {
    const std::string both =
        filter.empty() ? userFilter_ : "(" + filter + ") .AND. (" + userFilter_ + ")";
    // The engine reads an expression only so far; cut, it would filter by something else.
    if (both.size() <= kMaxFilterText) {
      filter = both;
    } else {
      LblFilterError->setText("The filter is too long to be used together with this tab.");
      LblFilterError->show();
    }
  }
  TzNotesMaint.SetFilterTo(filter);
  engine::ClearDbfError();
}

void TFrmMaintainNotes::PageControl1Change() {
  // An edit in the preview is kept, not dropped, when the list changes under it.
  SavePreviews();
  const int i = CurrentTab();
  if (i < 0 || i >= static_cast<int>(tabs_.size())) return;
  if (tabs_[static_cast<size_t>(i)].kind == TabKind::Trash) {
    Pages->setCurrentWidget(Splitter3);
    ReloadTrash();
    return;
  }
  ApplyNotesFilter();
  notesModel_->SetBaseOrder(TabOrder());
  TzGrid1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  Pages->setCurrentWidget(Splitter1);
  loading_ = true;
  notesModel_->sort(-1);
  loading_ = false;
  previewRec_[0] = 0;
  Reselect(TzGrid1, *notesModel_, 0, 0);
  UpdateTabTexts();
}

void TFrmMaintainNotes::Reselect(QTableView* view, TNoteListModel& model, uint32_t recNo,
                                 int oldRow) {
  int row = recNo ? model.RowOf(recNo) : -1;
  if (row < 0 && model.rowCount() > 0) row = std::min(std::max(oldRow, 0), model.rowCount() - 1);
  const bool trash = &model == trashModel_;
  const int k = trash ? 1 : 0;
  if (row < 0) {
    view->selectionModel()->clearCurrentIndex();
    view->clearSelection();
    SavePreview(trash);
    LoadPreview(trash, 0);
    return;
  }
  const QModelIndex index = model.index(row, 0);
  view->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(index);
  const uint32_t rec = model.RecNoAt(row);
  if (rec != previewRec_[k]) {
    // The edit belongs to the record it was made on, whatever the list shows now.
    SavePreview(trash);
    LoadPreview(trash, rec);
    return;
  }
  // The same note: its text is read again only when it changed on disk, and never over an edit
  // in progress (the caret and the typed text stay where they are).
  if ((trash ? RichEditTrash : RichEdit1)->document()->isModified()) return;
  if (model.BlockAt(row) != previewBlock_[k] ||
      (!trash && model.ShowingAt(row) != previewShowing_)) {
    LoadPreview(trash, rec);
  }
}

void TFrmMaintainNotes::ReloadNotes() {
  const uint32_t rec = SelectedNote();
  const int row = TzGrid1->currentIndex().row();
  loading_ = true;
  ApplyNotesFilter();
  notesModel_->Reload();
  loading_ = false;
  Reselect(TzGrid1, *notesModel_, rec, row);
  UpdateTabTexts();
  FoldTimer->start();
}

void TFrmMaintainNotes::ReloadTrash() {
  const uint32_t rec = SelectedTrash();
  const int row = TzGridTrash->currentIndex().row();
  loading_ = true;
  if (TzTrashMaint.Active()) {
    TzTrashMaint.SetFilterTo(userFilter_);
    engine::ClearDbfError();
  }
  trashModel_->Reload();
  loading_ = false;
  Reselect(TzGridTrash, *trashModel_, rec, row);
  UpdateTabTexts();
  FoldTimer->start();
}

void TFrmMaintainNotes::RefreshLists() {
  ReloadNotes();
  ReloadTrash();
  stamps_ = Stamps();
}

std::vector<TFrmMaintainNotes::FileStamp> TFrmMaintainNotes::Stamps() const {
  std::vector<FileStamp> out;
  namespace fs = std::filesystem;
  for (const char* name : {"notes.dbf", "notes.dbt", "Trash.dbf", "Trash.dbt"}) {
    FileStamp s;
    std::error_code ec;
    const fs::path p = fs::path(mn_.ProgramDir()) / name;
    const auto t = fs::last_write_time(p, ec);
    if (!ec) s.time = static_cast<long long>(t.time_since_epoch().count());
    const auto size = fs::file_size(p, ec);
    if (!ec) s.size = static_cast<long long>(size);
    out.push_back(s);
  }
  return out;
}

void TFrmMaintainNotes::CheckForChanges() {
  if (!isEnabled() || commands_ > 0) return;  // a command is running
  if (Stamps() != stamps_) RefreshLists();
}

void TFrmMaintainNotes::UpdateTabTexts() {
  const bool searching = !notesModel_->Search().isEmpty();
  const int current = CurrentTab();
  for (int i = 0; i < static_cast<int>(tabs_.size()); ++i) {
    const TabInfo& t = tabs_[static_cast<size_t>(i)];
    QString text = t.caption;
    if (searching) {
      if (t.kind == TabKind::Trash) {
        text += QString(" (%1)").arg(trashModel_->rowCount());
      } else if (i == current) {
        text += QString(" (%1)").arg(notesModel_->rowCount());
      }
    }
    PageControl1->setTabText(i, text);
  }
}

uint32_t TFrmMaintainNotes::SelectedNote() const {
  return notesModel_->RecNoAt(TzGrid1->currentIndex().row());
}

uint32_t TFrmMaintainNotes::SelectedTrash() const {
  return trashModel_->RecNoAt(TzGridTrash->currentIndex().row());
}

bool TFrmMaintainNotes::SelectRecord(uint32_t recNo) {
  const int i = CurrentTab();
  const bool trash = i >= 0 && tabs_[static_cast<size_t>(i)].kind == TabKind::Trash;
  TNoteListModel& model = trash ? *trashModel_ : *notesModel_;
  QTableView* view = trash ? TzGridTrash : TzGrid1;
  const int row = model.RowOf(recNo);
  if (row < 0) return false;
  view->selectionModel()->setCurrentIndex(
      model.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  return true;
}

void TFrmMaintainNotes::NotesRowChanged() {
  if (loading_) return;
  const uint32_t rec = SelectedNote();
  if (rec == previewRec_[0]) return;
  SavePreview(false);
  LoadPreview(false, rec);
}

void TFrmMaintainNotes::TrashRowChanged() {
  if (loading_) return;
  const uint32_t rec = SelectedTrash();
  if (rec == previewRec_[1]) return;
  SavePreview(true);
  LoadPreview(true, rec);
}

void TFrmMaintainNotes::LoadPreview(bool trash, uint32_t recNo) {
  TTzDbf& ds = trash ? TzTrashMaint : TzNotesMaint;
  qt::NoteRichEdit* edit = trash ? RichEditTrash : RichEdit1;
  previewRec_[trash ? 1 : 0] = 0;
  std::string text;
  bool showing = false;
  const bool live = GoLive(ds, recNo);
  if (live) {
    if (auto in = ds.CreateBlobStreamByName("MEMO", 0)) text = in->ReadAll();
    showing = !trash && Showing(ds);
    previewRec_[trash ? 1 : 0] = recNo;
    previewBlock_[trash ? 1 : 0] = MemoBlock(ds);
  }
  if (!trash) previewShowing_ = showing;
  engine::ClearDbfError();
  edit->LoadRichText(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  // A showing note's text belongs to its window, which writes it back over any edit made
  // here; so it is only read here.
  edit->setReadOnly(!live || showing);
  if (!trash) LblShowingHint->setVisible(live && showing);
}

void TFrmMaintainNotes::SavePreview(bool trash) {
  qt::NoteRichEdit* edit = trash ? RichEditTrash : RichEdit1;
  const uint32_t rec = previewRec_[trash ? 1 : 0];
  if (rec == 0 || edit->isReadOnly() || !edit->document()->isModified()) return;
  TTzDbf& ds = trash ? TzTrashMaint : TzNotesMaint;
  edit->document()->setModified(false);
  if (!GoLive(ds, rec)) return;
  // Note windows write a showing note's text: a note that came on the desktop meanwhile keeps
  // its window's text.
  if (!trash && Showing(ds)) return;
  const QByteArray rtf = edit->SaveRichText();
  // Only the text changes: the rest of the record stays as the minute check and the note
  // windows last wrote it.
  if (core::ChangeNoteRecord(
          ds, NoteChanges().Memo("MEMO",
                                 std::string(rtf.constData(), static_cast<size_t>(rtf.size())))) &&
      GoLive(ds, rec)) {
    previewBlock_[trash ? 1 : 0] = MemoBlock(ds);  // what the preview holds now
  }
  engine::ClearDbfError();
}

void TFrmMaintainNotes::SavePreviews() {
  SavePreview(false);
  SavePreview(true);
}

QMenu* TFrmMaintainNotes::NotesMenu() {
  const int row = TzGrid1->currentIndex().row();
  bool showing = false;
  if (GoLive(TzNotesMaint, notesModel_->RecNoAt(row))) showing = Showing(TzNotesMaint);
  ShowNoteOnDesktop1->setChecked(showing);
  return PupMenuNotes;
}

// ---------------------------------------------------------------- commands

void TFrmMaintainNotes::EditNoteProperties1Click() {
  const CommandScope command(this);
  SavePreviews();
  const uint32_t rec = SelectedNote();
  if (!GoLive(TzNotesMaint, rec)) {
    RefreshLists();
    return;
  }
  const bool hidden = !Showing(TzNotesMaint);
  core::WindowId id = TzNotesMaint.GetLongField("HANDLE");
  if (hidden) {
    id = mn_.OpenNoteWindow(TzNotesMaint);
    if (id != 0) {
      mn_.SendToNoteWindow(rec, id, TNoteCommand::WM_EDITNOTE);
      // The window was only opened for the dialog: it writes the note back hidden and goes.
      mn_.SendToNoteWindow(rec, id, TNoteCommand::WM_HIDENOTE);
    }
  } else if (mn_.SendToNoteWindow(rec, id, TNoteCommand::WM_EDITNOTE) == TSendResult::NoWindow &&
             GoLive(TzNotesMaint, rec)) {
    // The record says it shows, but no window of this run holds it: it gets one, which stays
    // on the desktop as the record says.
    id = mn_.OpenNoteWindow(TzNotesMaint);
    if (id != 0) mn_.SendToNoteWindow(rec, id, TNoteCommand::WM_EDITNOTE);
  }
  QCoreApplication::processEvents();
  RefreshLists();
}

bool TFrmMaintainNotes::HideShowingNote(uint32_t recNo) {
  if (!GoLive(TzNotesMaint, recNo)) return false;
  const core::WindowId id = TzNotesMaint.GetLongField("HANDLE");
  const TSendResult result = mn_.SendToNoteWindow(recNo, id, TNoteCommand::WM_HIDENOTE);
  QCoreApplication::processEvents();
  if (result == TSendResult::Queued) return false;
  if (!GoLive(TzNotesMaint, recNo)) return false;
  if (result == TSendResult::NoWindow && Showing(TzNotesMaint)) {
    // No window holds the note (its HANDLE is from another run): the record alone says it
    // shows, so hiding it is writing that it does not.
    return core::ChangeNoteRecord(TzNotesMaint, NoteChanges().C("SHOWING", "N"));
  }
  return !Showing(TzNotesMaint);
}

void TFrmMaintainNotes::ShowNoteOnDesktop1Click() {
  const CommandScope command(this);
  SavePreviews();
  const uint32_t rec = SelectedNote();
  if (!GoLive(TzNotesMaint, rec)) {
    RefreshLists();
    return;
  }
  TzNotesMaint.DisableControls();
  if (!Showing(TzNotesMaint)) {
    // Only SHOWING changes: the rest of the record stays as it is stored now.
    if (core::ChangeNoteRecord(TzNotesMaint, NoteChanges().C("SHOWING", "Y")) &&
        GoLive(TzNotesMaint, rec) && mn_.OpenNoteWindow(TzNotesMaint) == 0 &&
        GoLive(TzNotesMaint, rec)) {
      // No window could be made: the note is not on the desktop, and its record says so.
      core::ChangeNoteRecord(TzNotesMaint, NoteChanges().C("SHOWING", "N"));
    }
  } else {
    HideShowingNote(rec);
  }
  engine::ClearDbfError();
  TzNotesMaint.EnableControls();
  RefreshLists();
}

void TFrmMaintainNotes::SendNoteToTrash1Click() {
  const CommandScope command(this);
  SavePreviews();
  const uint32_t rec = SelectedNote();
  if (!GoLive(TzNotesMaint, rec)) {
    RefreshLists();
    return;
  }
  // A showing note is hidden first, so that its window's last text goes into the trash. When
  // a dialog over its window holds the hide back, the note stays where it is.
  if (Showing(TzNotesMaint) && !HideShowingNote(rec)) {
    RefreshLists();
    return;
  }
  if (GoLive(TzNotesMaint, rec)) mn_.MoveNoteToTrash(TzNotesMaint);
  engine::ClearDbfError();
  RefreshLists();
}

void TFrmMaintainNotes::RestoreNote1Click() {
  const CommandScope command(this);
  SavePreviews();
  const uint32_t rec = SelectedTrash();
  if (rec == 0) return;
  if (Ask("Restore this trashed note?", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) !=
      QMessageBox::Yes) {
    return;
  }
  if (GoLive(TzTrashMaint, rec) && TzNotesMaint.Active()) {
    mn_.RestoreTrashedNote(TzTrashMaint, TzNotesMaint);
  }
  engine::ClearDbfError();
  RefreshLists();
}

void TFrmMaintainNotes::EmptyTrashBin1Click() {
  const CommandScope command(this);
  SavePreviews();
  if (Ask("Permanently delete all notes contained in the Trash Bin?",
          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) != QMessageBox::Yes) {
    return;
  }
  // Busy for the whole run; everything is put back whatever happens on the way.
  struct Busy {
    TFrmMaintainNotes* w;
    explicit Busy(TFrmMaintainNotes* win) : w(win) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      QCoreApplication::processEvents();
      w->setEnabled(false);
      w->TzTrashMaint.DisableControls();
    }
    ~Busy() {
      w->TzTrashMaint.EnableControls();
      w->setEnabled(true);
      QApplication::restoreOverrideCursor();
    }
  };
  {
    Busy busy(this);
    try {
      mn_.DeleteAllTrash(TzTrashMaint);
    } catch (const engine::ERezudError&) {
      // The records deleted so far stay deleted; the rest stay in the trash.
    }
    engine::ClearDbfError();
  }
  RefreshLists();
}

void TFrmMaintainNotes::DeleteTrashedNote() {
  const CommandScope command(this);
  SavePreviews();
  const uint32_t rec = SelectedTrash();
  if (rec == 0) return;
  if (Ask("Delete Record ?", QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) return;
  if (GoLive(TzTrashMaint, rec)) core::DeleteNoteRecord(TzTrashMaint);
  engine::ClearDbfError();
  RefreshLists();
}

// ---------------------------------------------------------------- search and filter

void TFrmMaintainNotes::SetSearchText(const QString& text) {
  if (EdSearch->text() != text) {
    EdSearch->setText(text);  // comes back through textChanged
    return;
  }
  const QStringList words = SearchWords(text);
  notesModel_->SetSearch(words);
  trashModel_->SetSearch(words);
  UpdateTabTexts();
}

bool TFrmMaintainNotes::SetFilterExpression(const QString& text) {
  if (EdFilter->text() != text) {
    const QSignalBlocker block(EdFilter);
    EdFilter->setText(text);
  }
  FilterTimer->stop();
  const std::string expr = engine::Trim(QStringToAnsi(text));
  filterError_.clear();
  bool ok = true;
  if (!expr.empty()) {
    // Compiled against the notes table first, so that the message is about the user's
    // expression alone (the dataset's own filter step does not keep its error).
    if (TzNotesMaint.Active() && TzNotesMaint.SelectArea("Filter")) {
      engine::ClearDbfError();
      engine::ExprPtr compiled(engine::AssignExpr(expr));
      if (!compiled) {
        filterError_ = AnsiToQString(engine::Engine().lastErrorMessage);
        if (filterError_.isEmpty()) filterError_ = "The expression cannot be read.";
        ok = false;
      } else if (engine::ExprResultType(compiled.get()) != 'L') {
        filterError_ = "The expression must be true or false for each note (a logical result).";
        ok = false;
      }
    }
    engine::ClearDbfError();
  }
  userFilter_ = ok ? expr : std::string();
  LblFilterError->setText(filterError_);
  LblFilterError->setVisible(!filterError_.isEmpty());
  ReloadNotes();
  ReloadTrash();
  return ok;
}

QString TFrmMaintainNotes::FilterError() const {
  return filterError_;
}

// ---------------------------------------------------------------- window events

bool TFrmMaintainNotes::event(QEvent* e) {
  // A command reads the lists again when it ends; a dialog it opened must not do it midway.
  if (e->type() == QEvent::WindowActivate && isEnabled() && commands_ == 0) RefreshLists();
  return QDialog::event(e);
}

void TFrmMaintainNotes::closeEvent(QCloseEvent* e) {
  SavePreviews();
  QDialog::closeEvent(e);
}

void TFrmMaintainNotes::done(int result) {
  SavePreviews();
  QDialog::done(result);
}

QMessageBox::StandardButton TFrmMaintainNotes::Ask(const QString& text,
                                                   QMessageBox::StandardButtons buttons) {
  if (ask_) return ask_(text, buttons);
  return QMessageBox::question(this, "Confirm", text, buttons);
}

}  // namespace pinnix::ui
