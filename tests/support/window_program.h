// One of the project's windowed programs (the viewer, the editor) run for an end-to-end
// test on the test's private X server: started, its start-up text awaited, its window found
// and focused, its first frame awaited; then typed into, captured and quit.
#ifndef VORN_TESTS_WINDOW_PROGRAM_H
#define VORN_TESTS_WINDOW_PROGRAM_H

#include <functional>
#include <string>
#include <vector>

#include "headless.h"
#include "process.h"
#include "test_image.h"

struct WindowProgram {
  const Xvfb* x = nullptr;
  Process process;
  std::string window;  // the window's id, once found

  WindowProgram() = default;
  ~WindowProgram() { process.kill(); }
  WindowProgram(const WindowProgram&) = delete;
  WindowProgram& operator=(const WindowProgram&) = delete;

  // Starts argv in folder with the server's environment and env's "NAME=value" entries, and
  // waits for startupText on its console, the window titled title, the keyboard focus and a
  // first frame that is not all black. False, with the reason in *why, when any of that
  // fails in time.
  bool start(const Xvfb& server, const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& folder, const std::string& startupText, const std::string& title,
             std::string* why);

  // Types the keys in one burst (xdotool key names).
  bool press(const std::vector<std::string>& keys) const { return x->keys(keys); }
  // xdotool commands against the window in one call; "WINDOW" in the list stands for its id.
  bool xdotool(const std::vector<std::string>& commands) const;
  // The window's contents now; empty on failure (reported as a test failure).
  Image capture() const;
  // Captures until done(frame) holds, for up to timeoutMs; the last capture goes to *frame.
  bool waitForFrame(const std::function<bool(const Image&)>& done, Image* frame, int timeoutMs) const;
  // Quits with the key and returns the exit status (-1 when it does not end in time, or
  // ends by a signal).
  int quitWith(const std::string& key);
};

// Resident memory of a process in KiB (VmRSS), -1 when unknown.
long residentKiB(pid_t pid);

// The memory a program that redraws all the time keeps. Each frame's working memory (the
// renderer's buffers, its threads' blocks) comes and goes with the frame: readings of one
// state within half a second spread over 1 to 1.3 MiB, so a single reading before and one
// after a flood can differ by more than a test's limit (more often on a busy machine, where
// frames take longer). The lowest of 50 readings over half a second, many frames, is what
// the program keeps; a leak raises every reading, the lowest too. *highest gets the highest.
long keptResidentKiB(pid_t pid, long* highest);

#endif  // VORN_TESTS_WINDOW_PROGRAM_H
