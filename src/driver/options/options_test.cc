/*
 * Tests the command-line parser by building an argument list with command_line, calling parse, and
 * then checking the global settings, the returned parsed_command_line, or the exit status and
 * stderr text. parse writes into shared global settings, and effects build up from one parse to
 * the next, so settings are reset before each test and again before every table row. Table-driven
 * tests run each row under SCOPED_TRACE with its arguments joined, so a failure names its row.
 * Failing input is checked with EXPECT_EXIT against a pattern built by exact, which requires the
 * whole message to match.
 */
#include "driver/options/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver/options/test_util.h"
#include "settings/settings.h"
#include "tree/match.h"

namespace {

using options_test::command_line;
using options_test::exact;

// The fixture resets settings before each TEST_F, so no test starts with values another test left
// behind.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { options_test::reset_settings(); }
};

// Builds the SCOPED_TRACE label by putting a space after every argument. For example, {"-o", "x"}
// gives "-o x " with a trailing space, and an empty list gives an empty label.
std::string join(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += arg + " ";
  return text;
}

// What each option does to the settings, side effects included.
struct effect_case {
  // The argument words, without a program name.
  std::vector<std::string> args;
  // Runs its EXPECTs against the settings that parse left behind.
  std::function<void(const settings_t&)> check;
};

