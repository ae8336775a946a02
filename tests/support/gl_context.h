// The test process's own OpenGL context: a hidden GLUT window on the process's private X
// server. It lets tests call drawing code directly (Mesh::draw) and render the reference
// pictures that the viewer's window is compared with.
#ifndef VORN_TESTS_GL_CONTEXT_H
#define VORN_TESTS_GL_CONTEXT_H

#include <string>

#include "headless.h"
#include "test_image.h"

// The size of the hidden window, and of the viewer's window.
constexpr int kGlSize = 512;

// The process's X server with the context made current on it, started at the first call;
// nullptr, with *why saying what is missing or failed, when that is not possible. *absent
// tells the two apart: true when Xvfb, xdotool or xwd is not installed (the test skips),
// false when they are but the server did not start (the test fails).
const Xvfb* headlessGl(std::string* why, bool* absent);

// For a fixture's SetUp: *x is the server of headlessGl(), or nullptr with the test
// skipped (the programs are not installed) or failed (the server did not start), saying
// why. SetUp returns when *x is nullptr; the test body then does not run.
void requireHeadlessGl(const Xvfb** x);

// GL_RENDERER of the context, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
std::string glRendererName();

// What the viewer's status line must look like when it holds text at raster position
// (x, y) of the [-1, 1] square: the 9x15 bitmap font, white on black, 512 x 512.
Image renderTextReference(float x, float y, const std::string& text);

#endif  // VORN_TESTS_GL_CONTEXT_H
