#include "engine/index/TagTree.h"

#include <cstring>

namespace pinnix::engine::mdx {

TagTree::TagTree(MdxFile* file, const NodeShape& shape, const KeyOrder& order, uint32_t root)
    : file_(file), shape_(shape), order_(order), root_(root) {}

void TagTree::SetRoot(uint32_t root) {
  if (root != root_) {
    root_ = root;
    ++version_;
  }
}

bool TagTree::Fail(int code, const std::string& reason) {
  error_.code = code;
  error_.reason = reason;
  positioned_ = false;
  return false;
}

bool TagTree::ReadLevel(uint32_t block, Level& level) {
  level.block = block;
  level.index = 0;
  const int rc = file_->ReadNode(block, shape_, level.node);
  if (rc != 0) {
    return Fail(rc, rc == kCorrupt ? "damaged node at block " + std::to_string(block)
                                   : "node at block " + std::to_string(block) + " not read");
  }
  return true;
}

bool TagTree::Write(Level& level) {
  const int rc = file_->WriteNode(level.block, level.node);
  if (rc != 0) return Fail(rc, "node at block " + std::to_string(level.block) + " not written");
  return true;
}

bool TagTree::Abandon(uint32_t block) {
  Level empty;
  empty.block = block;
  return Write(empty);
}

int TagTree::Position(const uint8_t* node, const uint8_t* key, bool after) const {
  int lo = 0;
  int hi = NodeCount(node);
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = order_.Compare(NodeKey(node, shape_, mid), key);
    if (c < 0 || (after && c == 0)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// A walk over a tree that shares subtrees could visit far more nodes or entries than the file
// holds; the file's size bounds any honest walk.
uint64_t TagTree::NodeLimit() const {
  return file_->KnownSize() / kNodeSize + 1;
}

uint64_t TagTree::EntryLimit() const {
  return NodeLimit() * static_cast<uint64_t>(shape_.maxKeys > 0 ? shape_.maxKeys : 1);
}

bool TagTree::Empty() {
  Level root;
  if (!ReadLevel(root_, root)) return false;
  return NodeCount(root.node.data()) == 0 && NodeIsLeaf(root.node.data(), shape_);
}

bool TagTree::DescendEdge(bool last) {
  if (path_.empty()) {
    path_.emplace_back();
    if (!ReadLevel(root_, path_.back())) return false;
  }
  for (;;) {
    Level& at = path_.back();
    const uint8_t* node = at.node.data();
    const int n = NodeCount(node);
    if (NodeIsLeaf(node, shape_)) {
      at.index = last ? n - 1 : 0;
      return true;
    }
    if (path_.size() >= static_cast<size_t>(kMaxDepth)) return Fail(kCorrupt, "tree too deep");
    at.index = last ? n : 0;
    const uint32_t child = NodePointer(node, shape_, at.index);
    path_.emplace_back();
    if (!ReadLevel(child, path_.back())) return false;
  }
}

bool TagTree::DescendTo(const uint8_t* key, bool after) {
  path_.clear();
  path_.emplace_back();
  if (!ReadLevel(root_, path_.back())) return false;
  for (;;) {
    Level& at = path_.back();
    const uint8_t* node = at.node.data();
    at.index = Position(node, key, after);
    if (NodeIsLeaf(node, shape_)) return true;
    if (path_.size() >= static_cast<size_t>(kMaxDepth)) return Fail(kCorrupt, "tree too deep");
    const uint32_t child = NodePointer(node, shape_, at.index);
    path_.emplace_back();
    if (!ReadLevel(child, path_.back())) return false;
  }
}

void TagTree::Land() {
  const Level& leaf = path_.back();
  const uint8_t* entry = NodeEntry(leaf.node.data(), shape_, leaf.index);
  recNo_ = NodePointer(leaf.node.data(), shape_, leaf.index);
  key_.assign(entry + 4, entry + 4 + shape_.keyLength);
  positioned_ = true;
  pathVersion_ = version_;
  bof_ = eof_ = false;
}

bool TagTree::StepForward(bool* moved) {
  *moved = false;
  std::vector<Level> saved;
  for (uint64_t guard = 0;; ++guard) {
    Level& leaf = path_.back();
    if (leaf.index + 1 < NodeCount(leaf.node.data())) {
      ++leaf.index;
      *moved = true;
      return true;
    }
    if (saved.empty()) saved = path_;
    // Climb to the first ancestor with a pointer after the one followed.
    size_t lv = path_.size() - 1;
    while (lv > 0 && path_[lv - 1].index >= NodeCount(path_[lv - 1].node.data())) --lv;
    if (lv == 0) {
      path_ = std::move(saved);
      return true;
    }
    if (guard > NodeLimit()) return Fail(kCorrupt, "empty leaves without end");
    path_.resize(lv);
    Level& up = path_.back();
    ++up.index;
    const uint32_t child = NodePointer(up.node.data(), shape_, up.index);
    path_.emplace_back();
    if (!ReadLevel(child, path_.back()) || !DescendEdge(false)) return false;
    // An empty leaf (only in foreign files) is passed over.
    if (NodeCount(path_.back().node.data()) > 0) {
      *moved = true;
      return true;
    }
    path_.back().index = -1;
  }
}

bool TagTree::StepBack(bool* moved) {
  *moved = false;
  std::vector<Level> saved;
  for (uint64_t guard = 0;; ++guard) {
    Level& leaf = path_.back();
    if (leaf.index > 0 && leaf.index - 1 < NodeCount(leaf.node.data())) {
      --leaf.index;
      *moved = true;
      return true;
    }
    if (saved.empty()) saved = path_;
    size_t lv = path_.size() - 1;
    while (lv > 0 && path_[lv - 1].index <= 0) --lv;
    if (lv == 0) {
      path_ = std::move(saved);
      return true;
    }
    if (guard > NodeLimit()) return Fail(kCorrupt, "empty leaves without end");
    path_.resize(lv);
    Level& up = path_.back();
    --up.index;
    const uint32_t child = NodePointer(up.node.data(), shape_, up.index);
    path_.emplace_back();
    if (!ReadLevel(child, path_.back()) || !DescendEdge(true)) return false;
    if (NodeCount(path_.back().node.data()) > 0) {
      *moved = true;
      return true;
    }
    path_.back().index = 0;
  }
}

bool TagTree::First() {
  path_.clear();
  positioned_ = false;
  if (!DescendEdge(false)) return false;
  if (NodeCount(path_.back().node.data()) == 0) {
    bool moved = false;
    path_.back().index = -1;
    if (!StepForward(&moved)) return false;
    if (!moved) {
      bof_ = eof_ = true;
      return true;
    }
  }
  Land();
  return true;
}

bool TagTree::Last() {
  path_.clear();
  positioned_ = false;
  if (!DescendEdge(true)) return false;
  if (NodeCount(path_.back().node.data()) == 0) {
    bool moved = false;
    path_.back().index = 0;
    if (!StepBack(&moved)) return false;
    if (!moved) {
      bof_ = eof_ = true;
      return true;
    }
  }
  Land();
  return true;
}

bool TagTree::Seek(const uint8_t* key, bool after) {
  positioned_ = false;
  if (!DescendTo(key, after)) return false;
  Level& leaf = path_.back();
  if (leaf.index < NodeCount(leaf.node.data())) {
    Land();
    return true;
  }
  bool moved = false;
  if (!StepForward(&moved)) return false;
  if (moved) {
    Land();
    return true;
  }
  // Every key is lower: the last entry, with EOF set.
  if (!Last()) return false;
  if (!bof_) eof_ = true;
  return true;
}

bool TagTree::SeekEntry(const uint8_t* key, uint32_t recNo, bool* found) {
  *found = false;
  // Equal keys stand in record order, so the entry of the highest record number is the last of
  // its run, just before where a search past the key lands: an appended record's entry is found
  // there at once instead of by a walk over the run.
  if (!Seek(key, true)) return false;
  if (positioned_ && !(bof_ && eof_)) {
    bool onCandidate = eof_;  // every key is at most `key`: the last entry is the candidate
    if (!eof_) {
      bool moved = false;
      if (!StepBack(&moved)) return false;
      if (moved) Land();
      onCandidate = moved;
    }
    const int c = onCandidate ? order_.Compare(key_.data(), key) : 1;
    if (c == 0 && recNo_ == recNo) {
      eof_ = false;
      *found = true;
      return true;
    }
    // No entry with the key, or none with a record number this high: it is not there, and the
    // cursor goes to the first entry above the key.
    if (c != 0 || recNo_ < recNo) return Seek(key, true);
  }
  if (!Seek(key)) return false;
  uint64_t guard = 0;
  while (positioned_ && !eof_ && order_.Compare(key_.data(), key) == 0) {
    if (recNo_ == recNo) {
      *found = true;
      return true;
    }
    bool moved = false;
    if (!StepForward(&moved)) return false;
    if (!moved) {
      eof_ = true;
      return true;
    }
    if (++guard > EntryLimit()) return Fail(kCorrupt, "more entries than the file can hold");
    Land();
  }
  return true;
}

bool TagTree::Restore(bool* onEntry) {
  const std::vector<uint8_t> key = key_;
  return SeekEntry(key.data(), recNo_, onEntry);
}

bool TagTree::Next() {
  if (!Positioned()) {
    if (key_.size() != static_cast<size_t>(shape_.keyLength)) return First();
    bool onEntry = false;
    if (!Restore(&onEntry)) return false;
    // The entry is gone: the cursor already stands on what follows it.
    if (!onEntry || eof_ || bof_) return true;
  }
  if (eof_) return true;
  bool moved = false;
  if (!StepForward(&moved)) return false;
  if (moved) {
    Land();
  } else {
    eof_ = true;
  }
  return true;
}

bool TagTree::Prev() {
  if (!Positioned()) {
    if (key_.size() != static_cast<size_t>(shape_.keyLength)) return Last();
    bool onEntry = false;
    if (!Restore(&onEntry)) return false;
    if (bof_ && eof_) return true;
    if (eof_) {
      // Every entry is below the one that was left: the last is the previous one.
      Land();
      return true;
    }
    (void)onEntry;
  }
  if (bof_) return true;
  bool moved = false;
  if (!StepBack(&moved)) return false;
  if (moved) {
    Land();
  } else {
    bof_ = true;
  }
  return true;
}

bool TagTree::Walk(std::vector<std::pair<std::vector<uint8_t>, uint32_t>>& out) {
  out.clear();
  if (!First()) return false;
  while (!eof_ && positioned_) {
    if (out.size() > EntryLimit()) return Fail(kCorrupt, "more entries than the file can hold");
    out.emplace_back(key_, recNo_);
    bool moved = false;
    if (!StepForward(&moved)) return false;
    if (!moved) break;
    Land();
  }
  return true;
}

// ---- Changes

uint32_t TagTree::AllocateNode() {
  uint32_t block = 0;
  const int rc = file_->AllocateBlock(&block);
  if (rc != 0) {
    Fail(rc, "no room for a new node");
    return 0;
  }
  return block;
}

bool TagTree::Insert(const uint8_t* key, uint32_t recNo, bool unique, bool* added) {
  *added = false;
  error_ = {};
  const std::vector<uint8_t> cursorKey = key_;
  const uint32_t cursorRec = recNo_;
  const bool bof = bof_, eof = eof_;
  bool ok = true;
  if (unique) {
    ok = DescendTo(key, false);
    if (ok) {
      bool moved = true;
      if (path_.back().index >= NodeCount(path_.back().node.data())) ok = StepForward(&moved);
      const Level& leaf = path_.back();
      if (ok && moved && leaf.index >= 0 && leaf.index < NodeCount(leaf.node.data()) &&
          order_.Compare(NodeKey(leaf.node.data(), shape_, leaf.index), key) == 0) {
        ok = false;
        error_ = {};
      }
    }
    if (!ok) {
      key_ = cursorKey;
      recNo_ = cursorRec;
      positioned_ = false;
      return error_.code == 0;
    }
  }
  ok = DescendTo(key, true);
  if (ok) {
    // Equal keys stay in record order. An append (the highest record number) belongs after
    // them, where the search above stands; otherwise walk over the lower record numbers.
    const Level& leaf = path_.back();
    bool after = false;
    if (leaf.index > 0) {
      after = order_.Compare(NodeKey(leaf.node.data(), shape_, leaf.index - 1), key) != 0 ||
              NodePointer(leaf.node.data(), shape_, leaf.index - 1) < recNo;
    } else {
      // The entry before lies in an earlier leaf (a run of equal keys often ends where a leaf
      // does): look at it rather than walk the whole run from its start.
      std::vector<Level> position = path_;
      bool moved = false;
      ok = StepBack(&moved);
      if (ok) {
        const Level& before = path_.back();
        after = !moved ||
                order_.Compare(NodeKey(before.node.data(), shape_, before.index), key) != 0 ||
                NodePointer(before.node.data(), shape_, before.index) < recNo;
        path_ = std::move(position);
      }
    }
    if (ok && !after) ok = DescendTo(key, false);
    for (uint64_t guard = 0; ok && !after; ++guard) {
      if (guard > EntryLimit()) {
        ok = Fail(kCorrupt, "more entries than the file can hold");
        break;
      }
      Level& at = path_.back();
      if (at.index >= 0 && at.index < NodeCount(at.node.data())) {
        if (order_.Compare(NodeKey(at.node.data(), shape_, at.index), key) != 0 ||
            NodePointer(at.node.data(), shape_, at.index) > recNo) {
          break;
        }
        ++at.index;
        continue;
      }
      bool moved = false;
      ok = StepForward(&moved);
      if (!moved) break;
    }
  }
  ok = ok && InsertAt(path_, key, recNo);
  ++version_;
  key_ = cursorKey;
  recNo_ = cursorRec;
  bof_ = bof;
  eof_ = eof;
  positioned_ = false;
  *added = ok;
  return ok;
}

bool TagTree::InsertAt(std::vector<Level>& path, const uint8_t* key, uint32_t pointer) {
  const size_t item = static_cast<size_t>(shape_.itemLength);
  std::vector<uint8_t> pendKey(key, key + shape_.keyLength);
  uint32_t pendPtr = pointer;
  uint32_t nextPtr = 0;  // interior levels: the pointer after the inserted entry
  size_t level = path.size() - 1;
  const size_t leafLevel = level;
  std::vector<uint8_t> all;
  for (;;) {
    Level& at = path[level];
    uint8_t* node = at.node.data();
    const int n = NodeCount(node);
    const int pos = at.index < 0 ? 0 : (at.index > n ? n : at.index);
    const bool leaf = level == leafLevel;
    if (n < shape_.maxKeys) {
      uint8_t* from = NodeEntry(node, shape_, pos);
      std::memmove(from + item, from, (n - pos) * item + 4);
      std::memset(from, 0, item);
      SetNodePointer(node, shape_, pos, pendPtr);
      std::memcpy(from + 4, pendKey.data(), pendKey.size());
      SetNodeCount(node, n + 1);
      if (!leaf) SetNodePointer(node, shape_, pos + 1, nextPtr);
      at.index = pos;
      return Write(at);
    }
    // Full: the n + 1 entries (and the trailing pointer) are laid out in one row and split.
    const int total = n + 1;
    all.assign(static_cast<size_t>(total) * item + 4, 0);
    const uint8_t* entries = NodeEntry(node, shape_, 0);
    std::memcpy(all.data(), entries, pos * item);
    uint8_t* mine = all.data() + pos * item;
    for (int i = 0; i < 4; ++i) mine[i] = static_cast<uint8_t>(pendPtr >> (8 * i));
    std::memcpy(mine + 4, pendKey.data(), pendKey.size());
    std::memcpy(mine + item, entries + pos * item, (n - pos) * item + 4);
    if (!leaf) {
      uint8_t* next = all.data() + (pos + 1) * item;
      for (int i = 0; i < 4; ++i) next[i] = static_cast<uint8_t>(nextPtr >> (8 * i));
    }
    const uint32_t newBlock = AllocateNode();
    if (newBlock == 0) return false;
    const int keep = total - total / 2;
    Level right;
    right.block = newBlock;
    std::vector<uint8_t> leftHighest(shape_.keyLength);
    std::memset(node, 0, kNodeSize);
    if (leaf) {
      std::memcpy(NodeEntry(node, shape_, 0), all.data(), keep * item);
      SetNodeCount(node, keep);
      std::memcpy(NodeEntry(right.node.data(), shape_, 0), all.data() + keep * item,
                  (total - keep) * item);
      SetNodeCount(right.node.data(), total - keep);
      std::memcpy(leftHighest.data(), all.data() + (keep - 1) * item + 4, shape_.keyLength);
    } else {
      // The old node gives up its last kept entry: its pointer becomes the trailing one.
      std::memcpy(NodeEntry(node, shape_, 0), all.data(), keep * item);
      SetNodeCount(node, keep - 1);
      std::memset(NodeEntry(node, shape_, keep - 1) + 4, 0, item - 4);
      std::memcpy(leftHighest.data(), all.data() + (keep - 1) * item + 4, shape_.keyLength);
      std::memcpy(NodeEntry(right.node.data(), shape_, 0), all.data() + keep * item,
                  (total - keep) * item + 4);
      SetNodeCount(right.node.data(), total - keep);
    }
    if (!Write(at) || !Write(right)) return false;
    file_->SetBlockCounter(newBlock + 1);
    if (level == 0) {
      const uint32_t rootBlock = AllocateNode();
      if (rootBlock == 0) return false;
      Level root;
      root.block = rootBlock;
      SetNodeCount(root.node.data(), 1);
      SetNodePointer(root.node.data(), shape_, 0, at.block);
      std::memcpy(NodeEntry(root.node.data(), shape_, 0) + 4, leftHighest.data(),
                  leftHighest.size());
      SetNodePointer(root.node.data(), shape_, 1, newBlock);
      if (!Write(root)) return false;
      file_->SetBlockCounter(rootBlock + 1);
      root_ = rootBlock;
      rootChanged_ = true;
      return true;
    }
    pendPtr = at.block;
    pendKey = leftHighest;
    nextPtr = newBlock;
    --level;
  }
}

bool TagTree::Remove(const uint8_t* key, uint32_t recNo, bool* found) {
  *found = false;
  error_ = {};
  becameEmpty_ = false;
  const std::vector<uint8_t> cursorKey = key_;
  const uint32_t cursorRec = recNo_;
  const bool bof = bof_, eof = eof_;
  bool ok = SeekEntry(key, recNo, found);
  if (ok && *found) {
    ok = RemoveAt(path_);
    ++version_;
  }
  key_ = cursorKey;
  recNo_ = cursorRec;
  bof_ = bof;
  eof_ = eof;
  positioned_ = false;
  return ok;
}

bool TagTree::PropagateHighest(std::vector<Level>& path, size_t level, const uint8_t* highest) {
  // The node at `level` has a new highest key; its parent's entry for it carries that key,
  // unless it is the parent's trailing child, whose highest key is then the parent's own.
  for (size_t lv = level; lv > 0; --lv) {
    Level& up = path[lv - 1];
    if (up.index < NodeCount(up.node.data())) {
      std::memcpy(NodeEntry(up.node.data(), shape_, up.index) + 4, highest, shape_.keyLength);
      return Write(up);
    }
  }
  return true;
}

bool TagTree::RemoveAt(std::vector<Level>& path) {
  const size_t item = static_cast<size_t>(shape_.itemLength);
  size_t level = path.size() - 1;
  {
    Level& leaf = path[level];
    uint8_t* node = leaf.node.data();
    const int n = NodeCount(node);
    const int pos = leaf.index;
    uint8_t* at = NodeEntry(node, shape_, pos);
    std::memmove(at, at + item, (n - pos - 1) * item + 4);
    std::memset(NodeEntry(node, shape_, n - 1) + 4, 0, item);
    SetNodeCount(node, n - 1);
    if (n - 1 > 0) {
      if (!Write(leaf)) return false;
      if (pos < n - 1 || level == 0) return true;
      std::vector<uint8_t> high(NodeKey(node, shape_, n - 2),
                                NodeKey(node, shape_, n - 2) + shape_.keyLength);
      return PropagateHighest(path, level, high.data());
    }
    if (level == 0) {
      becameEmpty_ = true;  // the tag is empty now
      return Write(leaf);
    }
    if (!Abandon(leaf.block)) return false;
  }
  // The node at `level` is gone: take its pointer out of the parent, and so on up.
  for (;;) {
    --level;
    Level& up = path[level];
    uint8_t* node = up.node.data();
    const int n = NodeCount(node);
    const int idx = up.index;
    std::vector<uint8_t> newHigh;
    if (idx < n) {
      uint8_t* at = NodeEntry(node, shape_, idx);
      std::memmove(at, at + item, (n - idx - 1) * item + 4);
      std::memset(NodeEntry(node, shape_, n - 1) + 4, 0, item);
      SetNodeCount(node, n - 1);
    } else if (n == 0) {
      // It was the only child.
      if (level == 0) {
        up.node.fill(0);
        becameEmpty_ = true;
        return Write(up);
      }
      if (!Abandon(up.block)) return false;
      continue;
    } else {
      // The trailing child went: the last entry's child takes its place, and its key is the
      // node's new highest.
      newHigh.assign(NodeKey(node, shape_, n - 1), NodeKey(node, shape_, n - 1) + shape_.keyLength);
      std::memset(NodeEntry(node, shape_, n - 1) + 4, 0, item);
      SetNodeCount(node, n - 1);
    }
    if (NodeCount(node) == 0) {
      // One pointer and no keys: the node is bypassed.
      const uint32_t child = NodePointer(node, shape_, 0);
      if (!Abandon(up.block)) return false;
      if (level == 0) {
        root_ = child;
        rootChanged_ = true;
        return true;
      }
      Level& parent = path[level - 1];
      SetNodePointer(parent.node.data(), shape_, parent.index, child);
      if (!Write(parent)) return false;
    } else if (!Write(up)) {
      return false;
    }
    if (!newHigh.empty()) return PropagateHighest(path, level, newHigh.data());
    return true;
  }
}

}  // namespace pinnix::engine::mdx
