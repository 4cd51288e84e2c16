// Every boot stage at its place of the layout chain.
#pragma once

/// The system area stages, the El Torito boot record after the primary
/// descriptor, and the Sparc boot tail, as the options ask.
void register_boot_stages();
