/*
 * Brings a windowed program up step by step until a test can type into it, then gets pictures, an
 * exit code and memory readings from it. start() stores the server and the window id that typing
 * and capturing rely on, so it must come first. The first step that fails ends it with a reason.
 * The memory functions need only a process id.
 */
#include "window_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

bool WindowProgram::start(const Xvfb& server, const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, const std::string& folder,
                          const std::string& startupText, const std::string& title, std::string* why) {
  x = &server;
  if (folder.empty()) {
    *why = "no temporary folder";
    return false;
  }
  std::vector<std::string> environment = server.env();
  environment.insert(environment.end(), env.begin(), env.end());
  if (!process.start(argv, environment, folder, why)) return false;
  if (!process.waitForOutput(startupText, 20000)) {
    *why = "no start-up text on the console; it printed: \"" + process.output() +
           "\", errors: " + process.errors();
    return false;
  }
  if (!server.findWindow(title, 10000, &window)) {
    *why = "no window titled \"" + title + "\"";
    return false;
  }
  if (!server.focus(window)) {
    *why = "the window does not take the keyboard focus";
    return false;
  }
  Image frame;
  if (!waitForFrame(
          [](const Image& f) {
            // One nonzero byte in any channel is enough; an image without pixels counts as black.
            for (uint8_t v : f.rgb)
              if (v != 0) return true;
            return false;
          },
          &frame, 20000)) {
    *why = "the window shows nothing";
    return false;
  }
  return true;
}

bool WindowProgram::xdotool(const std::vector<std::string>& commands) const {
  std::vector<std::string> argv = {"xdotool"};
  // Only an argument that is exactly "WINDOW" is replaced, not one that contains it.
  for (const std::string& c : commands) argv.push_back(c == "WINDOW" ? window : c);
  return runCommand(argv, x->env(), 60000) == 0;
}

Image WindowProgram::capture() const {
  Image image;
  std::string why;
  if (!x->capture(window, &image, &why)) ADD_FAILURE() << "cannot capture the window: " << why;
  return image;
}

bool WindowProgram::waitForFrame(const std::function<bool(const Image&)>& done, Image* frame,
                                 int timeoutMs) const {
  std::string why;
  bool captured = true;
  const bool ok = waitUntil(timeoutMs, [&] {
    captured = x->capture(window, frame, &why);
    // A failed capture also ends the wait, so it is reported at once instead of after the timeout;
    // captured then tells it from a finished frame.
    return !captured || done(*frame);
  });
  if (!captured) ADD_FAILURE() << "cannot capture the window: " << why;
  return ok && captured;
}

int WindowProgram::quitWith(const std::string& key) {
  if (!press({key})) return -1;
  int status = 0;
  if (!process.wait(10000, &status)) return -1;
  // Exit codes run from 0 to 255, so -1 cannot be mistaken for one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // When the process is gone the file does not open, the loop never runs and the result is -1.
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

long keptResidentKiB(pid_t pid, long* highest) {
  long lowest = -1;
  *highest = -1;
  for (int i = 0; i < 50; i++) {
    const long now = residentKiB(pid);
    // One failed reading discards the lowest so far, but *highest keeps its value.
    if (now < 0) return -1;
    if (lowest < 0 || now < lowest) lowest = now;
    if (now > *highest) *highest = now;
    usleep(10000);
  }
  return lowest;
}
