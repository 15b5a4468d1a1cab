// NoteTables: Pinnix's three tables (notes, trash, defaults): their field definitions and index
// tags, the settings of their datasets, the write protocols every change of a note record goes
// through, and the record copy between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dataset/DataSet.h"

namespace pinnix::core {

enum class NoteTable { Notes, Trash, Defaults };

// The file name of each table in the program folder.
std::string NoteTableFileName(NoteTable table);
// The DbfFields lines: notes and trash with blanks after the commas and dates 10 wide, defaults
// without blanks and with width 8 for its last two date fields (the record layouts agree: a date
// field is always 8 bytes).
std::vector<std::string> NoteDbfFields(NoteTable table);
// The IndexList lines of all three tables: five tags, each followed by an empty FOR line.
std::vector<std::string> NoteIndexList();

// Sets up a dataset for one of the tables in `folder` (with its trailing '/'): name, file,
// fields, tags and the options the system uses. The dataset is not opened.
void ConfigureNoteTable(engine::TTzDbf& dataset, NoteTable table, const std::string& folder,
                        const std::string& name);

// The changes one write makes to a note record, applied in the order they were added.
class NoteChanges {
 public:
  NoteChanges& C(const std::string& field, const std::string& text);
  NoteChanges& D(const std::string& field, const std::string& dateText);
  NoteChanges& Long(const std::string& field, int32_t value);
  NoteChanges& Real(const std::string& field, double value);
  // The whole memo text (ANSI), written through a write stream.
  NoteChanges& Memo(const std::string& field, const std::string& text);
  bool Empty() const { return items_.empty(); }
  // Stores the changes into the dataset's record buffer.
  void ApplyTo(engine::TTzDbf& dataset) const;

 private:
  enum class Kind { C, D, Long, Real, Memo };
  struct Item {
    Kind kind;
    std::string field;
    std::string text;
    int32_t integer = 0;
    double real = 0;
  };
  std::vector<Item> items_;
};

// Write protocol 1, change the current record: lock it, read it again, apply only these
// changes, write it, unlock. Changes another dataset or process made to other fields meanwhile
// are kept. False when the lock was refused or the write failed; either way the dataset is in
// browse state on the record as stored.
bool ChangeNoteRecord(engine::TTzDbf& dataset, const NoteChanges& changes);
// Write protocol 2, add a record: the record buffer is filled (usually by CopyNoteRecord); take
// the append lock, append (the new record becomes current), unlock. On a refused lock nothing is
// written and the buffered record is dropped.
bool AddNoteRecord(engine::TTzDbf& dataset);
// Write protocol 3, delete the current record: lock it, mark it deleted, unlock.
bool DeleteNoteRecord(engine::TTzDbf& dataset);

// Fills target's record buffer from the current record of source, field by field (TIMEALMACT
// stays blank), memo text included. The caller then appends it with AddNoteRecord.
void CopyNoteRecord(engine::TTzDbf& source, engine::TTzDbf& target);

// Creates the three tables with their indexes in `folder` where they are missing (what a first
// start does) and closes them again. Throws engine::ERezudError when one cannot be opened.
void CreateNoteTables(const std::string& folder);

}  // namespace pinnix::core
