// The SSE2 scan: every x86-64 processor has it.
#include "encoder/scan_kernels.h"

#ifdef VELMOR_SCAN_X86
#include <emmintrin.h>

namespace velmor::scan {

void FindGroupsSse2(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                    const unsigned char* bytes, std::size_t count, char* texts) {
  // A local copy of the state stays in registers across the stores.
  DrawState local = draws;
  const __m128i zero = _mm_setzero_si128();
  // The position less one of `byte` in a table. Each compare is averaged into
  // one of two chains, chunks 0 to 7 and 8 to 15: a match leaves 128 in its
  // byte, which every later chunk halves, so that a chain ends with 1 << k
  // where chunk k matched and zero elsewhere. One op a chunk, where a mask
  // and a position would take two.
  const auto position_of = [&](unsigned table_index, unsigned char byte) {
    const auto* table = reinterpret_cast<const __m128i*>(tables + std::size_t{256} * table_index);
    const __m128i wanted =
        _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(byte * 0x01010101u)), 0);
    const auto chunk = [&](int at) { return _mm_cmpeq_epi8(_mm_loadu_si128(table + at), wanted); };
    __m128i low = _mm_avg_epu8(zero, chunk(0));
    __m128i high = _mm_avg_epu8(zero, chunk(8));
    low = _mm_avg_epu8(low, chunk(1));
    high = _mm_avg_epu8(high, chunk(9));
    low = _mm_avg_epu8(low, chunk(2));
    high = _mm_avg_epu8(high, chunk(10));
    low = _mm_avg_epu8(low, chunk(3));
    high = _mm_avg_epu8(high, chunk(11));
    low = _mm_avg_epu8(low, chunk(4));
    high = _mm_avg_epu8(high, chunk(12));
    low = _mm_avg_epu8(low, chunk(5));
    high = _mm_avg_epu8(high, chunk(13));
    low = _mm_avg_epu8(low, chunk(6));
    high = _mm_avg_epu8(high, chunk(14));
    low = _mm_avg_epu8(low, chunk(7));
    high = _mm_avg_epu8(high, chunk(15));
    // The byte that matched, then its chunk from the two chains.
    const auto empty =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(low, high), zero)));
    const unsigned lane = LowestBit(~empty);
    alignas(16) unsigned char chains[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(chains), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(chains + 16), high);
    const unsigned chunk_index = LowestBit(chains[lane] | (unsigned{chains[16 + lane]} << 8));
    return 16 * chunk_index + lane;
  };
  const auto find_one = [&](unsigned char byte, char* text) {
    const unsigned table_index = TableIndexOf(NextHalf(local));
    PutText(text, group_text, table_index * 256u + position_of(table_index, byte));
  };
  const unsigned char* next = bytes;
  const unsigned char* const end = bytes + count;
  if (next != end && local.half_waiting) {
    find_one(*next++, texts);
    texts += kGroupWidth;
  }
  // Two characters take both halves of one output, low first.
  for (; end - next >= 2; next += 2, texts += 2 * kGroupWidth) {
    const std::uint64_t bits = NextBits(local);
    const unsigned table0 = TableIndexOf(static_cast<std::uint32_t>(bits));
    const unsigned table1 = TableIndexOf(static_cast<std::uint32_t>(bits >> 32));
    PutText(texts, group_text, table0 * 256u + position_of(table0, next[0]));
    PutText(texts + kGroupWidth, group_text, table1 * 256u + position_of(table1, next[1]));
  }
  if (next != end) find_one(*next, texts);
  draws = local;
}

}  // namespace velmor::scan

#endif
