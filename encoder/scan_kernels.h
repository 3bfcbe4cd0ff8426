// The scan kernels, one per instruction set, each in its own file so that
// only its file is built for that instruction set. The kernels see the
// tables as five rows of 256 bytes and use nothing from the C++ library, so
// no shared inline code is ever built with instructions a processor lacks.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
/// Defined where the x86 kernels are built.
#define VELMOR_SCAN_X86 1
#endif

namespace velmor::scan {

/// The arguments of `FindGroups` with the tables as row pointers.
using Kernel = void (*)(const std::uint8_t* const* tables, const std::uint8_t* table_of,
                        const unsigned char* bytes, std::size_t count, std::uint16_t* groups);

/// A byte at a time until it matches: any processor.
void FindGroupsPortable(const std::uint8_t* const* tables, const std::uint8_t* table_of,
                        const unsigned char* bytes, std::size_t count, std::uint16_t* groups);
#ifdef VELMOR_SCAN_X86
/// Sixteen compares, each ANDed with its positions, summed by psadbw.
void FindGroupsSse2(const std::uint8_t* const* tables, const std::uint8_t* table_of,
                    const unsigned char* bytes, std::size_t count, std::uint16_t* groups);
/// Sixteen compares blended into the positions with pblendvb.
void FindGroupsSse41(const std::uint8_t* const* tables, const std::uint8_t* table_of,
                     const unsigned char* bytes, std::size_t count, std::uint16_t* groups);
/// Eight 32-byte compares blended into the positions with vpblendvb.
void FindGroupsAvx2(const std::uint8_t* const* tables, const std::uint8_t* table_of,
                    const unsigned char* bytes, std::size_t count, std::uint16_t* groups);
#endif

}  // namespace velmor::scan
