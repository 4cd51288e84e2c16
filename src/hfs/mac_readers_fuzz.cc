// Fuzz target: every convention reader over one metadata file. The first
// byte chooses the reader (and, for the directory tables, the cluster size
// and the name looked up); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hfs/mac_info.h"
#include "hfs/mac_names.h"
#include "hfs/mac_readers.h"
#include "hfs/mac_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t selector = data[0];
  memory_source file(data + 1, size - 1);
  reader_options options;
  options.icon_position = (selector & 0x80) != 0;
  bool directory = (selector & 0x40) != 0;
  mac_info info;
  switch (selector % 12) {
    case 0: read_cap(file, directory, options, info); break;
    case 1: read_apple_double(file, MAC_ROW_NETATALK, directory, options, info); break;
    case 2: read_apple_double(file, MAC_ROW_DOUBLE, directory, options, info); break;
    case 3: read_ethershare(file, directory, options, info); break;
    case 4: read_sfm(file, options, info); break;
    case 5: {
      bool yes = looks_like_macbinary(data + 1, size - 1 < 259 ? size - 1 : 259, size - 1);
      if (read_macbinary(file, options, info) != yes) __builtin_trap();
      if (yes && info.data_fork.offset + info.data_fork.length > size - 1) __builtin_trap();
      break;
    }
    case 6: {
      looks_like_apple_single(data + 1, size - 1 < 259 ? size - 1 : 259, size - 1);
      if (read_apple_single(file, options, info) && info.resource_fork.offset + info.resource_fork.length > size - 1) {
        __builtin_trap();
      }
      break;
    }
    case 7:
    case 8: {
      long cluster = long(selector >> 3) * 37 - 100;  // negative, tiny and ordinary sizes
      mac_dir_table table = read_exchange_table(file, cluster);
      apply_table_record(table, "a.txt", false, directory, options, info);
      break;
    }
    case 9: {
      mac_dir_table table = read_xinet_table(file);
      apply_table_record(table, "a:b", true, directory, options, info);
      break;
    }
    case 10: {
      std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
      is_reserved_mac_name(name.c_str(), selector << 6);
      if (unix_to_hfs_name(name).size() > kHfsNameMax) __builtin_trap();
      break;
    }
    default:
      read_apple_double(file, MAC_ROW_OSX_DOUBLE, directory, options, info);
      break;
  }
  if (info.hfs_name.size() > kHfsNameMax) __builtin_trap();
  // A fork with bytes lies inside the file (an empty one may sit at the end
  // of a short UShare header).
  if (info.resource_fork.length > 0 && info.resource_fork.offset + info.resource_fork.length > size - 1) {
    __builtin_trap();
  }
  return 0;
}