TEST_F(OptionsTest, EffectsOnSettings) {
  // Cases that pass an option argument of an exact length, such as 128 characters for -appid, sit
  // at the longest value accepted. ValueChecks passes one character more and expects an exit.
  const effect_case cases[] = {
      {{"-R"}, [](const settings_t& s) { EXPECT_TRUE(s.rock_ridge && !s.rational_rock); }},
      {{"-r"}, [](const settings_t& s) { EXPECT_TRUE(s.rock_ridge && s.rational_rock && !s.rationalize); }},
      {{"-U"},
       [](const settings_t& s) {
         // -U turns on every filename relaxation at once, and it also lowers the ISO name limit to
         // 31.
         EXPECT_TRUE(s.full_iso9660_filenames && s.omit_period && s.allow_leading_dots &&
                     s.omit_version_number && s.relaxed_filenames && s.allow_lowercase && s.allow_multidot &&
                     s.nonconforming);
         EXPECT_EQ(s.iso_name_limit, 31);
       }},
      // "-ldots" is "-allow-leading-dots" by its other common name, not "-l -d -o ts".
      {{"-ldots"},
       [](const settings_t& s) {
         // !has_output is the check that would catch a split reading, because a -o taken from the
         // word would have consumed "ts" as the output name.
         EXPECT_TRUE(s.allow_leading_dots && s.nonconforming && !s.full_iso9660_filenames && !s.has_output);
       }},
      {{"-max-iso9660-filenames"},
       [](const settings_t& s) {
         // This option raises the name limit to 37 rather than the 31 of -U, and it also drops
         // version numbers.
         EXPECT_EQ(s.iso_name_limit, 37);
         EXPECT_TRUE(s.full_iso9660_filenames && s.omit_version_number && s.nonconforming);
       }},
      {{"-no-iso-translate"}, [](const settings_t& s) { EXPECT_TRUE(!s.iso_translate && s.nonconforming); }},
      {{"-gbk4win-filenames"},
       [](const settings_t& s) { EXPECT_TRUE(s.gbk4win_filenames && s.nonconforming); }},
      {{"-D"}, [](const settings_t& s) { EXPECT_TRUE(s.relocation_depth == 32767 && !s.nonconforming); }},
      {{"-uid", "0x10"},
       [](const settings_t& s) {
         // "0x10" is read as hex and gives 16. The "010" given to -gid below is read as octal and
         // gives 8.
         EXPECT_EQ(s.uid_value, 16u);
         // -uid forces only the uid, but it also turns on Rock Ridge and rationalizing.
         EXPECT_TRUE(s.force_uid && s.rock_ridge && s.rationalize && !s.force_gid);
       }},
      {{"-gid", "010"},
       [](const settings_t& s) { EXPECT_TRUE(s.gid_value == 8u && s.force_gid && s.rock_ridge); }},
      {{"-uid", "70000"}, [](const settings_t& s) { EXPECT_EQ(s.uid_value, 70000u); }},  // not cut to 16 bits
      {{"-uid", ""}, [](const settings_t& s) { EXPECT_TRUE(s.uid_value == 0u && s.force_uid); }},
      {{"-file-mode", "0644"},
       [](const settings_t& s) { EXPECT_TRUE(s.file_mode_value == 0644 && s.force_file_mode); }},
      {{"-file-mode", "644"}, [](const settings_t& s) { EXPECT_EQ(s.file_mode_value, 0644u); }},
      {{"-dir-mode", "7777"},
       [](const settings_t& s) {
         // Modes are octal whether or not they start with 0. "7777" gives 07777 (4095), the
         // largest mode accepted.
         EXPECT_TRUE(s.dir_mode_value == 07777 && s.force_dir_mode && s.rock_ridge);
       }},
      {{"-new-dir-mode", "700"},
       [](const settings_t& s) { EXPECT_TRUE(s.new_dir_mode == 0700 && s.rationalize && !s.rock_ridge); }},
      {{"-v", "-verbose", "-v"}, [](const settings_t& s) { EXPECT_EQ(s.verbosity, 4); }},
      {{"-v", "-quiet"}, [](const settings_t& s) { EXPECT_EQ(s.verbosity, 0); }},
      {{"-nobak", "-no-pad", "-cache-inodes", "-f", "-debug", "-gui", "-print-size", "-split-output"},
       [](const settings_t& s) {
         // Each switch flips its own setting: -nobak and -no-pad clear theirs, and the rest set
         // theirs.
         EXPECT_TRUE(!s.include_backups && !s.pad && s.cache_inodes && s.follow_links && s.debug && s.gui &&
                     s.print_size && s.split_output);
       }},
      {{"-no-split-symlink-components", "-no-split-symlink-fields", "-z", "-hide-rr-moved"},
       [](const settings_t& s) {
         EXPECT_TRUE(!s.split_symlink_components && !s.split_symlink_fields && s.transparent_compression &&
                     s.hide_rr_moved);
       }},
      {{"-joliet-long"}, [](const settings_t& s) { EXPECT_TRUE(s.joliet && s.joliet_name_limit == 103); }},
      {{"-jcharset", "cp437"},
       [](const settings_t& s) { EXPECT_TRUE(s.joliet && s.input_charset == "cp437"); }},
      {{"-table-name", "NAMES.TBL"},
       [](const settings_t& s) { EXPECT_TRUE(s.translation_table && s.table_name == "NAMES.TBL"); }},
      {{"-o", "out.iso", "-path-list", "list", "-log-file", "log"},
       [](const settings_t& s) {
         // Each option that names a file stores the name, and for the output and the path list it
         // also sets a has_ flag.
         EXPECT_TRUE(s.has_output && s.output == "out.iso" && s.has_path_list && s.path_list == "list" &&
                     s.log_file == "log");
       }},
      {{"-C", "0,1000", "-M", "old.iso"},
       [](const settings_t& s) {
         EXPECT_TRUE(s.has_burnvane_params && s.burnvane_params == "0,1000" && s.has_prev_session &&
                     s.prev_session == "old.iso");
       }},
      {{"-check-session", "old.iso"},
       [](const settings_t& s) {
         // -check-session needs no -o of its own, because it points the output at /dev/null.
         EXPECT_TRUE(s.check_session && s.check_oldnames && s.prev_session == "old.iso" &&
                     s.has_prev_session && s.output == "/dev/null" && s.has_output);
       }},
      {{"-dvd-video", "-O"}, [](const settings_t& s) { EXPECT_TRUE(s.udf && s.dvd_video && s.optimize); }},
      {{"-volset-size", "3", "-volset-seqno", "2"},
       [](const settings_t& s) { EXPECT_TRUE(s.volset_size == 3 && s.volset_seqno == 2); }},
      {{"-appid", std::string(128, 'a'), "-sysid", std::string(32, 's'), "-abstract", std::string(37, 'f')},
       [](const settings_t& s) {
         EXPECT_TRUE(s.appid.size() == 128 && s.sysid.size() == 32 && s.abstract_file.size() == 37);
       }},
      {{"-B", "a,b", "-B", "c", "-sparc-label", "label", "-G", "generic"},
       [](const settings_t& s) {
         // -B counts its uses in sparc_boot (2 here) but keeps only the last value, so "c"
         // replaces "a,b". -G is counted in the same way.
         EXPECT_TRUE(s.sparc_boot == 2 && s.sparc_boot_images == "c" && s.sparc_label == "label" &&
                     s.generic_boot_count == 1 && s.generic_boot == "generic");
       }},
      {{"-prep-boot", "p1", "-prep-boot", "p2"},
       [](const settings_t& s) {
         // -prep-boot keeps every value in the order given. ValueChecks stops a fifth one.
         EXPECT_EQ(s.prep_boot, (std::vector<std::string>{"p1", "p2"}));
       }},
      {{"-input-hfs-charset", "cp10000"},
       [](const settings_t& s) { EXPECT_TRUE(s.mac_name && s.input_hfs_charset == "cp10000"); }},
      {{"-root-info", "ri"},
       [](const settings_t& s) { EXPECT_TRUE(s.icon_position && s.hfs_root_info == "ri"); }},
      {{"-boot-hfs-file", "bf"},
       [](const settings_t& s) { EXPECT_TRUE(s.hfs_part && s.hfs_boot_file == "bf"); }},
      {{"-cluster-size", "1024"},
       [](const settings_t& s) {
         // Giving a cluster size also selects the exchange Mac format.
         EXPECT_TRUE(s.cluster_size == 1024 && s.mac_formats == MAC_FORMAT_EXCHANGE);
       }},
      {{"--cap", "-sgi", "--ushare", "--osx-double"},
       [](const settings_t& s) {
         // The Mac format options OR their bits together, and they are accepted with either one or
         // two dashes.
         EXPECT_EQ(s.mac_formats,
                   MAC_FORMAT_CAP | MAC_FORMAT_SGI | MAC_FORMAT_USHARE | MAC_FORMAT_OSX_DOUBLE);
       }},
      {{"-hfs-type", "ABCD", "-hfs-type", "WXYZ", "-hfs-creator", "ttxt"},
       [](const settings_t& s) {
         // A repeated -hfs-type keeps the last code ("WXYZ") and counts both uses.
         EXPECT_TRUE(s.hfs_type == "WXYZ" && s.hfs_type_given == 2 && s.hfs_creator == "ttxt" &&
                     s.hfs_creator_given == 1);
       }},
      {{"-magic", "mg", "-map", "mp"},
       [](const settings_t& s) {
         // hfs_magic_first records that -magic came before -map. The next case reverses the order
         // and expects it false.
         EXPECT_TRUE(s.hfs_magic_first && s.hfs_magic == "mg" && s.hfs_map == "mp");
       }},
      {{"-map", "mp", "-magic", "mg"}, [](const settings_t& s) { EXPECT_FALSE(s.hfs_magic_first); }},
      {{"-g", "-h", "-probe", "-part", "-no-desktop", "-hfs-unlock", "-auto", "a", "-hfs-volid", "v",
        "-hfs-bless", "b"},
       [](const settings_t& s) {
         EXPECT_TRUE(s.apple && s.hfs && s.probe && s.hfs_part && !s.create_desktop && s.hfs_unlock &&
                     s.hfs_autostart == "a" && s.hfs_volid == "v" && s.hfs_bless == "b");
       }},
  };
  for (const effect_case& c : cases) {
    SCOPED_TRACE(join(c.args));
    // Resets inside the loop, because SetUp runs only once for the whole table.
    options_test::reset_settings();
    command_line(c.args).parse();
    c.check(settings);
  }
}

