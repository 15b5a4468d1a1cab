/*
 * Tests the code-page converters between the OEM page, the ANSI page, Unicode and UTF-8, using
 * kShared as the reference for characters both pages hold. The single-byte converters are tested
 * first, one byte at a time. Then the buffer, copy and string forms are checked against them over
 * every byte value. Case mapping and letter tests cover the ANSI page only. The last test checks
 * that a detour through Unicode agrees with the direct OEM-to-ANSI table wherever the ANSI page
 * has the character.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>

namespace pinnix::platform {
namespace {

// Widens a char to its byte value 0-255, so comparisons with int table entries do not depend on
// whether char is signed; for example U(C(0xE9)) is 233, not -23.
unsigned char U(char c) {
  return static_cast<unsigned char>(c);
}
// Narrows a table value to a char for the converters; on platforms with signed char, values above
// 0x7F become negative, and U undoes that.
char C(int b) {
  return static_cast<char>(b);
}

// The characters above ASCII that code page 437 and Windows-1252 share, as published for the
// two pages: {OEM byte, ANSI byte}.
struct Pair {
  // Kept as int so hex literals above 0x7F fit without casts.
  int oem, ansi;
};
// Bytes below 0x80 are not listed, because the tests check them separately to pass through both
// pages unchanged.
const Pair kShared[] = {
    {0x80, 0xC7}, {0x81, 0xFC}, {0x82, 0xE9}, {0x83, 0xE2}, {0x84, 0xE4}, {0x85, 0xE0},
    {0x86, 0xE5}, {0x87, 0xE7}, {0x88, 0xEA}, {0x89, 0xEB}, {0x8A, 0xE8}, {0x8B, 0xEF},
    {0x8C, 0xEE}, {0x8D, 0xEC}, {0x8E, 0xC4}, {0x8F, 0xC5}, {0x90, 0xC9}, {0x91, 0xE6},
    {0x92, 0xC6}, {0x93, 0xF4}, {0x94, 0xF6}, {0x95, 0xF2}, {0x96, 0xFB}, {0x97, 0xF9},
    {0x98, 0xFF}, {0x99, 0xD6}, {0x9A, 0xDC}, {0x9B, 0xA2}, {0x9C, 0xA3}, {0x9D, 0xA5},
    {0x9F, 0x83}, {0xA0, 0xE1}, {0xA1, 0xED}, {0xA2, 0xF3}, {0xA3, 0xFA}, {0xA4, 0xF1},
    {0xA5, 0xD1}, {0xA6, 0xAA}, {0xA7, 0xBA}, {0xA8, 0xBF}, {0xAA, 0xAC}, {0xAB, 0xBD},
    {0xAC, 0xBC}, {0xAD, 0xA1}, {0xAE, 0xAB}, {0xAF, 0xBB}, {0xE1, 0xDF}, {0xE6, 0xB5},
    {0xF1, 0xB1}, {0xF6, 0xF7}, {0xF8, 0xB0}, {0xFA, 0xB7}, {0xFD, 0xB2}, {0xFF, 0xA0},
};

// The expected strings are the UTF-8 encodings of the ANSI input. A byte with no ANSI character
// becomes the three-byte encoding of U+FFFD. AppendUtf8 is also checked for a code point above
// 0xFFFF, which needs four bytes.
TEST(CodePage, AnsiTextAsUtf8) {
  EXPECT_EQ(AnsiToUtf8("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xEF\xBF\xBD");  // undefined in Windows-1252
  std::string four;
  AppendUtf8(four, 0x1F600);
  EXPECT_EQ(four, "\xF0\x9F\x98\x80");
}

// ASCII must pass unchanged both ways, and every kShared pair must map in each direction.
TEST(CodePage, SharedCharactersMapBothWays) {
  for (int b = 0; b < 0x80; ++b) {
    EXPECT_EQ(U(OemToAnsiChar(C(b))), b);
    EXPECT_EQ(U(AnsiToOemChar(C(b))), b);
  }
  for (const Pair& p : kShared) {
    EXPECT_EQ(U(OemToAnsiChar(C(p.oem))), p.ansi) << std::hex << p.oem;
    EXPECT_EQ(U(AnsiToOemChar(C(p.ansi))), p.oem) << std::hex << p.ansi;
  }
}

// A byte survives the trip to the other page and back exactly when its character is shared.
TEST(CodePage, ExactlyTheSharedCharactersRoundTrip) {
  // Collects the shared bytes of each page, so the loop below knows, for each of the 256 bytes,
  // whether its round trip must hold.
  std::set<int> oemShared, ansiShared;
  for (const Pair& p : kShared) {
    oemShared.insert(p.oem);
    ansiShared.insert(p.ansi);
  }
  for (int b = 0; b < 256; ++b) {
    // A byte with no counterpart turns into a best fit or '?', and converting that back gives a
    // different byte. So a round trip holds only for shared bytes, and EXPECT_EQ checks both
    // directions of that equivalence.
    const bool oemRoundTrips = U(AnsiToOemChar(OemToAnsiChar(C(b)))) == b;
    const bool ansiRoundTrips = U(OemToAnsiChar(AnsiToOemChar(C(b)))) == b;
    EXPECT_EQ(oemRoundTrips, b < 0x80 || oemShared.count(b) > 0) << "OEM " << std::hex << b;
    EXPECT_EQ(ansiRoundTrips, b < 0x80 || ansiShared.count(b) > 0) << "ANSI " << std::hex << b;
  }
}

// Bytes with no shared character come out as a similar ASCII character, as another byte of the
// target page (the entries whose target is above 0x7F), or as '?' where nothing fits.
TEST(CodePage, UnmappableCharactersGetABestFitOrQuestionMark) {
  struct Case {
    int from, to;
  };
  const Case oemToAnsi[] = {
      {0xC4, '-'}, {0xB3, '|'}, {0xDA, '+'}, {0xCD, '='}, {0xBA, '|'}, {0xCE, '+'},  {0xDB, '#'},
      {0xB0, '#'}, {0xE0, 'a'}, {0xE3, 'p'}, {0xEA, 'O'}, {0xF3, '<'}, {0xF9, 0xB7}, {0xA9, 0xAC},
  };
  for (const Case& c : oemToAnsi) EXPECT_EQ(U(OemToAnsiChar(C(c.from))), c.to) << c.from;
  const Case ansiToOem[] = {
      {0x93, '"'}, {0x94, '"'}, {0x91, '\''}, {0x96, '-'}, {0x97, '-'}, {0x85, '.'},  {0x8A, 'S'},
      {0x9A, 's'}, {0x9F, 'Y'}, {0xC0, 'A'},  {0xD8, 'O'}, {0xF5, 'o'}, {0x95, 0xF9}, {0x81, '?'},
      {0x8D, '?'}, {0x8F, '?'}, {0x90, '?'},  {0x9D, '?'}, {0xA7, '?'}, {0xA4, '?'},
  };
  for (const Case& c : ansiToOem) EXPECT_EQ(U(AnsiToOemChar(C(c.from))), c.to) << c.from;
}

// Starts at 0x20 because the bytes below are ASCII, which SharedCharactersMapBothWays already
// requires to map to themselves.
TEST(CodePage, NoCharacterBecomesAControlCharacter) {
  for (int b = 0x20; b < 256; ++b) {
    EXPECT_GE(U(OemToAnsiChar(C(b))), 0x20) << b;
    EXPECT_GE(U(AnsiToOemChar(C(b))), 0x20) << b;
  }
}

// The string, in-place and copy forms must give byte for byte what the single-byte converter gives
// for each byte.
TEST(CodePage, BuffersAndStringsAgree) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += C(b);
  // A conversion that stopped at the first NUL would give a shorter result and fail the size check
  // below.
  all += all;  // embedded NULs and a length that is not a multiple of anything special

  const std::string ansi = OemToAnsiString(all);
  ASSERT_EQ(ansi.size(), all.size());
  std::string inPlace = all;
  OemToAnsiInPlace(inPlace.data(), inPlace.size());
  EXPECT_EQ(inPlace, ansi);
  // copy is prefilled with 'x', so any byte the copy form failed to write would show up. It is
  // reused for the ANSI-to-OEM copy, which writes every byte again.
  std::string copy(all.size(), 'x');
  OemToAnsiCopy(all.data(), copy.data(), all.size());
  EXPECT_EQ(copy, ansi);
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(ansi[i], OemToAnsiChar(all[i]));

  const std::string oem = AnsiToOemString(all);
  std::string back = all;
  AnsiToOemInPlace(back.data(), back.size());
  EXPECT_EQ(back, oem);
  AnsiToOemCopy(all.data(), copy.data(), all.size());
  EXPECT_EQ(copy, oem);

  EXPECT_EQ(OemToAnsiString("M\x84rz"), "M\xE4rz");
  // The literal is split after \xDF because the hex digit 'e' would otherwise be read as part of a
  // longer escape.
  EXPECT_EQ(AnsiToOemString("Gr\xFC\xDF"
                            "e"),
            "Gr\x81\xE1"
            "e");
  EXPECT_EQ(OemToAnsiString(""), "");
}

TEST(CodePage, AnsiCaseMapping) {
  // Here Pair's fields are read as oem = lower-case byte and ansi = upper-case byte.
  const Pair kCase[] = {
      // {lower, upper}
      {'a', 'A'},   {'z', 'Z'},   {0xE0, 0xC0}, {0xE4, 0xC4}, {0xE9, 0xC9}, {0xF6, 0xD6},
      {0xF8, 0xD8}, {0xFE, 0xDE}, {0xFF, 0x9F}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E},
  };
  for (const Pair& p : kCase) {
    EXPECT_EQ(U(AnsiUpperChar(C(p.oem))), p.ansi) << std::hex << p.oem;
    EXPECT_EQ(U(AnsiLowerChar(C(p.ansi))), p.oem) << std::hex << p.ansi;
  }
  // No single-byte partner, or not a letter at all.
  for (int b : std::initializer_list<int>{0xDF, 0xB5, 0xAA, 0xBA, 0x83, 0xF7, 0xD7, '1', '@', '[',
                                          '`', '{', 0x80}) {
    EXPECT_EQ(U(AnsiUpperChar(C(b))), b) << std::hex << b;
    EXPECT_EQ(U(AnsiLowerChar(C(b))), b) << std::hex << b;
  }
  // Over all 256 bytes, each mapping must give the same result when applied twice. Any byte one
  // mapping changes must be restored by the other, so the case pairs are one-to-one.
  int changedByUpper = 0;
  for (int b = 0; b < 256; ++b) {
    const char up = AnsiUpperChar(C(b)), low = AnsiLowerChar(C(b));
    EXPECT_EQ(AnsiUpperChar(up), up);
    EXPECT_EQ(AnsiLowerChar(low), low);
    if (U(up) != b) {
      ++changedByUpper;
      EXPECT_EQ(U(AnsiLowerChar(up)), b) << std::hex << b;
    }
    if (U(low) != b) {
      EXPECT_EQ(U(AnsiUpperChar(low)), b) << std::hex << b;
    }
  }
  // Traced: 26 ASCII letters, plus 30 bytes from 0xE0-0xFE, plus the kCase pairs at 0x9A, 0x9C,
  // 0x9E and 0xFF, makes 60.
  EXPECT_EQ(changedByUpper, 60);  // a-z, 0xE0-0xFE without the division sign, and four more

  // Split after \xDF for the same hex-escape reason as above.
  std::string text =
      "stra\xDF"
      "e \xE0 la cr\xE8me \x9C"
      "uvre";
  EXPECT_EQ(AnsiUpperString(text),
            "STRA\xDF"
            "E \xC0 LA CR\xC8ME \x8C"
            "UVRE");
  // Upper then lower restores the text, because every changed byte in it has a one-to-one partner
  // and \xDF is left alone by both.
  AnsiUpperInPlace(text.data(), text.size());
  AnsiLowerInPlace(text.data(), text.size());
  EXPECT_EQ(text,
            "stra\xDF"
            "e \xE0 la cr\xE8me \x9C"
            "uvre");
  EXPECT_EQ(AnsiLowerString("\xC4PFEL"), "\xE4pfel");
}

TEST(CodePage, Letters) {
  // The letters include bytes with no case partner, such as 0xDF, 0xB5 and 0x83, so being a letter
  // cannot be read off the case mapping.
  for (int b : std::initializer_list<int>{'a', 'Z', 0xE4, 0xC4, 0xDF, 0xB5, 0x9F, 0x8A, 0x83}) {
    EXPECT_TRUE(IsAnsiLetter(C(b))) << std::hex << b;
  }
  for (int b :
       std::initializer_list<int>{'1', ' ', '_', '\\', 0xD7, 0xF7, 0x80, 0xA7, 0xB0, 0x00}) {
    EXPECT_FALSE(IsAnsiLetter(C(b))) << std::hex << b;
  }
}

// Checks single code points on each page, then checks over all bytes that UnicodeToAnsi inverts
// AnsiToUnicode wherever the byte has a character.
TEST(CodePage, UnicodeOfBothPages) {
  EXPECT_EQ(OemToUnicode(C(0x84)), 0xE4u);
  EXPECT_EQ(OemToUnicode(C(0xC9)), 0x2554u);
  EXPECT_EQ(AnsiToUnicode(C(0x80)), 0x20ACu);
  EXPECT_EQ(AnsiToUnicode(C(0x81)), 0xFFFDu);
  EXPECT_EQ(U(UnicodeToAnsi(0x20AC)), 0x80);
  EXPECT_EQ(UnicodeToAnsi(0x4E2D), '?');
  EXPECT_EQ(UnicodeToAnsi(0xFFFD), '?');
  for (int b = 0; b < 256; ++b) {
    const uint32_t cp = AnsiToUnicode(C(b));
    if (cp != 0xFFFD) {
      EXPECT_EQ(U(UnicodeToAnsi(cp)), b) << std::hex << b;
    }
    // Converting through Unicode gives the same as the direct table for shared characters.
    const uint32_t oemCp = OemToUnicode(C(b));
    // The check is skipped when UnicodeToAnsi gives '?' for a code point other than '?' itself:
    // then the ANSI page lacks the character, and the direct table may pick a best fit instead.
    if (UnicodeToAnsi(oemCp) != '?' || oemCp == '?') {
      EXPECT_EQ(UnicodeToAnsi(oemCp), OemToAnsiChar(C(b))) << std::hex << b;
    }
  }
}

}  // namespace
}  // namespace pinnix::platform
