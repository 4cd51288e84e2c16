// 8-bit character sets, their tables to and from Unicode, the choice of the
// sets in use, and the conversions to another set and to UCS-2.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/run_local.h"

struct charset {
  std::string name;
  /// Unicode value of each 8-bit code; 0 means unmapped (except for code 0).
  uint16_t to_unicode[256] = {};
  /// Pages indexed by the high byte of a Unicode value; each page holds the
  /// 8-bit code at the low byte, 0 meaning no code. Null: no code in that range.
  uint8_t* from_unicode[256] = {};
  charset* next = nullptr;
  bool registered = false;
  /// The "utf-8" set: names decode as whole UTF-8 sequences for UCS-2, and
  /// convert_byte leaves their bytes as they are. to_unicode covers ASCII only.
  bool utf8 = false;
  /// The pages of from_unicode that this record allocated (see build_from_unicode).
  std::vector<std::unique_ptr<uint8_t[]>> owned_pages;
};

/// The four sets in use, chosen by select_charsets (the default set until then).
extern run_local<charset*> input_set;
extern run_local<charset*> output_set;
extern run_local<charset*> hfs_input_set;
extern run_local<charset*> hfs_output_set;

/// Puts a set at the head of the registry: 0, -22 for null, -16 when already in.
int register_charset(charset* set);
/// The registered set of exactly that name, or null; "utf8" names "utf-8".
charset* find_charset(const char* name);
/// Takes the registered set of that name out of the registry and returns it,
/// or null; a set that load_charset_file made then belongs to the caller. The
/// program itself never unloads a set: the charset fuzz target does, so that
/// its registry stays one set long over millions of loads.
charset* unregister_charset(const char* name);
charset* load_charset(const char* name);
/// Every registered name, one per line, newest first, on standard error.
void list_charsets();
/// Registers "utf-8", then the 34 built-in 8-bit sets in their fixed order
/// (so "utf-8" is listed last).
void register_builtin_charsets();
/// Loads a mapping file named by path and registers it under that text.
/// 0 on success, -1 otherwise, without a message.
int load_charset_file(const char* path);
/// Unloads the sets loaded from files (a new run reads its files anew).
void forget_charset_files();
/// Chooses the four sets from the settings; an unknown name ends the run
/// with status 1 after listing the known sets.
void select_charsets();
/// The identity set "default" (not in the registry).
charset* default_charset();
/// Fills from_unicode from to_unicode: every mapped code (Unicode value not 0),
/// in ascending order, is stored at its Unicode value, so a later code with the
/// same value replaces an earlier one. Unmapped codes get no entry.
void build_from_unicode(charset* set);

/// One code converted from one set to another ("_" when unmappable). A code
/// from or to the "utf-8" set stays as it is: Rock Ridge names keep the
/// bytes of the source names.
uint8_t convert_byte(uint8_t code, const charset* from, const charset* to);
/// Bytes of the UCS-2 form of text, limited to twice joliet_name_limit; with
/// gbk a GBK pair (see gbk_cell) counts as one character.
int ucs2_length(const char* text, bool gbk);
/// The same for a text in the given set: with "utf-8" a whole sequence is one
/// character. A null set counts one byte as one character.
int ucs2_length(const char* text, const charset* set, bool gbk);
/// The UCS-2 value of the character at p, which then moves past it (one byte,
/// a GBK pair, or with "utf-8" one sequence; characters beyond U+FFFF,
/// invalid sequences, control codes and * / : ; ? \\ give U+005F). At the
/// end of the text: 0, and p stays.
uint16_t next_ucs2(const uint8_t*& p, const charset* set, bool gbk);
/// A name in UCS-2 (host order), at most max_characters characters: the
/// form Joliet and UDF names are made from.
std::u16string name_to_ucs2(const char* text, const charset* set, bool gbk, int max_characters);
/// Fills exactly out_length bytes with the big-endian UCS-2 form of text:
/// bytes that do not survive a round trip through set, control codes and
/// * / : ; ? \ become U+005F; with gbk a GBK pair becomes its cell's value.
/// Past the end of text the output holds U+0000 (nothing beyond the
/// terminating zero is read); an odd length ends with a zero byte.
void to_ucs2(uint8_t* out, int out_length, const char* text, const charset* set, bool gbk);
/// Value of the GBK cell (lead, trail), 0 where the pair is not a character.
uint16_t gbk_cell(uint8_t lead, uint8_t trail);
