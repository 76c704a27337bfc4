/*
 * Pins down the byte layout of the user and register records, the rules for comparing entries and
 * names, and the packing of a date and time into 32 bits. The layout tests encode known values and
 * look at fixed offsets. The round trips start from arbitrary bytes or numbers instead, because
 * whatever the host stored must come back unchanged, even where it makes no sense as a value.
 */
#include "data/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "data/datetime.h"

namespace tw {
namespace {

TEST(Records, UserFieldsSitAtTheirOffsetsLittleEndian) {
  USERS u;
  u.USERNAME.assign("John Smith");
  u.SECURITYLEVEL = -2;
  u.UPLOADS = 0x01020304;
  u.SUBSCRIPTIONDATE = static_cast<std::int32_t>(0xA1B2C3D4);
  // A flag byte of 2 has to be stored as 2, not reduced to 1.
  u.ALLOWPURGE = 2;
  u.EXTRAWORD = 0xBEEF;
  u.EXTRA[24] = 0x77;
  std::uint8_t b[kUserRecordSize] = {};
  Encode(u, b);
  EXPECT_EQ(b[0], 10);
  EXPECT_EQ(b[1], 'J');
  // -2 is 0xFFFE as a 16-bit value, and the low byte goes first.
  EXPECT_EQ(b[114], 0xFE);
  EXPECT_EQ(b[115], 0xFF);
  EXPECT_EQ(b[116], 0x04);
  EXPECT_EQ(b[119], 0x01);
  EXPECT_EQ(b[152], 0xD4);
  EXPECT_EQ(b[155], 0xA1);
  EXPECT_EQ(b[263], 2);
  EXPECT_EQ(b[275], 0xEF);
  EXPECT_EQ(b[276], 0xBE);
  // The last element of EXTRA falls on the last byte of the 315-byte record, so a field of the
  // wrong size anywhere before it would shift this one.
  EXPECT_EQ(b[314], 0x77);
}

TEST(Records, RegisterEntryLayout) {
  REGISTRATION r;
  r.USERNAME.assign("Ann");
  r.SUBSCRIPTION = 0x0102;
  r.NEWLEVEL = -1;
  r.NOTIFIED = 1;
  std::uint8_t b[kRegisterRecordSize] = {};
  Encode(r, b);
  // The name takes bytes 0 to 30, a length byte and 30 characters, whatever its actual length. The
  // next field therefore starts at 31.
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[31], 0x02);
  EXPECT_EQ(b[32], 0x01);
  EXPECT_EQ(b[33], 0xFF);
  EXPECT_EQ(b[34], 0xFF);
  EXPECT_EQ(b[35], 1);
}

// Every byte pattern, junk behind string lengths included, comes back.
TEST(Records, SameEntryComparesEveryByteOfEveryField) {
  REGISTRATION base;
  base.USERNAME.assign("Ann Lee");
  base.SUBSCRIPTION = 2;
  base.NEWLEVEL = 50;
  base.NOTIFIED = 1;
  struct {
    const char* what;
    void (*change)(REGISTRATION&);
    bool same;                 // with NOTIFIED compared
    bool same_but_for_notice;  // with NOTIFIED ignored
  } cases[] = {
      {"unchanged", [](REGISTRATION&) {}, true, true},
      {"name case", [](REGISTRATION& r) { r.USERNAME.assign("Ann lee"); }, false, false},
      {"name cut", [](REGISTRATION& r) { r.USERNAME.pop_back(); }, false, false},
      {"byte behind the name", [](REGISTRATION& r) { r.USERNAME.bytes[30] = 'x'; }, false, false},
      {"years", [](REGISTRATION& r) { r.SUBSCRIPTION = 3; }, false, false},
      {"years in the high byte", [](REGISTRATION& r) { r.SUBSCRIPTION = 0x0102; }, false, false},
      {"level", [](REGISTRATION& r) { r.NEWLEVEL = -50; }, false, false},
      {"notice flag", [](REGISTRATION& r) { r.NOTIFIED = 0; }, false, true},
      {"notice flag 2", [](REGISTRATION& r) { r.NOTIFIED = 2; }, false, true},
  };
  for (const auto& c : cases) {
    // Each case changes one thing in a fresh copy. The comparison is made in both directions, and
    // the third argument leaves only NOTIFIED out of it.
    REGISTRATION other = base;
    c.change(other);
    EXPECT_EQ(SameEntry(base, other), c.same) << c.what;
    EXPECT_EQ(SameEntry(other, base), c.same) << c.what;
    EXPECT_EQ(SameEntry(base, other, true), c.same_but_for_notice) << c.what;
  }
}

TEST(Records, DecodeThenEncodeIsByteIdentical) {
  std::uint8_t in[kUserRecordSize], out[kUserRecordSize];
  // The products wrap at 256, so the three seeds give a rising, a jumping and a falling pattern.
  for (unsigned seed : {1u, 7u, 255u}) {
    for (std::size_t i = 0; i < kUserRecordSize; ++i)
      in[i] = static_cast<std::uint8_t>(i * seed + 3);
    USERS u;
    Decode(in, &u);
    Encode(u, out);
    EXPECT_EQ(0, std::memcmp(in, out, kUserRecordSize)) << seed;
  }
  std::uint8_t rin[kRegisterRecordSize], rout[kRegisterRecordSize];
  // The values run from 200 to 235, so the name's length byte is 200, beyond its 30 characters. It
  // must be written back as it was, not clamped.
  std::iota(rin, rin + kRegisterRecordSize, 200);
  REGISTRATION r;
  Decode(rin, &r);
  Encode(r, rout);
  EXPECT_EQ(0, std::memcmp(rin, rout, kRegisterRecordSize));
}

TEST(PString, AssignCutsAndKeepsBytesBehindTheLength) {
  PString<30> s;
  s.bytes.fill('#');
  s.assign("Bob");
  EXPECT_EQ(s.view(), "Bob");
  // "Bob" fills bytes 0 to 3, the length and three letters, so byte 4 is the first one left alone.
  EXPECT_EQ(s.bytes[4], '#');  // junk behind the length is the host's
  s.assign(std::string(40, 'x'));
  EXPECT_EQ(s.size(), 30u);
  PString<30> junk;
  junk.bytes.fill('?');
  junk.assign("Bob");
  EXPECT_TRUE(SameName(s, s));
  PString<255> typed;
  typed.assign("Bob");
  // The two strings differ in capacity and in the bytes behind the length; only the length and the
  // characters before it count. Case and a trailing blank do make a difference.
  EXPECT_TRUE(SameName(junk, typed));
  typed.assign("bob");
  EXPECT_FALSE(SameName(junk, typed));
  typed.assign("Bob ");
  EXPECT_FALSE(SameName(junk, typed));
}

TEST(PString, CorruptLengthByteIsClamped) {
  PString<8> s;
  // A length beyond the capacity would let a reader run past the array.
  s.bytes[0] = 200;
  EXPECT_EQ(s.size(), 8u);
}

TEST(DateTime, PackingExample) {
  DATETIME t;
  t.YEAR = 1994, t.MONTH = 3, t.DAY = 12;
  // The year counts from 1980, so 1994 is 14: 7168 + 96 + 12 = 7276. This is the upper half; the
  // unset time must give a lower half of zero.
  std::uint32_t date_half = 14 * 512 + 3 * 32 + 12;
  EXPECT_EQ(static_cast<std::uint32_t>(Pack(t)), date_half << 16);
}

TEST(DateTime, UnpackOfZeroAndOfATimeOnlyStamp) {
  DATETIME z = Unpack(0);
  EXPECT_EQ(z.YEAR, 1980);
  EXPECT_EQ(z.MONTH, 0);
  EXPECT_EQ(z.DAY, 0);
  // Seconds are stored in steps of two, so 7 comes back as 14. The empty date half gives month 0
  // and day 0, which are kept as they are.
  DATETIME t = Unpack((13 << 11) | (45 << 5) | 7);
  EXPECT_EQ(t.YEAR, 1980);
  EXPECT_EQ(t.MONTH, 0);
  EXPECT_EQ(t.HOUR, 13);
  EXPECT_EQ(t.MIN, 45);
  EXPECT_EQ(t.SEC, 14);
}

TEST(DateTime, UnpackThenPackReturnsEveryValue) {
  std::uint32_t x = 0x12345678;
  for (int i = 0; i < 100000; ++i) {
    x = x * 1664525u + 1013904223u;  // a fixed pseudo-random walk
    auto v = static_cast<std::int32_t>(x);
    // Many of these values are no real dates; month 15 or hour 31 must survive too.
    ASSERT_EQ(Pack(Unpack(v)), v);
  }
  // The edges include all bits set, which unpacks to year 2107, month 15, day 31, 31:63:62.
  for (std::uint32_t v : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu}) {
    EXPECT_EQ(Pack(Unpack(static_cast<std::int32_t>(v))), static_cast<std::int32_t>(v));
  }
}

}  // namespace
}  // namespace tw
