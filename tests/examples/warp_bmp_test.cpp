// warp-bmp, run as a user runs it: generated pictures through the exact warps (whose
// results are known pixel for pixel) with every filter and edge rule, the output canvas,
// the same bytes as the library's warpPicture, and every way the command line can go wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bmp.h"
#ifdef VORN_HAVE_PICTURE
#include "picture.h"
#endif
#include "warp.h"

namespace {

struct Outcome {
  int status;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A w x h picture whose every pixel has its own colour.
std::vector<unsigned char> testPicture(int w, int h) {
  std::vector<unsigned char> p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char* q = &p[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = static_cast<unsigned char>(10 + x);
      q[1] = static_cast<unsigned char>(100 + y);
      q[2] = static_cast<unsigned char>(x * 16 + y);
      q[3] = 255;
    }
  return p;
}

struct Picture {
  std::vector<unsigned char> pixels;
  int w = 0, h = 0;
};

class WarpBmp : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "warp-bmp-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs warp-bmp with args in the test's folder (so names may be relative), standard output
  // and error going to files outside it, standard input from the file `in` when given.
  Outcome run(const std::vector<std::string>& args, const std::string& in = "") const {
    const std::string out = dir_ + ".stdout", err = dir_ + ".stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) ||
          !freopen(err.c_str(), "w", stderr) || (!in.empty() && !freopen(in.c_str(), "r", stdin)))
        _exit(127);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(WARP_BMP));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(WARP_BMP, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return o;
  }

  // The names in the test's folder.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Picture read(const std::string& name) const {
    Picture p;
    unsigned char* buffer = nullptr;
    EXPECT_EQ(readBMP(path(name).c_str(), &buffer, &p.w, &p.h), kBmpOk) << name;
    if (buffer != nullptr) p.pixels.assign(buffer, buffer + static_cast<size_t>(p.w) * p.h * 4);
    free(buffer);
    return p;
  }

  std::string dir_;
};

// Where output pixel (x, y) of a w x h output from a sw x sh picture comes from; false for the
// border colour.
using Source = std::function<bool(int x, int y, int sw, int sh, int* sx, int* sy)>;

struct ExactCase {
  const char* name;
  std::vector<std::string> args;  // after IN and OUT
  int sw, sh;                     // the input's size
  int w, h;                       // the output's
  Source source;
  unsigned char border[3];
};

// Identity, quarter and half turns, mirrors and whole-pixel shifts put every pixel centre
// on a pixel centre: every filter must then reproduce the source pixels exactly, and each
// edge rule say exactly what lies beyond.
TEST_F(WarpBmp, ExactWarpsMovePixelsExactlyWithEveryFilter) {
  const Source same = [](int x, int y, int, int, int* sx, int* sy) {
    *sx = x, *sy = y;
    return true;
  };
  const Source turned = [](int x, int y, int w, int h, int* sx, int* sy) {
    *sx = w - 1 - x, *sy = h - 1 - y;
    return true;
  };
  const Source quarter = [](int x, int y, int, int h, int* sx, int* sy) {  // w x h in, h x w out
    *sx = y, *sy = h - 1 - x;
    return true;
  };
  const Source mirrored = [](int x, int y, int w, int, int* sx, int* sy) {
    *sx = w - 1 - x, *sy = y;
    return true;
  };
  const Source shifted = [](int x, int y, int w, int h, int* sx, int* sy) {  // by (2, -1)
    *sx = x - 2, *sy = y + 1;
    return *sx >= 0 && *sx < w && *sy < h;
  };
  const Source widened = [](int x, int y, int w, int, int* sx, int* sy) {  // 3 wide onto 7
    *sx = x - 2, *sy = y;
    return *sx >= 0 && *sx < w;
  };
  // Shifted right by 2: what the edge rules put in the first two columns.
  const Source replicated = [](int x, int y, int, int, int* sx, int* sy) {
    *sx = x < 2 ? 0 : x - 2, *sy = y;
    return true;
  };
  const Source wrapped = [](int x, int y, int w, int, int* sx, int* sy) {
    *sx = (x - 2 + w) % w, *sy = y;
    return true;
  };
  const Source reflected = [](int x, int y, int, int, int* sx, int* sy) {  // ... b a | a b ...
    *sx = x < 2 ? 1 - x : x - 2, *sy = y;
    return true;
  };
  const std::vector<std::string> right2 = {"1", "0", "2", "0", "1", "0", "0", "0", "1"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const ExactCase cases[] = {
      {"identity 7x5", {"identity"}, 7, 5, 7, 5, same, {0, 0, 0}},
      {"identity 1x1", {"identity"}, 1, 1, 1, 1, same, {0, 0, 0}},
      {"rotate180 7x5 (odd sides)", {"rotate180"}, 7, 5, 7, 5, turned, {0, 0, 0}},
      {"rotate180 6x4 (even sides)", {"rotate180"}, 6, 4, 6, 4, turned, {0, 0, 0}},
      {"rotate90 5x5", {"rotate90"}, 5, 5, 5, 5, quarter, {0, 0, 0}},
      {"rotate90 6x4 --fit: a 4x6 canvas", {"--fit", "rotate90"}, 6, 4, 4, 6, quarter, {0, 0, 0}},
      {"flip 6x3", {"flip"}, 6, 3, 6, 3, mirrored, {0, 0, 0}},
      {"nine numbers: shift by (2, -1)",
       {"1", "0", "2", "0", "1", "-1", "0", "0", "1"},
       6,
       5,
       6,
       5,
       shifted,
       {0, 0, 0}},
      {"the shift with --fit: the canvas follows it",
       {"--fit", "1", "0", "2", "0", "1", "-1", "0", "0", "1"},
       6,
       5,
       6,
       5,
       same,
       {0, 0, 0}},
      {"nine numbers: the identity times -2",
       {"-2", "0", "0", "0", "-2", "0", "0", "0", "-2"},
       5,
       3,
       5,
       3,
       same,
       {0, 0, 0}},
      {"--size 7x3 --border 10,20,30",
       {"--size", "7x3", "--border", "10,20,30", "identity"},
       3,
       3,
       7,
       3,
       widened,
       {10, 20, 30}},
      {"--edge=transparent keeps the canvas's colour",
       {"--edge=transparent", "--border=1,2,3", "--size=7x3", "identity"},
       3,
       3,
       7,
       3,
       widened,
       {1, 2, 3}},
      {"--edge replicate", with({"--edge", "replicate"}, right2), 6, 3, 6, 3, replicated, {0, 0, 0}},
      {"--edge wrap", with({"--edge", "wrap"}, right2), 6, 3, 6, 3, wrapped, {0, 0, 0}},
      {"--edge reflect", with({"--edge", "reflect"}, right2), 6, 3, 6, 3, reflected, {0, 0, 0}},
  };
  for (const char* filter : {"nearest", "bilinear", "bicubic", "lanczos", "antialias"})
    for (const ExactCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", --filter " + filter);
      const std::vector<unsigned char> in = testPicture(c.sw, c.sh);
      ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), c.sw, c.sh), kBmpOk);
      std::vector<std::string> args = {"in.bmp", "out.bmp", "--filter", filter};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Outcome r = run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");

      const Picture out = read("out.bmp");
      ASSERT_EQ(out.w, c.w);
      ASSERT_EQ(out.h, c.h);
      int wrong = 0;
      for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++) {
          int sx = 0, sy = 0;
          const unsigned char border[4] = {c.border[0], c.border[1], c.border[2], 255};
          const unsigned char* want =
              c.source(x, y, c.sw, c.sh, &sx, &sy) ? &in[(static_cast<size_t>(sy) * c.sw + sx) * 4] : border;
          const unsigned char* got = &out.pixels[(static_cast<size_t>(y) * out.w + x) * 4];
          if (memcmp(got, want, 4) != 0 && wrong++ < 5)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << +got[0] << "," << +got[1] << ","
                          << +got[2] << " instead of " << +want[0] << "," << +want[1] << "," << +want[2];
        }
      EXPECT_EQ(wrong, 0);
    }
}

