#pragma once
// An output file that appears whole or not at all: everything goes to a new
// temporary file beside the target, which is renamed over it at the end.

#include <stdexcept>
#include <string>

namespace brimrender {

struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SafeOutput {
 public:
  // Creates the temporary file (exclusively, readable by its owner only until
  // commit) beside the file target names, through symbolic links. A target
  // marked read-only is refused. "-" is standard output; it, and a target
  // that is not a regular file (a FIFO, a device, a terminal), get the
  // finished file written into them.
  // Throws OutputError with the reason.
  explicit SafeOutput(const std::string& target);
  ~SafeOutput();  // removes the temporary file unless committed
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;

  // The descriptor of the temporary file; whoever takes it closes it.
  int releaseDescriptor();
  // Gives the file the mode of the one it replaces (or the usual one for a new
  // file) and renames it over the target.
  void commit();

 private:
  void writeDirectly(int sink);

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  int slot_ = -1;
  int existingMode_ = -1;
  int sink_ = -1;   // written directly: standard output, or the target opened
  bool ownedSink_ = false;
  int spool_ = -1;  // a sink that is not a file: the whole file first goes here
  bool direct_ = false;
  bool committed_ = false;
};

// Removes every pending temporary file when the process is interrupted:
// SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break and closing the console.
void removePendingOutputOnSignal();

// The tests' way to interrupt a render half-way: with BRIM_RENDER_TEST_INTERRUPT
// set (SIGINT, SIGTERM, SIGHUP; on Windows ctrl-c, ctrl-break, close), the
// process interrupts itself here as the system would.
void interruptHereForTest();

}  // namespace brimrender
