/*
 * Runs a private X server and works the windows on it through the xdotool and xwd programs.
 * start() launches Xvfb and keeps the display number the server picks; the window methods then run
 * a tool with env() and judge it by its exit status and output, so start() must have succeeded
 * first. A window id from findWindow() is what the other window methods take.
 */
#include "headless.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

static const int kToolTimeoutMs = 10000;

// An empty result means that each program was found; with two absent it reads like "Xvfb, xwd not
// installed".
std::string missingPrograms(const std::vector<std::string>& names) {
  std::string missing;
  for (const std::string& n : names)
    if (findProgram(n).empty()) missing += (missing.empty() ? "" : ", ") + n;
  return missing.empty() ? "" : missing + " not installed";
}

Xvfb::~Xvfb() {
  if (!server_.running()) return;
  // SIGTERM lets Xvfb remove its lock file and socket; the forced kill follows only if it has not
  // ended within 5 seconds.
  kill(server_.pid(), SIGTERM);
  if (!server_.wait(5000, nullptr)) server_.kill();
}

bool Xvfb::start(std::string* why) {
  // Xvfb writes its display number to the write end, which it inherits; the read end is
  // ours alone.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0 || fcntl(fds[1], F_SETFD, 0) != 0) {
    *why = std::string("pipe: ") + strerror(errno);
    return false;
  }
  // With -displayfd the server picks a free display itself, so test processes running side by side
  // do not collide. -noreset keeps it from resetting whenever its last client leaves, as happens
  // after a lone xdotool run.
  const bool started = server_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten",
                                      "tcp", "-screen", "0", "640x640x24"},
                                     {}, "", why, true);
  // While our copy of the write end is open, read() cannot report end of file if the server dies.
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    return false;
  }
  std::string number;
  // True here means that waiting is over, not that it worked: "99\n" leaves "99" in number, while
  // a server that ended early can leave it empty, hence the second test below.
  const bool reported = waitUntil(15000, [&] {
    pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char c;
      const ssize_t n = read(fds[0], &c, 1);
      if (n <= 0) return true;  // the server ended without a display
      if (c == '\n') return true;
      number += c;
    }
    return !server_.running();
  });
  close(fds[0]);
  if (!reported || number.empty()) {
    *why = "Xvfb reported no display: " + server_.errors();
    return false;
  }
  display_ = ":" + number;
  return true;
}

bool Xvfb::findWindow(const std::string& title, int timeoutMs, std::string* id) const {
  std::string out;
  const bool found = waitUntil(timeoutMs, [&] {
    return runCommand({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, env(),
                      kToolTimeoutMs, &out) == 0 &&
           !out.empty();
  });
  if (!found) return false;
  *id = out.substr(0, out.find('\n'));
  return true;
}

bool Xvfb::windowGeometry(const std::string& id, Geometry* g) const {
  std::string out;
  if (runCommand({"xdotool", "getwindowgeometry", "--shell", id}, env(), kToolTimeoutMs, &out) != 0)
    return false;
  // Lines "X=0", "Y=0", "WIDTH=512", "HEIGHT=512".
  auto field = [&](const std::string& name) {
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      if (out.compare(at, name.size() + 1, name + "=") == 0)
        return static_cast<int>(strtol(out.c_str() + at + name.size() + 1, nullptr, 10));
      at = end + 1;
    }
    return -1;
  };
  g->x = field("X");
  g->y = field("Y");
  g->width = field("WIDTH");
  g->height = field("HEIGHT");
  return true;
}

bool Xvfb::focus(const std::string& id) const {
  // A window that is not viewable yet refuses the focus (BadMatch): ask again until it
  // takes it.
  std::string out;
  // The focus is read back and compared as text, so id must be written as xdotool prints it.
  return waitUntil(kToolTimeoutMs, [&] {
    return runCommand({"xdotool", "windowfocus", id}, env(), kToolTimeoutMs) == 0 &&
           runCommand({"xdotool", "getwindowfocus"}, env(), kToolTimeoutMs, &out) == 0 &&
           out.substr(0, out.find('\n')) == id;
  });
}

// The keys go to whichever window has the focus, so focus() comes first.
bool Xvfb::keys(const std::vector<std::string>& names) const {
  std::vector<std::string> argv = {"xdotool", "key", "--delay", "0"};
  argv.insert(argv.end(), names.begin(), names.end());
  return runCommand(argv, env(), kToolTimeoutMs) == 0;
}

// Does not wait for the new size to take effect; windowGeometry() tells when it has.
bool Xvfb::resize(const std::string& id, int width, int height) const {
  return runCommand({"xdotool", "windowsize", id, std::to_string(width), std::to_string(height)}, env(),
                    kToolTimeoutMs) == 0;
}

bool Xvfb::capture(const std::string& id, Image* image, std::string* why) const {
  std::string dump;
  if (runCommand({"xwd", "-silent", "-id", id}, env(), kToolTimeoutMs, &dump) != 0) {
    *why = "xwd failed";
    return false;
  }
  return parseXwd(dump, image, why);
}
