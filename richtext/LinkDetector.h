// Detection of web and e-mail addresses in note text, the way rich-edit controls highlight them:
// scheme URLs (http, https, ftp, mailto), "www." addresses and bare e-mail addresses. Other
// schemes (file:, javascript:, ...) are never links, so a note cannot make a click run something.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace pinnix::qt {

struct DetectedLink {
  int start = 0;
  int length = 0;
  QUrl url;  // what a click opens: the address itself, http:// for www., mailto: for e-mail
};

// The addresses in text, in order. Punctuation that ends a sentence is not part of an address.
QList<DetectedLink> DetectLinks(const QString& text);

}  // namespace pinnix::qt