TEST_F(WarpBmp, IdentityWritesTheSameFile) {
  const std::vector<unsigned char> in = testPicture(7, 5);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), 7, 5), kBmpOk);
  ASSERT_EQ(run({"in.bmp", "out.bmp", "identity"}).status, 0);
  EXPECT_EQ(slurp(path("out.bmp")), slurp(path("in.bmp")));
}

// The tool hands its options to the library unchanged: for every filter and edge rule, and
// a border colour, its file holds exactly the bytes of warpPicture on a canvas filled with
// the border colour. Without options it is bilinear, constant edges, black, the viewer's warp.
TEST_F(WarpBmp, WritesTheLibrarysWarpForEveryFilterAndEdge) {
  const int w = 12, h = 9;
  const std::vector<unsigned char> in = testPicture(w, h);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), w, h), kBmpOk);
  Mat3 warp;
  warp.rotate(0.7853981633974483);
  const char* filters[] = {"nearest", "bilinear", "bicubic", "lanczos", "antialias"};
  const char* edges[] = {"constant", "replicate", "reflect", "wrap", "transparent"};
  std::vector<std::string> outputs;
  for (int f = 0; f < 5; f++)
    for (int e = 0; e < 5; e++) {
      SCOPED_TRACE(std::string(filters[f]) + ", " + edges[e]);
      const Outcome r = run({"--filter", filters[f], "--edge", edges[e], "--border", "200,100,50", "in.bmp",
                             "out.bmp", "rotate45"});
      ASSERT_EQ(r.status, 0) << r.err;
      WarpOptions options;
      options.filter = static_cast<WarpFilter>(f);
      options.edge = static_cast<WarpEdge>(e);
      const unsigned char border[4] = {200, 100, 50, 255};
      memcpy(options.border, border, 4);
      std::vector<unsigned char> want(in.size());
      for (size_t p = 0; p < want.size(); p += 4) memcpy(&want[p], border, 4);
      ASSERT_EQ(warpPicture(in.data(), w, h, want.data(), w, h, warp, options), kWarpOk);
      const Picture got = read("out.bmp");
      EXPECT_TRUE(got.pixels == want);
      outputs.push_back(slurp(path("out.bmp")));
    }
  for (int f = 1; f < 5; f++) EXPECT_NE(outputs[5 * f], outputs[0]) << filters[f] << " is not nearest";

  // The default, against the library's defaults and the viewer's warp.
  ASSERT_EQ(run({"in.bmp", "default.bmp"}).status, 0);
  Mat3 s, t, vorn;
  s.scale(0.5, 0.75);
  t.rotate(0.7853981633974483);
  vorn.mul(s, t);
  std::vector<unsigned char> want(in.size());
  for (size_t p = 0; p < want.size(); p += 4) want[p] = want[p + 1] = want[p + 2] = 0, want[p + 3] = 255;
  ASSERT_EQ(warpPicture(in.data(), w, h, want.data(), w, h, vorn, WarpOptions()), kWarpOk);
  EXPECT_TRUE(read("default.bmp").pixels == want);
}

