// Helpers for the rich-text tests: a readable description of a document's text and formats, and
// the whitespace normalisation used to compare plain texts from different programs.
#pragma once

#include <QString>
#include <QTextDocument>

#include <string>

namespace pinnix::qt::testing {

// One line per paragraph with its paragraph formats and list label, then its runs, each with the
// character formats in force (fonts and sizes resolved against the document's defaults).
std::string Describe(const QTextDocument& doc);

// Lines trimmed, blanks inside them collapsed to one, blank lines and a byte-order mark dropped,
// soft hyphens removed, no-break spaces read as blanks.
QString NormalizeWhitespace(const QString& text);

// The contents of a test data file.
QByteArray ReadTestData(const QString& name);

}  // namespace pinnix::qt::testing
