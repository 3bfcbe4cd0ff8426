// The bytes at which the line rules have something to do, CR, NUL and
// Ctrl-Z, found a block of 64 bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
/// Defined where the stops are found with SSE2.
#define VELMOR_STOPS_SSE2 1
#endif

namespace velmor {

/// How many bytes one look for stops covers.
inline constexpr std::size_t kMarkBlock = 64;

/// Bit i is set where byte i of the `kMarkBlock` at `block` is a CR, a NUL
/// or a Ctrl-Z. Inline, so that the line reader's state stays in registers
/// across it; no file built for more than the baseline instructions
/// includes this header.
inline std::uint64_t StopMarks(const char* block) {
#ifdef VELMOR_STOPS_SSE2
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i end_of_input = _mm_set1_epi8('\x1A');
  const __m128i nul = _mm_setzero_si128();
  std::uint64_t marks = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + std::ptrdiff_t{16} * part));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, end_of_input)),
        _mm_cmpeq_epi8(bytes, nul));
    marks |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(stops))} << (16 * part);
  }
  return marks;
#else
  std::uint64_t marks = 0;
  for (std::size_t at = 0; at < kMarkBlock; ++at) {
    const char byte = block[at];
    marks |= std::uint64_t{byte == '\r' || byte == '\0' || byte == '\x1A'} << at;
  }
  return marks;
#endif
}

}  // namespace velmor
