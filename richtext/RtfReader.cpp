/*
 * Converts RTF bytes into a QTextDocument in one pass, with a plain-text fallback for input that
 * does not start with an RTF group. Reader walks the bytes token by token. Each '{' pushes a copy
 * of the group state and each '}' restores it, so formatting and the current destination end with
 * their group. Control words are routed by that destination, and text bytes are gathered per code
 * page, decoded, then sent either into character runs of the document or into captures for font
 * names, level text and \pn text. Paragraph marks finish the current block, applying its block
 * format and adding it to a QTextList. ReadRtf checks the signature and runs the Reader with undo
 * switched off. LoadRichOrPlainText falls back to UTF-8 or Windows-1252 plain text.
 */
#include "richtext/RtfReader.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "richtext/RichTextFormat.h"
#include "richtext/RtfCodePage.h"

namespace pinnix::qt {

namespace {

// Bounds that keep hostile input cheap. Groups nested deeper than kMaxDepth are skipped whole, so
// the state stack never grows past it; the tables stop taking entries at their bound.
constexpr size_t kMaxDepth = 200;
constexpr int kMaxFonts = 1024;
constexpr int kMaxColors = 1024;
constexpr int kMaxLists = 256;
constexpr int kMaxLevels = 9;
constexpr int kMaxTabs = 64;
constexpr int kMaxCapture = 256;
// Letters past this count are still consumed by ReadWord but not stored, so an overlong word
// compares as its first 32 letters.
constexpr int kMaxWord = 32;
constexpr int kMaxTwips = 31680;  // 22 inches: anything larger is garbage
// Twips become pixels through this divisor, so \li720 gives a 48 px left margin.
constexpr double kTwipsPerPixel = 15.0;

// The destination of the current group decides where text bytes and control words go. It lives in
// GroupState, so closing a group brings back the outer destination.
enum class Dest : quint8 {
  Text,
  FontTable,
  ColorTable,
  ListTable,
  List,
  ListLevel,
  LevelText,
  ListOverrideTable,
  ListOverride,
  Pn,
  PnTextBefore,
  PnTextAfter,
  ListText,  // \pntext and \listtext: the label as plain text, for readers without lists
};

// Continue is recorded, but ListFormatFor lists only Bullet and Numbered, so \pnlvlcont paragraphs
// end up in no list.
enum class PnKind : quint8 { None, Bullet, Numbered, Continue };

// The defaulted comparison lets AddToList tell whether consecutive paragraphs carry the same
// old-style definition and should keep one numbering.
struct PnDef {
  PnKind kind = PnKind::None;
  int style = QTextListFormat::ListDecimal;
  int level = 0;
  int start = 1;
  QString before, after;
  bool operator==(const PnDef&) const = default;
};

// Indents, spacing and tab positions are in twips; ls is the list override number (0 means none)
// and ilvl the zero-based level. \pard resets all of it, including tabs and pn.
struct ParaProps {
  int align = 0;  // 0 left, 1 centre, 2 right, 3 justified
  int li = 0, ri = 0, fi = 0, sb = 0, sa = 0;
  QList<QTextOption::Tab> tabs;
  int ls = 0, ilvl = 0;
  PnDef pn;
};

// Comparing these lets AddText keep one QTextCharFormat for a whole run instead of rebuilding it
// per piece of text. The default of 24 half-points is 12 pt.
struct CharProps {
  int font = -1;  // -1: the document's default font
  int halfPoints = 24;
  bool bold = false, italic = false, underline = false, strike = false, hidden = false;
  int fg = 0, bg = 0;  // colour table indexes, 0 = automatic
  int vAlign = 0;      // 0 normal, 1 superscript, 2 subscript
  bool operator==(const CharProps&) const = default;
};

struct GroupState {
  Dest dest = Dest::Text;
  CharProps ch;
  ParaProps para;
  int uc = 1;
};

struct FontDef {
  QString name;
  int codePage = 0;  // 0: the document's code page
  QFont::StyleHint hint = QFont::AnyStyle;
};

// nfc 23 is read as a bullet level and 255 as a level without a label (see ListFormatFor).
struct LevelDef {
  int nfc = 23;
  int start = 1;
  QString text;  // \leveltext: a length character, then the text with placeholders 0-8
};

struct ListDef {
  int id = 0;
  QList<LevelDef> levels;
};

// Narrows a 64-bit control-word parameter into an int range, so oversized or negative parameters
// cannot overflow the fields they set.
int Clamp(long long v, int lo, int hi) {
  return static_cast<int>(std::clamp<long long>(v, lo, hi));
}

// Linear string search. A group whose first control word is in this list is dropped with all of
// its nested groups.
bool IsSkippedDestination(const char* w) {
  static const char* const kSkipped[] = {
      "aftncn",
      "aftnsep",
      "aftnsepc",
      "annotation",
      "atnauthor",
      "atndate",
      "atnicn",
      "atnid",
      "atnref",
      "atntime",
      "atrfend",
      "atrfstart",
      "background",
      "bkmkend",
      "bkmkstart",
      "blipuid",
      "colorschememapping",
      "comment",
      "datastore",
      "defchp",
      "defpap",
      "do",
      "docvar",
      "falt",
      "fchars",
      "fldinst",
      "fname",
      "footer",
      "footerf",
      "footerl",
      "footerr",
      "footnote",
      "ftncn",
      "ftnsep",
      "ftnsepc",
      "generator",
      "header",
      "headerf",
      "headerl",
      "headerr",
      "info",
      "latentstyles",
      "lchars",
      "levelnumbers",
      "lfolevel",
      "listname",
      "listpicture",
      "mmathPr",
      "nonesttables",
      "nonshppict",
      "object",
      "objdata",
      "panose",
      "passwordhash",
      "pgdsctbl",
      "pict",
      "pnseclvl",
      "protusertbl",
      "revtbl",
      "rsidtbl",
      "rxe",
      "shp",
      "shpinst",
      "shppict",
      "shprslt",
      "stylesheet",
      "tc",
      "template",
      "themedata",
      "txe",
      "upr",
      "userprops",
      "wgrffmtfilter",
      "xe",
      "xmlnstbl",
      "filetbl",
  };
  for (const char* s : kSkipped) {
    if (std::strcmp(s, w) == 0) return true;
  }
  return false;
}

// Every underline variant collapses into one plain underline flag.
bool IsUnderlineOn(const char* w) {
  static const char* const kUnderlines[] = {
      "ul",         "uld",       "uldash",     "uldashd", "uldashdd", "uldb",
      "ulhwave",    "ulldash",   "ulth",       "ulthd",   "ulthdash", "ulthdashd",
      "ulthdashdd", "ulthldash", "ululdbwave", "ulw",     "ulwave",
  };
  for (const char* s : kUnderlines) {
    if (std::strcmp(s, w) == 0) return true;
  }
  return false;
}

// Maps \levelnfc values to Qt list styles. 0 and any unlisted value give decimal, and 23 gives a
// disc.
int StyleForNfc(int nfc) {
  switch (nfc) {
    case 1:
      return QTextListFormat::ListUpperRoman;
    case 2:
      return QTextListFormat::ListLowerRoman;
    case 3:
      return QTextListFormat::ListUpperAlpha;
    case 4:
      return QTextListFormat::ListLowerAlpha;
    case 23:
      return QTextListFormat::ListDisc;
    default:
      return QTextListFormat::ListDecimal;
  }
}

// Bullets that symbol fonts keep in the private use area show as the common bullet.
const QRegularExpression& LevelPlaceholder() {
  // Matches U+0000 to U+0008, the characters \leveltext uses as placeholders for the level
  // numbers.
  static const QRegularExpression kPlaceholder(QStringLiteral("[\\x{0}-\\x{8}]"));
  return kPlaceholder;
}

// Removes the placeholders and maps U+F000 to U+F0FF onto U+2022. For example, a body holding only
// placeholder 0 becomes empty and gives "•", and U+F0B7 also becomes "•".
QString BulletText(QString text) {
  text.remove(LevelPlaceholder());
  for (QChar& c : text) {
    if (c.unicode() >= 0xF000 && c.unicode() <= 0xF0FF) c = QChar(0x2022);
  }
  return text.isEmpty() ? QString(QChar(0x2022)) : text;
}

// Picks the Qt bullet shape nearest the bullet text: "o", U+25E6 and U+25CB give a circle; U+25AA,
// U+25A0 and U+00A7 give a square; anything else gives a disc.
int BulletStyle(const QString& bullet) {
  if (bullet == QLatin1String("o") || bullet == QString(QChar(0x25E6)) ||
      bullet == QString(QChar(0x25CB)))
    return QTextListFormat::ListCircle;
  if (bullet == QString(QChar(0x25AA)) || bullet == QString(QChar(0x25A0)) ||
      bullet == QString(QChar(0x00A7)))
    return QTextListFormat::ListSquare;
  return QTextListFormat::ListDisc;
}

// Single-use parser that holds raw pointers into the input array, so that array must outlive Run.
class Reader {
 public:
  Reader(const QByteArray& in, QTextDocument* doc)
      : p_(in.constData()), end_(in.constData() + in.size()), cur_(doc) {}

