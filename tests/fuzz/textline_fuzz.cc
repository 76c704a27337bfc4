// The text line reader over arbitrary bytes, against the rules applied to
// the whole text at once; then the lines written back and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/record_file.h"
#include "support/mem_file_system.h"
#include "support/program_end.h"

namespace {

constexpr char kCR = 13, kLF = 10, kCtrlZ = 26;

// The text ends at the first Ctrl-Z; a line ends at a CR or a lone LF, an
// LF right after a CR belongs to the line end, and only 255 characters are
// kept.
std::vector<std::string> Reference(std::string_view data) {
  std::string_view text = data.substr(0, data.find(kCtrlZ));
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find_first_of(std::string_view("\r\n", 2), pos);
    std::size_t end = eol == std::string_view::npos ? text.size() : eol;
    lines.emplace_back(text.substr(pos, std::min<std::size_t>(end - pos, 255)));
    pos = end + 1;
    if (end < text.size() && text[end] == kCR && pos < text.size() && text[pos] == kLF) ++pos;
  }
  return lines;
}

std::vector<std::string> ReadAll(tw::FileSystem& fs, const char* name) {
  tw::TextHandle h(&fs);
  h.Bind(name);
  h.Reset();
  std::vector<std::string> lines;
  while (!h.Eof()) lines.push_back(h.ReadLn());
  // Reading on at the end gives empty lines and stays at the end.
  if (!h.ReadLn().empty() || !h.Eof()) __builtin_trap();
  h.Close();
  return lines;
}

void WriteAll(tw::FileSystem& fs, const char* name, const std::vector<std::string>& lines) {
  tw::TextHandle h(&fs);
  h.Bind(name);
  h.Rewrite();
  for (const auto& line : lines) h.WriteLn(line);
  h.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Nothing here may stop the program: a memory file cannot fail.
  tw::ProgramEnd end = tw::RunToEnd([&] {
    tw::MemFileSystem fs;
    fs.Put("WARNING.JVB", tw::Bytes(data, data + size));
    auto lines = ReadAll(fs, "WARNING.JVB");
    if (lines != Reference({reinterpret_cast<const char*>(data), size})) __builtin_trap();
    WriteAll(fs, "COPY.JVB", lines);
    if (ReadAll(fs, "COPY.JVB") != lines) __builtin_trap();
  });
  if (end.code != -1) __builtin_trap();
  return 0;
}
