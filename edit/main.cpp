// vorn-edit [--model NAME] [--points FILE] PICTURE
//
// The start, in order: the arguments, the picture, the points, the window and its
// callbacks, the mesh and the texture, then GLUT's loop, which calls the callbacks
// (view.cpp, input.cpp) until a quit key. Everything that can be refused is refused before
// the window opens: exit status 1 for a file that cannot be read, 2 for wrong arguments or a
// bad line in the points file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arguments.h"
#include "editor.h"
#include "glut.h"
#include "picture.h"

static const char kWindowTitle[] = "VORN Point Warp";

static const char kUsage[] = "usage: vorn-edit [--model NAME] [--points FILE] PICTURE\n";
static const char kControls[] =
    "Mouse:\n"
    "  left press on the picture   add a pair there and drag its destination\n"
    "  left press on a marker      drag that destination (within 8 pixels)\n"
    "  right press on a marker     remove that pair\n"
    "Keys:\n"
    "  m, M    next, previous model\n"
    "  u       undo the last add, move or removal\n"
    "  r       remove every pair\n"
    "  w       write warped.png (the whole picture, warped) and warped.points (the pairs)\n"
    "  q, Esc  quit\n";

// "affine, similarity, ..." into text.
static void modelNames(char* text, size_t size) {
  text[0] = '\0';
  size_t used = 0;
  for (int k = 0; k < kPointModelKinds; k++) {
    const char* name = pointModelName(static_cast<PointModelKind>(k));
    const int n = snprintf(text + used, size - used, "%s%s", used == 0 ? "" : ", ", name);
    if (n < 0 || static_cast<size_t>(n) >= size - used) break;
    used += static_cast<size_t>(n);
  }
}

static void help() {
  char models[256];
  modelNames(models, sizeof models);
  printf(
      "%s"
      "Shows PICTURE (PNG, JPEG, GIF, TGA, PNM or BMP) and warps it live through point pairs\n"
      "placed with the mouse: each pair is a source point and the destination it moves to.\n"
      "\n%s\n"
      "Options:\n"
      "  --model NAME   the model to start with (default tps), one of\n"
      "                 %s\n"
      "  --points FILE  start from the pairs in FILE, one \"x y X Y\" a line (source x, y,\n"
      "                 destination X, Y; spaces or commas; # starts a comment)\n"
      "  -h, --help     this text; --version the version; -- ends the options\n"
      "Points are in pixels from the centre of the top-left pixel, x right, y down. warped.png\n"
      "is what warp-bmp PICTURE OUT.png --points warped.points --model NAME --filter antialias\n"
      "writes.\n"
      "Exit status: 0 done, 1 PICTURE or FILE cannot be read, 2 wrong arguments or a bad line in FILE.\n",
      kUsage, kControls, models);
}

int main(int argc, char** argv) {
  const char* picture = nullptr;
  const char* points = nullptr;
  bool options = true;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (options && strcmp(a, "--") == 0) {
      options = false;
    } else if (options && (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0)) {
      help();
      return 0;
    } else if (options && strcmp(a, "--version") == 0) {
      return printVersion("vorn-edit");
    } else if (options && (strcmp(a, "--model") == 0 || strcmp(a, "--points") == 0)) {
      if (i + 1 == argc) return argumentError("vorn-edit", "a value is missing after", a);
      const char* value = argv[++i];
      if (strcmp(a, "--points") == 0) {
        points = value;
      } else if (!pointModelByName(value, &modelKind)) {
        char models[256];
        modelNames(models, sizeof models);
        char what[320];
        snprintf(what, sizeof what, "unknown model (the models: %s):", models);
        return argumentError("vorn-edit", what, value);
      }
    } else if (options && a[0] == '-' && a[1] != '\0') {
      return argumentError("vorn-edit", "unknown option", a);
    } else if (picture == nullptr) {
      picture = a;
    } else {
      return argumentError("vorn-edit", "one PICTURE only, not also", a);
    }
  }
  if (picture == nullptr) return argumentError("vorn-edit", "no PICTURE: give the picture to warp", nullptr);

  char why[256];
  // Transparency is kept: warped.png keeps it, as warp-bmp's PNG does.
  if (loadPictureRgba(picture, &picturePixels, &pictureWidth, &pictureHeight, why, sizeof why) !=
      kPictureOk) {
    fprintf(stderr, "vorn-edit: %s %s\n", picture, why);
    return 1;
  }
  if (points != nullptr) {
    const int result = readPointsFile(points, &pairList.pairs, why, sizeof why);
    if (result != kPointsOk) {
      fprintf(stderr, "vorn-edit: %s %s\n", points, why);
      return result == kPointsBadLine ? 2 : 1;
    }
  }

  // The options above are the editor's; GLUT sees none of them.
  int glutArgc = 1;
  glutInit(&glutArgc, argv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
  int width = 0;
  int height = 0;
  firstWindowSize(pictureWidth, pictureHeight, &width, &height);
  glutInitWindowSize(width, height);
  glutInitWindowPosition(0, 0);
  glutCreateWindow(kWindowTitle);
  glutDisplayFunc(display);
  glutReshapeFunc(reshape);
  glutKeyboardFunc(keyboard);
  glutMouseFunc(mouse);
  glutMotionFunc(motion);
  glClearColor(0, 0, 0, 0);
  initMesh();
  loadTexture();
  printf("%s: %d x %d, %zu pairs\n%s", picture, pictureWidth, pictureHeight, pairList.pairs.size(),
         kControls);
  // The console may be a pipe or a file: show the start-up text now, not at exit.
  fflush(stdout);
  glutMainLoop();
  return 0;
}
