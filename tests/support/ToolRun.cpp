/*
 * Starts a program in a child process and collects its exit code and output. run sends stdout and
 * stderr to files, waits, reads them back and removes their folder, while runOnTerminal gives the
 * child a pseudo-terminal and reads it until it closes. Both hand over to execCommand in the child
 * and encode its end in the same way. ScratchDir ties a temporary folder to the life of an object.
 */
#include "ToolRun.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace brimtest {
namespace {

// mkdtemp in the system's temporary folder.
std::filesystem::path makeTemporaryDir(const char* prefix) {
  // mkdtemp writes the chosen name over the six X in place, so it needs a writable string, which
  // then holds the result.
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// execv returns only on failure. _exit then ends the child with 127 without running the exit
// handlers or flushing the stdio buffers it inherited from the test.
[[noreturn]] void execCommand(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

RunResult run(const std::vector<std::string>& command, const RunSettings& settings) {
  const std::filesystem::path dir = makeTemporaryDir("brim-run-");
  const std::string outPath = (dir / "out").string(), errPath = (dir / "err").string();
  const pid_t child = fork();
  if (child == 0) {
    // With a stdout path from the caller, the out file in dir is not created and result.out comes
    // back empty.
    const std::string& stdoutPath = settings.stdoutPath.empty() ? outPath : settings.stdoutPath;
    const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open(settings.stdinPath.c_str(), O_RDONLY);
    if (settings.fileSizeLimit >= 0) {
      // A write past the limit then fails with EFBIG instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
      // The limit holds for each file the child writes, its captured stdout and stderr included.
      const rlimit limit{static_cast<rlim_t>(settings.fileSizeLimit), static_cast<rlim_t>(settings.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const std::string& variable : settings.environment) {
      putenv(const_cast<char*>(variable.c_str()));
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execCommand(command);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  // A child ended by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  std::filesystem::remove_all(dir);
  return result;
}

RunResult runOnTerminal(const std::vector<std::string>& command, int columns) {
  int terminal = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  RunResult result;
  if (child < 0) {
    result.exitCode = -1;
    result.err = std::string("no terminal to run on: forkpty: ") + std::strerror(errno);
    return result;
  }
  if (child == 0) {
    execCommand(command);
  }
  char buffer[4096];
  // The output is drained before waitpid: a child that fills the terminal's buffer would block,
  // and waiting for it first would never end.
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) {
      break;  // EIO once the child has gone
    }
    result.out.append(buffer, static_cast<size_t>(got));
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ScratchDir::ScratchDir() {
  path_ = makeTemporaryDir("brim-render-");
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> ScratchDir::entries() const { return entriesOf(path_); }

std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace brimtest
