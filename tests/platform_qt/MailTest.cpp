// The mailto address of a note: the scheme's percent-encoding and the cap on its length.
#include <gtest/gtest.h>

#include "platform/qt/Mail.h"

namespace pinnix::platform::qt {
namespace {

TEST(Mailto, EncodesEverythingButTheUnreservedCharacters) {
  const std::pair<QString, QByteArray> cases[] = {
      {"Tom & Jerry", "Tom%20%26%20Jerry"},
      {"a\r\nb", "a%0D%0Ab"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"?=#+%/", "%3F%3D%23%2B%25%2F"},
      {QString::fromUtf8("\xC3\xA9\xE2\x82\xAC"), "%C3%A9%E2%82%AC"},
  };
  for (const auto& [text, encoded] : cases) {
    EXPECT_EQ(MailtoEncode(text), encoded) << text.toStdString();
    const MailtoAddress a = MailtoWithBody(text);
    EXPECT_EQ(a.url.toEncoded(), "mailto:?body=" + encoded);
    EXPECT_FALSE(a.cut);
  }
}

TEST(Mailto, ALongBodyIsCutAtAWholeCharacter) {
  // Each euro sign is nine characters encoded; a cut must never split one.
  const QString body = QString(300, QChar(0x20AC));
  const MailtoAddress a = MailtoWithBody(body, 100);
  EXPECT_TRUE(a.cut);
  const QByteArray url = a.url.toEncoded();
  EXPECT_LE(url.size(), 100);
  EXPECT_EQ((url.size() - 13) % 9, 0);
  EXPECT_EQ(QUrl::fromPercentEncoding(url.mid(13)), QString((url.size() - 13) / 9, QChar(0x20AC)));
}

TEST(Mailto, ACutNeverSplitsALineBreak) {
  // "ab" then CR LF: 13 + 2 + 6 = 21 characters; with room for 20 the pair goes whole.
  const MailtoAddress a = MailtoWithBody("ab\r\ncd", 20);
  EXPECT_TRUE(a.cut);
  EXPECT_EQ(a.url.toEncoded(), "mailto:?body=ab");
  const MailtoAddress whole = MailtoWithBody("ab\r\ncd", 23);
  EXPECT_FALSE(whole.cut);
  EXPECT_EQ(whole.url.toEncoded(), "mailto:?body=ab%0D%0Acd");
}

}  // namespace
}  // namespace pinnix::platform::qt
