// Delaunay triangulation: a sweep in x that joins each new point to the hull edges it sees
// (which gives a triangulation of the convex hull), then Lawson's edge flips until every edge
// is locally Delaunay.
#include "delaunay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vornvecmat.h"

// The predicates are fixed sequences of separately rounded operations (no fused
// multiply-add), so every build draws the same triangles.
VORN_FP_RULES

namespace {

struct Point {
  double x, y;
};

// (b - a) x (c - a): positive when a, b, c turn counter-clockwise (x right, y up).
double orient(const Point& a, const Point& b, const Point& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Positive when d lies inside the circle through the counter-clockwise a, b, c; *size is the
// magnitude of its terms, for a relative threshold.
double inCircle(const Point& a, const Point& b, const Point& c, const Point& d, double* size) {
  const double ax = a.x - d.x, ay = a.y - d.y, bx = b.x - d.x, by = b.y - d.y;
  const double cx = c.x - d.x, cy = c.y - d.y;
  const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  const double t1 = a2 * (bx * cy - by * cx), t2 = b2 * (ax * cy - ay * cx), t3 = c2 * (ax * by - ay * bx);
  *size = std::fabs(t1) + std::fabs(t2) + std::fabs(t3);
  return t1 - t2 + t3;
}

// Directed edge (a, b) -> the triangle on its left: open addressing with tombstones, sized
// for every edge a triangulation of the points can have.
struct EdgeMap {
  long long* keys = nullptr;  // -1 empty, -2 removed
  int* values = nullptr;
  size_t mask = 0;

  bool init(size_t edges) {
    size_t size = 16;
    while (size < 4 * edges) size *= 2;
    keys = static_cast<long long*>(std::malloc(size * sizeof(long long)));
    values = static_cast<int*>(std::malloc(size * sizeof(int)));
    if (keys == nullptr || values == nullptr) return false;
    for (size_t i = 0; i < size; i++) keys[i] = -1;
    mask = size - 1;
    return true;
  }
  ~EdgeMap() {
    std::free(keys);
    std::free(values);
  }
  static size_t hash(long long key) {
    unsigned long long h = static_cast<unsigned long long>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  int find(long long key) const {
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      if (keys[i] == key) return values[i];
      if (keys[i] == -1) return -1;
    }
  }
  void put(long long key, int value) {
    size_t slot = mask + 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      if (keys[i] == key) {
        values[i] = value;
        return;
      }
      if (keys[i] == -2 && slot > mask) slot = i;
      if (keys[i] == -1) {
        if (slot > mask) slot = i;
        break;
      }
    }
    keys[slot] = key;
    values[slot] = value;
  }
  void remove(long long key) {
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      if (keys[i] == key) {
        keys[i] = -2;
        return;
      }
      if (keys[i] == -1) return;
    }
  }
};

struct Buffers {
  Point* p = nullptr;
  int* order = nullptr;
  int* hull = nullptr;
  int* next = nullptr;
  char* visible = nullptr;
  int* tri = nullptr;
  long long* stack = nullptr;
  ~Buffers() {
    std::free(p);
    std::free(order);
    std::free(hull);
    std::free(next);
    std::free(visible);
    std::free(tri);
    std::free(stack);
  }
};

}  // namespace

