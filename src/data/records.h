// The two record layouts: the host's user record and the register entry.
// Both are packed little-endian byte layouts; Decode/Encode are exact
// inverses, so a record read and written back is byte-identical.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "data/pstring.h"

namespace tw {

inline constexpr std::size_t kUserRecordSize = 315;
inline constexpr std::size_t kRegisterRecordSize = 36;

// The fields of a user record that the program writes: the security level
// and the subscription date. Every other byte is the host's and passes
// through a rewrite unchanged.
inline constexpr std::size_t kLevelOffset = 114, kLevelSize = 2;
inline constexpr std::size_t kSubscriptionDateOffset = 152, kSubscriptionDateSize = 4;
constexpr bool ProgramOwnsUserByte(std::size_t offset_in_record) {
  return (offset_in_record >= kLevelOffset && offset_in_record < kLevelOffset + kLevelSize) ||
         (offset_in_record >= kSubscriptionDateOffset &&
          offset_in_record < kSubscriptionDateOffset + kSubscriptionDateSize);
}

// Bits of USERS::DEFAULTS.
enum USERDEFAULTS : std::uint8_t { HOTKEY = 0, RESERVED = 1, PAUSE = 2 };

// The host's user record. Booleans are kept as raw bytes: the host may
// store values other than 0 and 1, and they must pass through unchanged.
struct USERS {
  PString<30> USERNAME;
  PString<30> CALLINGFROM;
  PString<14> PASSWORD;
  PString<14> TIMEDATE;
  PString<12> PHONENUMBER;
  PString<8> BIRTHDATE;
  std::int16_t SECURITYLEVEL = 0;
  std::int32_t UPLOADS = 0;
  std::int32_t DOWNLOADS = 0;
  std::int32_t TOTALUK = 0;
  std::int32_t TOTALDK = 0;
  std::int16_t TIMESON = 0;
  std::int16_t TIMELEFT = 0;
  std::int16_t LAST_M_CONF = 0;
  std::int16_t LAST_F_AREA = 0;
  std::int16_t TRANSPRO = 0;
  std::uint8_t DEFAULTS = 0;
  PString<8> FIRSTLOGDATE;
  std::int32_t SUBSCRIPTIONDATE = 0;
  std::array<std::uint8_t, 32> CONFQUEUE{};
  std::array<std::uint8_t, 75> EXTRABYTES{};
  std::uint8_t ALLOWPURGE = 0;
  std::uint8_t BADLASTOFF = 0;
  std::uint8_t SCROLLBACK = 0;
  std::uint8_t XPERT = 0;
  std::uint8_t LOCKEDOUT = 0;
  std::uint8_t DELETED = 0;
  std::uint8_t LINELEN = 0;
  std::uint8_t PAGELEN = 0;
  std::uint8_t ONTODAY = 0;
  std::uint8_t ILLEGAL = 0;
  std::uint8_t DLTODAY = 0;
  std::uint8_t FOREGROUND = 0;
  std::uint16_t EXTRAWORD = 0;
  std::int32_t DLBYTES = 0;
  PString<8> NEWFCHECK;
  std::array<std::uint8_t, 25> EXTRA{};
};

// One subscription of the register (and of the event's two lists).
struct REGISTRATION {
  PString<30> USERNAME;
  std::uint16_t SUBSCRIPTION = 0;
  std::int16_t NEWLEVEL = 0;
  std::uint8_t NOTIFIED = 0;
};

// Two entries field by field, the whole name field included (the bytes
// behind its length too, which a rewrite keeps), and the notice flag
// unless `ignore_notified`: the run marks the entries it keeps.
bool SameEntry(const REGISTRATION& a, const REGISTRATION& b, bool ignore_notified = false);

void Decode(const std::uint8_t* bytes, USERS* u);
void Encode(const USERS& u, std::uint8_t* bytes);
void Decode(const std::uint8_t* bytes, REGISTRATION* r);
void Encode(const REGISTRATION& r, std::uint8_t* bytes);

}  // namespace tw
