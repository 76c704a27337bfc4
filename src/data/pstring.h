// Length-prefixed strings of fixed capacity, as the record files store them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw {

// A string[N]: one length byte, then N character bytes of which only the
// first `length` count. The bytes behind the length are whatever the host
// left there; assign() never touches them, so they survive every rewrite.
template <std::size_t N>
struct PString {
  static_assert(N >= 1 && N <= 255);
  static constexpr std::size_t kCapacity = N;
  static constexpr std::size_t kBytes = N + 1;

  std::array<std::uint8_t, N + 1> bytes{};

  // The stored length, clamped to the capacity: a corrupt length byte in a
  // file must never let a reader run past the field.
  std::size_t size() const { return bytes[0] <= N ? bytes[0] : N; }
  bool empty() const { return size() == 0; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes.data() + 1), size()};
  }
  std::string str() const { return std::string(view()); }
  std::uint8_t operator[](std::size_t i) const { return bytes[i + 1]; }

  // Stores s, cut to the capacity.
  void assign(std::string_view s) {
    std::size_t n = s.size() < N ? s.size() : N;
    for (std::size_t i = 0; i < n; ++i) bytes[i + 1] = static_cast<std::uint8_t>(s[i]);
    bytes[0] = static_cast<std::uint8_t>(n);
  }
  template <std::size_t M>
  void assign(const PString<M>& other) {
    assign(other.view());
  }
  void push_back(std::uint8_t c) {
    if (size() < N) {
      bytes[size() + 1] = c;
      bytes[0] = static_cast<std::uint8_t>(size() + 1);
    }
  }
  void pop_back() {
    if (size() > 0) bytes[0] = static_cast<std::uint8_t>(size() - 1);
  }
};

// The name match: same length and the same bytes, case distinct, no trimming.
template <std::size_t A, std::size_t B>
bool SameName(const PString<A>& a, const PString<B>& b) {
  return a.view() == b.view();
}

}  // namespace tw
