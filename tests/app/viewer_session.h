// One run of the viewer for the end-to-end tests: the program started in a fresh
// temporary folder on the test's private X server, its console collected, its window
// found, focused, typed into and captured.
#ifndef VORN_TESTS_VIEWER_SESSION_H
#define VORN_TESTS_VIEWER_SESSION_H

#include <functional>
#include <string>
#include <vector>

#include "test_image.h"
#include "window_program.h"

// The texts the viewer shows and prints.
extern const char kWelcome[];
extern const char kWarpListing[];  // the printed warp
extern const char kKeyList[];

// Where the status line starts.
constexpr float kTextStartX = -0.9f;
constexpr float kTextStartY = 0.9f;

// One arrow-key move of the status line: widened to double, 0.01 added, narrowed back.
inline float moveText(float position, double delta) { return static_cast<float>(position + delta); }

// The rows y0 <= y < y1 of a 512-high window that the status line drawn at raster height
// y (in the [-1, 1] square) can touch: the 9x15 font reaches a few rows below its
// baseline and up to 15 above.
void statusRows(float y, int* y0, int* y1);

// A picture file for the viewer, made with the project's own writeBMP.
// colour(x, y) gives pixel (x, y), y = 0 at the bottom.
bool writePicture(const std::string& path, int width, int height, const std::function<Rgb(int, int)>& colour);

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);
// The pixels of a 512 x 512 screenshot file's content: rows of blue, green, red from the
// bottom up, after the 54-byte header, no padding at this width. False for any other size.
bool decodeScreenshot(const std::string& file, Image* image);

class ViewerSession {
 public:
  // Makes the temporary folder that becomes the viewer's working directory.
  ViewerSession();
  // Kills the viewer if it still runs and removes the folder.
  ~ViewerSession();
  ViewerSession(const ViewerSession&) = delete;
  ViewerSession& operator=(const ViewerSession&) = delete;

  const std::string& folder() const { return folder_; }
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  // Starts the viewer, with the "NAME=value" entries of env added to its environment, and
  // waits until its key list is on the console and its window is mapped and focused.
  // False, with the reason in *why, when any of that fails in time.
  bool start(const Xvfb& x, std::string* why, const std::vector<std::string>& env = {});
  Process& process() { return viewer_.process; }
  const std::string& window() const { return viewer_.window; }
  // The start-up time in milliseconds: from the spawn to the window with its first frame.
  double startMs() const { return startMs_; }

  bool press(const std::vector<std::string>& keys) { return viewer_.press(keys); }
  Image capture() { return viewer_.capture(); }
  bool waitForFrame(const std::function<bool(const Image&)>& done, Image* frame, int timeoutMs = 10000) {
    return viewer_.waitForFrame(done, frame, timeoutMs);
  }
  // Waits until the status line shows exactly text at raster position (x, y), compared
  // with a reference rendering; the frame that shows it goes to *frame.
  bool waitForStatus(const std::string& text, float x, float y, Image* frame, int timeoutMs = 10000);
  int quitWith(const std::string& key) { return viewer_.quitWith(key); }

 private:
  std::string folder_;
  WindowProgram viewer_;
  double startMs_ = 0;
};

#endif  // VORN_TESTS_VIEWER_SESSION_H
