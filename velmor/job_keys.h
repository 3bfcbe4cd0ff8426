// The keyboard while a job runs: on a terminal Ctrl-C ends the job as the
// break key does at a prompt and Ctrl-Z stops it, even while a read or a
// write waits; between jobs every key is read raw.
#pragma once

namespace velmor {

/// Lets the keys signal for its lifetime when the input is a terminal;
/// however the job ends, keys are read raw again after it.
class JobKeys {
 public:
  JobKeys();
  ~JobKeys();
  JobKeys(const JobKeys&) = delete;
  JobKeys& operator=(const JobKeys&) = delete;
  /// Every line has gone to the output: from here to the job's end Ctrl-C
  /// is no break but a key, dropped as at the question, and an interrupt
  /// that came is forgotten; Ctrl-Z and Ctrl-\ still act at once.
  void OutputComplete();
  /// The job is over: keys are raw again, and a Ctrl-C that came before
  /// they were still ends the run as the break key.
  void End();

 private:
  bool on_;
  bool complete_ = false;
};

}  // namespace velmor
