// NoteSearch: finding notes by the words of their caption and text as the user types. Texts are
// folded once (accents removed, case folded) and kept per record and memo block, so a keystroke
// only scans folded texts; a note is read again only when its caption or its memo block changed.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "ui/common/StoredValues.h"

namespace pinnix::ui {

// The readable text of a note body: RTF control words, groups that hold no text (font and
// colour tables, pictures, "\*" destinations) and escapes are resolved; bytes that are not RTF
// are ANSI text. Paragraph and line ends become line breaks.
QString NoteBodyPlainText(const std::string& body);

// Text in the form searches compare: compatibility-decomposed, combining marks dropped, case
// folded ("Éclair" and "eclair" fold alike).
QString FoldForSearch(const QString& text);

// The words of a typed search, folded; empty when nothing is searched for.
QStringList SearchWords(const QString& typed);

// True when every word starts a word of folded (so "meet" finds "Meeting").
bool MatchesAllWords(const QString& folded, const QStringList& words);

// ANSI (Windows-1252) bytes of the tables <-> text of the windows: AnsiToQString and
// QStringToAnsi of ui/common/StoredValues.h.

// The folded caption and body of the records of one table, kept while their caption and memo
// block stay the same.
class TNoteSearchIndex {
 public:
  // The folded text of record recNo whose caption is desc and whose memo starts at block;
  // readBody is called for the body only when the record is new or changed.
  const QString& Folded(uint32_t recNo, int32_t block, const std::string& desc,
                        const std::function<std::string()>& readBody);
  void Clear() { entries_.clear(); }
  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    int32_t block = 0;
    std::string desc;
    QString folded;
  };
  std::unordered_map<uint32_t, Entry> entries_;
};

}  // namespace pinnix::ui
