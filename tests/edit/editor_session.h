// One run of the point-warp editor for the end-to-end tests: started in a fresh temporary
// folder on the test's private X server, its window found and focused, driven with the
// mouse and the keys, captured, and its status line compared with a reference rendering.
#ifndef VORN_TESTS_EDITOR_SESSION_H
#define VORN_TESTS_EDITOR_SESSION_H

#include <functional>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "test_image.h"
#include "window_program.h"

// The test picture: kBlocks x kBlocks blocks of kBlockSide pixels, each its own colour, so a
// square picture fills the first 512 x 512 window.
constexpr int kBlocks = 4;
constexpr int kBlockSide = 16;
constexpr int kPictureSide = kBlocks * kBlockSide;
Rgb blockColour(int bx, int by);  // block (bx, by), by counted from the top
// Writes the picture as a BMP.
bool writeBlockPicture(const std::string& path);

// Where the editor draws the picture's user-frame point (X, Y) in a window of that size (the
// first is 512 x 512), in pixels from the window's top-left corner (as xdotool counts them).
double screenX(double X, int width = 512, int height = 512);
double screenY(double Y, int width = 512, int height = 512);
// The centre of block (bx, by).
double blockCentre(int b);

// Whether two colours agree within one level per channel (the texture's filtering).
bool nearly(const Rgb& a, const Rgb& b);

class EditorSession {
 public:
  EditorSession() : folder_("vorn-edit-") {}
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;

  const TempFolder& folder() const { return folder_; }
  std::string path(const std::string& name) const { return folder_.file(name); }

  // Starts vorn-edit with args in the folder, with the "NAME=value" entries of env added,
  // and waits for its start-up text, its window and its first frame.
  bool start(const Xvfb& x, const std::vector<std::string>& args, std::string* why,
             const std::vector<std::string>& env = {});
  Process& process() { return editor_.process; }

  // xdotool commands against the window in one call, e.g. {"mousemove", "--window", W, ...}.
  // "WINDOW" in the list stands for the window's id.
  bool xdotool(const std::vector<std::string>& commands) { return editor_.xdotool(commands); }
  bool press(const std::vector<std::string>& keys) { return editor_.press(keys); }
  // A left click (press and release without moving) at window pixel (x, y).
  bool click(double x, double y, int button = 1);
  // A left drag from (x0, y0) to (x1, y1) in `steps` moves.
  bool drag(double x0, double y0, double x1, double y1, int steps);

  Image capture() { return editor_.capture(); }
  bool waitForFrame(const std::function<bool(const Image&)>& done, Image* frame, int timeoutMs = 15000) {
    return editor_.waitForFrame(done, frame, timeoutMs);
  }
  // Waits until the status line shows exactly text.
  bool waitForStatus(const std::string& text, Image* frame, int timeoutMs = 15000);
  // Quits with the key; the exit status, or -1.
  int quitWith(const std::string& key) { return editor_.quitWith(key); }

 private:
  // The folder outlives the program, which is killed first.
  TempFolder folder_;
  WindowProgram editor_;
};

#endif  // VORN_TESTS_EDITOR_SESSION_H