// Ways of writing an option and its argument.
TEST_F(OptionsTest, ArgumentSyntax) {
  // Eight spellings of the same value: the short letter with the value attached or separate, and
  // the long name with one or two dashes, with "=" or a separate word. The last two use the unique
  // abbreviation "appi".
  const std::vector<std::string> forms[] = {
      {"-A", "id"},      {"-Aid"},       {"-appid", "id"}, {"-appid=id"},
      {"--appid", "id"}, {"--appid=id"}, {"-appi", "id"},  {"--appi=id"},
  };
  for (const auto& args : forms) {
    SCOPED_TRACE(join(args));
    options_test::reset_settings();
    command_line(args).parse();
    EXPECT_EQ(settings.appid, "id");
  }
  // Letters without arguments may share one word.
  options_test::reset_settings();
  // -J and -r both take no argument, so the parser reads them out of one word.
  command_line({"-Jr"}).parse();
  EXPECT_TRUE(settings.joliet && settings.rational_rock);
  // A unique abbreviation of a long name; "-use-fileversion" takes no argument.
  options_test::reset_settings();
  // Because -use-fileversion takes no argument, "-no-split-symlink-f" is read as the next option
  // and not as its value.
  command_line({"-transp", "-use-fileversion", "-no-split-symlink-f"}).parse();
  EXPECT_TRUE(settings.transparent_compression && settings.use_fileversion && !settings.split_symlink_fields);
}