  // The edit block gathers every insertion into one change. The loop stops at the end of input or
  // when the outermost group closes; bytes after that are never read.
  void Run() {
    cur_.beginEditBlock();
    while (p_ < end_ && !done_) Step();
    if (!done_) FinishParagraph(/*more=*/false);  // the input ended inside the document group
    cur_.endEditBlock();
  }

 private:
  // ---- tokens ----

  void Step() {
    const char c = *p_;
    // Inside a skipped group, tokens are only counted for brace depth.
    if (skipDepth_ > 0) {
      SkipToken();
      return;
    }
    switch (c) {
      case '{':
        ++p_;
        ucSkip_ = 0;
        OpenGroup();
        return;
      case '}':
        ++p_;
        ucSkip_ = 0;
        CloseGroup();
        return;
      case '\\':
        ++p_;
        ControlToken();
        return;
      // Raw line breaks and NUL bytes in RTF are not text.
      case '\r':
      case '\n':
      case '\0':
        ++p_;
        return;
      default:
        ++p_;
        if (ucSkip_ > 0) {
          --ucSkip_;
          return;
        }
        groupStart_ = false;
        if (c == '\t') {
          EmitText(QStringLiteral("\t"));
        } else if (static_cast<unsigned char>(c) >= 0x20) {
          TextByte(c);
        }
        return;
    }
  }

  // name is NUL-terminated because the array has one spare byte and ReadWord stores at most
  // kMaxWord letters.
  struct Word {
    char name[kMaxWord + 1] = {};
    bool hasParam = false;
    long long param = 0;
  };

  // Reads a control word after its backslash: letters, an optional signed number, and the space
  // that may end it.
  Word ReadWord() {
    Word w;
    int n = 0;
    while (p_ < end_ && ((*p_ >= 'a' && *p_ <= 'z') || (*p_ >= 'A' && *p_ <= 'Z'))) {
      // Letters beyond kMaxWord are consumed but not stored.
      if (n < kMaxWord) w.name[n++] = *p_;
      ++p_;
    }
    bool negative = false;
    // A minus sign belongs to the word only when a digit follows it. Otherwise it stays in the
    // input as text.
    if (p_ + 1 < end_ && *p_ == '-' && p_[1] >= '0' && p_[1] <= '9') {
      negative = true;
      ++p_;
    }
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      w.hasParam = true;
      // Accumulation stops past 2^40 so the value cannot overflow, but the remaining digits are
      // still consumed; Clamp bounds the value later.
      if (w.param < (1LL << 40)) w.param = w.param * 10 + (*p_ - '0');
      ++p_;
    }
    if (negative) w.param = -w.param;
    // A single space after the word is its delimiter and is not text.
    if (p_ < end_ && *p_ == ' ') ++p_;
    return w;
  }

