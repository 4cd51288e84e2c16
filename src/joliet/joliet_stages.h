// The Joliet stages of the layout chain.
#pragma once

/// Adds the Joliet descriptor, path tables and directories at their places
/// (nothing while Joliet is off).
void register_joliet_stages();
