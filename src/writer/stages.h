// The fixed table of layout stages, registered in image order.
#pragma once

/// Registers every stage whose condition holds, in image order.
void register_layout_stages();
/// Releases the per-entry memory of the whole tree (after the directories
/// are written; the file stage keeps what it needs in its pending list).
void release_tree();
