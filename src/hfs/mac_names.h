// HFS names and the names the Macintosh conventions keep for themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Longest HFS file or folder name.
inline constexpr size_t kHfsNameMax = 31;

/// The byte a "%XX" or ":XX" escape at p stands for (two hexadecimal digits,
/// either case, giving a non-zero value), or 0 when p holds none.
uint8_t hfs_escape_value(const char* p);

/// A Unix name as an HFS name of at most 31 bytes: "%XX" and ":XX" escapes
/// give their byte, every other byte is converted from input_set to
/// hfs_output_set; a ":" in the result (the Macintosh path separator)
/// becomes "%".
std::string unix_to_hfs_name(const std::string& name);

/// A name stored by a Macintosh convention: bytes up to a zero byte or
/// `limit` (at most 31), each ":" replaced by "%".
std::string stored_hfs_name(const uint8_t* bytes, size_t size, size_t limit = kHfsNameMax);

/// Whether a convention among the rows of `row_mask` (bit n for row n)
/// keeps `name` for its own metadata. "." and ".." never are.
bool is_reserved_mac_name(const char* name, uint32_t row_mask);