  // \binN is followed by N raw bytes. The skip is clamped to what is left, and a negative N skips
  // nothing.
  void SkipBinary(const Word& w) {
    const long long n = std::clamp<long long>(w.param, 0, end_ - p_);
    p_ += n;
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Control words are read whole so that a \bin payload containing braces does not change the
  // depth. Escaped \{ and \} are consumed as symbols. When skipDepth_ returns to 0, normal parsing
  // resumes after the group's closing brace.
  void SkipToken() {
    const char c = *p_++;
    if (c == '{') {
      ++skipDepth_;
    } else if (c == '}') {
      --skipDepth_;
    } else if (c == '\\' && p_ < end_) {
      if ((*p_ >= 'a' && *p_ <= 'z') || (*p_ >= 'A' && *p_ <= 'Z')) {
        const Word w = ReadWord();
        if (std::strcmp(w.name, "bin") == 0) SkipBinary(w);
      } else {
        ++p_;  // a control symbol, including \{ and \}
      }
    }
  }

  void ControlToken() {
    // A backslash at the very end of the input is ignored.
    if (p_ >= end_) return;
    const char c = *p_;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      const Word w = ReadWord();
      if (ucSkip_ > 0) {
        --ucSkip_;
        if (std::strcmp(w.name, "bin") == 0) SkipBinary(w);
        return;
      }
      HandleWord(w);
      return;
    }
    ++p_;
    // \'hh reads up to two hex digits, so \'e9 gives byte 0xE9, which is decoded later with the
    // current code page. With no digits nothing is emitted, but the token still uses up a pending
    // fallback.
    if (c == '\'') {
      int value = 0;
      int digits = 0;
      while (digits < 2 && p_ < end_ && HexValue(*p_) >= 0) {
        value = value * 16 + HexValue(*p_++);
        ++digits;
      }
      if (ucSkip_ > 0) {
        --ucSkip_;
        return;
      }
      groupStart_ = false;
      if (digits > 0) TextByte(static_cast<char>(value));
      return;
    }
    // Any other control symbol also counts as one fallback character.
    if (ucSkip_ > 0) {
      --ucSkip_;
      return;
    }
    HandleSymbol(c);
  }

  // ---- groups ----

  void OpenGroup() {
    // Bytes gathered so far are decoded before the state is copied, so they use the outer group's
    // destination and code page.
    FlushBytes();
    // At the depth bound the new group is skipped without pushing state. Its own '}' is counted by
    // SkipToken, which brings skipDepth_ back to 0.
    if (stack_.size() >= kMaxDepth) {
      skipDepth_ = 1;
      return;
    }
    stack_.push_back(st_);
    // Only the first control word after '{' may name a destination, and \* only counts right after
    // the brace.
    groupStart_ = true;
    starred_ = false;
  }

  // The state pushed at '{' is restored now because the group's closing brace will be consumed by
  // SkipToken and never reach CloseGroup. skipDepth_ 1 stands for that brace.
  void SkipThisGroup() {
    st_ = std::move(stack_.back());
    stack_.pop_back();
    skipDepth_ = 1;
    groupStart_ = false;
  }

  void CloseGroup() {
    FlushBytes();
    groupStart_ = false;
    // A stack of one entry means this brace closes the first '{', the document group.
    if (stack_.size() == 1) {
      // The document group closes: its last paragraph takes the formats in force inside it.
      FinishParagraph(/*more=*/false);
      done_ = true;
      return;
    }
    const Dest inner = st_.dest;
    st_ = std::move(stack_.back());
    stack_.pop_back();
    // Hooks run only when the destination changes. A font entry group {\f0 ...;} inherits
    // FontTable and triggers nothing here, while the table's own close commits a last entry that
    // has no ';'.
    if (inner != st_.dest) DestinationClosed(inner);
  }

  // Resets the pending record that belongs to the new destination. capture_ is cleared for every
  // destination, so each captured group starts empty.
  void EnterDestination(Dest d) {
    st_.dest = d;
    capture_.clear();
    switch (d) {
      case Dest::List:
        listPending_ = ListDef();
        break;
      case Dest::ListLevel:
        levelPending_ = LevelDef();
        break;
      case Dest::ListOverride:
        overrideList_ = 0;
        overrideLs_ = 0;
        break;
      case Dest::Pn:
        pnPending_ = PnDef();
        pnPending_.kind = PnKind::Numbered;
        break;
      case Dest::FontTable:
        fontPending_ = -1;
        break;
      default:
        break;
    }
  }

  // Runs after st_ has been restored to the outer group, so a \pn definition lands in the
  // paragraph properties of the group that holds {\pn ...}.
  void DestinationClosed(Dest d) {
    switch (d) {
      case Dest::FontTable:
        CommitFont();
        break;
      case Dest::LevelText:
        // Keeps the text before the last ';'. With no ';', lastIndexOf gives -1 and left(-1) keeps
        // the whole capture.
        levelPending_.text = capture_.left(capture_.lastIndexOf(QLatin1Char(';')));
        break;
      case Dest::ListLevel:
        if (listPending_.levels.size() < kMaxLevels) listPending_.levels.append(levelPending_);
        break;
      case Dest::List:
        // When the table is full, only ids already present may still be replaced.
        if (lists_.size() < kMaxLists || lists_.contains(listPending_.id))
          lists_.insert(listPending_.id, listPending_);
        break;
      case Dest::ListOverride:
        if (overrides_.size() < kMaxLists || overrides_.contains(overrideLs_))
          overrides_.insert(overrideLs_, overrideList_);
        break;
      case Dest::Pn:
        st_.para.pn = pnPending_;
        break;
      case Dest::PnTextBefore:
        pnPending_.before = capture_;
        break;
      case Dest::PnTextAfter:
        pnPending_.after = capture_;
        break;
      default:
        break;
    }
    // Coming back into the font table from another destination drops the pending font, so words
    // that follow attach to no entry until the next \f.
    if (st_.dest == Dest::FontTable) fontPending_ = -1;
  }

