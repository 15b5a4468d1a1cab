/*
 * Finds web and e-mail addresses in plain text with one regular expression and trims trailing
 * punctuation from each match. Each match becomes a URL that a click opens; matches that are only
 * a scheme, or that give no valid URL, are dropped.
 */
#include "richtext/LinkDetector.h"

#include <QRegularExpression>

namespace pinnix::qt {

QList<DetectedLink> DetectLinks(const QString& text) {
  static const QRegularExpression kLink(
      QStringLiteral("(?<![\\w@.])(?:(?:https?|ftp)://|www\\.|mailto:)[^\\s<>\"]+"
                     "|(?<![\\w.%+-])[\\w.%+-]+@[\\w-]+(?:\\.[\\w-]+)*\\.[A-Za-z]{2,}(?![\\w@])"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  QList<DetectedLink> links;
  for (auto it = kLink.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QString found = m.captured();
    // Trailing sentence punctuation belongs to the sentence; a closing bracket belongs to the
    // address only when the address opened one.
    while (!found.isEmpty()) {
      const QChar last = found.back();
      if (QStringLiteral(".,;:!?'\"").contains(last) ||
          (last == u')' && found.count(u'(') < found.count(u')')) ||
          (last == u']' && found.count(u'[') < found.count(u']'))) {
        found.chop(1);
      } else {
        break;
      }
    }
    const QString lower = found.toLower();
    QUrl url;
    if (lower.startsWith(u"www.")) {
      url = QUrl(QStringLiteral("http://") + found, QUrl::TolerantMode);
    } else if (lower.startsWith(u"http") || lower.startsWith(u"ftp") ||
               lower.startsWith(u"mailto:")) {
      if (lower.endsWith(u"://") || lower == u"mailto:") continue;
      url = QUrl(found, QUrl::TolerantMode);
    } else {
      url = QUrl(QStringLiteral("mailto:") + found, QUrl::TolerantMode);
    }
    if (!url.isValid()) continue;
    // The start comes from the match, but the length is the trimmed one, so trimmed punctuation
    // stays plain text.
    links.append({static_cast<int>(m.capturedStart()), static_cast<int>(found.size()), url});
  }
  return links;
}

}  // namespace pinnix::qt
