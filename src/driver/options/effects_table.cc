// Options whose whole effect is to switch flags or store a text. An option may
// have several rows; all of them apply, in table order.
#include <cstring>
#include <string>

#include "diag/diag.h"
#include "driver/options/apply.h"
#include "driver/options/option_table.h"
#include "settings/settings.h"

namespace {

// One row of the flag table: when code is applied, the bool member named by flag is set to value.
// An option with several effects has several rows, and two options may write opposite values into
// one member, as -pad and -no-pad do; the one given last on the command line decides.
struct flag_effect {
  int code;
  // Pointer to member, so one row works on whatever settings_t object apply_table_option is given,
  // through settings.*flag.
  bool settings_t::*flag;
  // The value stored; false rows turn a default off, as -no-bak does by clearing include_backups.
  bool value;
};

// Every row is compared against the code, so an option's rows need not be next to each other; no
// two rows of one option write the same member, so their order within the table changes nothing.
// Some options have further effects outside this table: OPT_SORT also reads its file in
// apply_checked_option, and OPT_NO_EMUL_BOOT also marks the boot entry in apply_boot_option.
constexpr flag_effect kFlagEffects[] = {
    // Run control.
    {OPT_DEBUG, &settings_t::debug, true},
    {OPT_GUI, &settings_t::gui, true},
    {OPT_PRINT_SIZE, &settings_t::print_size, true},
    {OPT_SPLIT_OUTPUT, &settings_t::split_output, true},
    {OPT_GRAFT_POINTS, &settings_t::graft_points, true},
    {OPT_PAD, &settings_t::pad, true},
    {OPT_NO_PAD, &settings_t::pad, false},

    // Source tree and Rock Ridge.
    {OPT_NOBAK, &settings_t::include_backups, false},
    {OPT_NO_BAK, &settings_t::include_backups, false},
    {OPT_FOLLOW_LINKS, &settings_t::follow_links, true},
    {OPT_CACHE_INODES, &settings_t::cache_inodes, true},
    {OPT_NO_CACHE_INODES, &settings_t::cache_inodes, false},
    {OPT_ROCK, &settings_t::rock_ridge, true},
    {OPT_RATIONAL_ROCK, &settings_t::rock_ridge, true},
    {OPT_RATIONAL_ROCK, &settings_t::rational_rock, true},
    {OPT_NEW_DIR_MODE, &settings_t::rationalize, true},
    {OPT_HIDE_RR_MOVED, &settings_t::hide_rr_moved, true},
    {OPT_TRANSPARENT_COMPRESSION, &settings_t::transparent_compression, true},
    {OPT_NO_SPLIT_SYMLINK_COMPONENTS, &settings_t::split_symlink_components, false},
    {OPT_NO_SPLIT_SYMLINK_FIELDS, &settings_t::split_symlink_fields, false},
    {OPT_SORT, &settings_t::sort_weights, true},

    // ISO 9660 names; the options that break the standard say so.
    {OPT_FULL_ISO9660_FILENAMES, &settings_t::full_iso9660_filenames, true},
    {OPT_USE_FILEVERSION, &settings_t::use_fileversion, true},
    {OPT_TRANSLATION_TABLE, &settings_t::translation_table, true},
    {OPT_TABLE_NAME, &settings_t::translation_table, true},
    {OPT_OMIT_PERIOD, &settings_t::omit_period, true},
    {OPT_OMIT_PERIOD, &settings_t::nonconforming, true},
    {OPT_OMIT_VERSION_NUMBER, &settings_t::omit_version_number, true},
    {OPT_OMIT_VERSION_NUMBER, &settings_t::nonconforming, true},
    {OPT_ALLOW_LEADING_DOTS, &settings_t::allow_leading_dots, true},
    {OPT_ALLOW_LEADING_DOTS, &settings_t::nonconforming, true},
    {OPT_LDOTS, &settings_t::allow_leading_dots, true},
    {OPT_LDOTS, &settings_t::nonconforming, true},
    {OPT_RELAXED_FILENAMES, &settings_t::relaxed_filenames, true},
    {OPT_RELAXED_FILENAMES, &settings_t::nonconforming, true},
    {OPT_ALLOW_LOWERCASE, &settings_t::allow_lowercase, true},
    {OPT_ALLOW_LOWERCASE, &settings_t::nonconforming, true},
    {OPT_ALLOW_MULTIDOT, &settings_t::allow_multidot, true},
    {OPT_ALLOW_MULTIDOT, &settings_t::nonconforming, true},
    {OPT_GBK4DOS_FILENAMES, &settings_t::gbk4dos_filenames, true},
    {OPT_GBK4DOS_FILENAMES, &settings_t::nonconforming, true},
    {OPT_GBK4WIN_FILENAMES, &settings_t::gbk4win_filenames, true},
    {OPT_GBK4WIN_FILENAMES, &settings_t::nonconforming, true},
    {OPT_NO_ISO_TRANSLATE, &settings_t::iso_translate, false},
    {OPT_NO_ISO_TRANSLATE, &settings_t::nonconforming, true},
    {OPT_MAX_ISO9660_FILENAMES, &settings_t::full_iso9660_filenames, true},
    {OPT_MAX_ISO9660_FILENAMES, &settings_t::omit_version_number, true},
    {OPT_MAX_ISO9660_FILENAMES, &settings_t::nonconforming, true},
    {OPT_UNTRANSLATED_FILENAMES, &settings_t::full_iso9660_filenames, true},
    {OPT_UNTRANSLATED_FILENAMES, &settings_t::omit_period, true},
    {OPT_UNTRANSLATED_FILENAMES, &settings_t::allow_leading_dots, true},
    {OPT_UNTRANSLATED_FILENAMES, &settings_t::omit_version_number, true},
    {OPT_UNTRANSLATED_FILENAMES, &settings_t::relaxed_filenames, true},
    {OPT_UNTRANSLATED_FILENAMES, &settings_t::allow_lowercase, true},
    {OPT_UNTRANSLATED_FILENAMES, &settings_t::allow_multidot, true},
    {OPT_UNTRANSLATED_FILENAMES, &settings_t::nonconforming, true},

    // Joliet.
    {OPT_JOLIET, &settings_t::joliet, true},
    {OPT_JOLIET_LONG, &settings_t::joliet, true},
    {OPT_JCHARSET, &settings_t::joliet, true},
    {OPT_HIDE_JOLIET_TRANS_TBL, &settings_t::hide_joliet_trans_tbl, true},

    // Boot: every boot option but -eltorito-alt-boot switches El Torito on.
    {OPT_ELTORITO_BOOT, &settings_t::eltorito, true},
    {OPT_ELTORITO_CATALOG, &settings_t::eltorito, true},
    {OPT_NO_EMUL_BOOT, &settings_t::eltorito, true},
    {OPT_HARD_DISK_BOOT, &settings_t::eltorito, true},
    {OPT_NO_BOOT, &settings_t::eltorito, true},
    {OPT_BOOT_INFO_TABLE, &settings_t::eltorito, true},
    {OPT_BOOT_LOAD_SEG, &settings_t::eltorito, true},
    {OPT_BOOT_LOAD_SIZE, &settings_t::eltorito, true},
    {OPT_ISOHYBRID_GPT_BASDAT, &settings_t::isohybrid_gpt_basdat, true},
    {OPT_ISOHYBRID_APM_HFSPLUS, &settings_t::isohybrid_apm_hfsplus, true},
    {OPT_APPENDED_PART_AS_GPT, &settings_t::appended_part_as_gpt, true},
    {OPT_GRUB2_BOOT_INFO, &settings_t::grub2_boot_info, true},
    {OPT_MBR_FORCE_BOOTABLE, &settings_t::mbr_force_bootable, true},
    {OPT_PROTECTIVE_MSDOS_LABEL, &settings_t::protective_msdos_label, true},
    {OPT_CHRP_BOOT, &settings_t::chrp_boot, true},

    // Previous session.
    {OPT_CHECK_OLDNAMES, &settings_t::check_oldnames, true},
    {OPT_CHECK_SESSION, &settings_t::check_session, true},
    {OPT_CHECK_SESSION, &settings_t::check_oldnames, true},
    {OPT_NO_RR, &settings_t::no_rr, true},
    {OPT_FORCE_RR, &settings_t::force_rr, true},

    // UDF, DVD-Video, duplicate sharing.
    {OPT_UDF, &settings_t::udf, true},
    {OPT_DVD_VIDEO, &settings_t::udf, true},
    {OPT_DVD_VIDEO, &settings_t::dvd_video, true},
    {OPT_OPTIMIZE, &settings_t::optimize, true},

    // Macintosh and HFS.
    {OPT_APPLE, &settings_t::apple, true},
    {OPT_HFS, &settings_t::hfs, true},
    {OPT_PROBE, &settings_t::probe, true},
    {OPT_MAC_NAME, &settings_t::mac_name, true},
    {OPT_INPUT_HFS_CHARSET, &settings_t::mac_name, true},
    {OPT_PART, &settings_t::hfs_part, true},
    {OPT_BOOT_HFS_FILE, &settings_t::hfs_part, true},
    {OPT_ICON_POSITION, &settings_t::icon_position, true},
    {OPT_ROOT_INFO, &settings_t::icon_position, true},
    {OPT_HFS_UNLOCK, &settings_t::hfs_unlock, true},
    {OPT_NO_DESKTOP, &settings_t::create_desktop, false},
    {OPT_MAP, &settings_t::hfs_magic_first, true},
    {OPT_MAGIC, &settings_t::hfs_magic_first, false},
};

// A stored text. Descriptor texts longer than their field are refused; paths
// that must name something are refused when empty.
struct text_effect {
  // The option the row belongs to; two codes may store into the same member, as OPT_INPUT_CHARSET
  // and OPT_JCHARSET both do with input_charset, and the later option on the command line wins.
  int code;
  // The member that receives the argument; assigning to the std::string copies the text.
  std::string settings_t::*text;
  // The length test is strictly greater, so -sysid with exactly 32 characters is accepted and one
  // with 33 ends the run.
  std::size_t max_length;  // 0: no limit
  // Message for a text over the limit; it is read only when max_length is not 0, so rows without a
  // limit leave it nullptr.
  const char* too_long;
  // This check comes before the length check, so an empty text in a row with both checks ends the
  // run with this message.
  const char* missing;      // nullptr: an empty text is accepted
  // Set to true whenever the row applies, even for an empty text, so an empty argument on the
  // command line still counts as given.
  bool settings_t::*given;  // nullptr: nothing records that it was given
};

constexpr text_effect kTextEffects[] = {
    // Volume identification: a text longer than its descriptor field is refused.
    {OPT_APPID, &settings_t::appid, 128, "Application-id string too long\n", nullptr, nullptr},
    {OPT_PREPARER, &settings_t::preparer, 128, "Preparer string too long\n", nullptr, nullptr},
    {OPT_PUBLISHER, &settings_t::publisher, 128, "Publisher string too long\n", nullptr, nullptr},
    {OPT_VOLSET, &settings_t::volset, 128, "Volume set ID string too long\n", nullptr, nullptr},
    {OPT_SYSID, &settings_t::sysid, 32, "System ID string too long\n", nullptr, nullptr},
    {OPT_VOLID, &settings_t::volid, 32, "Volume ID string too long\n", nullptr, nullptr},
    {OPT_ABSTRACT, &settings_t::abstract_file, 37, "Abstract filename string too long\n", nullptr, nullptr},
    {OPT_BIBLIO, &settings_t::biblio, 37, "Bibliographic filename string too long\n", nullptr, nullptr},
    {OPT_COPYRIGHT, &settings_t::copyright, 37, "Copyright filename string too long\n", nullptr, nullptr},

    // Run control and names.
    {OPT_OUTPUT, &settings_t::output, 0, nullptr, nullptr, &settings_t::has_output},
    {OPT_LOG_FILE, &settings_t::log_file, 0, nullptr, nullptr, nullptr},
    {OPT_PATH_LIST, &settings_t::path_list, 0, nullptr, nullptr, &settings_t::has_path_list},
    {OPT_TABLE_NAME, &settings_t::table_name, 0, nullptr, nullptr, nullptr},
    {OPT_INPUT_CHARSET, &settings_t::input_charset, 0, nullptr, nullptr, nullptr},
    {OPT_JCHARSET, &settings_t::input_charset, 0, nullptr, nullptr, nullptr},
    {OPT_OUTPUT_CHARSET, &settings_t::output_charset, 0, nullptr, nullptr, nullptr},

    // Boot.
    {OPT_ELTORITO_CATALOG, &settings_t::boot_catalog, 0, nullptr, "Required boot catalog pathname missing\n",
     nullptr},
    {OPT_GENERIC_BOOT, &settings_t::generic_boot, 0, nullptr,
     "Required generic boot image pathname missing\n", nullptr},
    {OPT_SPARC_BOOT, &settings_t::sparc_boot_images, 0, nullptr, nullptr, nullptr},
    {OPT_SPARC_LABEL, &settings_t::sparc_label, 0, nullptr, nullptr, nullptr},
    {OPT_GRUB2_MBR, &settings_t::grub2_mbr, 0, nullptr, "Required GRUB 2 MBR image pathname missing\n", nullptr},
    {OPT_ISO_MBR_PART_TYPE, &settings_t::iso_mbr_part_type, 0, nullptr,
     "Required partition type missing after -iso_mbr_part_type\n", nullptr},

    // Previous session; -check-session reads it only to check names.
    {OPT_BURNVANE_PARAMS, &settings_t::burnvane_params, 0, nullptr, nullptr,
     &settings_t::has_burnvane_params},
    {OPT_PREV_SESSION, &settings_t::prev_session, 0, nullptr, nullptr, &settings_t::has_prev_session},
    {OPT_CHECK_SESSION, &settings_t::prev_session, 0, nullptr, nullptr, &settings_t::has_prev_session},

    // Macintosh and HFS.
    {OPT_MAP, &settings_t::hfs_map, 0, nullptr, nullptr, nullptr},
    {OPT_MAGIC, &settings_t::hfs_magic, 0, nullptr, nullptr, nullptr},
    {OPT_AUTO, &settings_t::hfs_autostart, 0, nullptr, nullptr, nullptr},
    {OPT_HFS_VOLID, &settings_t::hfs_volid, 0, nullptr, nullptr, nullptr},
    {OPT_HFS_BLESS, &settings_t::hfs_bless, 0, nullptr, nullptr, nullptr},
    {OPT_ROOT_INFO, &settings_t::hfs_root_info, 0, nullptr, nullptr, nullptr},
    {OPT_BOOT_HFS_FILE, &settings_t::hfs_boot_file, 0, nullptr, nullptr, nullptr},
    {OPT_INPUT_HFS_CHARSET, &settings_t::input_hfs_charset, 0, nullptr, nullptr, nullptr},
    {OPT_OUTPUT_HFS_CHARSET, &settings_t::output_hfs_charset, 0, nullptr, nullptr, nullptr},
};

}  // namespace

