// The progress line of a long job on the terminal that shows the session:
// bytes read of the input's size, a bar and the rate, shown once a job has
// run for a second or its input has been silent for one, and drawn at the
// terminal's width of the moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velmor {

/// Starts timing a job whose input holds `total_bytes`, when that is known.
void StartProgress(std::optional<std::uint64_t> total_bytes);
/// Counts `bytes` more of the input as read; when the session is shown on a
/// terminal, looks at the clock and refreshes the progress line every
/// quarter second. It is called once for each run of lines taken from the
/// input's buffer, so that the clock costs the job nothing.
void NoteProgress(std::size_t bytes);
/// Draws the progress line again at once, if it was showing and the screen
/// is the program's: after a stop and a continue, whether data flows or not;
/// with `input_quiet`, the input has given nothing for a second, and the
/// line, shown or not before, says that the job waits for it.
void RedrawProgress(bool input_quiet);
/// The progress line's text for `done` bytes of `total_bytes` after
/// `seconds`, in at most `width` columns: below 39 the percentage and the
/// size read alone; `waiting` says so in place of the rate.
std::string ProgressText(std::uint64_t done, std::optional<std::uint64_t> total_bytes,
                         double seconds, int width, bool waiting = false);

}  // namespace velmor