  // Picks the destination a control word opens at the start of a group; false when the word
  // opens none here.
  bool DestinationFor(const char* w, Dest* d) const {
    // Nested names count only inside their parent; for example \listlevel opens a level only
    // within \list. \pntext and \listtext open ListText anywhere.
    const Dest in = st_.dest;
    auto is = [w](const char* s) { return std::strcmp(w, s) == 0; };
    if (is("fonttbl"))
      *d = Dest::FontTable;
    else if (is("colortbl"))
      *d = Dest::ColorTable;
    else if (is("listtable"))
      *d = Dest::ListTable;
    else if (is("listoverridetable"))
      *d = Dest::ListOverrideTable;
    else if (is("list") && in == Dest::ListTable)
      *d = Dest::List;
    else if (is("listlevel") && in == Dest::List)
      *d = Dest::ListLevel;
    else if (is("leveltext") && in == Dest::ListLevel)
      *d = Dest::LevelText;
    else if (is("listoverride") && in == Dest::ListOverrideTable)
      *d = Dest::ListOverride;
    else if (is("pn") && in == Dest::Text)
      *d = Dest::Pn;
    else if (is("pntxtb") && in == Dest::Pn)
      *d = Dest::PnTextBefore;
    else if (is("pntxta") && in == Dest::Pn)
      *d = Dest::PnTextAfter;
    else if (is("pntext") || is("listtext"))
      *d = Dest::ListText;
    else
      return false;
    return true;
  }

  // ---- control words and symbols ----

  void HandleSymbol(char c) {
    if (c == '*') {
      // A \* later in a group has no effect.
      if (groupStart_) starred_ = true;
      return;
    }
    groupStart_ = false;
    switch (c) {
      case '\\':
      case '{':
      case '}':
        EmitText(QString(QLatin1Char(c)));
        break;
      case '~':
        EmitText(QString(QChar(0x00A0)));
        break;
      case '-':
        EmitText(QString(QChar(0x00AD)));
        break;
      case '_':
        EmitText(QString(QChar(0x2011)));
        break;
      case '\t':
        EmitText(QStringLiteral("\t"));
        break;
      // A backslash followed by a raw line break acts as a paragraph mark, but only in body text.
      case '\n':
      case '\r':
        if (st_.dest == Dest::Text) EndParagraph();
        break;
      default:
        break;
    }
  }

  void HandleWord(const Word& w) {
    // Pending bytes are decoded before the word can change the font, code page or destination they
    // depend on.
    FlushBytes();
    const char* n = w.name;
    auto is = [n](const char* s) { return std::strcmp(n, s) == 0; };
    if (groupStart_) {
      groupStart_ = false;
      Dest d;
      if (DestinationFor(n, &d)) {
        EnterDestination(d);
        return;
      }
      // A group marked with \* whose first word is no known destination is dropped, as is a listed
      // destination. Any other group-opening word, such as \b in {\b x}, falls through and is
      // handled normally.
      if (starred_ || IsSkippedDestination(n)) {
        SkipThisGroup();
        return;
      }
    }
    if (is("bin")) {
      SkipBinary(w);
      return;
    }
    if (is("uc")) {
      st_.uc = Clamp(w.hasParam ? w.param : 1, 0, 16);
      return;
    }
    if (is("u")) {
      long long v = w.param;
      if (v < 0) v += 65536;
      if (v > 0 && v <= 0xFFFF) EmitText(QString(QChar(char16_t(v))));
      ucSkip_ = st_.uc;
      return;
    }
    switch (st_.dest) {
      case Dest::Text:
        TextWord(w);
        break;
      case Dest::FontTable:
        FontWord(w);
        break;
      case Dest::ColorTable: {
        // A missing parameter sets the component to 0.
        const int v = Clamp(w.param, 0, 255);
        if (is("red"))
          color_.setRed(v), colorSet_ = true;
        else if (is("green"))
          color_.setGreen(v), colorSet_ = true;
        else if (is("blue"))
          color_.setBlue(v), colorSet_ = true;
        break;
      }
      case Dest::List:
        if (is("listid")) listPending_.id = Clamp(w.param, INT_MIN, INT_MAX);
        break;
      case Dest::ListLevel:
        if (is("levelnfc") || is("levelnfcn"))
          levelPending_.nfc = Clamp(w.param, 0, 255);
        else if (is("levelstartat"))
          levelPending_.start = Clamp(w.param, 0, 32767);
        break;
      case Dest::ListOverride:
        if (is("listid"))
          overrideList_ = Clamp(w.param, INT_MIN, INT_MAX);
        else if (is("ls"))
          overrideLs_ = Clamp(w.param, INT_MIN, INT_MAX);
        break;
      case Dest::Pn:
        PnWord(w);
        break;
      default:
        if (is("tab")) EmitText(QStringLiteral("\t"));
        break;
    }
  }

  void FontWord(const Word& w) {
    auto is = [&w](const char* s) { return std::strcmp(w.name, s) == 0; };
    // \f starts a new entry and commits the previous one, so entries that lack a ';' are still
    // kept.
    if (is("f")) {
      CommitFont();
      fontPending_ = Clamp(w.param, 0, INT_MAX);
      fontPendingDef_ = FontDef();
      return;
    }
    // Words that come before any \f in the table are ignored.
    if (fontPending_ < 0) return;
    if (is("fcharset"))
      fontPendingDef_.codePage = CodePageForCharset(Clamp(w.param, 0, 255), 0);
    else if (is("cpg"))
      fontPendingDef_.codePage = Clamp(w.param, 0, 65535);
    else if (is("froman"))
      fontPendingDef_.hint = QFont::Serif;
    else if (is("fswiss"))
      fontPendingDef_.hint = QFont::SansSerif;
    else if (is("fmodern"))
      fontPendingDef_.hint = QFont::TypeWriter;
    else if (is("fscript"))
      fontPendingDef_.hint = QFont::Cursive;
    else if (is("fdecor"))
      fontPendingDef_.hint = QFont::Decorative;
  }