// Applies every matching flag row first and then every matching text row, so one option may have
// effects in both tables; the result says whether any row matched at all.
bool apply_table_option(int code, const char* arg) {
  settings_t& settings = mutable_settings();  // the option parser fills them
  bool known = false;
  for (const flag_effect& effect : kFlagEffects) {
    if (effect.code != code) continue;
    // Example: OPT_OMIT_PERIOD matches two rows and sets both omit_period and nonconforming to
    // true.
    settings.*effect.flag = effect.value;
    known = true;
  }
  for (const text_effect& effect : kTextEffects) {
    if (effect.code != code) continue;
    // A missing argument is treated as empty text, so it meets the same missing check and is
    // stored as an empty string.
    const char* text = arg != nullptr ? arg : "";
    // Example: -c with an empty path ends the run with the boot catalog message, while -log-file
    // with an empty text stores it, since its row has no missing message.
    if (effect.missing != nullptr && text[0] == '\0') fatal_code(-1, "%s", effect.missing);
    // strlen counts bytes, so a text of multibyte characters is limited by its byte length, not
    // its character count.
    if (effect.max_length != 0 && std::strlen(text) > effect.max_length) {
      fatal_code(-1, "%s", effect.too_long);
    }
    settings.*effect.text = text;
    // given is set only after both checks pass, so a refused text never marks the option as given.
    if (effect.given != nullptr) settings.*effect.given = true;
    known = true;
  }
  // false when the code has no row in either table, as for OPT_VERBOSE, which apply_checked_option
  // handles.
  return known;
}
