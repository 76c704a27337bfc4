/*
 * Builds records, their file bytes and a ready program for tests, and turns file bytes back into
 * records. The encoders and decoders lay records end to end at a fixed size, with no header
 * between or before them. Harness ties its in-memory files, clock and console to one State, and a
 * test fills the files before it runs code on that state.
 */
#include "support/fixtures.h"

#include "data/datetime.h"

namespace tw {

USERS MakeUser(const std::string& name, std::int16_t level, std::int32_t subdate) {
  USERS u;
  u.USERNAME.assign(name);
  u.CALLINGFROM.assign("Tarnwick");
  u.PASSWORD.assign("secret");
  u.SECURITYLEVEL = level;
  u.SUBSCRIPTIONDATE = subdate;
  return u;
}

REGISTRATION MakeEntry(const std::string& name, std::uint16_t years, std::int16_t level,
                       std::uint8_t notified) {
  REGISTRATION r;
  r.USERNAME.assign(name);
  r.SUBSCRIPTION = years;
  r.NEWLEVEL = level;
  r.NOTIFIED = notified;
  return r;
}

Bytes UserBytes(const std::vector<USERS>& users) {
  // Sized for all records at once, since each Encode writes straight into its own slot: record 2
  // starts at 2 * kUserRecordSize.
  Bytes b(users.size() * kUserRecordSize);
  for (std::size_t i = 0; i < users.size(); ++i) Encode(users[i], &b[i * kUserRecordSize]);
  return b;
}

Bytes RegisterBytes(const std::vector<REGISTRATION>& entries) {
  Bytes b(entries.size() * kRegisterRecordSize);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Encode(entries[i], &b[i * kRegisterRecordSize]);
  }
  return b;
}

std::vector<USERS> DecodeUsers(const Bytes& bytes) {
  // The division rounds down, so a partial record at the end of the bytes is ignored.
  std::vector<USERS> users(bytes.size() / kUserRecordSize);
  for (std::size_t i = 0; i < users.size(); ++i) Decode(&bytes[i * kUserRecordSize], &users[i]);
  return users;
}

std::vector<REGISTRATION> DecodeRegister(const Bytes& bytes) {
  std::vector<REGISTRATION> entries(bytes.size() / kRegisterRecordSize);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Decode(&bytes[i * kRegisterRecordSize], &entries[i]);
  }
  return entries;
}

std::int32_t Stamp(int year, int month, int day) { return PackDate(year, month, day); }

Harness::Harness(bool with_terminal, std::vector<std::string> args) {
  // The order matters: the console takes the open stream, and the state takes the console's
  // pointer.
  out = std::tmpfile();
  con = std::make_unique<Console>(with_terminal ? &term : nullptr, out);
  state = std::make_unique<State>(&fs, &clock, con.get(), std::move(args));
}

Harness::~Harness() { std::fclose(out); }

std::string Harness::Output() {
  // Flushes and rewinds so that the whole stream is read from its start. Reading stops at the end,
  // so later output follows on, and a second call returns the earlier text again with it.
  std::fflush(out);
  std::rewind(out);
  std::string s;
  int c;
  while ((c = std::fgetc(out)) != EOF) s.push_back(static_cast<char>(c));
  return s;
}

void Harness::BindHandles() {
  state->F.Bind("TWUSERS.DAT");
  state->G.Bind("REGISTER.DAT");
  state->H.Bind("TWUSERS.JVB");
  state->I.Bind("TWRUNOUT.JVB");
  state->J.Bind("TWNOTIFY.JVB");
}

}  // namespace tw
