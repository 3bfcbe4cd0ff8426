// velmor-decode -o when things go wrong: a signal, a full disk, a closed
// stream, a name it cannot use; no temporary file is ever left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "encoder/code_tables.h"
#include "encoder/encoder.h"
#include "encoder/table_file.h"
#include "platform/os_process.h"
#include "tests/programs/encoded_files.h"
#include "tests/support.h"

namespace velmor {
namespace {

using testing::Decode;
using testing::EncodedCopies;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::TemporaryFiles;
using testing::WriteFile;

// The /proc path of the descriptor by which `process` writes its temporary
// file in `dir`, named or not; "" while it has none.
std::string ReplacementOf(pid_t process, const TempDir& dir) {
  // The links in /proc hold resolved paths, so the folder is resolved as well before the two are
  // compared. The closing slash keeps a neighbour whose name merely starts the same from matching.
  const std::string folder = std::filesystem::canonical(dir.Path()).string() + "/";
  const std::string descriptors = "/proc/" + std::to_string(process) + "/fd";
  std::error_code ignored;
  // With an error code, a process that has already gone gives an empty walk, and a descriptor
  // closed meanwhile gives an empty target, which fails the prefix test below.
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, ignored)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (!target.starts_with(folder)) continue;
    const std::string leaf = target.substr(folder.size());
    // The FIFO and "err" are the files the test itself gives the decoder in this folder; another
    // one open there is taken for the temporary file. The /proc path is returned, not the target,
    // because it can still be passed to stat when the file has no name.
    if (leaf != "slow.enc" && leaf != "err") return entry.path().string();
  }
  return {};
}

// velmor-decode -o out.txt reading the FIFO slow.enc in `dir`, started and
// fed three lines; its process id. Standard error goes to the file "err".
pid_t StartSlowDecode(const TempDir& dir, int& writer) {
  // The -1 here, like that of a failed fork, is caught by the callers' ASSERT_GT before they
  // signal or wait for anything.
  if (mkfifo((dir / "slow.enc").c_str(), 0600) != 0) return -1;
  const pid_t decoder = fork();
  if (decoder == 0) {
    // No core file for the signals that would leave one.
    const struct rlimit no_core { 0, 0 };
    (void)setrlimit(RLIMIT_CORE, &no_core);
    // The child leaves by _exit, so that it neither flushes the test program's buffers a second
    // time nor runs its exit handlers.
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    const int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(err, 2) < 0) _exit(126);
    execl(testing::DecodePath().c_str(), "velmor-decode", "-o", "out.txt", "slow.enc",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Opening a FIFO for writing waits until a reader has it open, so past this line the decoder has
  // opened its input. The caller keeps `writer` open, and the decoder sees no end of input until
  // it is closed.
  writer = open((dir / "slow.enc").c_str(), O_WRONLY | O_CLOEXEC);
  const std::string groups = EncodedCopies(3);
  if (writer < 0 || write(writer, groups.data(), groups.size()) < 0) return decoder;
  // The temporary file is made once the input is open.
  for (int tries = 0; tries < 250 && ReplacementOf(decoder, dir).empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return decoder;
}

TEST(DecodeOutputFaults, TemporaryFileIsPrivateAndRemovedBySignals) {
  // The noted signals, and those whose default action dumps core.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,
                                  SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
    TempDir dir;
    int writer = -1;
    const pid_t decoder = StartSlowDecode(dir, writer);
    ASSERT_GT(decoder, 0);
    const std::string replacement = ReplacementOf(decoder, dir);
    ASSERT_FALSE(replacement.empty());
    // stat follows the /proc link to the open file itself, so the mode can be read even if no name
    // leads to it.
    struct stat info {};
    ASSERT_EQ(stat(replacement.c_str(), &info), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so these must be clear
    // too.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "private while it is written";
    kill(decoder, signal_number);
    int wait_status = 0;
    waitpid(decoder, &wait_status, 0);
    // Closed only after the wait: an earlier end of input would let the decoder finish normally,
    // and the signal would prove nothing.
    close(writer);
    // The process must really die of the signal it was sent; cleaning up and then leaving with an
    // ordinary exit status would fail here.
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number)
        << signal_number;
    EXPECT_TRUE(TemporaryFiles(dir).empty()) << signal_number;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
  }
}

TEST(DecodeOutputFaults, RenameFailureIsReportedFromTheMessageTable) {
  TempDir dir;
  int writer = -1;
  const pid_t decoder = StartSlowDecode(dir, writer);
  ASSERT_GT(decoder, 0);
  // The name becomes a folder while the text is being written.
  std::filesystem::create_directories(dir / "out.txt/inside");
  // This ends the input, upon which the decoder finishes the text and tries to put it in place.
  close(writer);
  int wait_status = 0;
  waitpid(decoder, &wait_status, 0);
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 1);
  EXPECT_EQ(ReadFile(dir / "err"), "velmor-decode: out.txt: Path/File access error\n");
  EXPECT_TRUE(TemporaryFiles(dir).empty());
}

