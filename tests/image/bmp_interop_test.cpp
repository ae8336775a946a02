// The BMP functions against other readers and writers: ImageMagick both ways, and the
// public BMP corpus (VORN_BMPSUITE_DIR) with an independent decoder for its 24-bit files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bmp.h"
#include "bmp_files.h"

#ifdef VORN_HAVE_STB
#include <stb/stb_image.h>
#endif

namespace {

// Runs a program without a shell; gives its exit status (-1 when it could not run) and
// collects its standard output in *out.
int run(const std::vector<std::string>& args, Bytes* out) {
  // The child writes its standard output into this pipe and the parent collects it until the end
  // before waiting. Waiting first could hang: a child that fills the pipe blocks until somebody
  // reads.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The write end becomes the child's standard output. Both original descriptors are then
    // closed, so the program holds the pipe through its output alone.
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    // execv wants pointers to non-const char but leaves the strings alone. They belong to `args`,
    // which outlives the call, and the list must end with a null pointer.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv failed, so the parent sees exit status 127. _exit, unlike exit, runs
    // no exit handlers and flushes no stdio buffers copied from the test process.
    _exit(127);
  }
  // The parent must give up its own write end: read() reports the end only when no write end is
  // open, and the loop below would otherwise never finish.
  close(pipeFds[1]);
  out->clear();
  unsigned char chunk[65536];
  ssize_t n;
  while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) out->insert(out->end(), chunk, chunk + n);
  close(pipeFds[0]);
  int status = 0;
  // Collects the finished child so that no zombie stays. A child ended by a signal has no exit
  // status and gives -1.
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ImageMagick's command-line tool, called by its full path: a `convert` elsewhere on the
// PATH may be something else.
std::string imageMagick() {
  // The first of the two that may be executed wins. The empty string tells the tests to skip or to
  // do without ImageMagick.
  for (const char* tool : {"/usr/bin/magick", "/usr/bin/convert"})
    if (access(tool, X_OK) == 0) return tool;
  return "";
}

// The pixels ImageMagick reports for a file: red, green, blue, top row first.
Bytes magickPixels(const std::string& tool, const std::string& path) {
  Bytes rgb;
  // "rgb:-" sends raw samples without a header to standard output, one byte per channel at depth
  // 8, so 13 x 7 pixels come as 273 bytes. A failed run is recorded, and the caller then compares
  // whatever arrived.
  EXPECT_EQ(run({tool, path, "-depth", "8", "rgb:-"}, &rgb), 0) << "ImageMagick could not read " << path;
  return rgb;
}

// Gives the sides as text such as "70 46", which callers compare with their own numbers joined by
// one space.
std::string magickSize(const std::string& tool, const std::string& path) {
  Bytes text;
  EXPECT_EQ(run({tool, path, "-format", "%w %h", "info:-"}, &text), 0);
  return std::string(text.begin(), text.end());
}

// An RGBA buffer (bottom row first) as red, green, blue, top row first.
Bytes rgbTopRowFirst(const Bytes& rgba, int width, int height) {
  Bytes rgb;
  for (int y = height - 1; y >= 0; y--)
    for (int x = 0; x < width; x++) {
      // Row `y` starts y * width pixels into the buffer. For a 3 x 2 picture the first pixel
      // copied is (1 * 3 + 0) * 4 = byte 12, the left end of the top row. The alpha byte is left
      // out.
      const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      rgb.insert(rgb.end(), p, p + 3);
    }
  return rgb;
}

uint32_t le32(const Bytes& b, size_t at) {
  // The bytes are promoted to int, where a top byte of 128 or more shifted by 24 would not fit,
  // hence the cast on that one. The caller makes sure that at + 3 lies inside `b`.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(BmpImageMagick, ReadsWhatItWritesInBothForms) {
  const std::string tool = imageMagick();
  if (tool.empty()) GTEST_SKIP() << "ImageMagick is not installed (no /usr/bin/magick or /usr/bin/convert)";
  struct Source {
    const char* name;
    std::vector<std::string> args;
  };
  // The widths need different padding: 70 pixels are 210 bytes and 2 pad bytes, 13 are 39 and 1.
  // The fixed seed keeps the plasma picture the same on each run.
  const Source sources[] = {{"rose: 70 x 46", {"rose:"}},
                            {"plasma 13 x 7", {"-seed", "7", "-size", "13x7", "plasma:"}}};
  for (const Source& source : sources) {
    // "BMP3:" asks for the 40-byte info header, while "BMP:" leaves the choice to ImageMagick,
    // which may write a longer one and so move the pixels further back.
    for (const char* form : {"BMP3:", "BMP:"}) {
      SCOPED_TRACE(testing::Message() << source.name << " written as " << form);
      TempFile f("magick.bmp");
      std::vector<std::string> args = {tool};
      args.insert(args.end(), source.args.begin(), source.args.end());
      // Without these options ImageMagick could store a palette or an alpha channel, and the
      // reader refuses anything but 24 bits per pixel.
      args.insert(args.end(), {"-alpha", "off", "-type", "TrueColor", form + f.path});
      Bytes ignored;
      ASSERT_EQ(run(args, &ignored), 0);
      const Bytes file = readFile(f.path);
      // Keeps the header bytes looked at next, up to byte 17 and byte 28, inside the file.
      ASSERT_GE(file.size(), 54u);
      ASSERT_EQ(file[28], 24) << "ImageMagick wrote another bit depth";
      SCOPED_TRACE(testing::Message()
                   << "info header " << le32(file, 14) << " bytes, pixels at " << le32(file, 10));

      const Read r = readWith(false, f.path);
      ASSERT_EQ(r.code, kBmpOk);
      // ImageMagick reads its own file back for the comparison, so the test needs no knowledge of
      // what the source pictures look like.
      EXPECT_EQ(std::to_string(r.width) + " " + std::to_string(r.height), magickSize(tool, f.path));
      EXPECT_EQ(rgbTopRowFirst(r.pixels, r.width, r.height), magickPixels(tool, f.path));
    }
  }
}

