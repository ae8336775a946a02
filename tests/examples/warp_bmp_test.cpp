// warp-bmp, run as a user runs it: generated pictures through the exact warps (whose
// results are known pixel for pixel), and every way the command line can go wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

  // Runs warp-bmp with args, standard output and error going to files.
  Outcome run(const std::vector<std::string>& args) const {
    const std::string out = path("stdout"), err = path("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(127);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(WARP_BMP));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(WARP_BMP, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }

  std::string dir_;
};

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

// Where output pixel (x, y) of a w x h picture comes from; false for black.
using Source = std::function<bool(int x, int y, int w, int h, int* sx, int* sy)>;

struct ExactCase {
  const char* name;
  std::vector<std::string> warp;  // the arguments after IN and OUT
  int w, h;
  Source source;
};

TEST_F(WarpBmp, ExactWarpsMovePixelsExactly) {
  const Source same = [](int x, int y, int, int, int* sx, int* sy) {
    *sx = x, *sy = y;
    return true;
  };
  const Source turned = [](int x, int y, int w, int h, int* sx, int* sy) {
    *sx = w - 1 - x, *sy = h - 1 - y;
    return true;
  };
  const Source quarter = [](int x, int y, int w, int, int* sx, int* sy) {  // square pictures
    *sx = y, *sy = w - 1 - x;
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
  const ExactCase cases[] = {
      {"identity 7x5", {"identity"}, 7, 5, same},
      {"identity 1x1", {"identity"}, 1, 1, same},
      {"rotate180 7x5 (odd sides)", {"rotate180"}, 7, 5, turned},
      {"rotate180 6x4 (even sides)", {"rotate180"}, 6, 4, turned},
      {"rotate90 5x5", {"rotate90"}, 5, 5, quarter},
      {"rotate90 4x4", {"rotate90"}, 4, 4, quarter},
      {"flip 6x3", {"flip"}, 6, 3, mirrored},
      {"nine numbers: shift by (2, -1)", {"1", "0", "2", "0", "1", "-1", "0", "0", "1"}, 6, 5, shifted},
      {"nine numbers: the identity times -2", {"-2", "0", "0", "0", "-2", "0", "0", "0", "-2"}, 5, 3, same},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> in = testPicture(c.w, c.h);
    ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), c.w, c.h), kBmpOk);
    std::vector<std::string> args = {path("in.bmp"), path("out.bmp")};
    args.insert(args.end(), c.warp.begin(), c.warp.end());
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    unsigned char* out = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(readBMP(path("out.bmp").c_str(), &out, &w, &h), kBmpOk);
    ASSERT_EQ(w, c.w);
    ASSERT_EQ(h, c.h);
    int wrong = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        int sx = 0, sy = 0;
        const unsigned char black[4] = {0, 0, 0, 255};
        const unsigned char* want =
            c.source(x, y, w, h, &sx, &sy) ? &in[(static_cast<size_t>(sy) * w + sx) * 4] : black;
        const unsigned char* got = out + (static_cast<size_t>(y) * w + x) * 4;
        if (memcmp(got, want, 4) != 0 && wrong++ < 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << +got[0] << "," << +got[1] << ","
                        << +got[2] << " instead of " << +want[0] << "," << +want[1] << "," << +want[2];
      }
    EXPECT_EQ(wrong, 0);
    free(out);
  }
}

TEST_F(WarpBmp, IdentityWritesTheSameFile) {
  const std::vector<unsigned char> in = testPicture(7, 5);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), 7, 5), kBmpOk);
  ASSERT_EQ(run({path("in.bmp"), path("out.bmp"), "identity"}).status, 0);
  EXPECT_EQ(slurp(path("out.bmp")), slurp(path("in.bmp")));
}

