// What the rich text of a note keeps beyond Qt's own formats, and the list labels drawn from it.
// The RTF reader stores these properties and the writer reads them back, so that a note survives
// being loaded and saved without its lists and indents drifting.
#pragma once

#include <QString>
#include <QTextFormat>

class QTextBlock;
class QTextDocument;

namespace pinnix::qt {

namespace richprop {
// On a QTextListFormat: the 0-based outline level of the list (0-8).
constexpr int kListLevel = QTextFormat::UserProperty + 1;
// On a QTextListFormat: the number of the first item (1 when absent).
constexpr int kListStart = QTextFormat::UserProperty + 2;
// On a QTextListFormat of a bulleted list: the bullet text as the source wrote it.
constexpr int kBulletText = QTextFormat::UserProperty + 3;
// On a QTextBlockFormat of a list item: the (negative) first-line indent in twips that makes room
// for the label; Qt draws the label outside the text instead.
constexpr int kHangingIndent = QTextFormat::UserProperty + 4;
}  // namespace richprop

// True for the list styles that number their items.
bool IsNumberedListStyle(int style);

// The label of a list item as a reader would print it ("1.", "b)", "iv.", a bullet), or an empty
// string when the block is not a list item.
QString ListItemLabel(const QTextBlock& block);

// The document's text, one line per paragraph (line breaks inside a paragraph are line ends too),
// list items preceded by their label and a blank.
QString PlainTextWithListLabels(const QTextDocument& doc);

}  // namespace pinnix::qt