TEST(DecodeOutputFaults, FileSizeLimitIsDiskFullLeavingNoTemporaryFile) {
  TempDir dir;
  WriteFile(dir / "big.enc", EncodedCopies(100000));
  // Each copy decodes to 11 bytes, so the text is 1,100,000 bytes long, far over 20 blocks of 512
  // or 1024 bytes. Passing the limit raises SIGXFSZ, which by default kills the process; the plain
  // status 1 shows that the decoder lives on to report the failed write. With exec the limit,
  // status and messages are the decoder's own.
  const RunResult run = RunProgram(
      "/bin/sh", {"-c", "ulimit -f 20; exec " + testing::DecodePath() + " -o out.txt big.enc"}, {},
      dir.Path().string());
  EXPECT_EQ(run.err, "velmor-decode: out.txt: Disk full\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
  EXPECT_TRUE(TemporaryFiles(dir).empty());
}

TEST(DecodeOutputFaults, ClosedStreamsPipesAndSizeLimitsAreReported) {
  TempDir dir;
  WriteFile(dir / "big.enc", EncodedCopies(100000));
  // head leaves after ten bytes and the text is far larger than a pipe holds, so the decoder must
  // meet a pipe without a reader. The message shows that it was not silently killed by SIGPIPE. A
  // pipeline's status is that of its last command, so the status is not checked.
  const RunResult piped =
      RunProgram("/bin/sh", {"-c", testing::DecodePath() + " big.enc | head -c 10 >/dev/null"}, {},
                 dir.Path().string());
  EXPECT_EQ(piped.err, "velmor-decode: standard output: Device fault\n");
  // Descriptor 1 is closed for the decoder alone; the shell's own stays open and carries the
  // status back.
  const RunResult closed =
      RunProgram("/bin/sh", {"-c", testing::DecodePath() + " big.enc >&-; echo \"status $?\""}, {},
                 dir.Path().string());
  EXPECT_EQ(closed.err, "velmor-decode: standard output: Bad file name or number\n");
  EXPECT_EQ(closed.out, "status 1\n");
  const RunResult no_input =
      RunProgram("/bin/sh", {"-c", testing::DecodePath() + " <&-"}, {}, dir.Path().string());
  EXPECT_EQ(no_input.err, "velmor-decode: standard input: Bad file name or number\n");
  EXPECT_EQ(no_input.status, 1);
  // A key holds 0 to 255 once in each of five tables, which is 658 digits a table and 3290 in all,
  // so it cannot fit in one block of either 512 or 1024 bytes.
  const RunResult limited = RunProgram(
      "/bin/sh", {"-c", "ulimit -f 1; exec " + testing::DecodePath() + " --new-tables key.tab"}, {},
      dir.Path().string());
  EXPECT_EQ(limited.err, "velmor-decode: key.tab: Disk full\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "key.tab")) << "no part of a key is left";
}

TEST(DecodeOutputFaults, NamesThatCannotBeUsedAreReportedNotThrown) {
  TempDir dir;
  WriteFile(dir / "x.enc", EncodedCopies(1));
  // A link to itself never resolves, so a path through it fails though the name "loop" exists.
  std::filesystem::create_symlink("loop", dir / "loop");
  // Longer than the 255 bytes that the usual file systems allow for one name.
  const std::string long_name(300, 'k');
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // Control characters from the command line come back as "?", so a name cannot move the cursor,
  // clear the screen or break the message into two lines: the escape and the newline in
  // "odd\x1b[2J\n.enc" each become one.
  const Case cases[] = {
      {{"--new-tables", long_name}, long_name + ": Bad file name"},
      {{"--new-tables", "loop/key.tab"}, "loop/key.tab: Path not found"},
      {{"-o", "missing/out.txt", "x.enc"}, "missing/out.txt: Path not found"},
      {{"-o", long_name, "x.enc"}, long_name + ": Bad file name"},
      {{"odd\x1b[2J\n.enc"}, "odd?[2J?.enc: File not found"},
      {{"-o", "x.enc\x07", "-\x1b"}, "cannot use '-?' here; try 'velmor-decode --help'"},
  };
  for (const Case& c : cases) {
    const RunResult run = Decode(dir, c.arguments);
    EXPECT_EQ(run.err, "velmor-decode: " + c.error + "\n");
    EXPECT_NE(run.status, 0);
    // An exception that nobody catches ends in abort, signal 6, which a shell would report as 128
    // + 6 = 134.
    EXPECT_LT(run.status, 128) << "no abort";
  }
  EXPECT_TRUE(TemporaryFiles(dir).empty());
}

TEST(DecodeOutputFaults, UnsearchableFolderIsPermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which searches any folder";
  TempDir dir;
  std::filesystem::create_directory(dir / "shut");
  // Read permission alone lets the folder be listed, but without the search bit no name inside it
  // can be reached.
  std::filesystem::permissions(dir / "shut", std::filesystem::perms::owner_read);
  const RunResult run = Decode(dir, {"--new-tables", "shut/key.tab"});
  // Given back before the checks, so that the folder can be searched and cleared away whatever
  // they find.
  std::filesystem::permissions(dir / "shut", std::filesystem::perms::owner_all);
  EXPECT_EQ(run.err, "velmor-decode: shut/key.tab: Permission denied\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace velmor
