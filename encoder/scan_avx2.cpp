// The AVX2 scan: eight 32-byte compares per character, no branch on the data.
#include "encoder/scan_kernels.h"
#include "encoder/scan_layout.h"

#ifdef VELMOR_SCAN_X86
#include <immintrin.h>

namespace velmor::scan {

void FindGroupsAvx2(const std::uint8_t* tables, const char* group_text, DrawState& draws,
                    const unsigned char* bytes, std::size_t count, char* texts) {
  // A local copy of the state stays in registers across the stores.
  DrawState local = draws;
  // Each byte of a position vector holds its own position less one; the
  // accumulator ends with that number at the match and zero elsewhere. The
  // eight vectors stay in registers for the whole run.
  const __m256i first =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const __m256i positions0 = first;
  const __m256i positions1 = _mm256_add_epi8(first, _mm256_set1_epi8(static_cast<char>(32)));
  const __m256i positions2 = _mm256_add_epi8(first, _mm256_set1_epi8(static_cast<char>(64)));
  const __m256i positions3 = _mm256_add_epi8(first, _mm256_set1_epi8(static_cast<char>(96)));
  const __m256i positions4 = _mm256_add_epi8(first, _mm256_set1_epi8(static_cast<char>(128)));
  const __m256i positions5 = _mm256_add_epi8(first, _mm256_set1_epi8(static_cast<char>(160)));
  const __m256i positions6 = _mm256_add_epi8(first, _mm256_set1_epi8(static_cast<char>(192)));
  const __m256i positions7 = _mm256_add_epi8(first, _mm256_set1_epi8(static_cast<char>(224)));
  const __m256i zero = _mm256_setzero_si256();
  // The sums of a character's found vector: its position less one, in one
  // of the four 64-bit lanes.
  const auto sums_of = [&](unsigned table_index, unsigned char byte) {
    const auto* table = reinterpret_cast<const __m256i*>(tables + std::size_t{256} * table_index);
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
    __m256i found =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(table), wanted), positions0);
    found = _mm256_blendv_epi8(found, positions1,
                               _mm256_cmpeq_epi8(_mm256_loadu_si256(table + 1), wanted));
    found = _mm256_blendv_epi8(found, positions2,
                               _mm256_cmpeq_epi8(_mm256_loadu_si256(table + 2), wanted));
    found = _mm256_blendv_epi8(found, positions3,
                               _mm256_cmpeq_epi8(_mm256_loadu_si256(table + 3), wanted));
    found = _mm256_blendv_epi8(found, positions4,
                               _mm256_cmpeq_epi8(_mm256_loadu_si256(table + 4), wanted));
    found = _mm256_blendv_epi8(found, positions5,
                               _mm256_cmpeq_epi8(_mm256_loadu_si256(table + 5), wanted));
    found = _mm256_blendv_epi8(found, positions6,
                               _mm256_cmpeq_epi8(_mm256_loadu_si256(table + 6), wanted));
    found = _mm256_blendv_epi8(found, positions7,
                               _mm256_cmpeq_epi8(_mm256_loadu_si256(table + 7), wanted));
    return _mm256_sad_epu8(found, zero);
  };
  const auto find_one = [&](unsigned char byte, char* text) {
    const unsigned table_index = TableIndexOf(NextHalf(local));
    const __m256i sums = sums_of(table_index, byte);
    __m128i total = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    total = _mm_add_epi64(total, _mm_unpackhi_epi64(total, total));
    PutText(text, group_text, table_index * 256u + static_cast<unsigned>(_mm_cvtsi128_si32(total)));
  };
  const unsigned char* next = bytes;
  const unsigned char* const end = bytes + count;
  if (next != end && local.half_waiting) {
    find_one(*next++, texts);
    texts += kGroupWidth;
  }
  // Four characters take both halves of two outputs, low first, and share
  // one fold into a general register, 16 bits each.
  for (; end - next >= 4; next += 4, texts += 4 * kGroupWidth) {
    const std::uint64_t first_bits = NextBits(local);
    const std::uint64_t second_bits = NextBits(local);
    const unsigned table0 = TableIndexOf(static_cast<std::uint32_t>(first_bits));
    const unsigned table1 = TableIndexOf(static_cast<std::uint32_t>(first_bits >> 32));
    const unsigned table2 = TableIndexOf(static_cast<std::uint32_t>(second_bits));
    const unsigned table3 = TableIndexOf(static_cast<std::uint32_t>(second_bits >> 32));
    const __m256i packed = _mm256_or_si256(
        _mm256_or_si256(sums_of(table0, next[0]), _mm256_slli_epi64(sums_of(table1, next[1]), 16)),
        _mm256_or_si256(_mm256_slli_epi64(sums_of(table2, next[2]), 32),
                        _mm256_slli_epi64(sums_of(table3, next[3]), 48)));
    __m128i total =
        _mm_add_epi64(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
    total = _mm_add_epi64(total, _mm_unpackhi_epi64(total, total));
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(total));
    const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(total, 4)));
    PutText(texts, group_text, table0 * 256u + (low & 0xFFFF));
    PutText(texts + kGroupWidth, group_text, table1 * 256u + (low >> 16));
    PutText(texts + 2 * kGroupWidth, group_text, table2 * 256u + (high & 0xFFFF));
    PutText(texts + 3 * kGroupWidth, group_text, table3 * 256u + (high >> 16));
  }
  for (; next != end; ++next, texts += kGroupWidth) find_one(*next, texts);
  draws = local;
}

namespace {

// An output line's groups with one more in two 32-byte copies, which the
// compiler does not choose for a plain copy of 64 bytes.
void CopyLineOfGroupsAvx2(char* out, const char* texts) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texts)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texts + 32)));
}

}  // namespace

char* LayOutWholeLinesAvx2(char* out, const char* texts, const std::uint16_t* sizes,
                           std::size_t count) {
  static_assert(kLineCopy == 64);
  return LayOutWholeLines<CopyLineOfGroupsAvx2>(out, texts, sizes, count);
}

}  // namespace velmor::scan

#endif
