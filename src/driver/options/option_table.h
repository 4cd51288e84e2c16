// The option table: one row per command-line option, in the order of the help
// text. The short-option string, the long-option list and the help text are
// all built from it, so an option exists in all three or in none.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <string>
#include <vector>

/// Codes the parser returns. Options with a letter return the letter itself.
enum option_code : int {
  OPT_APPID = 'A',
  OPT_ELTORITO_BOOT = 'b',
  OPT_SPARC_BOOT = 'B',
  OPT_GENERIC_BOOT = 'G',
  OPT_ELTORITO_CATALOG = 'c',
  OPT_BURNVANE_PARAMS = 'C',
  OPT_OMIT_PERIOD = 'd',
  OPT_DISABLE_DEEP_RELOCATION = 'D',
  OPT_FOLLOW_LINKS = 'f',
  OPT_ADD_FILES = 'i',
  OPT_JOLIET = 'J',
  OPT_FULL_ISO9660_FILENAMES = 'l',
  OPT_ALLOW_LEADING_DOTS = 'L',
  OPT_EXCLUDE = 'm',
  OPT_PREV_SESSION = 'M',
  OPT_OMIT_VERSION_NUMBER = 'N',
  OPT_OUTPUT = 'o',
  OPT_OPTIMIZE = 'O',
  OPT_PREPARER = 'p',
  OPT_PUBLISHER = 'P',
  OPT_RATIONAL_ROCK = 'r',
  OPT_ROCK = 'R',
  OPT_TRANSLATION_TABLE = 'T',
  OPT_UNTRANSLATED_FILENAMES = 'U',
  OPT_VERBOSE = 'v',
  OPT_VOLID = 'V',
  OPT_OLD_EXCLUDE = 'x',
  OPT_TRANSPARENT_COMPRESSION = 'z',
  OPT_APPLE = 'g',
  OPT_HFS = 'h',
  OPT_MAP = 'H',
  OPT_EFI_BOOT = 'e',  // beyond the classic set

  // Options without a letter, numbered above every character code.
  OPT_NOBAK = 1000,
  OPT_NO_BAK,
  OPT_ABSTRACT,
  OPT_BIBLIO,
  OPT_CACHE_INODES,
  OPT_NO_CACHE_INODES,
  OPT_CHECK_OLDNAMES,
  OPT_CHECK_SESSION,
  OPT_COPYRIGHT,
  OPT_DEBUG,
  OPT_ELTORITO_ALT_BOOT,
  OPT_SPARC_LABEL,
  OPT_DIR_MODE,
  OPT_FILE_MODE,
  OPT_GID,
  OPT_GRAFT_POINTS,
  OPT_HELP,
  OPT_HIDE,
  OPT_HIDE_LIST,
  OPT_HIDDEN,
  OPT_HIDDEN_LIST,
  OPT_HIDE_JOLIET,
  OPT_HIDE_JOLIET_LIST,
  OPT_HIDE_JOLIET_TRANS_TBL,
  OPT_HIDE_RR_MOVED,
  OPT_GUI,
  OPT_INPUT_CHARSET,
  OPT_OUTPUT_CHARSET,
  OPT_ISO_LEVEL,
  OPT_JOLIET_LONG,
  OPT_JCHARSET,
  OPT_MAX_ISO9660_FILENAMES,
  OPT_LOG_FILE,
  OPT_EXCLUDE_LIST,
  OPT_PAD,
  OPT_NO_PAD,
  OPT_NEW_DIR_MODE,
  OPT_FORCE_RR,
  OPT_NO_RR,
  OPT_NO_SPLIT_SYMLINK_COMPONENTS,
  OPT_NO_SPLIT_SYMLINK_FIELDS,
  OPT_PATH_LIST,
  OPT_PRINT_SIZE,
  OPT_QUIET,
  OPT_SORT,
  OPT_SPLIT_OUTPUT,
  OPT_SYSID,
  OPT_TABLE_NAME,
  OPT_UCS_LEVEL,
  OPT_UDF,
  OPT_DVD_VIDEO,
  OPT_UID,
  OPT_RELAXED_FILENAMES,
  OPT_GBK4DOS_FILENAMES,
  OPT_GBK4WIN_FILENAMES,
  OPT_NO_ISO_TRANSLATE,
  OPT_ALLOW_LOWERCASE,
  OPT_ALLOW_MULTIDOT,
  OPT_USE_FILEVERSION,
  OPT_VERSION,
  OPT_VOLSET,
  OPT_VOLSET_SIZE,
  OPT_VOLSET_SEQNO,
  OPT_HARD_DISK_BOOT,
  OPT_NO_EMUL_BOOT,
  OPT_NO_BOOT,
  OPT_BOOT_LOAD_SEG,
  OPT_BOOT_LOAD_SIZE,
  OPT_BOOT_INFO_TABLE,
  OPT_HFS_TYPE,
  OPT_HFS_CREATOR,
  OPT_MAGIC,
  OPT_PROBE,
  OPT_MAC_NAME,
  OPT_NO_MAC_FILES,
  OPT_BOOT_HFS_FILE,
  OPT_PART,
  OPT_CLUSTER_SIZE,
  OPT_AUTO,
  OPT_NO_DESKTOP,
  OPT_HIDE_HFS,
  OPT_HIDE_HFS_LIST,
  OPT_HFS_VOLID,
  OPT_ICON_POSITION,
  OPT_ROOT_INFO,
  OPT_INPUT_HFS_CHARSET,
  OPT_OUTPUT_HFS_CHARSET,
  OPT_HFS_UNLOCK,
  OPT_HFS_BLESS,
  OPT_PREP_BOOT,
  OPT_CAP,
  OPT_NETATALK,
  OPT_DOUBLE,
  OPT_ETHERSHARE,
  OPT_EXCHANGE,
  OPT_SGI,
  OPT_MACBIN,
  OPT_SINGLE,
  OPT_USHARE,
  OPT_XINET,
  OPT_DAVE,
  OPT_SFM,
  OPT_OSX_DOUBLE,
  OPT_OSX_HFS,