  void CommitFont() {
    if (fontPending_ < 0) return;
    // Font names arrive in pieces through Route, so surrounding spaces are trimmed only once the
    // name is complete.
    fontPendingDef_.name = fontPendingDef_.name.trimmed();
    if (fonts_.size() < kMaxFonts || fonts_.contains(fontPending_))
      fonts_.insert(fontPending_, fontPendingDef_);
    fontPending_ = -1;
    // The cached run format may name the old font, so the next AddText rebuilds it.
    charFormatValid_ = false;
  }

  void PnWord(const Word& w) {
    auto is = [&w](const char* s) { return std::strcmp(w.name, s) == 0; };
    if (is("pnlvlblt")) {
      pnPending_.kind = PnKind::Bullet;
      pnPending_.style = QTextListFormat::ListDisc;
    } else if (is("pnlvlbody")) {
      pnPending_.kind = PnKind::Numbered;
    } else if (is("pnlvlcont")) {
      pnPending_.kind = PnKind::Continue;
    } else if (is("pnlvl")) {
      pnPending_.kind = PnKind::Numbered;
      // \pnlvl is one-based in the input, so \pnlvl1 gives level 0; the result is kept within the
      // nine levels.
      pnPending_.level = Clamp(w.param - 1, 0, kMaxLevels - 1);
    } else if (is("pndec") || is("pncard") || is("pnord") || is("pnordt")) {
      pnPending_.style = QTextListFormat::ListDecimal;
    } else if (is("pnucltr")) {
      pnPending_.style = QTextListFormat::ListUpperAlpha;
    } else if (is("pnlcltr")) {
      pnPending_.style = QTextListFormat::ListLowerAlpha;
    } else if (is("pnucrm")) {
      pnPending_.style = QTextListFormat::ListUpperRoman;
    } else if (is("pnlcrm")) {
      pnPending_.style = QTextListFormat::ListLowerRoman;
    } else if (is("pnstart")) {
      pnPending_.start = Clamp(w.param, 0, 32767);
    }
  }

  void TextWord(const Word& w) {
    const char* n = w.name;
    auto is = [n](const char* s) { return std::strcmp(n, s) == 0; };
    // A toggle with no parameter or a nonzero one turns on, and \b0 turns off.
    const bool on = !w.hasParam || w.param != 0;
    ParaProps& pa = st_.para;
    CharProps& ch = st_.ch;
    auto twips = [&w] { return Clamp(w.param, -kMaxTwips, kMaxTwips); };
    // Indexes past the colour table are tolerated here; CharFormat ignores any index outside
    // colors_.
    auto color = [&w] { return Clamp(w.param, 0, kMaxColors); };
    // Dispatching on the first letter limits the string comparisons per word.
    switch (n[0]) {
      case 'a':
        if (is("ansi"))
          docCodePage_ = 1252;
        else if (is("ansicpg"))
          docCodePage_ = Clamp(w.param, 0, 65535);
        return;
      case 'b':
        if (is("b"))
          ch.bold = on;
        else if (is("bullet"))
          EmitText(QString(QChar(0x2022)));
        return;
      case 'c':
        if (is("cf"))
          ch.fg = color();
        else if (is("cb") || is("chcbpat"))
          ch.bg = color();
        else if (is("cell") || is("nestcell"))
          EndParagraph();
        return;
      case 'd':
        if (is("deff")) deff_ = Clamp(w.param, 0, INT_MAX);
        return;
      case 'e':
        if (is("emdash"))
          EmitText(QString(QChar(0x2014)));
        else if (is("endash"))
          EmitText(QString(QChar(0x2013)));
        else if (is("emspace"))
          EmitText(QString(QChar(0x2003)));
        else if (is("enspace"))
          EmitText(QString(QChar(0x2002)));
        return;
      case 'f':
        if (is("f"))
          ch.font = Clamp(w.param, 0, INT_MAX);
        else if (is("fs"))
          ch.halfPoints = w.hasParam && w.param > 0 ? Clamp(w.param, 2, 3276) : 24;
        else if (is("fi"))
          pa.fi = twips();
        return;
      case 'h':
        if (is("highlight")) ch.bg = color();
        return;
      case 'i':
        if (is("i"))
          ch.italic = on;
        else if (is("ilvl"))
          pa.ilvl = Clamp(w.param, 0, kMaxLevels - 1);
        return;
      case 'l':
        if (is("li"))
          pa.li = twips();
        else if (is("line"))
          EmitText(QString(QChar::LineSeparator));
        else if (is("ls"))
          pa.ls = Clamp(w.param, 0, INT_MAX);
        else if (is("lquote"))
          EmitText(QString(QChar(0x2018)));
        else if (is("ldblquote"))
          EmitText(QString(QChar(0x201C)));
        return;
      case 'm':
        if (is("mac")) docCodePage_ = 10000;
        return;
      case 'n':
        if (is("nosupersub"))
          ch.vAlign = 0;
        else if (is("nestrow"))
          EndParagraphIfContent();
        return;
      case 'p':
        if (is("par"))
          EndParagraph();
        else if (is("pard"))
          pa = ParaProps();
        else if (is("plain"))
          ch = CharProps();
        else if (is("pc"))
          docCodePage_ = 437;
        else if (is("pca"))
          docCodePage_ = 850;
        else if (is("page"))
          EndParagraphIfContent();
        return;
      case 'q':
        if (is("ql"))
          pa.align = 0;
        else if (is("qc"))
          pa.align = 1;
        else if (is("qr"))
          pa.align = 2;
        else if (is("qj") || is("qd"))
          pa.align = 3;
        else if (is("qmspace"))
          EmitText(QString(QChar(0x2005)));
        return;
      case 'r':
        if (is("ri"))
          pa.ri = twips();
        else if (is("rquote"))
          EmitText(QString(QChar(0x2019)));
        else if (is("rdblquote"))
          EmitText(QString(QChar(0x201D)));
        else if (is("row"))
          EndParagraphIfContent();
        return;
      case 's':
        if (is("sb"))
          pa.sb = twips();
        else if (is("sa"))
          pa.sa = twips();
        else if (is("strike") || is("striked"))
          ch.strike = on;
        else if (is("super"))
          ch.vAlign = on ? 1 : 0;
        else if (is("sub"))
          ch.vAlign = on ? 2 : 0;
        else if (is("sect"))
          EndParagraphIfContent();
        return;
      case 't':
        if (is("tab"))
          EmitText(QStringLiteral("\t"));
        else if (is("tx"))
          AddTab(twips());
        else if (is("tb"))
          tabType_ = QTextOption::LeftTab;
        else if (is("tqr"))
          tabType_ = QTextOption::RightTab;
        else if (is("tqc"))
          tabType_ = QTextOption::CenterTab;
        else if (is("tqdec"))
          tabType_ = QTextOption::DelimiterTab;
        return;
      case 'u':
        if (is("ulnone"))
          ch.underline = false;
        else if (IsUnderlineOn(n))
          ch.underline = on;
        return;
      case 'v':
        if (is("v")) ch.hidden = on;
        return;
      case 'z':
        if (is("zwj"))
          EmitText(QString(QChar(0x200D)));
        else if (is("zwnj"))
          EmitText(QString(QChar(0x200C)));
        return;
      default:
        return;
    }
  }

