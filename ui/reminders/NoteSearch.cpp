/*
 * Turns note texts into the folded form searches compare and matches typed words against it.
 * NoteBodyPlainText strips RTF down to readable text; FoldForSearch decomposes, drops marks and
 * case-folds, through a Latin-1 table when it can; SearchWords splits a typed search into folded
 * words; and MatchesAllWords checks that each one starts a word. TNoteSearchIndex joins these per
 * record, keeping the folded caption and body until the caption or memo block changes.
 */
#include "ui/reminders/NoteSearch.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"

namespace pinnix::ui {

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Destinations whose content is not text the user wrote.
bool SkippedDestination(std::string_view word) {
  // Any control word in this list marks the current group skipped; groups opened inside it copy
  // the flag.
  static constexpr std::string_view kSkipped[] = {
      "fonttbl", "colortbl",  "stylesheet", "info",      "pict",
      "object",  "header",    "footer",     "headerl",   "headerr",
      "footerl", "footerr",   "fldinst",    "listtable", "listoverridetable",
      "rsidtbl", "generator", "themedata",  "datastore", "latentstyles"};
  for (std::string_view s : kSkipped) {
    if (s == word) return true;
  }
  return false;
}

}  // namespace

QString NoteBodyPlainText(const std::string& body) {
  size_t start = body.find_first_not_of(" \t\r\n");
  // Leading whitespace may precede "{\rtf"; any other body, including an empty or all-whitespace
  // one, is converted as plain ANSI text.
  if (start == std::string::npos || body.compare(start, 5, "{\\rtf") != 0) {
    return AnsiToQString(body);
  }
  struct Group {
    bool skip = false;
    int uc = 1;
  };
  std::vector<Group> groups{Group{}};
  QString out;
  out.reserve(static_cast<qsizetype>(body.size() / 2));
  int pendingSkip = 0;  // characters that stand in for the last \u
  bool starredGroup = false;
  const size_t n = body.size();
  size_t i = start;
  auto put = [&](char16_t c) {
    if (groups.back().skip) return;
    if (pendingSkip > 0) {
      --pendingSkip;
      return;
    }
    out.append(QChar(c));
  };
  while (i < n) {
    const char c = body[i];
    if (c == '{') {
      groups.push_back(groups.back());
      // Nesting is bounded by the input; a pathological depth only costs memory per level.
      starredGroup = false;
      // A fallback never crosses a brace, so the pending count is cleared at each group edge.
      pendingSkip = 0;
      ++i;
      continue;
    }
    if (c == '}') {
      // The root level is never popped, so extra closing braces leave the stack non-empty.
      if (groups.size() > 1) groups.pop_back();
      pendingSkip = 0;
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      put(static_cast<char16_t>(platform::AnsiToUnicode(c)));
      ++i;
      continue;
    }
    // A control sequence.
    if (i + 1 >= n) break;
    const char d = body[i + 1];
    if (IsAsciiLetter(d)) {
      size_t j = i + 1;
      while (j < n && IsAsciiLetter(body[j])) ++j;
      const std::string_view word(body.data() + i + 1, j - i - 1);
      bool hasParam = false;
      long param = 0;
      size_t k = j;
      // The optional signed parameter follows the letters directly; one space after the word or
      // its parameter is a delimiter and is consumed.
      if (k < n && (body[k] == '-' || (body[k] >= '0' && body[k] <= '9'))) {
        const size_t p = k;
        if (body[k] == '-') ++k;
        while (k < n && body[k] >= '0' && body[k] <= '9' && k - p < 11) ++k;
        param = std::strtol(body.substr(p, k - p).c_str(), nullptr, 10);
        hasParam = true;
      }
      if (k < n && body[k] == ' ') ++k;
      i = k;
      // The word right after \* marks the group skipped whatever it is, as does a listed
      // destination.
      if (starredGroup || SkippedDestination(word)) {
        groups.back().skip = true;
        starredGroup = false;
        continue;
      }
      if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page") {
        put(u'\n');
      } else if (word == "tab" || word == "cell") {
        put(u' ');
      } else if (word == "uc" && hasParam) {
        groups.back().uc = static_cast<int>(param < 0 ? 0 : param);
      } else if (word == "u" && hasParam) {
        const long v = param < 0 ? param + 65536 : param;
        put(static_cast<char16_t>(v));
        pendingSkip = groups.back().uc;
        continue;
      } else if (word == "emdash" || word == "endash") {
        put(u'-');
      } else if (word == "bullet") {
        put(u' ');
      }
      continue;
    }
    if (d == '\'') {
      if (i + 3 < n && HexValue(body[i + 2]) >= 0 && HexValue(body[i + 3]) >= 0) {
        // Two hex digits form one byte, e.g. \'e9 gives 233, converted through the ANSI code page.
        const char byte = static_cast<char>(HexValue(body[i + 2]) * 16 + HexValue(body[i + 3]));
        put(static_cast<char16_t>(platform::AnsiToUnicode(byte)));
        i += 4;
      } else {
        // A broken escape: its hex digit is not text either.
        i += 2;
        if (i < n && HexValue(body[i]) >= 0) ++i;
      }
      continue;
    }
    if (d == '*') {
      starredGroup = true;
      i += 2;
      continue;
    }
    // Escaped braces and backslash are literal; \~ becomes a space, and a backslash before a line
    // break becomes a line break; other control symbols are dropped.
    if (d == '\\' || d == '{' || d == '}') {
      put(static_cast<char16_t>(d));
    } else if (d == '~') {
      put(u' ');
    } else if (d == '\r' || d == '\n') {
      put(u'\n');
    }
    i += 2;
  }
  return out;
}