// Option parsing ends at the first path specification.
TEST_F(OptionsTest, StopsAtFirstPath) {
  struct stop_case {
    std::vector<std::string> args;
    // The argv index where parsing stopped. argv has the program name at index 0, so an empty list
    // gives 1.
    int saved_optind;
    bool cmdline_paths;
  };
  // For example, {"-R","dir","-J"}: -R moves optind to 2, "dir" comes back as a non-option, and
  // parse steps optind back to 2. "--" is consumed, so optind is 3 with "-J" left. A lone "-"
  // counts as a path.
  const stop_case cases[] = {
      {{}, 1, false},
      {{"-R"}, 2, false},
      {{"-R", "dir", "-J"}, 2, true},
      {{"-R", "--", "-J"}, 3, true},
      {{"-o", "x", "-", "-J"}, 3, true},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(join(c.args));
    options_test::reset_settings();
    parsed_command_line result = command_line(c.args).parse();
    EXPECT_EQ(result.saved_optind, c.saved_optind);
    EXPECT_EQ(result.cmdline_paths, c.cmdline_paths);
    // -J comes only after the stop in every case, so it must never be read.
    EXPECT_FALSE(settings.joliet);
  }
}

TEST_F(OptionsTest, UefiEntriesAndPlatforms) {
  // Each -b or -e after -eltorito-alt-boot starts a new entry. -eltorito-platform applies to the
  // image that follows it, and --efi-boot is another way to add an EFI entry.
  command_line({"-b", "bios.img", "-eltorito-alt-boot", "-e", "efi.img", "-no-emul-boot", "-eltorito-alt-boot",
                "-eltorito-platform", "0x42", "-b", "other.img", "-eltorito-alt-boot", "-b", "plain.img",
                "-eltorito-alt-boot", "-eltorito-platform", "PPC", "--efi-boot", "efi2.img",
                "-isohybrid-mbr", "mbr.bin"})
      .parse();
  // The five entries are bios, efi, other, plain and efi2. The trailing -isohybrid-mbr adds none.
  ASSERT_EQ(settings.boot_entries.size(), 5u);
  const int platforms[] = {0, 0xEF, 0x42, 0, 0xEF};  // -e is UEFI whatever was asked before
  const char* paths[] = {"bios.img", "efi.img", "other.img", "plain.img", "efi2.img"};
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(settings.boot_entries[i].platform, platforms[i]) << i;
    EXPECT_EQ(settings.boot_entries[i].image_path, paths[i]) << i;
  }
  // -no-emul-boot given after -e belongs to the EFI entry.
  EXPECT_TRUE(settings.boot_entries[1].no_emul_boot);
  EXPECT_EQ(settings.isohybrid_mbr, "mbr.bin");

  options_test::reset_settings();
  // A platform given before the first -b applies to that entry, and "efi" is read as 0xEF.
  command_line({"-eltorito-platform", "efi", "-b", "a.img"}).parse();
  EXPECT_EQ(settings.boot_entries.at(0).platform, 0xEF);
  options_test::reset_settings();
  // With no -eltorito-alt-boot between them, -b rewrites the one entry: it replaces both the path
  // and the 0xEF that -e set.
  command_line({"-e", "efi.img", "-b", "bios.img"}).parse();  // the later path wins, with its platform
  EXPECT_EQ(settings.boot_entries.at(0).platform, 0);
  // Rejected values are a name outside the list, a number above 255, a negative number and an
  // empty word. Each one exits with status 255.
  for (const char* bad : {"arm", "256", "-1", ""}) {
    EXPECT_EXIT(command_line({"-eltorito-platform", bad}).parse(), ::testing::ExitedWithCode(255),
                exact(std::string("quorvel: Unknown El Torito platform '") + bad +
                      "': use x86, PPC, Mac, efi or a number from 0 to 255.\n"));
  }
}