  // The type set by \tqr, \tqc or \tqdec applies only to the next \tx. For example, \tqr\tx4320
  // adds a right tab at 288 px. Positions of zero or less and tabs past 64 are dropped, but the
  // type still resets.
  void AddTab(int twips) {
    QList<QTextOption::Tab>& tabs = st_.para.tabs;
    if (tabs.size() < kMaxTabs && twips > 0) {
      QTextOption::Tab tab(twips / kTwipsPerPixel, tabType_);
      if (tabType_ == QTextOption::DelimiterTab) tab.delimiter = QLatin1Char('.');
      tabs.append(tab);
    }
    tabType_ = QTextOption::LeftTab;
  }

  // ---- text ----

  int CurrentCodePage() const {
    // Inside the font table, a font name decodes with that entry's own code page when \fcharset or
    // \cpg gave one.
    if (st_.dest == Dest::FontTable) {
      if (fontPending_ >= 0 && fontPendingDef_.codePage) return fontPendingDef_.codePage;
      return docCodePage_;
    }
    // The font comes from the current characters, or from \deff when none is set. A font without a
    // code page, or an unknown font, falls back to the document's code page.
    const auto it = fonts_.constFind(st_.ch.font >= 0 ? st_.ch.font : deff_);
    if (it != fonts_.constEnd() && it->codePage) return it->codePage;
    return docCodePage_;
  }

  // Bytes of the current code page are gathered so that double-byte characters decode whole.
  void TextByte(char c) {
    switch (st_.dest) {
      case Dest::ColorTable:
        // Each ';' ends a colour entry. An entry without \red, \green or \blue becomes an invalid
        // QColor, meaning automatic. For example, {\colortbl;\red255\green0\blue0;} gives entry 0
        // automatic and entry 1 red.
        if (c == ';') {
          if (colors_.size() < kMaxColors) colors_.append(colorSet_ ? color_ : QColor());
          color_ = QColor(0, 0, 0);
          colorSet_ = false;
        }
        return;
      case Dest::FontTable:
        if (c == ';') {
          // The name bytes are decoded first so that the entry is committed with its complete
          // name.
          FlushBytes();
          CommitFont();
          return;
        }
        break;
      // Plain text in list definitions and \pn groups carries nothing the reader uses.
      case Dest::ListTable:
      case Dest::List:
      case Dest::ListLevel:
      case Dest::ListOverrideTable:
      case Dest::ListOverride:
      case Dest::Pn:
        return;
      default:
        break;
    }
    const int cp = CurrentCodePage();
    // A change of code page flushes, so each gathered batch decodes with a single code page.
    if (!bytes_.isEmpty() && cp != bytesCodePage_) FlushBytes();
    bytesCodePage_ = cp;
    bytes_.append(c);
  }

  void FlushBytes() {
    // All gathered bytes decode in one call; a double-byte pair split across two flushes would not
    // decode whole.
    if (bytes_.isEmpty()) return;
    const QString s = DecodeCodePage(bytes_, bytesCodePage_);
    bytes_.clear();
    Route(s);
  }

  void EmitText(const QString& s) {
    // Flushing first keeps buffered bytes ahead of this text in the output.
    FlushBytes();
    groupStart_ = false;
    Route(s);
  }

  void Route(const QString& s) {
    switch (st_.dest) {
      case Dest::Text:
        // Text marked hidden with \v is dropped.
        if (!st_.ch.hidden) AddText(s);
        return;
      case Dest::FontTable:
        // The capture limits are checked before appending, so a capture can end up slightly longer
        // than kMaxCapture.
        if (fontPending_ >= 0 && fontPendingDef_.name.size() < kMaxCapture)
          fontPendingDef_.name += s;
        return;
      case Dest::LevelText:
      case Dest::PnTextBefore:
      case Dest::PnTextAfter:
      case Dest::ListText:
        if (capture_.size() < kMaxCapture) capture_ += s;
        return;
      default:
        return;
    }
  }

  // ---- document ----

