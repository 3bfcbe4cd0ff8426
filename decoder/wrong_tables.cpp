#include "decoder/wrong_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmor {

namespace {

// A wrong key is named when the evidence against the right one reaches a
// million to one.
const double kVerdictLevel = std::log(1e6);

// Past this many distinct lines the evidence is ample either way, and the
// memory of the lines seen stops growing.
constexpr std::size_t kMostLines = 1 << 16;

// How often, under a wrong key, a decoded byte value comes from the table
// that gives most of it: the evidence averages likelihood ratios over these
// and over which table it is, so that it is a fair bet under the right key
// whatever the text.
constexpr std::array<double, 4> kShares = {0.4, 0.6, 0.8, 0.95};

// The logarithm of the likelihood ratio, averaged as above, of `counts`
// against a fair draw among the five tables.
double LogRatio(const std::array<std::uint64_t, kCodeTableCount>& counts) {
  std::uint64_t total = 0;
  for (const std::uint64_t count : counts) total += count;
  if (total < 2) return 0;
  const double n = static_cast<double>(total);
  std::array<double, kShares.size() * kCodeTableCount> terms{};
  std::size_t at = 0;
  for (const double share : kShares) {
    const double rest = (1 - share) / static_cast<double>(kCodeTableCount - 1);
    for (const std::uint64_t count : counts) {
      const double c = static_cast<double>(count);
      terms[at++] = c * std::log(share) + (n - c) * std::log(rest);
    }
  }
  const double top = *std::max_element(terms.begin(), terms.end());
  double sum = 0;
  for (const double term : terms) sum += std::exp(term - top);
  return top + std::log(sum / static_cast<double>(terms.size())) +
         n * std::log(static_cast<double>(kCodeTableCount));
}

// FNV-1a over the line's bytes and tables: equal encoded lines hash alike.
std::uint64_t HashOf(std::string_view line, std::string_view tables) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (std::size_t at = 0; at < line.size(); ++at) {
    hash ^= static_cast<unsigned char>(line[at]);
    hash *= 0x100000001B3u;
    hash ^= static_cast<unsigned char>(tables[at]);
    hash *= 0x100000001B3u;
  }
  return hash ^ line.size();
}

}  // namespace

void KeyEvidence::Take(std::string_view line, std::string_view tables) {
  if (line.empty() || tables.size() != line.size() || seen_.size() >= kMostLines) return;
  if (!seen_.insert(HashOf(line, tables)).second) return;
  for (std::size_t at = 0; at < line.size(); ++at) {
    ++counts_[static_cast<unsigned char>(line[at])][static_cast<unsigned char>(tables[at])];
  }
}

double KeyEvidence::Evidence() const {
  double evidence = 0;
  for (const auto& counts : counts_) evidence += LogRatio(counts);
  return evidence;
}

double KeyEvidence::MostEvidence() const {
  double most = 0;
  for (const auto& counts : counts_) {
    std::array<std::uint64_t, kCodeTableCount> one_table{};
    for (const std::uint64_t count : counts) one_table[0] += count;
    most += std::max(LogRatio(one_table), 0.0);
  }
  return most;
}

KeyVerdict KeyEvidence::Verdict() const {
  if (Evidence() >= kVerdictLevel) return KeyVerdict::kWrong;
  if (MostEvidence() < kVerdictLevel) return KeyVerdict::kTooShort;
  return KeyVerdict::kOwn;
}

}  // namespace velmor
