// The name of a drive given to -M: which transport reaches it (this
// machine's SCSI pass-through, or another host through the remote protocol)
// and which bus, target and lun it is.
//
//   REMOTE:host:b,t,l   the remote transport; host may be user@host
//   name:b,t,l          a transport by name, then the device part
//   name:@  name:@,l    the transport's default device (and a lun)
//   b,t,l  t,l  t,      bus, target, lun on this machine
//   /dev/sr0            anything else names the device itself
#pragma once

#include <optional>
#include <string>

struct device_name {
  std::string transport;      ///< text naming the transport (at most 255 bytes); "" for the local one
  bool remote = false;        ///< "REMOTE..." names the remote transport
  std::string host;           ///< remote: the text between the first and second ":"
  bool has_device_part = false;
  std::string device_part;    ///< what follows the transport name (remote: the second ":")
  bool numbers_given = false; ///< bus, target and lun come from the name
  bool default_target = false;  ///< a device part without numbers: bus 0, target 6, lun 0 stand in
  int bus = -1, target = -1, lun = -1;  ///< -1: left to the transport
};

struct device_name_error {
  std::string text;  ///< e.g. "Invalid target or lun specifier in '1,a,0'"
};

/// Parses a drive's name; the error is the text to show (errno EINVAL).
std::optional<device_name_error> parse_device_name(const std::string& text, device_name& out);