  QTextCharFormat CharFormat(const CharProps& ch) const {
    QTextCharFormat f;
    const auto font = fonts_.constFind(ch.font >= 0 ? ch.font : deff_);
    // Colour index 0 and entries that are invalid (automatic) leave the colour unset.
    if (font != fonts_.constEnd() && !font->name.isEmpty()) {
      f.setFontFamilies(QStringList{font->name});
      if (font->hint != QFont::AnyStyle) f.setFontStyleHint(font->hint);
    }
    f.setFontPointSize(ch.halfPoints / 2.0);
    if (ch.bold) f.setFontWeight(QFont::Bold);
    if (ch.italic) f.setFontItalic(true);
    if (ch.underline) f.setFontUnderline(true);
    if (ch.strike) f.setFontStrikeOut(true);
    if (ch.fg > 0 && ch.fg < colors_.size() && colors_[ch.fg].isValid())
      f.setForeground(colors_[ch.fg]);
    if (ch.bg > 0 && ch.bg < colors_.size() && colors_[ch.bg].isValid())
      f.setBackground(colors_[ch.bg]);
    if (ch.vAlign == 1) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (ch.vAlign == 2) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return f;
  }

  void StartBlockIfNeeded() {
    // A paragraph that ended with more to follow sets needBlock_. The next block is inserted only
    // when content or another mark arrives. The first paragraph uses the document's existing
    // block.
    if (!needBlock_) return;
    cur_.insertBlock(QTextBlockFormat(), CharFormat(st_.ch));
    needBlock_ = false;
  }

  void AddText(const QString& s) {
    StartBlockIfNeeded();
    // Text with equal character properties gathers in run_ and goes into the document in one
    // insertText when the run is flushed.
    if (!charFormatValid_ || !(runProps_ == st_.ch)) {
      FlushRun();
      runProps_ = st_.ch;
      runFormat_ = CharFormat(st_.ch);
      charFormatValid_ = true;
    }
    run_ += s;
    blockHasContent_ = true;
  }

  void FlushRun() {
    if (run_.isEmpty()) return;
    cur_.insertText(run_, runFormat_);
    run_.clear();
  }

  void EndParagraph() {
    if (st_.dest != Dest::Text) return;
    FinishParagraph(/*more=*/true);
  }

  void EndParagraphIfContent() {
    if (blockHasContent_ || !run_.isEmpty()) EndParagraph();
  }

  // Gives the current paragraph its formats. A paragraph mark opens the next paragraph only when
  // something follows, so the mark that ends a document leaves no empty paragraph behind.
  void FinishParagraph(bool more) {
    FlushBytes();
    // At the end of input, a mark that was not followed by anything leaves no block to format.
    if (!more && needBlock_) return;
    StartBlockIfNeeded();
    FlushRun();
    const ParaProps& pa = st_.para;
    QTextBlockFormat bf;
    static const Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                           Qt::AlignJustify};
    bf.setAlignment(kAlign[pa.align]);
    bf.setLeftMargin(pa.li / kTwipsPerPixel);
    bf.setRightMargin(pa.ri / kTwipsPerPixel);
    bf.setTopMargin(pa.sb / kTwipsPerPixel);
    bf.setBottomMargin(pa.sa / kTwipsPerPixel);
    if (!pa.tabs.isEmpty()) bf.setTabPositions(pa.tabs);
    QTextListFormat lf;
    bool listed = ListFormatFor(pa, &lf);
    // A negative first-line indent on a list paragraph is stored in twips as a hanging-indent
    // property. For example, \fi-360 stores -360; otherwise \fi720 becomes a 48 px text indent.
    if (listed && pa.fi < 0) {
      bf.setProperty(richprop::kHangingIndent, pa.fi);
    } else {
      bf.setTextIndent(pa.fi / kTwipsPerPixel);
    }
    cur_.setBlockFormat(bf);
    // The block character format gives empty paragraphs the current font size.
    cur_.setBlockCharFormat(CharFormat(st_.ch));
    if (listed)
      AddToList(pa, lf);
    else
      lastPnList_ = nullptr;
    // needBlock_ defers opening the next block until something follows.
    needBlock_ = more;
    blockHasContent_ = false;
  }

  bool ListFormatFor(const ParaProps& pa, QTextListFormat* lf) const {
    int style = QTextListFormat::ListDisc;
    int level = 0, start = 1;
    QString prefix, suffix, bullet;
    // An \ls with no override means no list. An override that points to an unknown list uses a
    // default LevelDef, which is a bullet "•". The level index is capped at the list's last
    // defined level.
    if (pa.ls > 0) {
      const auto ov = overrides_.constFind(pa.ls);
      if (ov == overrides_.constEnd()) return false;
      const auto list = lists_.constFind(*ov);
      LevelDef def;
      if (list != lists_.constEnd() && !list->levels.isEmpty())
        def = list->levels[std::min<qsizetype>(pa.ilvl, list->levels.size() - 1)];
      if (def.nfc == 255) return false;
      level = pa.ilvl;
      start = def.start;
      // The first character of the level text is its length. For example, "\x02" followed by
      // placeholder 0 and "." gives the body placeholder-then-".", which means no prefix and
      // suffix ".", shown as "1.". A body with no placeholder gets suffix ".".
      const int len = def.text.isEmpty() ? 0 : def.text[0].unicode();
      const QString body = def.text.mid(1, len);
      if (def.nfc == 23) {
        bullet = BulletText(body);
        style = BulletStyle(bullet);
      } else {
        style = StyleForNfc(def.nfc);
        const qsizetype first = body.indexOf(LevelPlaceholder());
        const qsizetype last = body.lastIndexOf(LevelPlaceholder());
        if (first >= 0) {
          prefix = body.left(first);
          suffix = body.mid(last + 1);
        } else {
          suffix = QStringLiteral(".");
        }
      }
    } else if (pa.pn.kind == PnKind::Bullet || pa.pn.kind == PnKind::Numbered) {
      level = pa.pn.level;
      start = pa.pn.start;
      if (pa.pn.kind == PnKind::Bullet) {
        bullet = QString(QChar(0x2022));
      } else {
        style = pa.pn.style;
        prefix = pa.pn.before;
        suffix = pa.pn.after;
      }
    } else {
      return false;
    }
    lf->setStyle(static_cast<QTextListFormat::Style>(style));
    lf->setIndent(0);
    lf->setProperty(richprop::kListLevel, level);
    if (IsNumberedListStyle(style)) {
      lf->setNumberPrefix(prefix);
      lf->setNumberSuffix(suffix);
      lf->setProperty(richprop::kListStart, start);
    } else {
      lf->setProperty(richprop::kBulletText, bullet);
    }
    return true;
  }

