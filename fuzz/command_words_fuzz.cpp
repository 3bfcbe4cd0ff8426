// velmor-decode's command words on arbitrary words (the input split at NUL
// bytes): read or refused, never a crash, and what is read keeps the rules:
// no empty file name, no value that is empty or an option word.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "velmor_decode/command_words.h"

namespace {

constexpr velmor::OptionRule kRules[] = {
    {"--help", false, true}, {"--tables", true}, {"-o", true}, {"--check", false}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> words;
  for (std::size_t start = 0; start <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    words.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  const auto read = velmor::ReadCommandWords(words, kRules);
  if (const auto* taken = std::get_if<velmor::CommandWords>(&read)) {
    std::size_t counted = taken->operands.size();
    for (const auto& operand : taken->operands) {
      if (operand.empty()) std::abort();
    }
    for (const auto& [word, value] : taken->options) {
      const bool takes_value = word == "--tables" || word == "-o";
      if (takes_value && (value.empty() || (value.size() > 1 && value.front() == '-'))) {
        std::abort();
      }
      if (!takes_value && !value.empty()) std::abort();
      counted += takes_value ? 2 : 1;
    }
    // Every word is accounted for, but the "--" that ended the options.
    if (counted != words.size() && counted + 1 != words.size()) std::abort();
  }
  return 0;
}
