// What each option does to the settings. Every function returns false when the
// code belongs to none of its options; value checks end the run themselves.
// One option may have effects in several of them (a flag and a check).
#pragma once

/// Plain effects: flags switched on or off and texts stored (with their
/// length and presence checks).
bool apply_table_option(int code, const char* arg);
/// Numbers and other values that are checked, counters, match lists and the
/// options that end the run (-help, -version, -i).
bool apply_checked_option(int code, const char* arg);
/// El Torito boot entries, Sparc and PReP boot images.
bool apply_boot_option(int code, const char* arg);
/// Macintosh file formats and the HFS values with their checks.
bool apply_mac_option(int code, const char* arg);

/// -append_partition N TYPE FILE (its three words); the partition type is
/// checked with the other partition options.
void apply_append_partition(const char* number, const char* type, const char* path);

/// Forgets which boot entry the boot options fill (before a new parse).
void reset_boot_option_state();
