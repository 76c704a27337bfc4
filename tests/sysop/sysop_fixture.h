// Runs one sysop option on an in-memory board and keeps what it wrote.
#pragma once

#include <cstdio>
#include <string>

#include "support/fixtures.h"
#include "frame/option.h"

namespace tw {

struct OptionResult {
  int code;
  std::string out;
  std::string err;
};

inline std::string ReadBack(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

// `run` on `fs` with today `today` (the clock's day; --date overrides).
template <typename Run>
OptionResult RunOption(Run run, const OptionArgs& args, FileSystem& fs,
                       Date today = {2026, 12, 22, 2}) {
  FixedClock clock(today);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  OptionContext cx{&fs, &clock, out, err};
  int code = run(args, cx);
  return {code, ReadBack(out), ReadBack(err)};
}

}  // namespace tw