TEST(BmpImageMagick, ReadsWhatWriteBmpWrites) {
  const std::string tool = imageMagick();
  if (tool.empty()) GTEST_SKIP() << "ImageMagick is not installed (no /usr/bin/magick or /usr/bin/convert)";
  // Rows with one pad byte (39 + 1), with none (192), and the smallest picture (3 + 1).
  const int sides[][2] = {{13, 7}, {64, 33}, {1, 1}};
  for (const auto& side : sides) {
    SCOPED_TRACE(testing::Message() << side[0] << " x " << side[1]);
    const Bytes picture = rgbaPicture(side[0], side[1]);
    TempFile f("ours.bmp");
    ASSERT_EQ(writeBMP(f.c_str(), picture.data(), side[0], side[1]), kBmpOk);
    EXPECT_EQ(magickSize(tool, f.path), std::to_string(side[0]) + " " + std::to_string(side[1]));
    EXPECT_EQ(magickPixels(tool, f.path), rgbTopRowFirst(picture, side[0], side[1]));
  }
}

// ---------------------------------------------------------------------------------------
// The corpus

struct CorpusFile {
  std::string path;
  int headerSize = 0;
  // Wider than the file's 32-bit fields, so that a height of -2^31 can be negated. A height below
  // 0 means top row first.
  long long width = 0, height = 0;
  long long bitsPerPixel = 0, compression = 0;  // as a 40-byte-header reader sees bytes 28-33
};

// The corpus folder, or "" when it is absent.
std::string corpusDir() {
  const char* dir = getenv("VORN_BMPSUITE_DIR");
  if (dir == nullptr) return "";
  struct stat st;
  // The folder counts as present only with its index file, from which the tests take all names and
  // expected sizes.
  if (stat((std::string(dir) + "/headers.tsv").c_str(), &st) != 0) return "";
  return dir;
}

std::vector<CorpusFile> corpusFiles(const std::string& dir) {
  std::vector<CorpusFile> files;
  std::ifstream tsv(dir + "/headers.tsv");
  std::string line;
  std::getline(tsv, line);  // column names
  while (std::getline(tsv, line)) {
    std::istringstream fields(line);
    std::string folder, name;
    long long bytes, parsedBpp, parsedCompression, offset;
    CorpusFile f;
    // Fields are split at white space, so their order must match the columns. The values held in
    // local numbers are read to step over their columns.
    fields >> folder >> name >> bytes >> f.headerSize >> f.width >> f.height >> parsedBpp >>
        parsedCompression >> offset >> f.bitsPerPixel >> f.compression;
    // A bad line fails the test but the rest is still read, so a damaged index cannot quietly
    // shrink the set of files checked.
    if (fields.fail()) {
      ADD_FAILURE() << "unreadable line in headers.tsv: " << line;
      continue;
    }
    f.path = dir + "/" + folder + "/" + name;
    files.push_back(f);
  }
  return files;
}

// The result a reader owes a file with these header fields.
int expectedCode(const CorpusFile& f, bool pow2) {
  // The order matters for files with several reasons to be refused: compression is judged before
  // bit depth, and both before the sizes.
  if (f.compression != 0) return kBmpCompressed;
  if (f.bitsPerPixel != 24) return kBmpNot24Bit;
  const long long rows = f.height < 0 ? -f.height : f.height;
  long long w = f.width, h = rows;
  if (pow2) {
    // No int holds a power of two above 2^30. Larger sides are refused here, before the casts to
    // int below could change them.
    if (w > 1 << 30 || h > 1 << 30) return kBmpUnsupported;
    // A negative width is kept for the check below to refuse; nextPow2 would turn it into 1 and
    // make it look valid.
    w = w < 0 ? w : nextPow2(static_cast<int>(w));
    h = nextPow2(static_cast<int>(h));
  }
  // A buffer takes four bytes per pixel and must not exceed INT_MAX bytes: 23170 x 23170 fits,
  // 23171 x 23171 needs 2147580964 and does not. The height has its own test because a width of 0
  // makes the product 0.
  if (f.width < 0 || h > INT_MAX || w * h * 4 > INT_MAX) return kBmpUnsupported;
  return kBmpOk;
}

