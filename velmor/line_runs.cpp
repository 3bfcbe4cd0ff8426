#include "velmor/line_runs.h"

#include "checker/records.h"
#include "encoder/encoder.h"
#include "io/files.h"
#include "velmor/encoded_output.h"
#include "velmor/progress.h"

namespace velmor {

namespace {

// The checked lines of a run that wait to be encoded together. They never
// need more room than the output's buffer has left, so that encoding them
// writes nothing out and cannot fail: when a check ends the run, the guard
// still encodes them on the way out, as they would have been one at a time.
class CheckedLines {
 public:
  CheckedLines(std::span<const std::string_view> run, std::uint64_t& lines_encoded)
      : run_(run), lines_encoded_(lines_encoded), space_(OutputSpace(kOutputChannel)) {}
  CheckedLines(const CheckedLines&) = delete;
  CheckedLines& operator=(const CheckedLines&) = delete;
  ~CheckedLines() {
    if (end_ > begin_) lines_encoded_ += EncodeLinesInBuffer(Waiting()).lines;
  }

  // Whether every line of the run was checked.
  bool AllChecked() const { return end_ == run_.size(); }
  // Whether the next line of the run, once checked, can wait beside the others.
  bool NextFits() const { return room_ + EncodedRoom(run_[end_].size()) <= space_; }
  // Counts as checked the next line, which waits even where it does not fit
  // once the others are encoded, and those after it that fit; gives them.
  std::span<const std::string_view> AddFitting() {
    const std::size_t first = end_;
    do {
      room_ += EncodedRoom(run_[end_++].size());
    } while (end_ < run_.size() && NextFits());
    return run_.subspan(first, end_ - first);
  }
  // Takes back the last `count` lines counted, when the first of them ended the run.
  void TakeBack(std::size_t count) { end_ -= count; }
  // Encodes the waiting lines, writing the buffer out first if they need it.
  void Encode() {
    const std::span<const std::string_view> waiting = Waiting();
    begin_ = end_;
    room_ = 0;
    EncodeCountedLines(waiting, lines_encoded_);
    space_ = OutputSpace(kOutputChannel);
  }

 private:
  std::span<const std::string_view> Waiting() const { return run_.subspan(begin_, end_ - begin_); }

  std::span<const std::string_view> run_;
  std::uint64_t& lines_encoded_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t room_ = 0;  // what the waiting lines take in the output's buffer
  std::size_t space_;     // what the buffer had left when they began to wait; only
                          // encoding them changes it
};

}  // namespace

void EncodeCountedLines(std::span<const std::string_view> run, std::uint64_t& lines_encoded) {
  while (!run.empty()) {
    EncodedLines together = EncodeLinesInBuffer(run);
    if (together.lines == 0) {
      // The first line needs the buffer written out first; those after it
      // fit in the emptied buffer together again.
      EncodeLine(run.front());
      together = {1, run.front().size()};
    }
    lines_encoded += together.lines;
    // Each line and its CR LF.
    NoteProgress(together.characters + 2 * together.lines);
    run = run.subspan(together.lines);
  }
}

void CheckAndEncode(std::span<const std::string_view> run, RunState state) {
  CheckedLines checked(run, state.lines_encoded);
  while (!checked.AllChecked()) {
    if (!checked.NextFits()) checked.Encode();
    const std::span<const std::string_view> lines = checked.AddFitting();
    std::size_t done = 0;
    try {
      CheckSheetLines(lines, done);
    } catch (...) {
      state.current_line = lines[done];
      checked.TakeBack(lines.size() - done);
      throw;
    }
    // Whether the input is not a sheet but an encoded file.
    for (const std::string_view line : lines) {
      // Once a line did not fit, the watch looks at no more of them.
      if (!state.encoded_input.Watching()) break;
      state.encoded_input.Take(line);
    }
    state.current_line = lines.back();
  }
  checked.Encode();
}

}  // namespace velmor
