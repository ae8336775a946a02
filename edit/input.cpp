// The mouse and the keys.
#include <cstdlib>

#include "editor.h"
#include "glut.h"

int dragged = -1;

// A press this close to a destination marker, in window pixels, takes that marker.
static const double kPickRadius = 8;

static bool draggedIsNew = false;  // added by this press: its undo removes it, no move recorded
static PointPair before;           // the dragged pair as it was at the press
static double grabX = 0;           // the marker's offset from the pointer at the press, so it
static double grabY = 0;           // does not jump to the pointer when the drag starts

// The pairs or the model changed: the mesh is warped again, and the last command's note goes.
static void changed() {
  meshStale = true;
  statusNote[0] = '\0';
  glutPostRedisplay();
}

static void dragTo(int x, int y) {
  double X, Y;
  windowToUser(x, y, &X, &Y);
  PointPair& p = pairList.pairs[dragged];
  if (p.X == X + grabX && p.Y == Y + grabY) return;
  p.X = X + grabX;
  p.Y = Y + grabY;
  changed();
}

static void endDrag() {
  if (dragged < 0) return;
  const PointPair& now = pairList.pairs[dragged];
  if (!draggedIsNew && (now.X != before.X || now.Y != before.Y)) pairList.recordMove(dragged, before);
  dragged = -1;
  glutPostRedisplay();
}

void mouse(int button, int state, int x, int y) {
  double X, Y;
  windowToUser(x, y, &X, &Y);
  if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
    endDrag();
    const int k = pairList.nearest(X, Y, viewScale, kPickRadius);
    if (k >= 0) {
      dragged = k;
      draggedIsNew = false;
      before = pairList.pairs[k];
      grabX = before.X - X;
      grabY = before.Y - Y;
      glutPostRedisplay();
    } else if (X >= -0.5 && X < pictureWidth - 0.5 && Y >= -0.5 && Y < pictureHeight - 0.5) {
      // The new pair's source is the point the picture shows under the pointer, so adding a
      // pair to a warped picture pins what is there instead of making it jump; while the
      // picture is unwarped that is the pointer's own point.
      double sx, sy;
      shownSource(X, Y, &sx, &sy);
      dragged = pairList.add(PointPair{sx, sy, X, Y});
      draggedIsNew = true;
      grabX = grabY = 0;
      changed();
    }
  } else if (button == GLUT_LEFT_BUTTON && state == GLUT_UP) {
    if (dragged >= 0) dragTo(x, y);
    endDrag();
  } else if (button == GLUT_RIGHT_BUTTON && state == GLUT_DOWN) {
    endDrag();
    const int k = pairList.nearest(X, Y, viewScale, kPickRadius);
    if (k >= 0) {
      pairList.remove(k);
      changed();
    }
  }
}

void motion(int x, int y) {
  if (dragged >= 0) dragTo(x, y);
}

// The next model (step 1) or the previous one (step -1), round the library's list.
static void cycleModel(int step) {
  modelKind = static_cast<PointModelKind>((modelKind + step + kPointModelKinds) % kPointModelKinds);
  changed();
}

void keyboard(unsigned char key, int /*x*/, int /*y*/) {
  switch (key) {
    case 27:
    case 'q':
    case 'Q':
      exit(0);
    case 'm':
      cycleModel(1);
      break;
    case 'M':
      cycleModel(-1);
      break;
    case 'u':
    case 'U':
      endDrag();
      if (pairList.undo()) {
        changed();
      } else {
        setNote("nothing to undo");
      }
      break;
    case 'r':
    case 'R':
      endDrag();
      if (pairList.pairs.empty()) {
        setNote("no pairs to remove");
      } else {
        pairList.clear();
        changed();
      }
      break;
    case 'w':
    case 'W':
      endDrag();
      // A large picture takes a moment to warp: the window says so while it does.
      setNote("writing %s and %s ...", kWarpedPicture, kWarpedPoints);
      display();
      writeResult();
      break;
    default:
      break;
  }
  glutPostRedisplay();
}