// --threads changes nothing but the time: one thread, three and the default (every processor)
// write the same file, on a picture large enough for the warp to start threads.
TEST_F(WarpBmp, EveryThreadCountWritesTheSameFile) {
  const std::vector<unsigned char> in = testPicture(400, 300);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), 400, 300), kBmpOk);
  std::string first;
  for (const char* threads : {"1", "3", "0"}) {
    const Outcome r = run({"--threads", threads, "--filter", "bicubic", "in.bmp", "out.bmp", "rotate:30"});
    ASSERT_EQ(r.status, 0) << r.err;
    if (first.empty()) first = slurp(path("out.bmp"));
    EXPECT_EQ(slurp(path("out.bmp")), first) << threads << " threads";
  }
  ASSERT_EQ(run({"--filter", "bicubic", "in.bmp", "out.bmp", "rotate:30"}).status, 0);
  EXPECT_EQ(slurp(path("out.bmp")), first) << "the default";
}

// --filter nearest still gives what warp-bmp gave before bilinear became the default: each
// output pixel the input pixel that the exact inverse carries its centre into, or black.
TEST_F(WarpBmp, NearestPicksThePixelTheExactInverseFinds) {
  const int w = 9, h = 9;
  const std::vector<unsigned char> in = testPicture(w, h);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), w, h), kBmpOk);
  ASSERT_EQ(run({"in.bmp", "out.bmp", "--filter", "nearest", "vorn"}).status, 0);
  const Picture out = read("out.bmp");
  // The viewer's warp is scale(0.5, 0.75) * rotate(pi / 4); its inverse rotates back by pi / 4
  // after scaling by 2 and 4 / 3.
  const long double c = std::cos(0.7853981633974483L), s = std::sin(0.7853981633974483L);
  int checked = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const long double u = 2 * (x + 0.5L - 4.5L), v = (4.0L / 3) * (y + 0.5L - 4.5L);
      const long double sx = c * u + s * v + 4.5L, sy = -s * u + c * v + 4.5L;
      if (std::fabs(sx - std::round(sx)) < 1e-9L || std::fabs(sy - std::round(sy)) < 1e-9L)
        continue;  // a tie
      const unsigned char black[4] = {0, 0, 0, 255};
      const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
      const unsigned char* want =
          inside ? &in[(static_cast<size_t>(std::floor(sy)) * w + static_cast<size_t>(std::floor(sx))) * 4]
                 : black;
      EXPECT_EQ(memcmp(&out.pixels[(static_cast<size_t>(y) * w + x) * 4], want, 4), 0) << x << ", " << y;
      checked++;
    }
  EXPECT_GT(checked, 70);
}