// The default warp is the viewer's: it shrinks the picture (the area by 0.375) about the
// centre, so the centre pixel stays and the corners go black.
TEST_F(WarpBmp, DefaultIsTheViewersWarp) {
  const std::vector<unsigned char> in = testPicture(9, 9);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), 9, 9), kBmpOk);
  ASSERT_EQ(run({path("in.bmp"), path("default.bmp")}).status, 0);
  ASSERT_EQ(run({path("in.bmp"), path("vorn.bmp"), "vorn"}).status, 0);
  EXPECT_EQ(slurp(path("default.bmp")), slurp(path("vorn.bmp")));

  unsigned char* out = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(readBMP(path("vorn.bmp").c_str(), &out, &w, &h), kBmpOk);
  const size_t centre = (size_t{4} * 9 + 4) * 4;  // pixel (4, 4)
  EXPECT_EQ(memcmp(out + centre, &in[centre], 4), 0);
  const unsigned char black[4] = {0, 0, 0, 255};
  for (size_t corner : {size_t{0}, size_t{8}, size_t{72}, size_t{80}})
    EXPECT_EQ(memcmp(out + corner * 4, black, 4), 0);
  free(out);
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;  // "IN", "OUT", "BAD" stand for files in the test folder
  int status;
  const char* err;  // what standard error must contain
};

TEST_F(WarpBmp, ErrorsExplainThemselvesAndWriteNothing) {
  const std::vector<unsigned char> in = testPicture(3, 2);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), 3, 2), kBmpOk);
  // A 32-bit picture: the 24-bit file with its bits-per-pixel field (bytes 28-29) changed.
  std::string bad = slurp(path("in.bmp"));
  bad[28] = 32;
  std::ofstream(path("bad.bmp"), std::ios::binary) << bad;

  const ErrorCase cases[] = {
      {"no arguments", {}, 2, "usage: warp-bmp IN.bmp OUT.bmp [WARP]\n"},
      {"one argument", {"IN"}, 2, "usage: warp-bmp"},
      {"eight numbers", {"IN", "OUT", "1", "0", "0", "0", "1", "0", "0", "0"}, 2, "usage: warp-bmp"},
      {"unknown warp", {"IN", "OUT", "spin"}, 2, "warp-bmp: unknown warp 'spin'\nusage: warp-bmp"},
      {"not a number",
       {"IN", "OUT", "1", "0", "0", "0", "1", "0", "0", "0", "one"},
       2,
       "warp-bmp: 'one' is not a finite number\n"},
      {"trailing text",
       {"IN", "OUT", "1", "0", "0", "0", "1x", "0", "0", "0", "1"},
       2,
       "warp-bmp: '1x' is not a finite number\n"},
      {"infinite",
       {"IN", "OUT", "1", "0", "0", "0", "1", "0", "0", "0", "inf"},
       2,
       "warp-bmp: 'inf' is not a finite number\n"},
      {"singular",
       {"IN", "OUT", "1", "2", "0", "2", "4", "0", "0", "0", "1"},
       2,
       "warp-bmp: the matrix is singular: it has no inverse to pull pixels back through\n"},
      {"missing input", {"MISSING", "OUT", "identity"}, 1, "missing.bmp cannot be opened or read\n"},
      {"32-bit input", {"BAD", "OUT", "identity"}, 1, "bad.bmp is not 24 bits per pixel\n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
      args.push_back(a == "IN"        ? path("in.bmp")
                     : a == "OUT"     ? path("out.bmp")
                     : a == "BAD"     ? path("bad.bmp")
                     : a == "MISSING" ? path("missing.bmp")
                                      : a);
    const Outcome r = run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    struct stat st;
    EXPECT_NE(stat(path("out.bmp").c_str(), &st), 0) << "an output file was written";
  }
}

TEST_F(WarpBmp, UnwritableOutputFails) {
  const std::vector<unsigned char> in = testPicture(3, 2);
  ASSERT_EQ(writeBMP(path("in.bmp").c_str(), in.data(), 3, 2), kBmpOk);
  const Outcome r = run({path("in.bmp"), path("no/such/folder/out.bmp"), "identity"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out.bmp cannot be written\n"), std::string::npos) << r.err;
}

TEST_F(WarpBmp, HelpListsTheWarpsOnStandardOutput) {
  const Outcome r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* name :
       {"vorn", "identity", "rotate45", "rotate90", "rotate180", "rotate270", "shear", "flip"})
    EXPECT_NE(r.out.find(std::string("  ") + name + " "), std::string::npos) << name;
}

}  // namespace
