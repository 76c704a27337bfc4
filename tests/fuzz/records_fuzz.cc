// Both record layouts over arbitrary bytes: every record decoded and
// encoded again is byte-identical, read and written through the record
// handles too; a partial last record is error 100, never an exit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/record_file.h"
#include "data/records.h"
#include "support/mem_file_system.h"
#include "support/program_end.h"

namespace {

template <typename R, std::size_t kSize>
void CheckRecord(const std::uint8_t* data) {
  R r;
  tw::Decode(data, &r);
  // A corrupt length byte must not let a reader past the field.
  if (r.USERNAME.view().size() > 30) __builtin_trap();
  std::uint8_t out[kSize];
  std::fill_n(out, kSize, static_cast<std::uint8_t>(~data[0]));
  tw::Encode(r, out);
  if (!std::equal(out, out + kSize, data)) __builtin_trap();
}

// Copies the input as a record file of R, record by record, the way every
// command does; returns how the copy ended.
template <typename R>
tw::ProgramEnd CopyFile(tw::MemFileSystem& fs, std::size_t record_size) {
  return tw::RunToEnd([&] {
    tw::RecordHandle in(&fs, record_size), out(&fs, record_size);
    in.Bind("IN.DAT");
    out.Bind("OUT.DAT");
    in.Reset();
    out.Rewrite();
    R r;
    while (!in.Eof()) {
      in.Read(r);
      out.Write(r);
    }
    out.Commit();
    in.Close();
  });
}

template <typename R, std::size_t kSize>
void CheckFile(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at + kSize <= size; at += kSize) CheckRecord<R, kSize>(data + at);
  tw::MemFileSystem fs;
  fs.Put("IN.DAT", tw::Bytes(data, data + size));
  tw::ProgramEnd end = CopyFile<R>(fs, kSize);
  std::size_t whole = size - size % kSize;
  if (end.code != (whole == size ? -1 : 100)) __builtin_trap();
  if (whole == size && fs.Get("OUT.DAT") != tw::Bytes(data, data + size)) __builtin_trap();
  // Cut short by the stop, the copy holds every whole record read so far.
  if (whole != size && fs.Get("OUT.DAT") != tw::Bytes(data, data + whole)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckFile<tw::USERS, tw::kUserRecordSize>(data, size);
  CheckFile<tw::REGISTRATION, tw::kRegisterRecordSize>(data, size);
  return 0;
}