// The partition options of distribution build scripts, as Debian and Ubuntu
// write them: -append_partition takes three words, -e an interval, and
// -checksum_algorithm_iso is one option, not -c with a catalog name.
TEST_F(OptionsTest, DistributionPartitionOptions) {
  // "tree" is the last word and the first non-option, so parsing stops there and it is taken as a
  // path.
  parsed_command_line result =
      command_line({"-checksum_algorithm_iso", "md5,sha1,sha256,sha512", "-isohybrid-gpt-basdat",
                    "-isohybrid-apm-hfsplus", "--grub2-mbr", "boot_hybrid.img", "-b", "eltorito.img",
                    "--grub2-boot-info", "-eltorito-alt-boot", "-e", "--interval:appended_partition_2:all::",
                    "-no-emul-boot", "-append_partition", "2", "0xef", "efi.img", "-appended_part_as_gpt",
                    "--mbr-force-bootable", "-iso_mbr_part_type", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7",
                    "--protective-msdos-label", "-efi-boot-part", "--efi-boot-image", "tree"})
          .parse();
  EXPECT_TRUE(result.cmdline_paths);
  EXPECT_EQ(settings.checksum_algorithm_iso, "md5,sha1,sha256,sha512");
  EXPECT_EQ(settings.boot_catalog, "boot.catalog");  // -c was not what it read
  EXPECT_TRUE(settings.isohybrid_gpt_basdat && settings.isohybrid_apm_hfsplus && settings.grub2_boot_info &&
              settings.appended_part_as_gpt && settings.mbr_force_bootable && settings.protective_msdos_label &&
              settings.efi_boot_part);
  EXPECT_EQ(settings.grub2_mbr, "boot_hybrid.img");
  EXPECT_EQ(settings.iso_mbr_part_type, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
  ASSERT_EQ(settings.boot_entries.size(), 2u);
  // The -b entry refers to no appended partition. The -e entry gets 2 from its interval text.
  EXPECT_EQ(settings.boot_entries[0].appended_partition, 0);
  EXPECT_EQ(settings.boot_entries[1].appended_partition, 2);
  EXPECT_EQ(settings.boot_entries[1].platform, 0xEF);
  ASSERT_EQ(settings.appended_partitions.size(), 1u);
  EXPECT_EQ(settings.appended_partitions[0].number, 2);
  // The type is kept exactly as written, not as a number.
  EXPECT_EQ(settings.appended_partitions[0].type_text, "0xef");
  EXPECT_EQ(settings.appended_partitions[0].path, "efi.img");

  struct bad_case {
    std::vector<std::string> args;
    const char* message;
  };
  // Covers a bad or empty checksum list, partition numbers outside 1 to 4, a repeated partition
  // number, a missing FILE word, an interval naming partition 5, and -efi-boot-part with anything
  // but --efi-boot-image.
  const bad_case bad[] = {
      {{"-checksum_algorithm_iso", "md5,sha3"},
       "Unknown checksum algorithm 'sha3' in -checksum_algorithm_iso: use md5, sha1, sha256 or sha512.\n"},
      {{"-checksum_algorithm_iso", ""},
       "Unknown checksum algorithm '' in -checksum_algorithm_iso: use md5, sha1, sha256 or sha512.\n"},
      {{"-append_partition", "0", "0xef", "x"}, "Appended partition number '0' invalid: use 1 to 4.\n"},
      {{"-append_partition", "12", "0xef", "x"}, "Appended partition number '12' invalid: use 1 to 4.\n"},
      {{"-append_partition", "3", "0xef", "a", "-append_partition", "3", "0x83", "b"},
       "Appended partition 3 is given twice.\n"},
      {{"-append_partition", "3", "0xef"}, "-append_partition needs three arguments: N TYPE FILE\n"},
      {{"-e", "--interval:appended_partition_5:all::"},
       "Unknown boot image interval '--interval:appended_partition_5:all::': use "
       "--interval:appended_partition_N:all:: with N from 1 to 4.\n"},
      {{"-efi-boot-part", "disk.img"}, "-efi-boot-part 'disk.img' invalid: only --efi-boot-image is supported.\n"},
      {{"--grub2-mbr", ""}, "Required GRUB 2 MBR image pathname missing\n"},
  };
  for (const bad_case& c : bad) {
    SCOPED_TRACE(join(c.args));
    // EXPECT_EXIT runs the parse in a child process, so a failing case leaves the settings of this
    // process as they were and no reset is needed between rows.
    EXPECT_EXIT(command_line(c.args).parse(), ::testing::ExitedWithCode(255),
                exact(std::string("quorvel: ") + c.message));
  }
}

TEST_F(OptionsTest, BootEntries) {
  // -no-emul-boot before the first -b applies to that first entry. The load segment, load size and
  // info table that follow also go to it.
  command_line({"-no-emul-boot", "-b", "a.img", "-boot-load-seg", "0x7c0", "-boot-load-size", "4",
                "-boot-info-table", "-eltorito-alt-boot", "-b", "b.img", "-hard-disk-boot", "-no-boot",
                "-eltorito-alt-boot"})
      .parse();
  ASSERT_EQ(settings.boot_entries.size(), 2u);  // a trailing -eltorito-alt-boot adds no entry
  const boot_entry_options& first = settings.boot_entries[0];
  EXPECT_EQ(first.image_path, "a.img");
  EXPECT_TRUE(first.no_emul_boot && first.boot_info_table && !first.hard_disk_boot);
  EXPECT_EQ(first.load_segment, 0x7c0);
  EXPECT_EQ(first.load_size, 4);
  const boot_entry_options& second = settings.boot_entries[1];
  EXPECT_EQ(second.image_path, "b.img");
  // -no-emul-boot does not carry over into the entry that -eltorito-alt-boot starts.
  EXPECT_TRUE(second.hard_disk_boot && second.no_boot && !second.no_emul_boot);
  EXPECT_TRUE(settings.eltorito);

  options_test::reset_settings();
  // An empty -eltorito-alt-boot adds no entry, but -c alone is enough to turn El Torito on.
  command_line({"-eltorito-alt-boot", "-c", "boot/cat"}).parse();
  EXPECT_TRUE(settings.boot_entries.empty());
  EXPECT_TRUE(settings.eltorito);
  EXPECT_EQ(settings.boot_catalog, "boot/cat");

  options_test::reset_settings();
  // With no image and no catalog, El Torito stays off.
  command_line({"-eltorito-alt-boot"}).parse();
  EXPECT_FALSE(settings.eltorito);
}

// Each value check: its message and status 255; later options are not read.
TEST_F(OptionsTest, ValueChecks) {
  struct check_case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each length is one past the accepted limit. The volume-set pair passes in EffectsOnSettings
  // when -volset-size comes first, so the sequence number is checked against the size given before
  // it. -uid accepts 70000 but not 2^32, and a mode of "8" has a digit that is not octal.
  const check_case cases[] = {
      {{"-appid", std::string(129, 'a')}, "Application-id string too long\n"},
      {{"-preparer", std::string(129, 'a')}, "Preparer string too long\n"},
      {{"-publisher", std::string(129, 'a')}, "Publisher string too long\n"},
      {{"-volset", std::string(129, 'a')}, "Volume set ID string too long\n"},
      {{"-sysid", std::string(33, 'a')}, "System ID string too long\n"},
      {{"-V", std::string(33, 'a')}, "Volume ID string too long\n"},
      {{"-abstract", std::string(38, 'a')}, "Abstract filename string too long\n"},
      {{"-biblio", std::string(38, 'a')}, "Bibliographic filename string too long\n"},
      {{"-copyright", std::string(38, 'a')}, "Copyright filename string too long\n"},
      {{"-volset-seqno", "2", "-volset-size", "3"}, "Volume set sequence number too big\n"},
      {{"-iso-level", "4"}, "Illegal iso9660 Level 4, use 1..3.\n"},
      {{"-iso-level", "0"}, "Illegal iso9660 Level 0, use 1..3.\n"},
      {{"-ucs-level", "5"}, "Illegal UCS Level 5, use 1..3.\n"},
      {{"-uid", "12abc"}, "Bad value for -uid\n"},
      {{"-uid", "-1"}, "Bad value for -uid\n"},
      {{"-uid", "0x100000000"}, "Bad value for -uid\n"},
      {{"-gid", "x"}, "Bad value for -gid\n"},
      {{"-file-mode", "10000"}, "Bad mode for -file-mode\n"},
      {{"-file-mode", "8"}, "Bad mode for -file-mode\n"},
      {{"-dir-mode", "-1"}, "Bad mode for -dir-mode\n"},
      {{"-new-dir-mode", "75x"}, "Bad mode for -new-dir-mode\n"},
      {{"-boot-load-seg", "0x10000"}, "Boot image load address invalid.\n"},
      {{"-boot-load-seg", "-1"}, "Boot image load address invalid.\n"},
      {{"-boot-load-size", "4k"}, "Boot image load size invalid.\n"},
      {{"-boot-load-size", "0"}, "Boot image load size invalid.\n"},
      {{"-boot-load-size", ""}, "Boot image load size invalid.\n"},
      {{"-e", ""}, "Required EFI boot image pathname missing\n"},
      {{"-i", "files"}, "-i option no longer supported.\n"},
      {{"-hfs-type", "ABC"}, "HFS default TYPE string has illegal length.\n"},
      {{"-hfs-creator", "ABCDE"}, "HFS default CREATOR string has illegal length.\n"},
      {{"-b", ""}, "Required Eltorito boot image pathname missing\n"},
      {{"-c", ""}, "Required boot catalog pathname missing\n"},
      {{"-G", ""}, "Required generic boot image pathname missing\n"},
      {{"-prep-boot", ""}, "Required PReP boot image pathname missing\n"},
      {{"-prep-boot", "1", "-prep-boot", "2", "-prep-boot", "3", "-prep-boot", "4", "-prep-boot", "5"},
       "Maximum of 4 PReP boot images are allowed\n"},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(join(c.args));
    EXPECT_EXIT(command_line(c.args).parse(), ::testing::ExitedWithCode(255),
                exact(std::string("quorvel: ") + c.message));
  }
}

// The parser's own complaint, then the short usage and status 1.
TEST_F(OptionsTest, UnknownOptionsShowUsage) {
  struct unknown_case {
    std::vector<std::string> args;
    const char* parser_says;
  };
  // Unknown names, an abbreviation that fits more than one option, and a missing argument are all
  // reported by getopt in its own words.
  const unknown_case cases[] = {
      {{"-quux"}, "unrecognized option '-quux'"},
      {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
      {{"-hide-j", "x"}, "option '-hide-j' is ambiguous"},
      {{"-o"}, "option requires an argument -- 'o'"},
  };
  // The first character of the usage pattern is dropped, so that it can follow the complaint
  // within a single pattern.
  std::string usage = exact(options_test::usage_text()).substr(1);
  for (const unknown_case& c : cases) {
    SCOPED_TRACE(join(c.args));
    // The complaint line may go on after the quoted text, and then the short usage must follow it
    // exactly.
    EXPECT_EXIT(command_line(c.args).parse(), ::testing::ExitedWithCode(1),
                std::string("^quorvel: ") + c.parser_says + "[^\n]*\n" + usage);
  }
}

TEST_F(OptionsTest, VersionOnStandardOutput) {
  // EXPECT_EXIT checks stderr, so stdout is pointed at it in the child. The version line then
  // shows up there, with status 0.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        command_line({"-version", "-R"}).parse();
      },
      ::testing::ExitedWithCode(0), exact("quorvel 1.15a29 +gbk +md5 (i686-pc-cygwin)\n"));
}

