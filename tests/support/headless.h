// A private X server for one test process, and the tools that drive and watch windows on
// it: xdotool finds windows, reads their geometry and types keys; xwd captures them.
//
// Every test process starts its own Xvfb (-displayfd reports a display number that is
// really free), so CTest can run the headless tests in parallel. The server gets SIGTERM
// when the test process ends, however it ends, so none outlives its test.
#ifndef VORN_TESTS_HEADLESS_H
#define VORN_TESTS_HEADLESS_H

#include <string>
#include <vector>

#include "process.h"
#include "test_image.h"

// "" when every program is on PATH, else "Xvfb, xdotool not installed"-style text to
// give GTEST_SKIP.
std::string missingPrograms(const std::vector<std::string>& names);

class Xvfb {
 public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // Stops the server (SIGTERM, then SIGKILL if it lingers).
  ~Xvfb();

  // Starts a server with one 640x640x24 screen, no TCP and no reset at the last client's
  // exit; false with the reason in *why.
  bool start(std::string* why);
  // ":N"
  const std::string& display() const { return display_; }
  // {"DISPLAY=:N"}, the environment overrides a client of this server needs.
  std::vector<std::string> env() const { return {"DISPLAY=" + display_}; }

  // The id of the first mapped window whose title is exactly title, waiting up to timeoutMs
  // for it.
  bool findWindow(const std::string& title, int timeoutMs, std::string* id) const;
  struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
  };
  bool windowGeometry(const std::string& id, Geometry* g) const;
  // Gives the window the keyboard focus and waits until the server reports it focused.
  bool focus(const std::string& id) const;
  // Types the keys (xdotool key names: "h", "Q", "Escape", "Left", "F1"...) in one xdotool
  // call, press and release each, without delay between them.
  bool keys(const std::vector<std::string>& names) const;
  // Resizes the window (xdotool windowsize).
  bool resize(const std::string& id, int width, int height) const;
  // The window's current contents.
  bool capture(const std::string& id, Image* image, std::string* why) const;

 private:
  Process server_;
  std::string display_;
};

#endif  // VORN_TESTS_HEADLESS_H