// A 45 degree turn of a 1024 x 1024 picture with --fit: a canvas of 1449 (1024 sqrt 2 =
// 1448.2, rounded up) that holds all of the turned picture and no more.
TEST_F(WarpBmp, FitHoldsTheWholeWarpedPicture) {
  const int n = 1024;
  std::vector<unsigned char> white(static_cast<size_t>(n) * n * 4, 255);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), white.data(), n, n), kBmpOk);
  const Outcome r = run({"--filter", "nearest", "--fit", "in.bmp", "out.bmp", "rotate45"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture out = read("out.bmp");
  ASSERT_EQ(out.w, 1449);
  ASSERT_EQ(out.h, 1449);
  // The area a nearest warp covers is the picture's own, to a pixel per pixel of its outline.
  long covered = 0;
  int top = 0, bottom = 0, left = 0, right = 0;  // covered pixels on the canvas's edge lines
  for (int y = 0; y < out.h; y++)
    for (int x = 0; x < out.w; x++)
      if (out.pixels[(static_cast<size_t>(y) * out.w + x) * 4] == 255) {
        covered++;
        bottom += y == 0, top += y == out.h - 1, left += x == 0, right += x == out.w - 1;
      }
  EXPECT_NEAR(covered, long{n} * n, 4 * n);
  EXPECT_GT(bottom, 0);
  EXPECT_GT(top, 0);
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
}

#ifdef VORN_HAVE_PICTURE
// The input goes through the picture loader: a 32-bit BMP, which readBMP refuses, is read.
TEST_F(WarpBmp, ReadsPicturesBeyondTwentyFourBitBmp) {
  const int w = 3, h = 2;
  const std::vector<unsigned char> in = testPicture(w, h);
  std::string file(54, '\0');
  auto put32 = [&file](size_t at, unsigned v) {
    for (int k = 0; k < 4; k++) file[at + k] = static_cast<char>(v >> (8 * k));
  };
  file[0] = 'B', file[1] = 'M';
  put32(2, 54 + w * h * 4);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  file[26] = 1, file[28] = 32;
  put32(34, w * h * 4);
  for (int p = 0; p < w * h; p++)
    file += {static_cast<char>(in[4 * p + 2]), static_cast<char>(in[4 * p + 1]), static_cast<char>(in[4 * p]),
             static_cast<char>(255)};
  std::ofstream(path("in32.bmp"), std::ios::binary) << file;
  const Outcome r = run({"in32.bmp", "out.bmp", "identity"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(read("out.bmp").pixels == in);
}

// Under the transparent edge a PNG is clear where nothing maps and opaque where the picture
// lands, with the colours the BMP of the same warp holds.
TEST_F(WarpBmp, TransparentEdgeLeavesAPngClearWhereNothingMaps) {
  const int w = 8, h = 6;
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), testPicture(w, h).data(), w, h), kBmpOk);
  for (const char* out : {"out.png", "out.bmp"}) {
    const Outcome r = run({"--edge", "transparent", "--filter", "nearest", "in.bmp", out, "rotate45"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  unsigned char* png = nullptr;
  int pw = 0, ph = 0;
  char reason[200];
  ASSERT_EQ(loadPictureRgba(path("out.png").c_str(), &png, &pw, &ph, reason, sizeof reason), kPictureOk)
      << reason;
  const Picture bmp = read("out.bmp");
  ASSERT_EQ(pw, bmp.w);
  ASSERT_EQ(ph, bmp.h);
  EXPECT_EQ(png[3], 0) << "a corner, which nothing maps to";
  const size_t centre = (static_cast<size_t>(ph / 2) * pw + pw / 2) * 4;
  EXPECT_EQ(png[centre + 3], 255);
  for (size_t p = 0; p < static_cast<size_t>(pw) * ph; p++) {
    EXPECT_TRUE(png[4 * p + 3] == 0 || png[4 * p + 3] == 255) << "pixel " << p;
    if (png[4 * p + 3] == 255) {
      EXPECT_EQ(memcmp(&png[4 * p], &bmp.pixels[4 * p], 3), 0) << "pixel " << p;
    }
  }
  free(png);
}
#endif

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* err;  // the first line of standard error, without "warp-bmp: " and the newline
};

// Every argument error is one line that names the argument and what is wrong, then one
// line that points at the help (exit 2); a file error is its one line (exit 1). None writes
// a file.
TEST_F(WarpBmp, ErrorsExplainThemselvesInALineAndWriteNothing) {
  const std::vector<unsigned char> in = testPicture(3, 2);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), 3, 2), kBmpOk);
  std::ofstream(path("notes.txt")) << "no picture\n";
  const ErrorCase cases[] = {
      {"no arguments", {}, 2, "no input: give IN and OUT"},
      {"one file", {"in.bmp"}, 2, "no output: give OUT after IN 'in.bmp'"},
      {"eight numbers",
       {"in.bmp", "out.bmp", "1", "0", "0", "0", "1", "0", "0", "0"},
       2,
       "WARP: 8 numbers in a row, where a matrix is nine, row by row"},
      {"ten numbers",
       {"in.bmp", "out.bmp", "1", "0", "0", "0", "1", "0", "0", "0", "1", "1"},
       2,
       "WARP: 10 numbers in a row, where a matrix is nine, row by row"},
      {"eight numbers before a name",
       {"in.bmp", "out.bmp", "1,0,0,0,1,0,0,0", "flip"},
       2,
       "WARP: 8 numbers in a row, where a matrix is nine, row by row"},
      {"an unknown option", {"in.bmp", "out.bmp", "--frobnicate"}, 2, "unknown option '--frobnicate'"},
      {"an unknown short option", {"-x", "in.bmp", "out.bmp"}, 2, "unknown option '-x'"},
      {"after --, an option is a warp name",
       {"in.bmp", "out.bmp", "--", "--fit"},
       2,
       "WARP: unknown warp '--fit'"},
      {"a missing value", {"in.bmp", "out.bmp", "--filter"}, 2, "--filter needs a value (NAME)"},
      {"an unknown filter",
       {"--filter", "sinc", "in.bmp", "out.bmp"},
       2,
       "--filter 'sinc': not a filter; one of nearest, bilinear, bicubic, lanczos or antialias"},
      {"an unknown edge",
       {"--edge=mirror", "in.bmp", "out.bmp"},
       2,
       "--edge 'mirror': not an edge rule; one of constant, replicate, reflect, wrap or transparent"},
      {"a thread count that is no number",
       {"--threads", "many", "in.bmp", "out.bmp"},
       2,
       "--threads 'many': not a thread count: a whole number from 0 (every processor) to 65536"},
      {"an unknown format",
       {"--format", "gif", "in.bmp", "-"},
       2,
       "--format 'gif': not an output format; one of bmp"},
      {"a border channel above 255",
       {"--border", "256,0,0", "in.bmp", "out.bmp"},
       2,
       "--border '256,0,0': not R,G,B: three whole numbers from 0 to 255"},
      {"a border of two channels", {"--border", "1,2", "in.bmp", "out.bmp"}, 2, "--border '1,2': not R,G,B"},
      {"a border of four channels",
       {"--border", "1,2,3,4", "in.bmp", "out.bmp"},
       2,
       "--border '1,2,3,4': not R,G,B"},
      {"a negative border channel",
       {"--border", "-1,0,0", "in.bmp", "out.bmp"},
       2,
       "--border '-1,0,0': not R,G,B"},
      {"a size of 0",
       {"--size", "0x5", "in.bmp", "out.bmp"},
       2,
       "--size '0x5': not WxH: two whole numbers of at least 1"},
      {"a size without its height", {"--size", "5x", "in.bmp", "out.bmp"}, 2, "--size '5x': not WxH"},
      {"a negative size", {"--size", "5x-3", "in.bmp", "out.bmp"}, 2, "--size '5x-3': not WxH"},
      {"a size beyond a picture",
       {"--size", "100000x100000", "in.bmp", "out.bmp"},
       2,
       "--size '100000x100000': too large: a canvas holds at most 2^29 pixels (100000 x 100000 is 1e+10)"},
      {"--size and --fit",
       {"--size", "5x5", "--fit", "in.bmp", "out.bmp"},
       2,
       "--size and --fit: give one of them"},
      {"--fit with a value", {"--fit=yes", "in.bmp", "out.bmp"}, 2, "--fit takes no value"},
      {"--fit of a picture that reaches infinity",
       {"--fit", "in.bmp", "out.bmp", "1", "0", "0", "0", "1", "0", "1", "0", "1"},
       2,
       "--fit: the warped picture reaches the line at infinity: no canvas holds it"},
      {"unknown warp", {"in.bmp", "out.bmp", "spin"}, 2, "WARP: unknown warp 'spin'"},
      {"a third file name", {"in.bmp", "out.bmp", "other.bmp"}, 2, "WARP: unknown warp 'other.bmp'"},
      {"a warp without its numbers", {"in.bmp", "out.bmp", "rotate"}, 2, "WARP: 'rotate': give rotate:DEG"},
      {"a warp with too many",
       {"in.bmp", "out.bmp", "scale:1,2,3"},
       2,
       "WARP: 'scale:1,2,3': give scale:SX[,SY]"},
      {"a warp that takes none", {"in.bmp", "out.bmp", "flip:2"}, 2, "WARP: 'flip:2': flip takes no numbers"},
      {"a parameter that is no number",
       {"in.bmp", "out.bmp", "translate:1,x"},
       2,
       "WARP: 'translate:1,x': 'x' is not a finite number"},
      {"not a number",
       {"in.bmp", "out.bmp", "1", "0", "0", "0", "1", "0", "0", "0", "1one"},
       2,
       "WARP: '1one' is not a finite number"},
      {"an empty number in a list",
       {"in.bmp", "out.bmp", "1,0,0,,1,0,0,0,1"},
       2,
       "WARP: '' is not a finite number"},
      {"beyond the doubles",
       {"in.bmp", "out.bmp", "1", "0", "0", "0", "1", "0", "0", "0", "-1e999"},
       2,
       "WARP: '-1e999' is not a finite number"},
      {"singular",
       {"in.bmp", "out.bmp", "1", "2", "0", "2", "4", "0", "0", "0", "1"},
       2,
       "WARP: the warp is singular: it has no inverse to pull pixels back through"},
      // In doubles the determinant comes out near 1e-17 instead of 0: singular all the same.
      {"singular up to rounding",
       {"in.bmp", "out.bmp", "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9"},
       2,
       "WARP: the warp is singular: it has no inverse to pull pixels back through"},
      {"a scale of 0",
       {"in.bmp", "out.bmp", "scale:0"},
       2,
       "WARP: the warp is singular: it has no inverse to pull pixels back through"},
      {"a missing input", {"missing.bmp", "out.bmp", "identity"}, 1, "missing.bmp cannot be opened"},
      // The output's name is judged before the input is read.
      {"an output of no format written",
       {"missing.bmp", "out.gif"},
       2,
       "OUT 'out.gif': a picture's name ends in .bmp"},
#ifdef VORN_HAVE_PICTURE
      {"a JPEG quality above 100",
       {"--quality", "101", "in.bmp", "out.jpg"},
       2,
       "--quality '101': a JPEG quality is a whole number from 1 to 100"},
#endif
      {"an input that is no picture", {"notes.txt", "out.bmp", "identity"}, 1, "notes.txt "},
  };
  const std::string see = "warp-bmp: see 'warp-bmp --help' for the options and warps\n";
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    const std::string first = "warp-bmp: " + std::string(c.err);
    EXPECT_EQ(r.err.compare(0, first.size(), first), 0) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - (c.status == 2 ? see.size() + 1 : 1)) << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.err.substr(r.err.size() - see.size()), see) << r.err;
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"in.bmp", "notes.txt"})) << "an output file was written";
  }
}

