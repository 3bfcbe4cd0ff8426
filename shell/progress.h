// The progress line of a long job on a terminal: bytes read of the input's
// size, a bar and the rate, shown once a job has run for a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmor {

/// Starts timing a job whose input holds `total_bytes`, when that is known.
void StartProgress(std::optional<std::uint64_t> total_bytes);
/// Counts `bytes` more of the input as read, in `lines` lines; now and then
/// looks at the clock and refreshes the progress line, so that it costs the
/// job nothing.
void NoteProgress(std::size_t bytes, std::size_t lines = 1);
/// The progress line's text for `done` bytes of `total_bytes` after
/// `seconds`, in at most `width` columns.
std::string ProgressText(std::uint64_t done, std::optional<std::uint64_t> total_bytes,
                         double seconds, int width);

}  // namespace velmor