TEST_F(OptionsTest, IgnoredMacOptionsWarn) {
  ::testing::internal::CaptureStderr();
  // Both options are accepted with a warning and set nothing. mac_formats stays 0, so --osx-hfs
  // adds no format bit.
  command_line({"-no-mac-files", "--osx-hfs"}).parse();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quorvel: Warning: -no-mac-files no longer used ... ignoring\n"
            "quorvel: Warning: --osx-hfs only works on MacOS X ... ignoring\n");
  EXPECT_EQ(settings.mac_formats, 0u);
}

TEST_F(OptionsTest, MatchListsAndSortFile) {
  // mkdtemp replaces the XXXXXX with a unique name and creates the directory. A null result stops
  // the test before any files are written.
  char dir_template[] = "/tmp/quorvel-options-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string list = dir + "/list", sort = dir + "/sort";
  std::FILE* f = std::fopen(list.c_str(), "w");
  // One pattern file serves both -exclude-list and -hide-list, so that "*.bak" must reach both
  // lists.
  std::fputs("*.bak\n", f);
  std::fclose(f);
  f = std::fopen(sort.c_str(), "w");
  // A sort rule: a path pattern, then its weight.
  std::fputs("/data/* 7\n", f);
  std::fclose(f);

  command_line({"-m", "*.o", "-x", "*.tmp", "-exclude-list", list, "-hide", "h", "-hide-list", list,
                "-hide-joliet", "j", "-hidden", "a", "-hide-hfs", "m", "-sort", sort})
      .parse();
  // "a.obj" is not excluded by "*.o", so a pattern has to match the whole name.
  EXPECT_TRUE(pattern_matches("a.o", LIST_EXCLUDE) && pattern_matches("b.tmp", LIST_EXCLUDE) &&
              pattern_matches("c.bak", LIST_EXCLUDE) && !pattern_matches("a.obj", LIST_EXCLUDE));
  EXPECT_TRUE(pattern_matches("h", LIST_HIDE_ISO) && pattern_matches("x.bak", LIST_HIDE_ISO));
  // "m" was given only to -hide-hfs, so the Joliet list must not match it.
  EXPECT_TRUE(pattern_matches("j", LIST_HIDE_JOLIET) && pattern_matches("a", LIST_HIDDEN_ATTRIBUTE) &&
              pattern_matches("m", LIST_HIDE_HFS) && !pattern_matches("m", LIST_HIDE_JOLIET));
  EXPECT_TRUE(settings.sort_weights);
  EXPECT_EQ(sort_weight_for("/data/x", 0), 7);

  // The pattern lists and sort rules are cleared here, so that later tests do not see them. The
  // loop relies on LIST_EXCLUDE through LIST_HIDE_HFS being consecutive values.
  for (int l = LIST_EXCLUDE; l <= LIST_HIDE_HFS; ++l) pattern_list_clear(l);
  sort_rules_clear();
  std::remove(list.c_str());
  std::remove(sort.c_str());
  // rmdir only succeeds once both files are removed, which is why it comes last.
  rmdir(dir.c_str());
}

}  // namespace
