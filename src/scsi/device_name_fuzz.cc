// Fuzz target: drive names as given to -M. Whatever the text, the parse
// ends with numbers that are either left open or not negative, and a
// transport name of at most 255 bytes.
#include <cstdint>
#include <string>

#include "scsi/device_name.h"
#include "scsi/remote_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  device_name name;
  if (parse_device_name(text, name)) return 0;
  if (name.transport.size() > 255) __builtin_trap();
  if (name.numbers_given && (name.bus < 0 || name.target < 0 || name.lun < -1)) __builtin_trap();
  remote_login login;
  if (name.remote && !parse_remote_login(name.host, login)) {
    if (login.host.empty() || login.host[0] == '-') __builtin_trap();
    for (unsigned char c : login.host + login.user) {
      if (c <= ' ' || c == 0x7F) __builtin_trap();
    }
  }
  return 0;
}