std::string corpusAbsent() {
  const char* dir = getenv("VORN_BMPSUITE_DIR");
  return std::string("the BMP corpus is absent (VORN_BMPSUITE_DIR=") + (dir ? dir : "unset") +
         " holds no headers.tsv)";
}

TEST(BmpCorpus, EveryFileGivesTheCodeItsHeaderImplies) {
  const std::string dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << corpusAbsent();
  const std::vector<CorpusFile> files = corpusFiles(dir);
  // An index without a usable line would otherwise let the loop pass without checking anything.
  ASSERT_FALSE(files.empty());
  for (const CorpusFile& f : files) {
    for (bool pow2 : {false, true}) {
      const int expected = expectedCode(f, pow2);
      // These two results depend on the sizes, which the table gives as a 40-byte header places
      // them. With a shorter header the expectation itself would mean nothing.
      if (expected == kBmpOk || expected == kBmpUnsupported) {
        ASSERT_GE(f.headerSize, 40) << f.path << ": its sizes are not where a 40-byte header has them";
      }
      const Read r = readWith(pow2, f.path);
      EXPECT_EQ(r.code, expected) << f.path << (pow2 ? " (readBMPPow2)" : " (readBMP)");
      if (r.code != kBmpOk) {
        EXPECT_TRUE(r.untouched) << f.path;
        continue;
      }
      const int rows = static_cast<int>(f.height < 0 ? -f.height : f.height);
      EXPECT_EQ(r.width, pow2 ? nextPow2(static_cast<int>(f.width)) : f.width) << f.path;
      EXPECT_EQ(r.height, pow2 ? nextPow2(rows) : rows) << f.path;
      // Alpha is every fourth byte, and the filling around a readBMPPow2 picture must be opaque
      // too. Colours are compared in the next test.
      for (size_t i = 3; i < r.pixels.size(); i += 4) ASSERT_EQ(r.pixels[i], 255) << f.path << " byte " << i;
    }
  }
}

// Each 24-bit uncompressed file is compared with stb_image where that decodes it (it
// refuses a colour table in front of 24-bit pixels) and with ImageMagick where that is
// installed; at least one of them must have decoded every file.
TEST(BmpCorpus, TwentyFourBitFilesMatchIndependentDecoders) {
  const std::string dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << corpusAbsent();
  const std::string tool = imageMagick();
#ifdef VORN_HAVE_STB
  // This is a global setting of stb_image and holds for every later load.
  stbi_set_flip_vertically_on_load(1);  // bottom row first, like our buffers
#else
  if (tool.empty()) GTEST_SKIP() << "neither stb_image (libstb-dev) nor ImageMagick is installed";
#endif
  int compared = 0;
  for (const CorpusFile& f : corpusFiles(dir)) {
    if (expectedCode(f, false) != kBmpOk) continue;
    SCOPED_TRACE(f.path);
    const Read r = readWith(false, f.path);
    ASSERT_EQ(r.code, kBmpOk);
    int decoders = 0;
#ifdef VORN_HAVE_STB
    int w = 0, h = 0, channels = 0;
    // Asking for 4 channels gives RGBA with alpha 255 for a file without alpha, the same form as
    // our buffer. A null result means that stb_image refused the file, which then doesn't count as
    // decoded.
    if (unsigned char* theirs = stbi_load(f.path.c_str(), &w, &h, &channels, 4)) {
      EXPECT_EQ(r.width, w);
      EXPECT_EQ(r.height, h);
      // Only with equal sides do both buffers have the same length, which the memcmp relies on.
      if (r.width == w && r.height == h) {
        EXPECT_TRUE(memcmp(r.pixels.data(), theirs, r.pixels.size()) == 0)
            << "stb_image decodes it differently";
      }
      stbi_image_free(theirs);
      decoders++;
    }
#endif
    if (!tool.empty()) {
      EXPECT_EQ(magickSize(tool, f.path), std::to_string(r.width) + " " + std::to_string(r.height));
      EXPECT_EQ(magickPixels(tool, f.path), rgbTopRowFirst(r.pixels, r.width, r.height))
          << "ImageMagick decodes it differently";
      decoders++;
    }
    EXPECT_GT(decoders, 0) << "no independent decoder read it";
    compared++;
  }
  // Fails when the loop skipped every file, which would otherwise look like success.
  EXPECT_GT(compared, 0) << "no 24-bit uncompressed file in the corpus";
}

}  // namespace