// The forms of WARP that name the same warp write the same bytes: the parameterised names
// against the fixed ones and the matrices, the matrix as nine words, one quoted word or a
// comma list, and steps composed left to right (the first step acts first).
TEST_F(WarpBmp, WarpFormsThatMeanTheSameWarpWriteTheSameBytes) {
  const std::vector<unsigned char> in = testPicture(6, 4);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), 6, 4), kBmpOk);
  using Words = std::vector<std::string>;
  const Words nine = {"1", "0", "2", "0", "1", "-1", "0", "0", "1"};  // shift by (2, -1)
  const struct {
    Words a, b;
  } pairs[] = {
      {{"rotate:90"}, {"rotate90"}},
      {{"rotate:-270"}, {"rotate90"}},
      {{"rotate:180"}, {"rotate180"}},
      {{"rotate:45"}, {"rotate45"}},
      {{"rotate:0"}, {"identity"}},
      {{"shear"}, {"shear:0.5"}},
      {{"scale:-1,1"}, {"flip"}},
      {{"scale:2"}, {"2,0,0,0,2,0,0,0,1"}},
      {{"translate:2,-1"}, nine},
      {{"1,0,2,0,1,-1,0,0,1"}, nine},
      {{"1 0 2  0 1 -1  0 0 1"}, nine},
      {{"1,0,2", "0,1,-1", "0,0,1"}, nine},
      {{"rotate90", "translate:2,0"}, {"0 -1 2 1 0 0 0 0 1"}},
      {{"translate:2,0", "rotate90"}, {"0 -1 0 1 0 2 0 0 1"}},
      {{"rotate90", "1 0 2 0 1 0 0 0 1"}, {"0 -1 2 1 0 0 0 0 1"}},
      {{"vorn"}, {"rotate45", "scale:0.5,0.75"}},
      {{"flip", "flip"}, {"identity"}},
  };
  for (const auto& p : pairs) {
    std::string name;
    for (const std::string& w : p.a) name += " '" + w + "'";
    SCOPED_TRACE(name);
    Words a = {"in.bmp", "a.bmp"}, b = {"in.bmp", "b.bmp"};
    a.insert(a.end(), p.a.begin(), p.a.end());
    b.insert(b.end(), p.b.begin(), p.b.end());
    const Outcome ra = run(a), rb = run(b);
    ASSERT_EQ(ra.status, 0) << ra.err;
    ASSERT_EQ(rb.status, 0) << rb.err;
    EXPECT_EQ(slurp(path("a.bmp")), slurp(path("b.bmp")));
  }
  // An angle that is no quarter turn: the library's rotation by DEG / 180 * pi.
  ASSERT_EQ(run({"in.bmp", "r.bmp", "rotate:30"}).status, 0);
  Mat3 r;
  r.rotate(30.0 / 180.0 * 3.141592653589793);
  std::vector<unsigned char> want(in.size());
  for (size_t q = 0; q < want.size(); q += 4) want[q] = want[q + 1] = want[q + 2] = 0, want[q + 3] = 255;
  ASSERT_EQ(warpPicture(in.data(), 6, 4, want.data(), 6, 4, r, WarpOptions()), kWarpOk);
  EXPECT_TRUE(read("r.bmp").pixels == want);
}

