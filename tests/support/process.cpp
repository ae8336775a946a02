/*
 * Starts child processes, gathers their standard output and error through two pipes, and reaps
 * them. A successful start() sets the pid and the read ends and clears reaped_; from then on the
 * waiting methods alternate running(), which asks for the exit status without blocking, with
 * drain(), which moves pipe bytes into out_ and err_. Draining while waiting matters because a
 * child blocks once a pipe is full. The wait status can be fetched once, so it is kept in status_
 * and reaped_ guards against asking again.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t begin = 0;
  // The last entry has no colon after it, so end is set to the string's size and begin lands one
  // past it, which stops the loop: "/usr/bin:/bin" gives begin 0, 9, then 14 against a size of 13.
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(begin, end - begin) + "/" + name;
    struct stat st;
    // access() with X_OK also succeeds on a folder that may be entered, hence the test for a
    // regular file.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    begin = end + 1;
  }
  return "";
}

// The test's environment with the "NAME=value" overrides applied.
static std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> merged;
  for (char** e = environ; *e != nullptr; e++) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // The "=" is part of the comparison, so an override "PATHX=1" does not remove PATH. The old
    // entry is dropped because a child that sees a name twice may take either value.
    for (const std::string& o : overrides)
      if (o.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) merged.push_back(entry);
  }
  merged.insert(merged.end(), overrides.begin(), overrides.end());
  return merged;
}

// The result points into the strings, which must stay alive and unchanged until the child is
// started; the null pointer ends the list for exec.
static std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(&s[0]);
  p.push_back(nullptr);
  return p;
}

Process::~Process() {
  kill();
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

// fork and exec with the parent-death signal set, which posix_spawn cannot do. The child
// makes only async-signal-safe calls before exec.
static pid_t spawnDyingWithParent(const char* program, int out, int err, const std::string& cwd,
                                  char* const* argv, char* const* envp) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // If the parent died before prctl took effect, no signal would ever come; the changed parent pid
  // reveals that.
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
  const int null = open("/dev/null", O_RDONLY);
  // dup2 copies do not inherit close-on-exec, so these survive execve while the original pipe ends
  // close.
  if (null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  execve(program, argv, envp);
  // start() has already returned true by now, so a failure here shows up only as exit status 127.
  _exit(127);
}

bool Process::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& cwd, std::string* why, bool dieWithParent) {
  // The lookup uses the test's own PATH, even when env overrides it for the child. An empty argv
  // throws.
  const std::string program = findProgram(argv.at(0));
  if (program.empty()) {
    *why = "no program " + argv[0];
    return false;
  }
  int out[2];
  int err[2];
  // Without close-on-exec, another child started later could inherit these pipe ends.
  if (pipe2(out, O_CLOEXEC) != 0) {
    *why = std::string("pipe: ") + strerror(errno);
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    *why = std::string("pipe: ") + strerror(errno);
    close(out[0]);
    close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<std::string> args = argv;
  std::vector<std::string> environment = mergedEnvironment(env);
  std::vector<char*> argp = pointers(args);
  std::vector<char*> envp = pointers(environment);
  int rc = 0;
  if (dieWithParent) {
    pid_ = spawnDyingWithParent(program.c_str(), out[1], err[1], cwd, argp.data(), envp.data());
    // fork reports its error in errno, posix_spawn in its return value; errno is saved before
    // later calls can change it.
    rc = pid_ < 0 ? errno : 0;
  } else {
    rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argp.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, read() would never return 0 and drain() would not notice
  // the child closing its output.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    *why = "posix_spawn " + program + ": " + strerror(rc);
    close(out[0]);
    close(err[0]);
    pid_ = -1;
    return false;
  }
  outFd_ = out[0];
  errFd_ = err[0];
  reaped_ = false;
  return true;
}

// Only the first poll waits; later rounds use timeout 0 until no data comes. poll skips negative
// descriptors, so once both pipes are closed this just sleeps for timeoutMs, which keeps the loop
// in wait() from spinning.
void Process::drain(int timeoutMs) {
  for (;;) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return;
    bool got = false;
    for (int k = 0; k < 2; k++) {
      // A closed pipe may report POLLHUP alone, and it takes the read returning 0 to get it closed
      // here.
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP)) == 0) continue;
      char chunk[65536];
      const ssize_t n = read(fds[k].fd, chunk, sizeof chunk);
      if (n > 0) {
        (k == 0 ? out_ : err_).append(chunk, static_cast<size_t>(n));
        got = true;
      } else if (n == 0) {  // the child closed it
        close(fds[k].fd);
        (k == 0 ? outFd_ : errFd_) = -1;
      }
    }
    if (!got) return;
    timeoutMs = 0;  // take the rest without waiting
  }
}

bool Process::waitForOutput(const std::string& text, int timeoutMs) {
  // The wait also ends when standard output is closed and the child is gone, as no more text can
  // come; the second find tells that case from success.
  return waitUntil(timeoutMs,
                   [&] {
                     drain(5);
                     return out_.find(text) != std::string::npos || (outFd_ < 0 && !running());
                   }) &&
         out_.find(text) != std::string::npos;
}

bool Process::running() {
  if (reaped_) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    status_ = status;
    return false;
  }
  return r == 0;
}

bool Process::wait(int timeoutMs, int* status) {
  const double deadline = nowMs() + timeoutMs;
  // Blocking in poll (not sleeping) keeps a child that writes a lot, like xwd, streaming.
  while (running()) {
    if (nowMs() > deadline) return false;
    drain(10);
  }
  // Takes what the child wrote between the last drain and its exit.
  drain(0);
  if (status != nullptr) *status = status_;
  return true;
}

void Process::kill() {
  // A reaped pid may already belong to another process, so it must not be signalled.
  if (reaped_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped_ = true;
  status_ = status;
}

int runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs,
               std::string* out) {
  Process p;
  std::string why;
  if (!p.start(argv, env, "", &why)) return -1;
  int status = 0;
  // On a timeout the destructor of p kills and reaps the child; *out stays as it was.
  if (!p.wait(timeoutMs, &status)) return -1;
  if (out != nullptr) *out = p.output();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
