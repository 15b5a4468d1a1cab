// TextNumbers: the engine's text and number helpers, timer ticks and memory blocks. File names
// and file helpers are in engine/runtime/FileNames.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pinnix::engine {

// ---- Text ----

std::string Trim(std::string_view text);        // characters below 33 at both ends
std::string TrimLeft(std::string_view text);    // blanks
std::string TrimRight(std::string_view text);   // blanks
std::string UpperAscii(std::string_view text);  // a-z only
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
std::string UpperText(std::string_view text);  // every letter of the ANSI code page
bool IsAlphaText(std::string_view text);       // the first character is a letter
// Non-overlapping occurrences of sub in text (0 for an empty sub).
int CountOf(std::string_view sub, std::string_view text);
// 1-based position of the n-th non-overlapping occurrence of sub, counted from the left for a
// positive n and from the right for a negative one; 0 when there is none.
int NthPos(int n, std::string_view sub, std::string_view text);
std::string Replicate(char ch, int count);
std::string AnsiToOem(std::string_view text);
std::string OemToAnsi(std::string_view text);

// Takes every occurrence of word out of text, both upper-cased, where the character after the
// occurrence is not a digit, a letter, a backslash or an underscore; the text is left upper
// case and trimmed. True when at least one occurrence was removed.
bool RemoveWord(std::string_view word, std::string& text);

// ---- Numbers ----

std::string IntText(int64_t value, int width);     // right-aligned in width
std::string ZeroPadded(int64_t value, int width);  // zero-padded to width, sign first
// Fixed-point with the engine's decimal separator, right-aligned in width.
std::string FloatText(double value, int width, int decimals);
// The text without thousands separators and "$", trimmed of blanks, without a leading "+".
std::string CleanNumber(std::string_view text);
// The integer at the start of the cleaned text (an optional "-", then digits up to the first
// other character; 0 when there are none), clamped to the target range.
int16_t TextToSmallInt(std::string_view text);
int32_t TextToInt(std::string_view text);

// ---- Time and memory ----

// Time since system start in classic 18.2 Hz timer ticks, from the injected clock.
int64_t TimerTicks();

// A zero-filled block of size bytes, or an empty block when the memory is not there (callers
// report their own shortage). The engine sets no memory limit of its own.
using MemBlock = std::unique_ptr<unsigned char[]>;
MemBlock AllocBlock(size_t size);
// Releases the block. An empty block fails with code 9 and
// "Attempt to free NIL pointer [FreeMem()]".
bool FreeBlock(MemBlock& block);

}  // namespace pinnix::engine