// "-" reads standard input and writes standard output: the same bytes as the files.
TEST_F(WarpBmp, DashIsStandardInputAndOutput) {
  const std::vector<unsigned char> in = testPicture(5, 3);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), 5, 3), kBmpOk);
  ASSERT_EQ(run({"in.bmp", "file.bmp", "rotate180"}).status, 0);
  const std::string file = slurp(path("file.bmp"));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-", "-", "rotate180"},
                                             {"--format", "bmp", "in.bmp", "-", "rotate180"},
                                             {"-", "out.bmp", "rotate180"}}) {
    SCOPED_TRACE(args[0] + " " + args[args.size() - 2]);
    std::filesystem::remove(path("out.bmp"));
    const Outcome r = run(args, path("in.bmp"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(args[args.size() - 2] == "-" ? r.out : slurp(path("out.bmp")), file);
  }
  std::ofstream(path("notes.txt")) << "no picture\n";
  const Outcome r = run({"-", "-"}, path("notes.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("warp-bmp: standard input ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(WarpBmp, UnwritableOutputFails) {
  const std::vector<unsigned char> in = testPicture(3, 2);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), 3, 2), kBmpOk);
  const Outcome r = run({"in.bmp", "no/such/folder/out.bmp", "identity"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out.bmp cannot be written\n"), std::string::npos) << r.err;
}

// -- ends the options: a file name may then start with a dash, and the numbers of a matrix
// may be negative before it too.
TEST_F(WarpBmp, DoubleDashEndsTheOptions) {
  const std::vector<unsigned char> in = testPicture(4, 3);
  ASSERT_EQ(writeBMP(path("-in.bmp").c_str(), in.data(), 4, 3), kBmpOk);
  const Outcome r = run(
      {"--filter", "nearest", "--", "-in.bmp", "-out.bmp", "-1", "0", "0", "0", "-1", "0", "0", "0", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture out = read("-out.bmp");
  ASSERT_EQ(out.w, 4);
  // A half turn: the first pixel is the last one of the input.
  EXPECT_EQ(memcmp(out.pixels.data(), &in[in.size() - 4], 4), 0);
}

TEST_F(WarpBmp, HelpOnStandardOutputWritesNothing) {
  const std::vector<unsigned char> in = testPicture(3, 2);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), 3, 2), kBmpOk);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"in.bmp", "out.bmp", "--fit", "--help"}, {"--frobnicate", "--help"}}) {
    SCOPED_TRACE(args.back());
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: warp-bmp [OPTIONS] IN OUT [WARP...]\n", 0), 0u) << r.out;
    for (const char* name : {"vorn", "identity", "rotate:DEG", "rotate45", "rotate90", "rotate180",
                             "rotate270", "scale:SX[,SY]", "translate:TX,TY", "shear[:K]", "flip"})
      EXPECT_NE(r.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    for (const char* name : {"nearest", "bilinear", "bicubic", "lanczos", "antialias", "constant",
                             "replicate", "reflect", "wrap", "transparent", "--border R,G,B", "--size WxH",
                             "--fit", "--format NAME", "--version", "'-'"})
      EXPECT_NE(r.out.find(name), std::string::npos) << name;
    EXPECT_EQ(files(), std::vector<std::string>{"in.bmp"});
  }
}

}  // namespace

