// The SSE4.1 scan: the positions blended in where a compare matched.
#include "encoder/scan_kernels.h"

#ifdef VELMOR_SCAN_X86
#include <smmintrin.h>

namespace velmor::scan {

// Encodes a run of bytes by comparing each one with all 256 entries of its drawn table, sixteen at
// a time, and turning the matching lane into the index of a four-digit group. The work is the same
// wherever the match lies, as there is no early exit. It relies on a table holding each byte value
// exactly once: a second match would add its position to the first. A `count` of zero draws
// nothing and writes nothing.
void FindGroupsSse41(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                     const unsigned char* bytes, std::size_t count, char* texts) {
  // A local copy of the state stays in registers across the stores.
  DrawState local = draws;
  // Each byte of a position vector holds its own position less one; the
  // accumulator ends with that number at the match and zero elsewhere.
  const __m128i first = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i positions0 = first;
  const __m128i positions1 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(16)));
  const __m128i positions2 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(32)));
  const __m128i positions3 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(48)));
  const __m128i positions4 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(64)));
  const __m128i positions5 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(80)));
  const __m128i positions6 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(96)));
  const __m128i positions7 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(112)));
  // From here on the bytes pass 127 and are negative as signed chars. That does no harm, since the
  // blends only copy them and the final sum reads them as unsigned; the largest, 240 + 15 = 255,
  // still fits a byte.
  const __m128i positions8 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(128)));
  const __m128i positions9 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(144)));
  const __m128i positions10 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(160)));
  const __m128i positions11 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(176)));
  const __m128i positions12 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(192)));
  const __m128i positions13 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(208)));
  const __m128i positions14 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(224)));
  const __m128i positions15 = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(240)));
  const __m128i zero = _mm_setzero_si128();
  // The sums of a character's found vector: its position less one, in one
  // of the two 64-bit lanes.
  const auto sums_of = [&](unsigned table_index, unsigned char byte) {
    // Unaligned loads are used below because `tables` comes as a plain byte pointer with no
    // promise of alignment.
    const auto* table = reinterpret_cast<const __m128i*>(tables + std::size_t{256} * table_index);
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
    // A match at position 0 leaves zero, just like no match, and zero is also the right answer for
    // it.
    __m128i found = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(table), wanted), positions0);
    // The blend takes the new position only in lanes whose compare is all ones, so a hit from an
    // earlier chunk lasts to the end.
    found = _mm_blendv_epi8(found, positions1, _mm_cmpeq_epi8(_mm_loadu_si128(table + 1), wanted));
    found = _mm_blendv_epi8(found, positions2, _mm_cmpeq_epi8(_mm_loadu_si128(table + 2), wanted));
    found = _mm_blendv_epi8(found, positions3, _mm_cmpeq_epi8(_mm_loadu_si128(table + 3), wanted));
    found = _mm_blendv_epi8(found, positions4, _mm_cmpeq_epi8(_mm_loadu_si128(table + 4), wanted));
    found = _mm_blendv_epi8(found, positions5, _mm_cmpeq_epi8(_mm_loadu_si128(table + 5), wanted));
    found = _mm_blendv_epi8(found, positions6, _mm_cmpeq_epi8(_mm_loadu_si128(table + 6), wanted));
    found = _mm_blendv_epi8(found, positions7, _mm_cmpeq_epi8(_mm_loadu_si128(table + 7), wanted));
    found = _mm_blendv_epi8(found, positions8, _mm_cmpeq_epi8(_mm_loadu_si128(table + 8), wanted));
    found = _mm_blendv_epi8(found, positions9, _mm_cmpeq_epi8(_mm_loadu_si128(table + 9), wanted));
    found =
        _mm_blendv_epi8(found, positions10, _mm_cmpeq_epi8(_mm_loadu_si128(table + 10), wanted));
    found =
        _mm_blendv_epi8(found, positions11, _mm_cmpeq_epi8(_mm_loadu_si128(table + 11), wanted));
    found =
        _mm_blendv_epi8(found, positions12, _mm_cmpeq_epi8(_mm_loadu_si128(table + 12), wanted));
    found =
        _mm_blendv_epi8(found, positions13, _mm_cmpeq_epi8(_mm_loadu_si128(table + 13), wanted));
    found =
        _mm_blendv_epi8(found, positions14, _mm_cmpeq_epi8(_mm_loadu_si128(table + 14), wanted));
    found =
        _mm_blendv_epi8(found, positions15, _mm_cmpeq_epi8(_mm_loadu_si128(table + 15), wanted));
    // Differences from zero add up the bytes of each half. A match in chunk 12, lane 8 gives 192 +
    // 8 = 200 in the upper half and 0 in the lower.
    return _mm_sad_epu8(found, zero);
  };
  const auto find_one = [&](unsigned char byte, char* text) {
    const unsigned table_index = TableIndexOf(NextHalf(local));
    const __m128i sums = sums_of(table_index, byte);
    // The match may be in either half, so the upper sum is added onto the lower, where it can be
    // read out.
    const __m128i total = _mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums));
    // With table index 2 and a sum of 200 the group index is 712, whose digits are 3201.
    PutText(text, group_text, table_index * 256u + static_cast<unsigned>(_mm_cvtsi128_si32(total)));
  };
  const unsigned char* next = bytes;
  const unsigned char* const end = bytes + count;
  // A half left by an earlier call must be used up first, or the pairs below would draw out of
  // step with the portable loop.
  if (next != end && local.half_waiting) {
    find_one(*next++, texts);
    texts += kGroupWidth;
  }
  // Two characters take both halves of one output, low first, and share
  // one fold into a general register, 16 bits each.
  for (; end - next >= 2; next += 2, texts += 2 * kGroupWidth) {
    const std::uint64_t bits = NextBits(local);
    const unsigned table0 = TableIndexOf(static_cast<std::uint32_t>(bits));
    const unsigned table1 = TableIndexOf(static_cast<std::uint32_t>(bits >> 32));
    // A sum is at most 255, so the two stay apart in their 16-bit fields: 200 and 5 pack into 5 *
    // 65536 + 200.
    const __m128i packed =
        _mm_or_si128(sums_of(table0, next[0]), _mm_slli_epi64(sums_of(table1, next[1]), 16));
    const __m128i total = _mm_add_epi64(packed, _mm_unpackhi_epi64(packed, packed));
    const auto both = static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
    PutText(texts, group_text, table0 * 256u + (both & 0xFFFF));
    PutText(texts + kGroupWidth, group_text, table1 * 256u + (both >> 16));
  }
  // An odd last byte takes only the low half of an output; the high half stays waiting in the
  // state for the next call.
  if (next != end) find_one(*next, texts);
  // Without this store the next batch would repeat the same draws.
  draws = local;
}

}  // namespace velmor::scan

#endif
