// UTF-8 names: the multi-byte decoding behind the "utf-8" character set, and
// the test for names that look like UTF-8 while another set is in use.
#pragma once

#include <cstddef>
#include <cstdint>

/// Marks a byte that starts no valid UTF-8 sequence.
inline constexpr char32_t kInvalidUtf8 = 0xFFFFFFFF;

/// Decodes the sequence at text (which ends with a zero byte) into value and
/// returns its byte count, 1 to 4. Overlong forms, surrogates, values above
/// U+10FFFF, stray continuation bytes and cut sequences give kInvalidUtf8
/// with a count of 1, so that decoding resumes at the next byte.
int decode_utf8(const uint8_t* text, char32_t& value);

/// Whether the name holds a byte above 0x7F and is valid UTF-8 throughout.
bool looks_like_utf8(const char* name);

/// Bytes of the first `characters` characters of the name (an invalid byte
/// counts as one character), so that a cut never falls inside a sequence.
size_t utf8_prefix_bytes(const char* name, int characters);

/// Whether the locale (LC_ALL, else LC_CTYPE, else LANG) names UTF-8 as its
/// character set.
bool locale_is_utf8();

/// Without -input-charset, in a UTF-8 locale, the first name that holds
/// UTF-8 characters prints once a hint that -input-charset utf-8 gives
/// correct Joliet names (the default set reads each byte as one character).
void hint_utf8_input_charset(const char* name);