int delaunayTriangulate(const double* points, int n, int** triangles, int* count) {
  if (n < 3) return -1;
  const size_t N = static_cast<size_t>(n);
  // A triangulation of n points has at most 2 n - 5 triangles; the flip stack holds at most
  // the initial 3 per triangle plus 4 per flip still pending, bounded below by a refill rule.
  const size_t maxTri = 2 * N;
  const size_t stackSize = 3 * maxTri + 4;
  Buffers B;
  EdgeMap edges;
  B.p = static_cast<Point*>(std::calloc(N, sizeof(Point)));
  B.order = static_cast<int*>(std::calloc(N, sizeof(int)));
  B.hull = static_cast<int*>(std::malloc((N + 1) * sizeof(int)));
  B.next = static_cast<int*>(std::malloc((N + 1) * sizeof(int)));
  B.visible = static_cast<char*>(std::malloc(N + 1));
  B.tri = static_cast<int*>(std::malloc(3 * maxTri * sizeof(int)));
  B.stack = static_cast<long long*>(std::malloc(stackSize * sizeof(long long)));
  if (B.p == nullptr || B.order == nullptr || B.hull == nullptr || B.next == nullptr ||
      B.visible == nullptr || B.tri == nullptr || B.stack == nullptr || !edges.init(3 * maxTri))
    return -2;
  const Point* P = B.p;
  for (size_t k = 0; k < N; k++) B.p[k] = {points[2 * k], points[2 * k + 1]};
  for (int k = 0; k < n; k++) B.order[k] = k;
  std::sort(B.order, B.order + n, [P](int a, int b) {
    return P[a].x < P[b].x || (P[a].x == P[b].x && (P[a].y < P[b].y || (P[a].y == P[b].y && a < b)));
  });
  const int* order = B.order;
  auto key = [n](int a, int b) { return static_cast<long long>(a) * n + b; };
  size_t triCount = 0;
  auto add = [&](int a, int b, int c) {
    int* t = B.tri + 3 * triCount;
    t[0] = a, t[1] = b, t[2] = c;
    const int index = static_cast<int>(triCount++);
    edges.put(key(a, b), index);
    edges.put(key(b, c), index);
    edges.put(key(c, a), index);
  };

  // The first points may lie on one line: they form a fan with the first point off it.
  int m = 2;
  while (m < n && orient(P[order[0]], P[order[1]], P[order[m]]) == 0.0) m++;
  if (m == n) return -1;
  const int apex = order[m];
  const bool left = orient(P[order[0]], P[order[1]], P[apex]) > 0.0;
  size_t h = 0;
  for (int k = 0; k + 1 < m; k++) {
    if (left)
      add(order[k], order[k + 1], apex);
    else
      add(order[k + 1], order[k], apex);
  }
  for (int k = 0; k < m; k++) B.hull[h++] = left ? order[k] : order[m - 1 - k];
  B.hull[h++] = apex;

  // Each later point comes after all others in (x, y) order, so it lies outside the hull and
  // sees one run of its edges.
  for (int j = m + 1; j < n; j++) {
    const int q = order[j];
    for (size_t i = 0; i < h; i++)
      B.visible[i] = orient(P[B.hull[i]], P[B.hull[(i + 1) % h]], P[q]) < 0.0 ? 1 : 0;
    size_t start = h;
    for (size_t i = 0; i < h; i++)
      if (B.visible[i] && !B.visible[(i + h - 1) % h]) start = i;
    if (start == h) return -1;  // cannot happen for distinct points in (x, y) order
    size_t run = 0;
    while (run < h && B.visible[(start + run) % h]) {
      add(B.hull[(start + run + 1) % h], B.hull[(start + run) % h], q);
      run++;
    }
    // The hull keeps start and start + run, with q between them.
    size_t g = 0;
    for (size_t i = 0; i <= h - run; i++) B.next[g++] = B.hull[(start + run + i) % h];
    B.next[g++] = q;
    std::swap(B.hull, B.next);
    h = g;
  }

  // Lawson's flips until every interior edge is locally Delaunay. In exact arithmetic they
  // end; the relative threshold and the cap guard against rounding.
  size_t top = 0;
  for (size_t t = 0; t < triCount; t++)
    for (int e = 0; e < 3; e++) {
      const int a = B.tri[3 * t + e], b = B.tri[3 * t + (e + 1) % 3];
      if (a < b) B.stack[top++] = key(a, b);  // each undirected edge once
    }
  long long flips = 0;
  const long long maxFlips = 50LL * n * n + 1000;
  while (top > 0 && flips < maxFlips) {
    const long long k = B.stack[--top];
    const int a = static_cast<int>(k / n), b = static_cast<int>(k % n);
    const int t = edges.find(key(a, b)), u = edges.find(key(b, a));
    if (t < 0 || u < 0) continue;  // a hull edge, or flipped away
    int c = -1, d = -1;
    for (int e = 0; e < 3; e++) {
      const int v = B.tri[3 * t + e], w = B.tri[3 * u + e];
      if (v != a && v != b) c = v;
      if (w != a && w != b) d = w;
    }
    double size;
    const double in = inCircle(P[a], P[b], P[c], P[d], &size);
    if (!(in > 1e-12 * size)) continue;
    if (!(orient(P[a], P[d], P[c]) > 0.0) || !(orient(P[d], P[b], P[c]) > 0.0)) continue;
    // (a, b, c) and (b, a, d) become (a, d, c) and (d, b, c).
    edges.remove(key(a, b));
    edges.remove(key(b, a));
    int* T = B.tri + 3 * static_cast<size_t>(t);
    int* U = B.tri + 3 * static_cast<size_t>(u);
    T[0] = a, T[1] = d, T[2] = c;
    U[0] = d, U[1] = b, U[2] = c;
    edges.put(key(a, d), t);
    edges.put(key(d, c), t);
    edges.put(key(c, a), t);
    edges.put(key(d, b), u);
    edges.put(key(b, c), u);
    edges.put(key(c, d), u);
    flips++;
    // The quad's four sides may now fail; when the stack is full, start the sweep again.
    if (top + 4 > stackSize) {
      top = 0;
      for (size_t s = 0; s < triCount; s++)
        for (int e = 0; e < 3; e++) {
          const int x = B.tri[3 * s + e], y = B.tri[3 * s + (e + 1) % 3];
          if (x < y) B.stack[top++] = key(x, y);
        }
    } else {
      B.stack[top++] = key(a, d);
      B.stack[top++] = key(d, b);
      B.stack[top++] = key(b, c);
      B.stack[top++] = key(c, a);
    }
  }

  int* out = static_cast<int*>(std::malloc(3 * triCount * sizeof(int)));
  if (out == nullptr) return -2;
  std::copy(B.tri, B.tri + 3 * triCount, out);
  *triangles = out;
  *count = static_cast<int>(triCount);
  return 0;
}