namespace {

// Warps by point pairs: pairs that map every point to itself leave the picture as it is with
// every model; a shift by a pixel right and one down (y down in the points' frame) moves the
// pixels that way, so the source point's pixel lands on the destination point; and what the
// models cannot take is refused in a line, with nothing written.
TEST_F(WarpBmp, PointPairsWarpWithEveryModel) {
  const int w = 9, h = 7;
  const std::vector<unsigned char> in = testPicture(w, h);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), w, h), kBmpOk);
  {
    std::ofstream grid(path("same.txt"));
    grid << "# a 5 x 4 grid onto itself\n";
    for (int y = 0; y <= 6; y += 2)
      for (int x = 0; x <= 8; x += 2) grid << x << " " << y << ", " << x << " " << y << "\n";
    std::ofstream(path("shift.txt")) << "0 0 1 1\n8,0 9,1\n0 6 1 7\n8 6 9 7\n";
  }
  const char* models[] = {"affine",     "similarity",     "projective", "poly2",     "poly3",  "tps",
                          "mls-affine", "mls-similarity", "mls-rigid",  "piecewise", "shepard"};
  for (const char* model : models) {
    SCOPED_TRACE(model);
    const Outcome r =
        run({"--filter", "bicubic", "--points", "same.txt", "--model", model, "in.bmp", "out.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("out.bmp").pixels, in);
  }
  // The lens without distortion changes nothing either way.
  for (const char* way : {"--undistort", "--distort"}) {
    const Outcome r = run({"--lens", "9,8,4,3,0,0,0,0,0", way, "in.bmp", "out.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("out.bmp").pixels, in) << way;
  }
  for (const char* model : {"affine", "projective", "tps"}) {
    const Outcome r = run({"--filter", "nearest", "--border", "1,2,3", "--points", "shift.txt", "--model",
                           model, "in.bmp", "out.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture out = read("out.bmp");
    // Rows are stored bottom first: one down on screen is one row lower in the buffer.
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        const unsigned char* p = &out.pixels[4 * (j * w + i)];
        const bool inside = i >= 1 && j + 1 < h;
        const unsigned char expected[3] = {
            inside ? in[4 * ((j + 1) * w + i - 1)] : static_cast<unsigned char>(1),
            inside ? in[4 * ((j + 1) * w + i - 1) + 1] : static_cast<unsigned char>(2),
            inside ? in[4 * ((j + 1) * w + i - 1) + 2] : static_cast<unsigned char>(3)};
        EXPECT_EQ(std::memcmp(p, expected, 3), 0) << model << " at " << i << ", " << j;
      }
  }
  const Outcome verbose = run({"--verbose", "--ransac", "0.5", "--points", "shift.txt", "--model",
                               "similarity", "in.bmp", "out.bmp"});
  EXPECT_EQ(verbose.status, 0);
  EXPECT_NE(verbose.err.find("similarity fitted to 4 pairs"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("4 inliers of 4"), std::string::npos) << verbose.err;
  std::filesystem::remove(path("out.bmp"));

  std::ofstream(path("bad.txt")) << "0 0 1 1\n# fine\n2 3 4\n";
  const ErrorCase cases[] = {
      {"a line of three numbers",
       {"--points", "bad.txt", "--model", "tps", "in.bmp", "out.bmp"},
       2,
       "--points bad.txt line 3: 3 numbers where a pair has 4"},
      {"too few pairs",
       {"--points", "shift.txt", "--model", "poly2", "in.bmp", "out.bmp"},
       2,
       "--points shift.txt: poly2 needs at least 6 pairs, not 4"},
      {"no points file",
       {"--points", "none.txt", "--model", "tps", "in.bmp", "out.bmp"},
       1,
       "--points none.txt "},
      {"points without a model",
       {"--points", "shift.txt", "in.bmp", "out.bmp"},
       2,
       "--points: give --model NAME too"},
      {"an unknown model",
       {"--points", "shift.txt", "--model", "spline", "in.bmp", "out.bmp"},
       2,
       "--model 'spline': not a model; one of affine, similarity, projective"},
      {"an option of another model",
       {"--points", "shift.txt", "--model", "affine", "--lambda", "2", "in.bmp", "out.bmp"},
       2,
       "--lambda does not apply to --model affine"},
      {"points and a warp",
       {"--points", "shift.txt", "--model", "affine", "in.bmp", "out.bmp", "flip"},
       2,
       "--points warps by itself: no WARP after OUT"},
      {"a lens of eight numbers",
       {"--lens", "1,1,0,0,0,0,0,0", "--undistort", "in.bmp", "out.bmp"},
       2,
       "--lens '1,1,0,0,0,0,0,0': not fx,fy,cx,cy,k1,k2,p1,p2,k3"},
      {"a lens without its way",
       {"--lens", "1,1,0,0,0,0,0,0,0", "in.bmp", "out.bmp"},
       2,
       "--lens: give --undistort or --distort"},
  };
  const std::vector<std::string> before = files();
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    const std::string first = "warp-bmp: " + std::string(c.err);
    EXPECT_EQ(r.err.compare(0, first.size(), first), 0) << r.err;
    EXPECT_EQ(files(), before) << "an output file was written";
  }
}

// A .npy map of w x h pairs (x, y) in the files' frame (rows top first), as NumPy writes one.
std::string npyMap(const std::string& descr, const std::string& shape, const std::vector<double>& values) {
  std::string header = "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " + shape + ", }";
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  std::string f = "\x93NUMPY";
  f += '\1';
  f += '\0';
  f += static_cast<char>(header.size() & 0xff);
  f += static_cast<char>(header.size() >> 8);
  f += header;
  for (double v : values) {
    if (descr == "<f4") {
      const float x = static_cast<float>(v);
      f.append(reinterpret_cast<const char*>(&x), sizeof x);
    } else {
      f.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  return f;
}

TEST_F(WarpBmp, MapsWarpAndWrittenMapsComeBack) {
  const int w = 9, h = 7;
  const std::vector<unsigned char> in = testPicture(w, h);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), w, h), kBmpOk);
  // Every warp's map, fed back, gives its bytes again.
  const std::vector<std::vector<std::string>> warps = {
      {"--filter", "bicubic", "in.bmp", "a.bmp", "rotate:30"},
      {"--fit", "--edge", "reflect", "in.bmp", "a.bmp", "scale:0.7,1.3", "rotate:10"},
      {"--filter", "lanczos", "--points", "shift.txt", "--model", "tps", "in.bmp", "a.bmp"},
  };
  std::ofstream(path("shift.txt")) << "0 0 1 1\n8,0 9,1\n0 6 1 7\n8 6 9 7\n4 3 5 3.5\n";
  for (std::vector<std::string> args : warps) {
    args.insert(args.begin(), {"--write-map", "m.npy"});
    const Outcome made = run(args);
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> again;
    for (size_t k = 2; k < args.size() && args[k] != "a.bmp"; k++)
      if (args[k] != "--fit" && args[k] != "--points" && args[k - 1] != "--points" && args[k] != "--model" &&
          args[k - 1] != "--model")
        again.push_back(args[k]);
    again.insert(again.end(), {"b.bmp", "--map", "m.npy"});
    const Outcome back = run(again);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(read("b.bmp").pixels, read("a.bmp").pixels) << args[2];
  }
  // A map made by hand, in the frame of NumPy and OpenCV: output pixel (i, r) of row r from
  // the top takes the source point (i + 1, r - 1) of the same frame; NaN takes the border.
  std::vector<double> shift;
  for (int r = 0; r < 4; r++)
    for (int i = 0; i < 5; i++) {
      shift.push_back(r == 3 && i == 4 ? std::nan("") : i + 1);
      shift.push_back(r - 1);
    }
  for (const char* descr : {"<f4", "<f8"}) {
    std::ofstream(path("shift.npy"), std::ios::binary) << npyMap(descr, "(4, 5, 2)", shift);
    const Outcome r = run({"--filter", "nearest", "--border", "1,2,3", "--map", "shift.npy", "--write-map",
                           "back.npy", "in.bmp", "b.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The map given is the map written, as doubles whatever it was stored as.
    EXPECT_EQ(slurp(path("back.npy")), npyMap("<f8", "(4, 5, 2)", shift)) << descr;
    const Picture out = read("b.bmp");
    ASSERT_EQ(out.w, 5);
    ASSERT_EQ(out.h, 4);
    for (int row = 0; row < 4; row++)
      for (int i = 0; i < 5; i++) {
        const int j = 3 - row, sj = h - 1 - (row - 1);  // buffer rows, bottom first
        const unsigned char* p = &out.pixels[4 * (j * 5 + i)];
        const bool border = row == 0 || (row == 3 && i == 4);
        const unsigned char* want = &in[4 * (sj * w + i + 1)];
        const unsigned char colour[3] = {1, 2, 3};
        EXPECT_EQ(std::memcmp(p, border ? colour : want, 3), 0) << descr << " at " << i << ", row " << row;
      }
  }
  std::filesystem::remove(path("b.bmp"));
  std::filesystem::remove(path("a.bmp"));

  std::ofstream(path("ints.npy"), std::ios::binary) << npyMap("<i8", "(4, 5, 2)", shift);
  std::ofstream(path("flat.npy"), std::ios::binary) << npyMap("<f8", "(4, 10)", shift);
  std::ofstream(path("lying.npy"), std::ios::binary) << npyMap("<f8", "(5, 5, 2)", shift);
  std::ofstream(path("cut.npy"), std::ios::binary) << npyMap("<f8", "(4, 5, 2)", shift).substr(0, 200);
  std::string fortran = npyMap("<f8", "(4, 5, 2)", shift);
  fortran.replace(fortran.find("False"), 5, "True ");
  std::ofstream(path("fortran.npy"), std::ios::binary) << fortran;
  const ErrorCase cases[] = {
      {"a map of integers",
       {"--map", "ints.npy", "in.bmp", "out.bmp"},
       2,
       "--map ints.npy holds '<i8' values"},
      {"a map of another shape",
       {"--map", "flat.npy", "in.bmp", "out.bmp"},
       2,
       "--map flat.npy has the shape (4, 10)"},
      {"a map in Fortran order",
       {"--map", "fortran.npy", "in.bmp", "out.bmp"},
       2,
       "--map fortran.npy is in Fortran"},
      {"a header that lies", {"--map", "lying.npy", "in.bmp", "out.bmp"}, 2, "--map lying.npy is cut off"},
      {"a cut-off map", {"--map", "cut.npy", "in.bmp", "out.bmp"}, 2, "--map cut.npy is cut off"},
      {"no map file", {"--map", "none.npy", "in.bmp", "out.bmp"}, 1, "--map none.npy cannot be opened"},
      {"a map and a warp", {"--map", "shift.npy", "in.bmp", "out.bmp", "flip"}, 2, "--map warps by itself"},
      {"a map and a size",
       {"--map", "shift.npy", "--size", "3x3", "in.bmp", "out.bmp"},
       2,
       "--map: the output takes the map's size"},
      {"a map and a lens",
       {"--map", "shift.npy", "--lens", "9,8,4,3,0,0,0,0,0", "--undistort", "in.bmp", "out.bmp"},
       2,
       "--points, --lens and --map: give one of them"},
  };
  const std::vector<std::string> before = files();
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    const std::string first = "warp-bmp: " + std::string(c.err);
    EXPECT_EQ(r.err.compare(0, first.size(), first), 0) << r.err;
    EXPECT_EQ(files(), before) << "an output file was written";
  }
}

TEST_F(WarpBmp, AMapOfManyRowsWarpsBandByBandAsWhole) {
  // A map of more rows than one band holds (bands of about 4 MiB: 1200 pairs of doubles a row
  // make 9.6 MB), read and warped band by band on one thread; --write-map reads it whole, and so
  // do several threads. All give the same bytes, rows in their places across the bands' joins.
  const int w = 11, h = 9, mw = 1200, mh = 500;
  const std::vector<unsigned char> in = testPicture(w, h);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), w, h), kBmpOk);
  std::vector<double> map;
  for (int r = 0; r < mh; r++)
    for (int i = 0; i < mw; i++) {
      map.push_back(i * 0.0091 - 0.7 + 0.3 * std::sin(r * 0.05));
      map.push_back(r * 0.0183 - 0.6);
    }
  for (const char* descr : {"<f4", "<f8"}) {
    std::ofstream(path("tall.npy"), std::ios::binary) << npyMap(descr, "(500, 1200, 2)", map);
    for (const char* filter : {"nearest", "bilinear", "bicubic", "lanczos"}) {
      const Outcome banded =
          run({"--filter", filter, "--threads", "1", "--map", "tall.npy", "in.bmp", "a.bmp"});
      ASSERT_EQ(banded.status, 0) << banded.err;
      const Outcome threads =
          run({"--filter", filter, "--threads", "3", "--map", "tall.npy", "in.bmp", "c.bmp"});
      ASSERT_EQ(threads.status, 0) << threads.err;
      EXPECT_EQ(slurp(path("a.bmp")), slurp(path("c.bmp"))) << descr << " " << filter;
      const Outcome whole =
          run({"--filter", filter, "--map", "tall.npy", "--write-map", "back.npy", "in.bmp", "b.bmp"});
      ASSERT_EQ(whole.status, 0) << whole.err;
      EXPECT_EQ(slurp(path("a.bmp")), slurp(path("b.bmp"))) << descr << " " << filter;
    }
  }
  const Picture out = read("a.bmp");
  ASSERT_EQ(out.w, mw);
  ASSERT_EQ(out.h, mh);
  for (const char* name : {"tall.npy", "back.npy", "a.bmp", "b.bmp", "c.bmp"})
    std::filesystem::remove(path(name));
}

}  // namespace