  void AddToList(const ParaProps& pa, const QTextListFormat& lf) {
    QTextList* list = nullptr;
    if (pa.ls > 0) {
      // Numbering runs on through the whole override; a higher level restarts the deeper ones.
      const qint64 key = (qint64(pa.ls) << 4) | pa.ilvl;
      // Dropping the deeper levels means that returning to a level restarts the numbering of any
      // deeper level used later.
      for (int deeper = pa.ilvl + 1; deeper < kMaxLevels; ++deeper)
        lsLists_.remove((qint64(pa.ls) << 4) | deeper);
      list = lsLists_.value(key);
      // A paragraph whose list format differs starts a fresh list under the same key.
      if (list && list->format() != lf) list = nullptr;
      if (!list) {
        list = cur_.createList(lf);
        // Past the bound, new lists are still created but not remembered, so their numbering does
        // not continue.
        if (lsLists_.size() < kMaxLists * kMaxLevels) lsLists_.insert(key, list);
      } else {
        list->add(cur_.block());
      }
      lastPnList_ = nullptr;
      return;
    }
    // Old-style numbering continues while consecutive paragraphs carry the same definition.
    if (lastPnList_ && lastPn_ == pa.pn) {
      lastPnList_->add(cur_.block());
    } else {
      lastPnList_ = cur_.createList(lf);
      lastPn_ = pa.pn;
    }
  }

  // Read cursor and end of the input array. p_ only moves forward.
  const char* p_;
  const char* end_;
  QTextCursor cur_;
  // Set when the document group closes; Run stops at that point.
  bool done_ = false;

  // States of the enclosing groups. Its size is the nesting depth, which OpenGroup keeps within
  // kMaxDepth.
  std::vector<GroupState> stack_;
  GroupState st_;
  // Open brace count of the group being skipped; 0 means no skip is in progress.
  int skipDepth_ = 0;
  bool groupStart_ = false;
  bool starred_ = false;
  int ucSkip_ = 0;

  int docCodePage_ = kWindows1252;
  int deff_ = 0;
  QHash<int, FontDef> fonts_;
  // Number of the font entry being read, or -1 when there is none.
  int fontPending_ = -1;
  FontDef fontPendingDef_;
  QList<QColor> colors_;
  // Colour entry being built, with colorSet_ showing whether any component was given.
  QColor color_{0, 0, 0};
  bool colorSet_ = false;

  QHash<int, ListDef> lists_;
  QHash<int, int> overrides_;
  ListDef listPending_;
  LevelDef levelPending_;
  int overrideList_ = 0, overrideLs_ = 0;
  PnDef pnPending_;
  // Text gathered for the open LevelText, PnTextBefore, PnTextAfter or ListText destination.
  QString capture_;
  QTextOption::TabType tabType_ = QTextOption::LeftTab;

  // Undecoded text bytes and the code page they will be decoded with.
  QByteArray bytes_;
  int bytesCodePage_ = kWindows1252;

  // Text not yet inserted, with the properties and cached format it will be inserted with.
  QString run_;
  CharProps runProps_;
  QTextCharFormat runFormat_;
  bool charFormatValid_ = false;
  // needBlock_ means a new block must be inserted before the next content. blockHasContent_ lets
  // page, section and row marks skip empty paragraphs.
  bool needBlock_ = false;
  bool blockHasContent_ = false;
  // Lists by override-and-level key, for continued \ls numbering. lastPnList_ and lastPn_ track
  // the old-style list of the previous paragraph.
  QHash<qint64, QTextList*> lsLists_;
  QTextList* lastPnList_ = nullptr;
  PnDef lastPn_;
};

QString DecodePlainText(const QByteArray& bytes, PlainTextEncoding encoding) {
  if (encoding == PlainTextEncoding::Utf8OrWindows1252) {
    // Stateless strict UTF-8: any invalid sequence makes the whole input decode as Windows-1252
    // instead. A leading byte order mark is removed.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError()) {
      if (s.startsWith(QChar(0xFEFF))) s.remove(0, 1);
      return s;
    }
  }
  return DecodeCodePage(bytes, kWindows1252);
}

}  // namespace

// Leading spaces, tabs and line breaks are allowed, so "  {\rtf1" is accepted.
bool LooksLikeRtf(const QByteArray& bytes) {
  qsizetype i = 0;
  while (i < bytes.size() &&
         (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
    ++i;
  return bytes.mid(i, 5) == "{\\rtf";
}

bool ReadRtf(const QByteArray& rtf, QTextDocument* doc) {
  if (!LooksLikeRtf(rtf)) return false;
  // Undo is switched off so the load is not an undoable step, then restored to its earlier
  // setting.
  const bool undo = doc->isUndoRedoEnabled();
  doc->setUndoRedoEnabled(false);
  doc->clear();
  // Parsing starts at the first '{', which LooksLikeRtf has placed after whitespace only. Damaged
  // RTF after the signature still returns true with whatever was read.
  Reader(rtf.mid(rtf.indexOf('{')), doc).Run();
  doc->setUndoRedoEnabled(undo);
  return true;
}

// Returns true when the bytes were read as RTF and false when they were loaded as plain text.
bool LoadRichOrPlainText(const QByteArray& bytes, QTextDocument* doc, PlainTextEncoding encoding) {
  if (ReadRtf(bytes, doc)) return true;
  QString text = DecodePlainText(bytes, encoding);
  // CRLF pairs are replaced before lone CRs, so a Windows line ending becomes one newline rather
  // than two.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const bool undo = doc->isUndoRedoEnabled();
  doc->setUndoRedoEnabled(false);
  doc->setPlainText(text);
  doc->setUndoRedoEnabled(undo);
  return false;
}

}  // namespace pinnix::qt
