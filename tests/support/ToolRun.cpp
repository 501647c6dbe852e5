/*
 * Runs commands as child processes and hands back their exit code and output, with the scratch
 * folders and file helpers that go with it. The plain path captures both output streams in files
 * of a temporary folder and reads them once the child has ended; a command that goes through Wine
 * may be started again when Wine itself failed. The terminal path gives the child a
 * pseudo-terminal and reads its output as it comes. Both replace the child's image through
 * execCommand and turn the wait status into an exit code the same way.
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
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>

namespace brimtest {
namespace {

// mkdtemp in the system's temporary folder.
std::filesystem::path makeTemporaryDir(const char* prefix) {
  // mkdtemp overwrites the six X's in place, so the string must be writable and afterwards holds
  // the folder's real name.
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// execv does not search PATH, so the first element must be a path to the program. If it fails,
// _exit ends the child with 127 without flushing stdio buffers or running exit handlers inherited
// from the parent.
[[noreturn]] void execCommand(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Files instead of pipes let the parent wait first and read afterwards: a child cannot block on a
// full pipe, however much it writes to either stream.
RunResult runOnce(const std::vector<std::string>& command, const RunSettings& settings) {
  const std::filesystem::path dir = makeTemporaryDir("brim-run-");
  const std::string outPath = (dir / "out").string(), errPath = (dir / "err").string();
  const pid_t child = fork();
  if (child == 0) {
    // With a stdoutPath of the caller's, nothing is written to outPath and the result's out stays
    // empty.
    const std::string& stdoutPath = settings.stdoutPath.empty() ? outPath : settings.stdoutPath;
    const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open(settings.stdinPath.c_str(), O_RDONLY);
    if (settings.fileSizeLimit >= 0) {
      // A write past the limit then fails with EFBIG instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
      // Both the limit and the ignored signal survive execv, and the limit covers the captured
      // output files too. A negative setting leaves the size alone.
      const rlimit limit{static_cast<rlim_t>(settings.fileSizeLimit), static_cast<rlim_t>(settings.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const std::string& variable : settings.environment) {
      // putenv keeps the pointer itself, so the strings in settings must live until execv copies
      // the environment.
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
  // A child killed by signal 9 gives 137, as a shell reports it.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  std::filesystem::remove_all(dir);
  return result;
}

bool isWineCommand(const std::vector<std::string>& command) {
  // Looks at every argument's file name, so a wrapper placed before /usr/bin/wine64 still counts
  // as a Wine command.
  return std::any_of(command.begin(), command.end(), [](const std::string& arg) {
    const std::string name = std::filesystem::path(arg).filename().string();
    return name == "wine" || name == "wine64";
  });
}

// Wine's own words when it could not start the program at all: nothing of
// ours ran, so the program wrote nothing and the run says nothing of it.
bool wineCouldNotStart(const RunResult& result, const RunSettings& settings) {
  if (result.exitCode == 0) return false;
  const std::string log = result.log();
  if (log.find("Application could not be started") == std::string::npos &&
      log.find("ShellExecuteEx failed") == std::string::npos) {
    return false;
  }
  std::string out = result.out;
  if (!settings.stdoutPath.empty()) {
    std::error_code error;
    const auto size = std::filesystem::file_size(settings.stdoutPath, error);
    // More output than this is taken as the program's own, without reading it in.
    if (!error && size > 4096) return false;
    out = slurp(settings.stdoutPath);
  }
  // Whatever is on standard output besides Wine's message came from us.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.find("Application could not be started") == std::string::npos &&
        line.find("ShellExecuteEx failed") == std::string::npos) {
      return false;
    }
  }
  return true;
}

// What the run said, on one line, for the log.
std::string oneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    // Runs of line breaks make one separator: "a\r\n\nb\n" becomes "a / b", its trailing separator
    // trimmed below.
    if (c == '\n') {
      if (!line.empty() && line.back() != ' ') line += " / ";
    } else {
      line += c;
    }
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '/')) line.pop_back();
  return line.size() > 400 ? line.substr(0, 400) + "..." : line;
}

}  // namespace

// A loaded machine sometimes fails Wine's start of a program (its message,
// and nothing from the program): that says nothing of the program, so the
// start is tried again, a bounded number of times, each retry logged.
RunResult run(const std::vector<std::string>& command, const RunSettings& settings) {
  RunResult result = runOnce(command, settings);
  if (!isWineCommand(command)) return result;
  // kWineStarts counts the first start too: with 3, there are at most two retries, after 200 and
  // 400 ms. If the last also fails, its result is returned as it is.
  for (int attempt = 1; attempt < kWineStarts && wineCouldNotStart(result, settings); ++attempt) {
    std::fprintf(stderr, "Wine could not start %s (attempt %d of %d, exit %d: %s); starting it again\n",
                 command.size() > 1 ? command[1].c_str() : command[0].c_str(), attempt, kWineStarts,
                 result.exitCode, oneLine(result.log()).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    result = runOnce(command, settings);
  }
  return result;
}

// Standard output and error arrive mixed in out; err is filled only when no terminal could be
// made, with exit code -1, which no child can yield.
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
  // Read to the end before waiting, since a child blocks once the terminal's buffer is full and
  // would never exit.
  char buffer[4096];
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
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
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
  // Directory order is unspecified; sorting lets callers compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace brimtest