  // Options beyond the classic set (rows marked kBeyondHelp).
  OPT_ELTORITO_PLATFORM = 2000,
  OPT_ISOHYBRID_MBR,
  OPT_LDOTS,
  OPT_ISOHYBRID_GPT_BASDAT,
  OPT_ISOHYBRID_APM_HFSPLUS,
  OPT_APPEND_PARTITION,
  OPT_APPENDED_PART_AS_GPT,
  OPT_PARTITION_OFFSET,
  OPT_GRUB2_MBR,
  OPT_GRUB2_BOOT_INFO,
  OPT_MBR_FORCE_BOOTABLE,
  OPT_ISO_MBR_PART_TYPE,
  OPT_PROTECTIVE_MSDOS_LABEL,
  OPT_CHRP_BOOT,
  OPT_EFI_BOOT_PART,
  OPT_CHECKSUM_ALGORITHM_ISO,
};

/// How an option is shown in the help text.
enum dash_style : int {
  DASH_ONE = 0,     // "-name"
  DASH_TWO = 1,     // "--name"
  DASH_HIDDEN = 2,  // left out of the help text
};

/// One option. arg_kind follows getopt: no_argument, required_argument or
/// optional_argument. arg_name is only shown in the help text, so a row may show
/// one without taking an argument.
struct option_row {
  const char* long_name;  // without dashes; nullptr for a letter-only option
  int arg_kind;
  int value;    // the option_code returned by the parser
  char letter;  // 0 when the option has no one-letter form
  const char* arg_name;
  const char* help;  // nullptr: an alias shown in the entry of the row above
  int dash;
  /// False for options added beyond the classic set: they are parsed and
  /// described in the man page, but the -help text keeps its fixed entries.
  bool in_help = true;
};

/// Value of option_row::in_help for options beyond the classic set.
inline constexpr bool kBeyondHelp = false;

/// Every row of the table; the -help text shows kHelpOptionCount of them.
inline constexpr std::size_t kOptionCount = 152;
inline constexpr std::size_t kHelpOptionCount = 135;
extern const option_row option_table[kOptionCount];

/// The short-option string for getopt: "-" (non-options come back as code 1),
/// then each letter with ":" (required) or "::" (optional argument).
std::string build_short_options();
/// The long-option list for getopt_long_only, ending with an all-zero entry.
std::vector<option> build_long_options();
/// The complete help text as print_help writes it.
std::string help_text();
