// Symbolic links in the Rock Ridge area: the link target and its SL entries.
#pragma once

#include <string>

class area_builder;

/// The whole target of the symbolic link at path; empty when it cannot be
/// read (no message). Nothing is cut: a target of any length is kept.
std::string read_link_target(const char* path);

/// Writes the SL entries of a target into the area, splitting it over several
/// entries and continuation parts as the budget demands. An empty target gets
/// no entry.
void write_symlink_entries(area_builder& area, const std::string& target);
