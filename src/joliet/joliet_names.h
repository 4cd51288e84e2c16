// The name an entry shows in the Joliet tree: its source name (or, with
// "-mac-name", its Macintosh name) in UCS-2, cut to joliet_name_limit
// characters on disc, and the keys by which Joliet orders names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct charset;
struct image_entry;

/// One character of an order key per UCS-2 character of the name, as its
/// value + 1, so that 0 is free for the ";" that ends a version suffix.
using joliet_key = std::u32string;

class joliet_name {
 public:
  explicit joliet_name(const image_entry& entry);

  /// The name before conversion and the character set it is written in.
  const char* text() const { return from_mac_ ? mac_name_.c_str() : source_; }
  const charset* set() const { return set_; }
  /// Bytes of the identifier on disc (twice the characters, at most twice
  /// joliet_name_limit).
  int recorded_length() const;
  /// Writes the identifier on disc, recorded_length() bytes.
  void put(uint8_t* out) const;
  /// The order key of the whole name, one UCS-2 value per character (a GBK
  /// pair is one character). With stop_at_semicolon a ";" becomes the lowest
  /// value and ends the key, so "a;1" and "a;2" order as equal.
  joliet_key order_key(bool stop_at_semicolon) const;
  /// The first joliet_name_limit bytes (characters for a UTF-8 name): two
  /// names with the same prefix would get the same identifier on disc.
  std::string_view clash_prefix() const;

 private:
  std::string mac_name_;
  const char* source_ = "";
  const charset* set_ = nullptr;
  bool from_mac_ = false;
};
