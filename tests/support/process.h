// Child processes for the headless tests: started with posix_spawn in a chosen working
// directory and environment, their standard output collected through a pipe, and every
// wait bounded by a timeout so a hung child fails a test instead of hanging it.
#ifndef VORN_TESTS_PROCESS_H
#define VORN_TESTS_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Polls done() every few milliseconds until it returns true (result true) or timeoutMs
// have passed (result false). The one way the headless tests wait for anything.
template <typename Fn>
bool waitUntil(int timeoutMs, Fn done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Milliseconds since an arbitrary start, for reporting durations.
double nowMs();

// The full path of an executable found on PATH, or "" when there is none.
std::string findProgram(const std::string& name);

class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Kills the child (SIGKILL) if it is still running and reaps it.
  ~Process();

  // Starts argv[0] (a path, or a name looked up on PATH) with the test's environment plus
  // the "NAME=value" entries of env (which replace same-named ones), in folder cwd (the
  // test's own when empty). Standard output goes to a pipe that output() collects;
  // standard error to a second one (errors()). False, with the reason in *why, when the
  // child cannot be started. With dieWithParent the child gets SIGTERM when the test
  // process ends, however it ends (for servers, which outlive their clients otherwise).
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& cwd, std::string* why, bool dieWithParent = false);

  pid_t pid() const { return pid_; }
  // Everything the child wrote to standard output / standard error so far.
  const std::string& output() {
    drain(0);
    return out_;
  }
  const std::string& errors() {
    drain(0);
    return err_;
  }
  // Waits until the standard output contains text; false on timeout or when the child ends
  // without writing it.
  bool waitForOutput(const std::string& text, int timeoutMs);
  // Waits for the child to end; true with its wait status in *status, false on timeout.
  bool wait(int timeoutMs, int* status);
  bool running();
  // SIGKILL and reap; nothing when the child has already been reaped.
  void kill();

 private:
  // Reads what the pipes hold, waiting up to timeoutMs for the first byte.
  void drain(int timeoutMs);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
  bool reaped_ = true;
  int status_ = 0;
};

// Runs a command to its end with a timeout; returns its exit code (-1 when it could not
// start, did not end in time or was killed by a signal) and its standard output in *out.
int runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs,
               std::string* out = nullptr);

#endif  // VORN_TESTS_PROCESS_H
