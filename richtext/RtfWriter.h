// RTF writer: saves a QTextDocument as 7-bit RTF that rich-text controls and word processors read.
// Characters of Windows-1252 travel as \'hh, all others as \uN? escapes, so any script survives.
// Lists are written three ways at once: list tables for word processors, \pn paragraph numbering
// for classic rich-edit controls, and the label as \pntext for readers that know neither.
#pragma once

#include <QByteArray>

class QTextDocument;

namespace pinnix::qt {

QByteArray WriteRtf(const QTextDocument& doc);

}  // namespace pinnix::qt
