// A board without its register is new only while no user has a
// subscription: once users carry start dates, a missing REGISTER.DAT is a
// lost one, and an empty register in its place would leave those
// subscriptions without an end. The advice after "REGISTER.DAT does not
// exist" tells the two apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "data/file_system.h"

namespace tw {

// The users of the board's user file whose subscription start date is
// set; unset when the file is missing, cannot be read, or is larger than
// any user file (1 GiB). Never stops the program.
std::optional<std::uint64_t> UsersWithStartDate(FileSystem& fs);

// What to do about the missing register, for a board with `dated` users
// who have a start date (unset: not known): restore it from a backup, or,
// with no subscription on the board, make an empty one.
std::string MissingRegisterAdvice(std::optional<std::uint64_t> dated);
inline std::string MissingRegisterAdvice(FileSystem& fs) {
  return MissingRegisterAdvice(UsersWithStartDate(fs));
}

}  // namespace tw
