#include "gl_context.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

struct HeadlessGl {
  Xvfb server;
  bool ready = false;
  bool absent = false;
  std::string why;
};

// Sets an environment variable for the lifetime of the object, then puts it back.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~EnvironmentOverride() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

HeadlessGl* openHeadlessGl() {
  HeadlessGl* h = new HeadlessGl;  // lives until the process ends, like GLUT's own state
  h->why = missingPrograms({"Xvfb", "xdotool", "xwd"});
  h->absent = !h->why.empty();
  if (h->absent) return h;
  if (!h->server.start(&h->why)) return h;
  // glutInit ends the process when it cannot open the display, so it runs only now that
  // the server is known to be up.
  std::string display = h->server.display();
  char name[] = "vorn-test";
  char option[] = "-display";
  char* argv[] = {name, option, &display[0], nullptr};
  int argc = 3;
  // The test's own drawing is small: llvmpipe renders it on this thread and keeps no
  // shader cache on disk, so the test process has no threads of the renderer's running at
  // exit, where LeakSanitizer's suspension of all threads (in the sanitizer build) crashed
  // on the cache's writer thread now and then. The renderer reads these variables when
  // the context is made; the viewers the test starts get the environment as it was.
  const EnvironmentOverride threads("LP_NUM_THREADS", "0");
  const EnvironmentOverride cache("MESA_SHADER_CACHE_DISABLE", "true");
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
  glutInitWindowSize(kGlSize, kGlSize);
  glutInitWindowPosition(0, 0);
  glutCreateWindow("vorn test context");
  glutDisplayFunc([] {});  // GLUT insists on one; the tests draw and read back themselves
  glutHideWindow();
  glutMainLoopEvent();
  h->ready = true;
  return h;
}

}  // namespace

const Xvfb* headlessGl(std::string* why, bool* absent) {
  static HeadlessGl* h = openHeadlessGl();
  *why = h->why;
  *absent = h->absent;
  return h->ready ? &h->server : nullptr;
}

void requireHeadlessGl(const Xvfb** x) {
  std::string why;
  bool absent = false;
  *x = headlessGl(&why, &absent);
  if (*x != nullptr) return;
  if (absent) GTEST_SKIP() << "no headless display: " << why;
  FAIL() << "no headless display: " << why;
}

std::string glRendererName() {
  const GLubyte* name = glGetString(GL_RENDERER);
  return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}

Image renderTextReference(float x, float y, const std::string& text) {
  glViewport(0, 0, kGlSize, kGlSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(-1.0, 1.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_TEXTURE_2D);
  glDrawBuffer(GL_BACK);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 1, 1);
  glRasterPos2f(x, y);
  for (char c : text) glutBitmapCharacter(GLUT_BITMAP_9_BY_15, static_cast<unsigned char>(c));
  glFinish();
  std::vector<unsigned char> rgba(static_cast<size_t>(kGlSize) * kGlSize * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, kGlSize, kGlSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return fromRgba(rgba.data(), kGlSize, kGlSize);
}
