// StoredValues: how the values a note record or the settings file holds become Qt values and
// back: colours as 0x00BBGGRR numbers (with the system colours of the window text and window
// background as their negative codes), character fields as Windows-1252 bytes, and caption fonts
// by name and point size.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <string>

namespace pinnix::ui {

// A stored colour: 0x00BBGGRR, or a system colour 0x800000nn (window text 8, window 5; the others
// read as the window text colour).
QColor ColorFromStored(int32_t value);
// The stored number of a colour (always a plain 0x00BBGGRR).
int32_t ColorToStored(const QColor& color);

// Windows-1252 bytes of a character field to text and back (the five bytes the code page leaves
// undefined read as U+FFFD); characters that code page cannot hold become "?".
QString AnsiToQString(const std::string& bytes);
std::string QStringToAnsi(const QString& text);

// A caption font from its stored name and size. The classic "MS Sans Serif" and an empty name are
// the desktop's default sans-serif font; sizes are kept within 1-72 points.
QFont FontFromStored(const std::string& name, double size);
// The name a font is stored under (at most the field's 50 characters, Windows-1252).
std::string FontNameToStored(const QFont& font);

}  // namespace pinnix::ui