namespace {

// The full folding: decomposition, marks dropped, case folded, and the sharp s as "ss" (which
// simple case folding leaves alone).
QString FoldSlowly(const QString& text) {
  // Example: "É" decomposes into "E" plus a combining acute, the mark is dropped, and case folding
  // gives "e".
  const QString decomposed = text.normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  for (QChar c : decomposed) {
    const QChar::Category cat = c.category();
    if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining ||
        cat == QChar::Mark_Enclosing) {
      continue;
    }
    out.append(c);
  }
  out = out.toCaseFolded();
  out.replace(QChar(0x00DF), QStringLiteral("ss"));
  return out;
}

// The folding of each Latin-1 character, worked out once: most note texts hold nothing else,
// and folding them through the table is many times faster than normalizing.
const std::vector<QString>& Latin1Folds() {
  // Built once on first use; a function-local static is initialized only once, even across
  // threads.
  static const std::vector<QString> table = [] {
    std::vector<QString> t(256);
    for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = FoldSlowly(QString(QChar(c)));
    return t;
  }();
  return table;
}

}  // namespace

QString FoldForSearch(const QString& text) {
  for (QChar c : text) {
    // A single character above Latin-1 sends the whole text through the slow path.
    if (c.unicode() > 0xFF) return FoldSlowly(text);
  }
  const std::vector<QString>& folds = Latin1Folds();
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    // ASCII is lowercased inline; other Latin-1 characters append their table fold, which can be
    // longer than one character, as with the sharp s.
    if (u < 0x80) {
      out.append(QChar(u >= 'A' && u <= 'Z' ? static_cast<char16_t>(u + 32) : u));
    } else {
      out.append(folds[u]);
    }
  }
  return out;
}

// Example: "Café-au lait!" gives cafe, au and lait; punctuation and spaces only separate words.
QStringList SearchWords(const QString& typed) {
  const QString folded = FoldForSearch(typed);
  QStringList words;
  QString word;
  for (QChar c : folded) {
    if (c.isLetterOrNumber()) {
      word.append(c);
    } else if (!word.isEmpty()) {
      words.append(word);
      word.clear();
    }
  }
  if (!word.isEmpty()) words.append(word);
  return words;
}

bool MatchesAllWords(const QString& folded, const QStringList& words) {
  for (const QString& w : words) {
    bool found = false;
    // Each occurrence is tried until one sits at the start or after a non-letter/number: "meet" in
    // "remeet meeting" fails at 2 and matches at 7. An empty word list matches any text.
    for (qsizetype at = folded.indexOf(w); at >= 0; at = folded.indexOf(w, at + 1)) {
      if (at == 0 || !folded.at(at - 1).isLetterOrNumber()) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

const QString& TNoteSearchIndex::Folded(uint32_t recNo, int32_t block, const std::string& desc,
                                        const std::function<std::string()>& readBody) {
  // A kept entry is reused only when both its block and caption equal the current ones; otherwise
  // it is rebuilt and overwritten.
  auto it = entries_.find(recNo);
  if (it != entries_.end() && it->second.block == block && it->second.desc == desc) {
    return it->second.folded;
  }
  Entry e;
  e.block = block;
  e.desc = desc;
  QString text = AnsiToQString(desc);
  // The body is read only for a nonzero block and a callable reader, and follows the caption after
  // a line break.
  if (block != 0 && readBody) {
    text += u'\n';
    text += NoteBodyPlainText(readBody());
  }
  e.folded = FoldForSearch(text);
  // The returned reference points into the map; unordered_map keeps element references valid
  // across later inserts, so it lasts until Clear erases the entry.
  auto& slot = entries_[recNo];
  slot = std::move(e);
  return slot.folded;
}

}  // namespace pinnix::ui
