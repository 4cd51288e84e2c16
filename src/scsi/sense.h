// Sense data (SPC 4.5, fixed format): what a drive says went wrong, as the
// opening sequence tests it and as text for the messages.
#pragma once

#include <cstdint>
#include <string>

namespace sense {
inline constexpr int kResponseCode = 0;  // bits 0-6; 0x70 and above: fixed or descriptor format
inline constexpr int kKey = 2;           // bits 0-3
inline constexpr int kAdditionalCode = 12;
inline constexpr int kQualifier = 13;
inline constexpr uint32_t kRequested = 18;  // bytes asked for with each command
inline constexpr uint32_t kKept = 32;       // bytes kept of what a drive returns

inline constexpr uint8_t kNotReady = 2;
inline constexpr uint8_t kMediumError = 3;
inline constexpr uint8_t kUnitAttention = 6;
inline constexpr uint8_t kNoMedium = 0x3A;
inline constexpr uint8_t kIncompatibleMedium = 0x30;
}  // namespace sense

struct sense_data {
  uint8_t bytes[sense::kKept] = {};
  uint32_t count = 0;
  /// The sense key; -1 when the data hold no key (no response code of 0x70
  /// or above, or too few bytes).
  int key() const;
  /// The additional sense code; -1 as for key().
  int additional_code() const;
  int qualifier() const;
};

/// The drive's answer said it cannot go on: not ready with no medium or an
/// incompatible one, or a medium error. Waiting for such a drive is useless.
bool sense_is_final(const sense_data& data);

/// "Sense Key: 0x2 Not Ready, ASC 0x3A ASCQ 0x00 (Medium not present)": the
/// key's name and, for the codes a CD drive commonly gives, their text.
std::string sense_text(const sense_data& data);
