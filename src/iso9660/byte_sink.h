// Where the bytes of a directory, a continuation area or a path table go.
// Each such structure is produced by one function that writes into a sink:
// the size step runs it with a counting sink and keeps the position reached,
// the write step runs it again with a storing sink and writes the bytes. As
// both runs walk the same code, the size reserved and the bytes written
// cannot disagree.
#pragma once

#include <cstdint>
#include <vector>

/// A run of bytes built front to back; the counting form only moves its
/// position, the storing form keeps the bytes (zero where nothing was put).
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  /// Bytes emitted so far: where the next byte goes.
  uint32_t position() const { return position_; }
  /// Whether the bytes are kept (the write step) or only counted (the size
  /// step). Work that only matters for the bytes themselves (pointers into
  /// other sectors, lookups) may be left out when counting.
  virtual bool storing() const = 0;
  /// Appends length bytes.
  void put(const uint8_t* bytes, uint32_t length) { fill(reserve(length), bytes, length); }
  /// Appends length zero bytes and returns where they start; fill() may put
  /// the real bytes there later.
  uint32_t reserve(uint32_t length);
  /// Moves on with zero bytes to the next multiple of unit (a power of two).
  void align(uint32_t unit);
  /// Overwrites reserved bytes [offset, offset + length); nothing when counting.
  virtual void fill(uint32_t offset, const uint8_t* bytes, uint32_t length) = 0;

 protected:
  virtual void grow(uint32_t new_size) = 0;

 private:
  uint32_t position_ = 0;
};

/// The size step's sink: counts, keeps nothing.
class counting_sink final : public byte_sink {
 public:
  bool storing() const override { return false; }
  void fill(uint32_t, const uint8_t*, uint32_t) override {}

 protected:
  void grow(uint32_t) override {}
};

/// The write step's sink: keeps every byte.
class storing_sink final : public byte_sink {
 public:
  storing_sink() = default;
  /// Room for expected bytes is taken at once.
  explicit storing_sink(uint32_t expected) { bytes_.reserve(expected); }
  bool storing() const override { return true; }
  void fill(uint32_t offset, const uint8_t* bytes, uint32_t length) override;
  /// The bytes so far, position() of them.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  /// The bytes a caller meant to store: position(), or more when a fill
  /// reached past the reserved bytes. Such a fill stores nothing; the
  /// caller's stage reports the fault with both numbers.
  uint64_t wanted() const { return wanted_ > position() ? wanted_ : position(); }
  /// Releases the memory (the position stays).
  void release() { std::vector<uint8_t>().swap(bytes_); }

 protected:
  void grow(uint32_t new_size) override { bytes_.resize(new_size, 0); }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t wanted_ = 0;
};
