// Small boards built in code: user records, register entries, file bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/clock.h"
#include "data/records.h"
#include "frame/state.h"
#include "screen/console.h"
#include "support/headless_terminal.h"
#include "support/mem_file_system.h"

namespace tw {

USERS MakeUser(const std::string& name, std::int16_t level = 10, std::int32_t subdate = 0);
REGISTRATION MakeEntry(const std::string& name, std::uint16_t years, std::int16_t level = 50,
                       std::uint8_t notified = 0);

Bytes UserBytes(const std::vector<USERS>& users);
Bytes RegisterBytes(const std::vector<REGISTRATION>& entries);
std::vector<USERS> DecodeUsers(const Bytes& bytes);
std::vector<REGISTRATION> DecodeRegister(const Bytes& bytes);

// The packed stamp of a date at 00:00:00.
std::int32_t Stamp(int year, int month, int day);

// A whole program on test doubles: an in-memory board, a fixed clock, a
// headless terminal (or line mode) and a fresh State.
struct Harness {
  explicit Harness(bool with_terminal = true, std::vector<std::string> args = {});

  MemFileSystem fs;
  FixedClock clock{Date{2026, 12, 22, 2}};
  HeadlessTerminal term;
  std::FILE* out;  // line-mode output, read back with Output()
  std::unique_ptr<Console> con;
  std::unique_ptr<State> state;

  ~Harness();
  std::string Output();
  void SetUsers(const std::vector<USERS>& users) { fs.Put("TWUSERS.DAT", UserBytes(users)); }
  void SetRegister(const std::vector<REGISTRATION>& entries) {
    fs.Put("REGISTER.DAT", RegisterBytes(entries));
  }
  std::vector<USERS> Users() { return DecodeUsers(*fs.Get("TWUSERS.DAT")); }
  std::vector<REGISTRATION> Register() { return DecodeRegister(*fs.Get("REGISTER.DAT")); }
  // The state after start-up has bound the handles, as both modes find it.
  void BindHandles();
};

}  // namespace tw
