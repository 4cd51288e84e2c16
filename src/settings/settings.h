// The run's settings: built-in defaults, then the run-control file, then the
// command line, then what the run derives from them before the scan. One
// global record, read by name everywhere and read-only: only the option
// parser, the run's settle step and tests write, through mutable_settings().
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

/// The version text shown by "-version" and recorded in the version block.
inline constexpr const char* kVersionText = "quorvel 1.15a29 +gbk +md5";
inline constexpr const char* kDefaultAppId =
    "QUORVEL ISO 9660/HFS FILESYSTEM BUILDER & BURNVANE CD-R/DVD CREATOR";

/// One El Torito boot entry as the options describe it.
struct boot_entry_options {
  std::string image_path;
  bool no_emul_boot = false;
  bool hard_disk_boot = false;
  bool no_boot = false;
  bool boot_info_table = false;
  int load_segment = 0;
  int load_size = 0;
  int platform = 0;  // El Torito platform ID: 0 PC BIOS, 0xEF UEFI, ...
  /// 1-4: the entry's image is appended partition N (-e
  /// --interval:appended_partition_N:all::), not a file of the tree; 0 none.
  int appended_partition = 0;
};

/// One -append_partition N TYPE FILE.
struct appended_partition_options {
  int number = 0;          // 1-4
  std::string type_text;   // as given: a byte (0xef) or a GUID
  std::string path;
};

struct settings_t {
  // Run control.
  int verbosity = 1;
  bool debug = false;
  bool gui = false;
  std::string output;  // empty: standard output
  bool has_output = false;
  std::string log_file;
  bool print_size = false;
  bool split_output = false;
  bool pad = true;
  std::string path_list;
  bool has_path_list = false;
  bool graft_points = false;

  // Source tree.
  bool include_backups = true;
  bool follow_links = false;
  bool cache_inodes = false;
  bool rationalize = false;
  bool force_uid = false;
  uid_t uid_value = 0;
  bool force_gid = false;
  gid_t gid_value = 0;
  bool force_file_mode = false;
  unsigned file_mode_value = 0;
  bool force_dir_mode = false;
  unsigned dir_mode_value = 0;
  unsigned new_dir_mode = 0555;

  // Rock Ridge.
  bool rock_ridge = false;
  bool rational_rock = false;
  int relocation_depth = 6;
  bool hide_rr_moved = false;
  bool split_symlink_components = true;
  bool split_symlink_fields = true;
  bool transparent_compression = false;

  // ISO 9660 names.
  int iso_level = 1;
  int iso_name_limit = 31;
  bool full_iso9660_filenames = false;
  bool omit_period = false;
  bool omit_version_number = false;
  bool allow_leading_dots = false;
  bool relaxed_filenames = false;
  bool allow_lowercase = false;
  bool allow_multidot = false;
  bool gbk4dos_filenames = false;
  bool gbk4win_filenames = false;
  bool use_fileversion = false;
  bool iso_translate = true;
  bool translation_table = false;
  std::string table_name = "TRANS.TBL";
  bool nonconforming = false;

  // Joliet and character sets.
  bool joliet = false;
  int joliet_name_limit = 64;
  int ucs_level = 3;
  bool hide_joliet_trans_tbl = false;
  std::string input_charset;  // empty: none given
  std::string output_charset;

  // Volume identification.
  std::string preparer, publisher, volset, copyright, biblio, abstract_file;
  std::string appid = kDefaultAppId;
  std::string volid = "CDROM";
  std::string sysid = "Win32";
  int volset_size = 1;
  int volset_seqno = 1;

  // Boot.
  bool eltorito = false;
  std::string boot_catalog = "boot.catalog";
  std::vector<boot_entry_options> boot_entries;  // the last one is current
  int sparc_boot = 0;
  std::string sparc_boot_images;
  std::string sparc_label;
  int generic_boot_count = 0;
  std::string generic_boot;
  std::vector<std::string> prep_boot;
  /// -chrp-boot: a CHRP partition (type 0x96) over the image in the first block.
  bool chrp_boot = false;
  std::string isohybrid_mbr;  // MBR template for an image that also boots from a disk
  // Partition tables for disk boot (distribution images).
  bool isohybrid_gpt_basdat = false;   // a GPT over the ISO 9660 data and the EFI boot image
  bool isohybrid_apm_hfsplus = false;  // an Apple partition map with the EFI boot image
  std::vector<appended_partition_options> appended_partitions;
  bool appended_part_as_gpt = false;
  uint32_t partition_offset = 0;  // 2048-byte sectors before partition 1
  std::string grub2_mbr;            // GRUB 2 boot image for the MBR
  bool grub2_boot_info = false;
  bool mbr_force_bootable = false;
  std::string iso_mbr_part_type;    // as given: a byte or a GUID; empty: the default
  bool protective_msdos_label = false;
  bool efi_boot_part = false;       // the EFI boot image as its own GPT partition
  std::string checksum_algorithm_iso;  // jigdo digests; quorvel writes no jigdo output

  // Previous session.
  std::string burnvane_params;
  bool has_burnvane_params = false;
  std::string prev_session;
  bool has_prev_session = false;
  bool check_session = false;
  bool check_oldnames = false;
  bool no_rr = false;
  bool force_rr = false;

  // UDF, DVD-Video, duplicate sharing, sort weights.
  bool udf = false;
  bool dvd_video = false;
  bool optimize = false;
  bool sort_weights = false;

  // Macintosh and HFS.
  bool apple = false;
  bool hfs = false;
  bool probe = false;
  bool mac_name = false;
  bool hfs_part = false;
  bool icon_position = false;
  bool hfs_unlock = false;
  bool create_desktop = true;
  std::string hfs_map, hfs_magic, hfs_autostart, hfs_volid, hfs_bless;
  bool hfs_magic_first = false;  // the later of "-map" (true) and "-magic" (false) decides
  std::string hfs_root_info, hfs_boot_file;
  std::string input_hfs_charset, output_hfs_charset;
  std::string hfs_type = "TEXT";
  std::string hfs_creator = "unix";
  int hfs_type_given = 0;     // uses of -hfs-type on the command line
  int hfs_creator_given = 0;  // uses of -hfs-creator on the command line
  int cluster_size = 0;
  unsigned mac_formats = 0;  // one bit per Macintosh file format option
};

/// The settings of this run, read-only.
extern const settings_t& settings;
/// The settings for writing: the option parser, the settle step of
/// run_quorvel and tests only. Anything that changes later keeps its own state.
settings_t& mutable_settings();
