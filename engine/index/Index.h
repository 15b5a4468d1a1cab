// Index: the multi-tag index layer of the work areas. Each work area may have one index file
// (.mdx) open; one of its tags (the controlling tag) orders navigation, or order 0 keeps the
// record order. Every tag follows appends and replaces; PACK rebuilds the file.
//
// The layer plugs into the work areas through their index hooks (StartIndexLayer). The
// operations below act on the current work area and follow the engine's conventions: they clear
// DbfError on entry and report failures through SetDbfError. Failures to open an index, an
// operation without an open index and an invalid order are also raised as ERezudError when the
// engine's halt-on-error mode is off.
//
// Every access to an index file runs inside a read bracket (IndexReadBegin/End) or a write
// bracket (IndexWriteBegin/End); the brackets nest, and for a shared table their outermost level
// takes part in the semaphore protocol (see SemaphoreFileName), whose failures are raised.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pinnix::engine {

// One tag to build (MakeIndex).
struct TagDef {
  std::string name;     // at most ten characters; upper-cased when stored
  std::string key;      // key expression, at most 220 characters
  std::string forExpr;  // FOR condition, empty for none
  bool descending = false;
  bool unique = false;
};

// A tag of the open index, as listed by IndexTags().
struct TagInfo {
  std::string name;
  std::string key;
  std::string forExpr;
  char type = 'C';  // key type: C, N or D
  int keyLength = 0;
  bool descending = false;
  bool unique = false;
};

// Installs the index hooks in the work-area layer and clears the layer's state; call at start-up
// after StartExpressionLanguage (the layer needs the expression language).
void StartIndexLayer();

// Opens an index file for the current area (closing the open one first) and stands on the first
// record in the order of tag 1. An empty path names the production index (the table's path with
// the extension MDX); a path without folder is taken from the table's folder, one without
// extension gets MDX. A missing file gives code 2.
void SetIndexTo(const std::string& path);
// Opens the production index when the table's header says it has one. False (with DbfError
// set, nothing raised) when that fails.
bool OpenProductionIndex();
// Closes the current area's index (writing changed tag headers).
void CloseIndexes();
// True when the current area has an index open.
bool IndexOpen();

// 0 selects the record order, 1 to the tag count a tag (code 220 for any other number).
void Set_Order_To(int n);
// Selects the tag of that name (trimmed, cut to ten characters, any letter case); an empty name
// selects the record order. An unknown name gives code 220 and false.
bool SetOrderToTag(const std::string& name);
// The controlling tag's name; empty in record order or without an index.
std::string CurrentTag();

// Seeks `key` (at most 100 characters) in the controlling tag and moves to the first visible
// record at or after it. C keys match as a prefix unless the exact switch is on; N keys are
// numbers as text, D keys date texts in the current date format. Found tells the result; when
// nothing matches the area is at its end position.
void Find(const std::string& key);
bool Found();
// The exact switch; returns its previous state.
bool SetExact(bool on);

// Builds a new index file with exactly these tags (path as SetIndexTo; empty = production
// index) and closes it. False when any tag failed (the file keeps the others).
bool MakeIndex(const std::vector<TagDef>& tags, const std::string& path = "");
// Rebuilds the open index file with its present tags and opens it again on the same tag.
void Reindex();

// The tags of the open index in tag-number order.
std::vector<TagInfo> IndexTags();
// The tag list of an index file in IndexList syntax: two lines per tag ("NAME,F,F,key" and the
// FOR text or an empty line). Empty when the file cannot be read.
std::vector<std::string> IndexTagList(const std::string& path);

// Tag definitions from text in IndexList syntax: pairs of lines, "NAME,D,U,key" (D and U the
// letters T or F at one and three characters after the first comma, the key from five
// characters after it) and the FOR condition (empty for none). A final unpaired line is ignored.
std::vector<TagDef> ParseIndexList(const std::vector<std::string>& lines);

// Progress of MakeIndex: `tick` is called `ticks` times over each tag's build; none to clear.
void SetIndexProgress(std::function<void()> tick, int ticks);

// Node reads and writes of the current area's index file (for tests and benchmarks).
uint64_t IndexNodeReads();
uint64_t IndexNodeWrites();

// Sharing an index between processes. A table opened without EXCLUSIVE registers each process
// that opens its index in a semaphore file beside it (the table's path with the extension
// ".@S@"); readers register while they read, a single writer waits for them and holds the file
// while it changes the index, and an update counter tells the others to read the tag headers
// again. The file is deleted when the last process closes the index.
std::string SemaphoreFileName(const std::string& tablePath);
// Erases the semaphore file of the current area's table unless a process has it open (then it
// is in use, not stale). True when no semaphore file is left.
bool EraseIndexSemaphore();
// The pause after a failed attempt at the semaphore's locks (attempt counts from 0); none
// restores the default (a yield, then sleeps growing to 10 ms). Tests replace it.
void SetIndexSemaphorePause(std::function<void(int attempt)> pause);

}  // namespace pinnix::engine
