// Where velmor-decode writes the decoded text: standard output, or the file
// -o names, which is replaced whole only when all went well.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os_files.h"

namespace velmor {

/// Files the output may never be: the encoded input and the key in use.
struct Untouchable {
  std::optional<os::FileIdentity> input;
  std::optional<os::FileIdentity> tables;
};

/// The open destination: written straight (standard output, a device, a
/// FIFO, a standard stream named), or a replacement of a regular or missing
/// file, put in its place by FinishDestination.
struct Destination {
  os::FileHandle file;
  os::OutputTarget target;
  bool replaces = false;
  std::string label;
};

/// Opens standard output as `destination`; `closed` when it was closed at
/// start-up. It may not lead to an untouchable file.
void OpenStandardOutput(Destination& destination, const Untouchable& untouchable, bool closed);
/// Opens what `name` leads to as `destination`, looking the name up once.
void OpenNamedOutput(const std::string& name, const Untouchable& untouchable,
                     Destination& destination);
/// Writes decoded text to the destination.
void WriteToDestination(Destination& destination, std::string_view text);
/// Closes the destination and puts a replacement in place.
void FinishDestination(Destination& destination);

}  // namespace velmor
