// Fixtures for the Macintosh layer's tests, built from the published
// layouts: RFC 1740 (AppleSingle/AppleDouble), the MacBinary II notes and
// the servers' documented records (see mac_layouts.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace mac_test {

using bytes = std::vector<uint8_t>;

inline void put16(bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
inline void put32(bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
inline void put_text(bytes& b, size_t at, const std::string& text) {
  if (b.size() < at + text.size()) b.resize(at + text.size());
  std::memcpy(b.data() + at, text.data(), text.size());
}
inline bytes text_bytes(const std::string& text) { return bytes(text.begin(), text.end()); }

/// A 32-byte file Finder record (FInfo and an empty FXInfo).
inline bytes finder(const std::string& type, const std::string& creator, uint16_t flags, int16_t v = 0,
                    int16_t h = 0) {
  bytes b(32, 0);
  put_text(b, 0, type);
  put_text(b, 4, creator);
  put16(b, 8, flags);
  put16(b, 10, uint16_t(v));
  put16(b, 12, uint16_t(h));
  return b;
}

/// An AppleSingle or AppleDouble file (RFC 1740): header, entry table, then
/// the entries' data in order.
inline bytes apple_file(uint32_t magic, uint32_t version, const std::vector<std::pair<uint32_t, bytes>>& entries) {
  bytes b(26 + 12 * entries.size(), 0);
  put32(b, 0, magic);
  put32(b, 4, version);
  put16(b, 24, uint32_t(entries.size()));
  size_t offset = b.size();
  for (size_t i = 0; i < entries.size(); i++) {
    put32(b, 26 + 12 * i, entries[i].first);
    put32(b, 26 + 12 * i + 4, uint32_t(offset));
    put32(b, 26 + 12 * i + 8, uint32_t(entries[i].second.size()));
    offset += entries[i].second.size();
  }
  for (const auto& entry : entries) b.insert(b.end(), entry.second.begin(), entry.second.end());
  return b;
}

inline bytes dates(uint32_t create, uint32_t modify) {
  bytes b(16, 0);
  put32(b, 0, create);
  put32(b, 4, modify);
  return b;
}

/// A MacBinary II file: 128-byte header, data fork and resource fork each
/// padded to 128 bytes.
inline bytes macbinary(const std::string& name, const std::string& type, const std::string& creator, uint16_t flags,
                       const bytes& data, const bytes& resource, uint32_t create = 0, uint32_t modify = 0) {
  bytes b(128, 0);
  b[1] = uint8_t(name.size());
  put_text(b, 2, name);
  put_text(b, 65, type);
  put_text(b, 69, creator);
  b[73] = uint8_t(flags >> 8);
  b[101] = uint8_t(flags);
  put32(b, 83, uint32_t(data.size()));
  put32(b, 87, uint32_t(resource.size()));
  put32(b, 91, create);
  put32(b, 95, modify);
  b[122] = 129;  // MacBinary II version numbers
  b[123] = 129;
  b.insert(b.end(), data.begin(), data.end());
  b.resize((b.size() + 127) / 128 * 128);
  b.insert(b.end(), resource.begin(), resource.end());
  b.resize((b.size() + 127) / 128 * 128);
  return b;
}

/// A CAP ".finderinfo" file.
inline bytes cap_info(const bytes& finder_record, const std::string& name, uint32_t create = 0, uint32_t modify = 0,
                      uint8_t date_flags = 0) {
  bytes b(300, 0);
  std::memcpy(b.data(), finder_record.data(), 32);
  b[34] = 0xFF;
  b[36] = 0xDA;
  if (!name.empty()) {
    b[37] = 0x02;
    put_text(b, 51, name);
  }
  b[285] = date_flags;
  put32(b, 287, create);
  put32(b, 291, modify);
  return b;
}

/// An EtherShare ".rsrc" file: 512-byte header, then the resource fork.
inline bytes ethershare(const bytes& finder_record, uint32_t create, uint32_t modify, const bytes& resource) {
  bytes b(512, 0);
  std::memcpy(b.data(), finder_record.data(), 32);
  put32(b, 40, create);
  put32(b, 52, modify);
  b.insert(b.end(), resource.begin(), resource.end());
  return b;
}

/// A UShare ".rsrc" file.
inline bytes ushare(const bytes& finder_record, uint32_t create, const bytes& resource) {
  bytes b(512, 0);
  put32(b, 0, 0x03681093);
  put16(b, 8, 0x0102);
  put32(b, 24, create);
  std::memcpy(b.data() + 32, finder_record.data(), 32);
  b.insert(b.end(), resource.begin(), resource.end());
  return b;
}

/// One PC Exchange FINDER.DAT record.
inline bytes exchange_record(const std::string& mac_name, const std::string& short_name, const std::string& extension,
                             const bytes& finder_record) {
  bytes b(92, 0);
  b[0] = uint8_t(mac_name.size());
  put_text(b, 1, mac_name);
  std::memcpy(b.data() + 32, finder_record.data(), 32);
  put_text(b, 80, (short_name + "        ").substr(0, 8));
  put_text(b, 88, (extension + "   ").substr(0, 3));
  return b;
}

/// FINDER.DAT: records packed cluster_size / 92 to a cluster.
inline bytes exchange_table(const std::vector<bytes>& records, size_t cluster_size) {
  bytes b;
  size_t per_cluster = cluster_size / 92;
  for (size_t i = 0; i < records.size(); i++) {
    b.insert(b.end(), records[i].begin(), records[i].end());
    if (per_cluster > 0 && (i + 1) % per_cluster == 0) b.resize(b.size() + cluster_size % 92);
  }
  return b;
}

/// One XINET .HSancillary record.
inline bytes xinet_record(const std::string& name, const bytes& finder_record) {
  bytes b(300, 0);
  std::memcpy(b.data() + 8, finder_record.data(), 32);
  put_text(b, 254, name);
  return b;
}

/// An SFM "Afp_AfpInfo" stream.
inline bytes sfm_info(const bytes& finder_record) {
  bytes b(60, 0);
  put_text(b, 0, std::string("AFP\0", 4));
  b[6] = 1;
  std::memcpy(b.data() + 16, finder_record.data(), 32);
  return b;
}

}  // namespace mac_test
