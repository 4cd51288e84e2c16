/*
 * Splits a -M drive name into transport text, an optional remote host and a device part, then
 * reads that device part as bus, target and lun numbers or as an "@" default-device form.
 * parse_device_name resets out first, then picks among the REMOTE form, the "name:" form, a bare
 * comma list and a plain name. Only a present device part goes on to parse_default or
 * parse_numbers. Errors come back as display text, and out may already hold the transport and host
 * when they do.
 */
#include "scsi/device_name.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

constexpr size_t kTransportNameMax = 255;

// A number as the C library's decimal conversion reads it (blanks, sign,
// digits); *end is where it stopped. Values beyond an int are taken as -1,
// so that the negative-value check refuses them.
int number_at(const char* p, const char** end) {
  char* stop = nullptr;
  errno = 0;
  long value = std::strtol(p, &stop, 10);
  *end = stop;
  if (errno == ERANGE || value > INT_MAX || value < INT_MIN) return -1;
  return int(value);
}

std::optional<device_name_error> fail(std::string text) { return device_name_error{std::move(text)}; }

// Reads "b,t,l", "t,l" or "t," into out.
std::optional<device_name_error> parse_numbers(const std::string& part, device_name& out) {
  // An empty device part, as in "ATAPI:", stands for bus 0, target 6, lun 0 and flags
  // default_target.
  if (part.empty()) {
    out.default_target = true;
    out.bus = 0, out.target = 6, out.lun = 0;
    out.numbers_given = true;
    return std::nullopt;
  }
  const char* p = part.c_str();
  const char* end = nullptr;
  // A first number must be followed by a comma. "a,1" stops at 'a', and "7" stops at its end, so
  // both are refused here.
  int first = number_at(p, &end);
  if (*end != ',') return fail("Invalid bus or target specifier in '" + part + "'");
  p = end + 1;
  int bus = 0, target = first, lun = 0;
  // With nothing after the first comma ("3,"), the number is the target. With two numbers ("6,0"),
  // they are target and lun. With three, they are bus, target and lun. Numbers left unset stay 0.
  if (*p != '\0') {
    int second = number_at(p, &end);
    if (*end == '\0') {
      lun = second;
    } else if (*end != ',') {
      return fail("Invalid target or lun specifier in '" + part + "'");
    } else {
      int third = number_at(end + 1, &end);
      if (*end != '\0') return fail("Invalid lun specifier in '" + part + "'");
      bus = first, target = second, lun = third;
    }
  }
  // This also catches out-of-int values, which number_at turned into -1.
  if (bus < 0 || target < 0 || lun < 0) {
    return fail("Invalid value for bus, target or lun (" + std::to_string(bus) + "," + std::to_string(target) + "," +
                std::to_string(lun) + ")");
  }
  out.bus = bus, out.target = target, out.lun = lun;
  out.numbers_given = true;
  return std::nullopt;
}

// A device part of "@" or "@,lun": the transport's default device.
std::optional<device_name_error> parse_default(const std::string& part, device_name& out) {
  // A bare "@" leaves bus, target and lun at -1 for the transport to choose.
  if (part.size() == 1) return std::nullopt;
  if (part[1] != ',') return fail("Invalid lun specifier '" + part + "'");
  const char* end = nullptr;
  const char* digits = part.c_str() + 2;
  int lun = number_at(digits, &end);
  // end == digits refuses "@," with no digits after the comma. lun < 0 refuses a negative or
  // out-of-int lun.
  if (end == digits || *end != '\0' || lun < 0) return fail("Invalid lun specifier '" + part + "'");
  out.lun = lun;
  return std::nullopt;
}

}  // namespace

std::optional<device_name_error> parse_device_name(const std::string& text, device_name& out) {
  out = device_name{};
  // Any text starting with REMOTE is remote, even "REMOTEhost", and the whole text is kept as the
  // transport. A host is read only when byte 6 is '(' or ':'. For "REMOTE(x):host:4,0", the host
  // is the text between the first and second colon.
  if (text.compare(0, 6, "REMOTE") == 0) {
    out.remote = true;
    out.transport = text.substr(0, kTransportNameMax);
    if (text.size() > 6 && (text[6] == '(' || text[6] == ':')) {
      size_t first = text.find(':');
      if (first != std::string::npos) {
        size_t second = text.find(':', first + 1);
        out.host = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        if (second != std::string::npos) {
          out.has_device_part = true;
          out.device_part = text.substr(second + 1);
        }
      }
    }
  } else if (size_t colon = text.find(':'); colon != std::string::npos) {
    out.transport = text.substr(0, std::min(colon, kTransportNameMax));
    out.has_device_part = true;
    out.device_part = text.substr(colon + 1);
  } else if (text.find(',') != std::string::npos) {
    out.has_device_part = true;
    out.device_part = text;
  } else {
    out.transport = text.substr(0, kTransportNameMax);
  }
  if (!out.has_device_part) return std::nullopt;
  if (!out.device_part.empty() && out.device_part[0] == '@') return parse_default(out.device_part, out);
  return parse_numbers(out.device_part, out);
}
