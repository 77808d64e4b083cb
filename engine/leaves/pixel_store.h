#pragma once
// The pixels of an open leaf's runs, kept for the split of touching leaves:
// bytes appended in blocks that go back to a pool of the thread when the
// leaf is done, so that leaf after leaf and file after file reuse the same
// memory instead of asking the system for fresh pages.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vrn {

class PixelStore {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  PixelStore() = default;
  PixelStore(PixelStore&& other) noexcept { *this = std::move(other); }
  PixelStore& operator=(PixelStore&& other) noexcept;
  ~PixelStore() { Clear(); }

  std::size_t Size() const { return size_; }
  // Bytes held, the unused ends of blocks included.
  std::size_t HeldBytes() const { return blocks_.size() * kBlockBytes; }
  void Append(const uint8_t* bytes, std::size_t count);
  // Moves `other`'s bytes after these; `other` is left empty.
  void Take(PixelStore& other);
  // Copies `count` bytes from `offset` on into `out`.
  void CopyOut(std::size_t offset, std::size_t count, uint8_t* out) const;
  // Gives the blocks back to the pool.
  void Clear();

 private:
  struct Segment {
    std::size_t start;  // the offset of its first byte
    std::size_t block;  // in blocks_
    std::size_t from, count;  // within the block
  };
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  std::vector<Segment> segments_;
  std::size_t size_ = 0;
  std::size_t lastUsed_ = kBlockBytes;  // bytes used in the last block
};

}  // namespace vrn
