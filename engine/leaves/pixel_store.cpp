/*
 * Keeps a growing byte sequence in fixed-size blocks, with segments mapping each logical offset to
 * a block and a position in it. Appending fills the last block before drawing another from the
 * thread's pool, and clearing returns blocks there. Joining two stores moves blocks, not bytes, so
 * a block in the middle may end in a gap that the segments skip.
 */
#include "engine/leaves/pixel_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vrn {

namespace {

// The blocks of the thread's finished leaves, for its next ones; at most
// kMostPooled, so that a thread that once held a huge leaf keeps little.
constexpr std::size_t kMostPooled = 16;

std::vector<std::unique_ptr<uint8_t[]>>& Pool() {
  thread_local std::vector<std::unique_ptr<uint8_t[]>> pool;
  return pool;
}

std::unique_ptr<uint8_t[]> NewBlock() {
  std::vector<std::unique_ptr<uint8_t[]>>& pool = Pool();
  // A block holds arbitrary bytes, new or reused; segments cover just what Append has written.
  if (pool.empty()) return std::unique_ptr<uint8_t[]>(new uint8_t[PixelStore::kBlockBytes]);
  std::unique_ptr<uint8_t[]> block = std::move(pool.back());
  pool.pop_back();
  return block;
}

}  // namespace

PixelStore& PixelStore::operator=(PixelStore&& other) noexcept {
  if (this != &other) {
    Clear();
    blocks_ = std::move(other.blocks_);
    segments_ = std::move(other.segments_);
    size_ = other.size_;
    lastUsed_ = other.lastUsed_;
    other.blocks_.clear();
    other.segments_.clear();
    other.size_ = 0;
    // A full last block also stands for no block, so the next Append draws one before it touches
    // blocks_.back().
    other.lastUsed_ = kBlockBytes;
  }
  return *this;
}

void PixelStore::Append(const uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    if (lastUsed_ == kBlockBytes) {
      blocks_.push_back(NewBlock());
      lastUsed_ = 0;
    }
    const std::size_t n = std::min(count, kBlockBytes - lastUsed_);
    std::memcpy(blocks_.back().get() + lastUsed_, bytes, n);
    const std::size_t block = blocks_.size() - 1;
    // Holds unless a block was just begun, so a segment grows across calls.
    if (!segments_.empty() && segments_.back().block == block && segments_.back().from + segments_.back().count == lastUsed_)
      segments_.back().count += n;
    else
      segments_.push_back({size_, block, lastUsed_, n});
    lastUsed_ += n;
    size_ += n;
    bytes += n;
    count -= n;
  }
}

void PixelStore::Take(PixelStore& other) {
  if (other.blocks_.empty()) return;
  const std::size_t shift = blocks_.size();
  for (Segment segment : other.segments_) {
    // With 10 bytes here and 5 in `other`, its first segment gets start 10 and block 1.
    segment.start += size_;
    segment.block += shift;
    segments_.push_back(segment);
  }
  std::move(other.blocks_.begin(), other.blocks_.end(), std::back_inserter(blocks_));
  size_ += other.size_;
  lastUsed_ = other.lastUsed_;
  other.blocks_.clear();
  other.segments_.clear();
  other.size_ = 0;
  other.lastUsed_ = kBlockBytes;
}

void PixelStore::CopyOut(std::size_t offset, std::size_t count, uint8_t* out) const {
  // The last segment starting at or before `offset`: with starts 0 and 10, offset 12 gives the
  // second, `within` 2. The range must lie within Size().
  auto segment = std::upper_bound(segments_.begin(), segments_.end(), offset,
                                  [](std::size_t at, const Segment& s) { return at < s.start; }) - 1;
  while (count > 0) {
    const std::size_t within = offset - segment->start;
    const std::size_t n = std::min(count, segment->count - within);
    std::memcpy(out, blocks_[segment->block].get() + segment->from + within, n);
    out += n;
    offset += n;
    count -= n;
    ++segment;
  }
}

void PixelStore::Clear() {
  std::vector<std::unique_ptr<uint8_t[]>>& pool = Pool();
  // Blocks beyond the pool's limit stay in blocks_ and are freed by its clear().
  for (std::unique_ptr<uint8_t[]>& block : blocks_)
    if (pool.size() < kMostPooled) pool.push_back(std::move(block));
  blocks_.clear();
  segments_.clear();
  size_ = 0;
  lastUsed_ = kBlockBytes;
}

}  // namespace vrn
