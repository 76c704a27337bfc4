// The command tail: the input is both a tail to split and, cut at NUL
// bytes, an argument list to join.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/startup.h"

namespace {

bool Separator(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string Join(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// The tail is separators, then each argument in order with at least one
// separator between two, then separators: nothing dropped or invented.
void CheckSplit(std::string_view tail) {
  auto args = tw::SplitCommandTail(tail);
  std::size_t i = 0;
  for (const auto& a : args) {
    if (a.empty()) __builtin_trap();
    for (char c : a) {
      if (Separator(c)) __builtin_trap();
    }
    while (i < tail.size() && Separator(tail[i])) ++i;
    if (tail.substr(i, a.size()) != a) __builtin_trap();
    i += a.size();
    if (i < tail.size() && !Separator(tail[i])) __builtin_trap();
  }
  for (; i < tail.size(); ++i) {
    if (!Separator(tail[i])) __builtin_trap();
  }
  if (tw::SplitCommandTail(Join(args)) != args) __builtin_trap();
}

// Joined with single blanks and cut to 127: splitting it back gives the
// arguments that fit, the last one possibly cut short.
void CheckJoin(const std::vector<std::string>& argv) {
  std::string tail = tw::CommandTail(argv);
  std::string joined = Join(argv);
  if (tail.size() > 127 || tail != joined.substr(0, 127)) __builtin_trap();
  std::vector<std::string> words;
  for (const auto& a : argv) {
    for (auto& w : tw::SplitCommandTail(a)) words.push_back(w);
  }
  auto back = tw::SplitCommandTail(tail);
  if (back.size() > words.size()) __builtin_trap();
  for (std::size_t k = 0; k < back.size(); ++k) {
    bool last = k + 1 == back.size();
    if (last ? words[k].compare(0, back[k].size(), back[k]) != 0 : back[k] != words[k]) {
      __builtin_trap();
    }
  }
  if (joined.size() <= 127 && back != words) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckSplit(input);
  std::vector<std::string> argv;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || input[i] == '\0') {
      argv.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  CheckJoin(argv);
  return 0;
}
