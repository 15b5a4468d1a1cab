#include "platform/qt/Mail.h"

#include <QDesktopServices>

namespace pinnix::platform::qt {

namespace {

constexpr char kPrefix[] = "mailto:?body=";

}  // namespace

QByteArray MailtoEncode(const QString& text) {
  // toPercentEncoding leaves exactly the unreserved characters as they are.
  return QUrl::toPercentEncoding(text);
}

MailtoAddress MailtoWithBody(const QString& body, int maxLength) {
  const qsizetype room = std::max<qsizetype>(0, maxLength - qsizetype(sizeof(kPrefix) - 1));
  QByteArray encoded;
  bool cut = false;
  // Whole characters (and whole line breaks) at a time, so a cut never splits one.
  for (qsizetype i = 0; i < body.size();) {
    qsizetype n = 1;
    if (body[i].isHighSurrogate() && i + 1 < body.size() && body[i + 1].isLowSurrogate()) {
      n = 2;
    } else if (body[i] == u'\r' && i + 1 < body.size() && body[i + 1] == u'\n') {
      n = 2;
    }
    const QByteArray piece = MailtoEncode(body.mid(i, n));
    if (encoded.size() + piece.size() > room) {
      cut = true;
      break;
    }
    encoded += piece;
    i += n;
  }
  MailtoAddress address;
  address.url = QUrl::fromEncoded(QByteArray(kPrefix) + encoded, QUrl::StrictMode);
  address.cut = cut;
  return address;
}

bool OpenWithDesktop(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

}  // namespace pinnix::platform::qt
