/*
 * Checks a round of files held in memory and cuts the console text it makes into pieces for the
 * page. Each sheet's section is what the console added to `printed` since the last mark, and the
 * summary is cut off the same way, then split into lines matched to the sorted files by position.
 * The console must already write into `printed`, empty at the start, or the first section would
 * take in older text.
 */
#include "web/round_table.h"

#include <algorithm>

#include "decoder/check_summary.h"
#include "decoder/round_table.h"
#include "decoder/sheet_check.h"
#include "text/console.h"
#include "text/screen_text.h"
#include "web/web_text.h"

namespace velmor {

namespace {

// What the console has printed into `printed` since `from`.
std::string_view TakenSince(const std::string& printed, std::size_t& from) {
  // The console may still hold text, so it is flushed before the cut; the view lasts only until
  // `printed` changes.
  FlushConsole();
  const std::string_view taken = std::string_view(printed).substr(from);
  from = printed.size();
  return taken;
}

}  // namespace

int CheckRound(std::vector<RoundFile> files, const CodeTables& tables, std::string& printed,
               std::vector<std::string>& results) {
  // The order a shell lists a folder's files in, byte by byte.
  std::stable_sort(files.begin(), files.end(),
                   [](const RoundFile& a, const RoundFile& b) { return a.name < b.name; });
  std::vector<SheetOutcome> outcomes;
  std::vector<std::string> sections;
  std::size_t mark = 0;
  for (const RoundFile& file : files) {
    PrintSectionHeading(file.name);
    SheetCheck check(tables, file.name);
    (void)check.Feed(file.bytes);
    outcomes.push_back(check.Finish());
    sections.emplace_back(TakenSince(printed, mark));
  }
  std::vector<std::string> names(files.size());
  std::transform(files.begin(), files.end(), names.begin(),
                 [](const RoundFile& file) { return file.name; });
  PrintRoundSummary(names, outcomes);
  // One summary line per file, then the totals.
  std::string_view summary = TakenSince(printed, mark);
  results.clear();
  for (std::size_t index = 0; index <= files.size(); ++index) {
    // With no line end left, find gives npos and the whole rest becomes the line.
    const std::size_t end = std::min(summary.find(kConsoleLineEnd), summary.size());
    std::string line = ScreenLines(summary.substr(0, end));
    summary.remove_prefix(std::min(summary.size(), end + kConsoleLineEnd.size()));
    if (index == files.size()) {
      results.push_back(line);
      break;
    }
    const std::string name = ShownName(files[index].name);
    if (line.starts_with(name + ": ")) line.erase(0, name.size() + 2);
    // Three entries a file: with two files the totals line lands at index 6 and the table at 8.
    results.insert(results.end(), {name, line, ScreenLines(sections[index])});
  }
  results.push_back(printed);
  std::string table = TableHeader();
  for (std::size_t index = 0; index < files.size(); ++index) {
    table += TableRow(files[index].name, outcomes[index]);
  }
  results.push_back(table);
  return CheckStatus(outcomes);
}

}  // namespace velmor
