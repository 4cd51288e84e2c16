// The Macintosh file layer and the HFS volume, attached to the run: the
// scan asks the Macintosh layer (src/hfs) for reserved names, resource forks
// and Finder information through the scan's extension points; the file
// placement starts every fork on an HFS allocation block; after the file
// data the HFS volume (src/hfs_volume) is laid out over the data the
// ISO 9660 tree already placed, and its header goes into the system area.
#pragma once

#include <string>

/// With Apple processing on (-apple, -hfs and the options that switch HFS
/// on): sets the Macintosh layer up and registers its scan hooks. A bad
/// mapping or magic file ends the run.
void attach_mac_layer();

/// With HFS on: registers the placement hooks of the HFS volume (before the
/// scan, after attach_mac_layer).
void attach_hfs_volume();
/// With -prep-boot images: finds where they were placed, for the PReP
/// partition entries in the first block.
void attach_prep_boot();
/// With HFS on, -prep-boot images or -chrp-boot: adds the layout stage "HFS volume
/// header" (system area).
void register_hfs_stages();

/// The HFS name of an image entry's source name: the Macintosh name the
/// convention gave, else the Unix name converted to the HFS output set.
std::string hfs_name_for(const std::string& mac_name, const std::string& source_name);
