/*
 * Moves user and register records between packed byte buffers and structs, and compares two
 * register entries. Each Decode or Encode wraps the caller's buffer in a codec and runs it through
 * the record's field list, whose chained calls advance one position from 0 to the record size. The
 * buffer must hold a whole record, 315 or 36 bytes, since its length is not checked here.
 */
#include "data/records.h"

#include <cassert>
#include <cstring>

namespace tw {
namespace {

// Walks a record buffer field by field. The same field list drives both
// directions, so encoder and decoder cannot disagree on a layout.
template <bool kWrite>
class Codec {
 public:
  using Byte = std::conditional_t<kWrite, std::uint8_t, const std::uint8_t>;
  explicit Codec(Byte* p) : p_(p) {}

  // Checks the layout against the documented offset of the next field.
  Codec& at(std::size_t offset) {
    // With NDEBUG this test vanishes. The position never jumps to `offset`, so a field missing
    // from a list would shift every later one instead of leaving a gap.
    assert(pos_ == offset);
    (void)offset;
    return *this;
  }
  std::size_t pos() const { return pos_; }

  template <std::size_t N>
  Codec& operator()(PString<N>& s) {
    return raw(s.bytes.data(), s.bytes.size());
  }
  template <std::size_t N>
  Codec& operator()(std::array<std::uint8_t, N>& a) {
    return raw(a.data(), N);
  }
  template <typename T>
  requires std::is_integral_v<T> Codec& operator()(T& v) {
    using U = std::make_unsigned_t<T>;
    if constexpr (kWrite) {
      U u = static_cast<U>(v);
      // Low byte first whatever the machine's byte order: a SECURITYLEVEL of 300 (0x012C) is
      // stored as 2C at 114 and 01 at 115. The unsigned type keeps the bit pattern of negative
      // values.
      for (std::size_t i = 0; i < sizeof(T); ++i)
        p_[pos_ + i] = static_cast<std::uint8_t>(u >> (8 * i));
    } else {
      U u = 0;
      for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<U>(U(p_[pos_ + i]) << (8 * i));
      v = static_cast<T>(u);
    }
    pos_ += sizeof(T);
    return *this;
  }

 private:
  Codec& raw(std::uint8_t* field, std::size_t n) {
    if constexpr (kWrite) {
      std::memcpy(p_ + pos_, field, n);
    } else {
      std::memcpy(field, p_ + pos_, n);
    }
    pos_ += n;
    return *this;
  }

  Byte* p_;
  std::size_t pos_ = 0;
};

template <typename C>
void UserFields(C& c, USERS& u) {
  c.at(0)(u.USERNAME).at(31)(u.CALLINGFROM).at(62)(u.PASSWORD).at(77)(u.TIMEDATE);
  c.at(92)(u.PHONENUMBER).at(105)(u.BIRTHDATE).at(kLevelOffset)(u.SECURITYLEVEL);
  c.at(116)(u.UPLOADS).at(120)(u.DOWNLOADS).at(124)(u.TOTALUK).at(128)(u.TOTALDK);
  c.at(132)(u.TIMESON).at(134)(u.TIMELEFT).at(136)(u.LAST_M_CONF).at(138)(u.LAST_F_AREA);
  c.at(140)(u.TRANSPRO)
      .at(142)(u.DEFAULTS)
      .at(143)(u.FIRSTLOGDATE)
      .at(kSubscriptionDateOffset)(u.SUBSCRIPTIONDATE);
  // Fields chained without an offset are covered by the next one: three single bytes from 263 must
  // end at 266.
  c.at(156)(u.CONFQUEUE).at(188)(u.EXTRABYTES).at(263)(u.ALLOWPURGE)(u.BADLASTOFF)(u.SCROLLBACK);
  c.at(266)(u.XPERT)(u.LOCKEDOUT)(u.DELETED).at(269)(u.LINELEN)(u.PAGELEN)(u.ONTODAY);
  c.at(272)(u.ILLEGAL)(u.DLTODAY)(u.FOREGROUND).at(275)(u.EXTRAWORD).at(277)(u.DLBYTES);
  c.at(281)(u.NEWFCHECK).at(290)(u.EXTRA).at(kUserRecordSize);
}

template <typename C>
void RegisterFields(C& c, REGISTRATION& r) {
  c.at(0)(r.USERNAME).at(31)(r.SUBSCRIPTION).at(33)(r.NEWLEVEL).at(35)(r.NOTIFIED);
  c.at(kRegisterRecordSize);
}

}  // namespace

void Decode(const std::uint8_t* bytes, USERS* u) {
  Codec<false> c(bytes);
  UserFields(c, *u);
}

void Encode(const USERS& u, std::uint8_t* bytes) {
  Codec<true> c(bytes);
  // The shared field list takes a mutable record, but a writing codec only reads from it, so `u`
  // stays unchanged.
  UserFields(c, const_cast<USERS&>(u));
}

bool SameEntry(const REGISTRATION& a, const REGISTRATION& b, bool ignore_notified) {
  return a.USERNAME.bytes == b.USERNAME.bytes && a.SUBSCRIPTION == b.SUBSCRIPTION &&
         a.NEWLEVEL == b.NEWLEVEL && (ignore_notified || a.NOTIFIED == b.NOTIFIED);
}

void Decode(const std::uint8_t* bytes, REGISTRATION* r) {
  Codec<false> c(bytes);
  RegisterFields(c, *r);
}

void Encode(const REGISTRATION& r, std::uint8_t* bytes) {
  Codec<true> c(bytes);
  RegisterFields(c, const_cast<REGISTRATION&>(r));
}

}  // namespace tw
