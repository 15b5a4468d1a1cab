// Mail: a note sent to the user's mail program as a "mailto:" address. Mail programs and the
// desktop's URL handlers cut long addresses (some at about 2000 characters), so the body is
// capped; the caller puts the whole note on the clipboard and says so when it was cut.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace pinnix::platform::qt {

// The longest mailto address we hand to the desktop, all encoding included.
inline constexpr int kMaxMailtoLength = 2000;

// Percent-encoding of the mailto scheme: every character but ASCII letters, digits, '-', '.',
// '_' and '~' becomes %XX of each of its UTF-8 bytes (so a line break "\r\n" is "%0D%0A").
QByteArray MailtoEncode(const QString& text);

struct MailtoAddress {
  QUrl url;          // "mailto:?body=..."
  bool cut = false;  // the body is only the text's beginning
};

// The address that carries body, at most maxLength characters long. A cut body ends at a whole
// character (never inside a %XX group, a UTF-8 sequence, a surrogate pair or a CR LF pair).
MailtoAddress MailtoWithBody(const QString& body, int maxLength = kMaxMailtoLength);

// Opens an address with the desktop's handler for it (the user's mail program for mailto).
bool OpenWithDesktop(const QUrl& url);

}  // namespace pinnix::platform::qt
