// Maps as .npy files: what NumPy writes is read back value for value (and what we write,
// NumPy reads), the versions and dtypes, and a table of the files that must be refused.
#include "npy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process.h"
#include "temp_folder.h"

namespace {

// A .npy file: the magic, the version, the header (padded to 64 bytes as NumPy pads it
// unless `exact`), then the values' bytes.
std::string npyFile(int major, const std::string& dict, const std::string& values, bool exact = false) {
  std::string header = dict;
  const size_t lengthBytes = major == 1 ? 2 : 4;
  if (!exact) {
    while ((6 + 2 + lengthBytes + header.size() + 1) % 64 != 0) header += ' ';
    header += '\n';
  }
  std::string f = "\x93NUMPY";
  f += static_cast<char>(major);
  f += '\0';
  for (size_t k = 0; k < lengthBytes; k++) f += static_cast<char>((header.size() >> (8 * k)) & 0xff);
  return f + header + values;
}

template <typename T>
std::string bytesOf(const std::vector<T>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

int parse(const std::string& file, NpyMap* map, std::string* reason) {
  char why[256] = "";
  const int r =
      parseNpyMap(reinterpret_cast<const unsigned char*>(file.data()), file.size(), map, why, sizeof why);
  *reason = why;
  return r;
}

// What the readers of stored values make of a file: parseNpyValues on its bytes, readNpyValues
// on it as a regular file and through a pipe, and openNpyRows with readNpyRows a row at a time
// on it as a regular file and through a pipe (rows: their bytes one after the other); each must
// agree with parseNpyMap.
struct StoredReads {
  int code[5];
  std::string reason[5];
  NpyValues map[3];
  std::string rows[2];
  ~StoredReads() {
    for (NpyValues& m : map) freeNpyValues(&m);
  }
};

// openNpyRows and readNpyRows on path, a row to a band.
int readRows(const std::string& path, std::string* bytes, std::string* reason) {
  char why[256] = "";
  NpyRows rows;
  int code = openNpyRows(path.c_str(), 1, &rows, why, sizeof why);
  for (int r = 0; code == kNpyOk && r < rows.height; r++) {
    EXPECT_EQ(rows.bandRows, 1);
    const void* values = nullptr;
    code = readNpyRows(&rows, 1, &values, why, sizeof why);
    if (code == kNpyOk)
      bytes->append(static_cast<const char*>(values),
                    static_cast<size_t>(rows.width) * 2 * (rows.floats ? 4 : 8));
  }
  closeNpyRows(&rows);
  *reason = why;
  return code;
}

// Runs read(fifo) while another thread writes the file's bytes into the pipe.
template <typename Read>
int throughPipe(const std::string& fifo, const std::string& file, Read read) {
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    FILE* w = fopen(fifo.c_str(), "wb");
    if (w == nullptr) return;
    fwrite(file.data(), 1, file.size(), w);
    fclose(w);
  });
  const int code = read(fifo);
  writer.join();
  std::filesystem::remove(fifo);
  return code;
}

void readStored(const std::string& file, StoredReads* r) {
  char why[256] = "";
  r->code[0] = parseNpyValues(reinterpret_cast<const unsigned char*>(file.data()), file.size(), &r->map[0],
                              why, sizeof why);
  r->reason[0] = why;
  // Names of this process's own: ctest runs the tests of this file at once.
  const std::string own = testing::TempDir() + "npy_test_" + std::to_string(getpid());
  const std::string path = own + ".npy";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(file.data(), 1, file.size(), f), file.size());
  ASSERT_EQ(fclose(f), 0);
  why[0] = '\0';
  r->code[1] = readNpyValues(path.c_str(), &r->map[1], why, sizeof why);
  r->reason[1] = why;
  r->code[3] = readRows(path, &r->rows[0], &r->reason[3]);
  std::filesystem::remove(path);
  const std::string fifo = own + ".pipe";
  r->code[2] = throughPipe(fifo, file, [&](const std::string& p) {
    why[0] = '\0';
    const int code = readNpyValues(p.c_str(), &r->map[2], why, sizeof why);
    r->reason[2] = why;
    return code;
  });
  r->code[4] =
      throughPipe(fifo, file, [&](const std::string& p) { return readRows(p, &r->rows[1], &r->reason[4]); });
}

TEST(Npy, ReadsBothVersionsAndDtypesInAnyKeyOrder) {
  const std::vector<double> d = {0.5, -1.25, 3,  4, std::numeric_limits<double>::quiet_NaN(), 6, 7, 8,
                                 9,   10,    11, 12};
  const std::vector<float> f(d.begin(), d.end());
  struct Row {
    const char* what;
    std::string file;
  } const rows[] = {
      {"1.0, <f8", npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3, 2), }", bytesOf(d))},
      {"2.0, <f4", npyFile(2, "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3, 2), }", bytesOf(f))},
      {"keys reordered, double quotes, no padding",
       npyFile(1, "{\"shape\":(2,3,2),\"fortran_order\":False,\"descr\":\"<f8\"}", bytesOf(d), true)},
  };
  for (const Row& row : rows) {
    NpyMap map;
    std::string reason;
    ASSERT_EQ(parse(row.file, &map, &reason), kNpyOk) << row.what << ": " << reason;
    EXPECT_EQ(map.width, 3) << row.what;
    EXPECT_EQ(map.height, 2) << row.what;
    for (size_t k = 0; k < d.size(); k++) {
      if (std::isnan(d[k]))
        EXPECT_TRUE(std::isnan(map.values[k])) << row.what;
      else
        EXPECT_EQ(map.values[k], d[k]) << row.what << " value " << k;
    }
    freeNpyMap(&map);
    // The values as stored: the file's own bits, in floats or doubles as its dtype says.
    StoredReads stored;
    readStored(row.file, &stored);
    const bool floats = row.file.find("<f4") != std::string::npos;
    const std::string want = floats ? bytesOf(f) : bytesOf(d);
    for (int way = 0; way < 5; way++)
      ASSERT_EQ(stored.code[way], kNpyOk) << row.what << " way " << way << ": " << stored.reason[way];
    EXPECT_EQ(stored.rows[0], want) << row.what;
    EXPECT_EQ(stored.rows[1], want) << row.what;
    for (int way = 0; way < 3; way++) {
      const NpyValues& v = stored.map[way];
      EXPECT_EQ(v.width, 3);
      EXPECT_EQ(v.height, 2);
      ASSERT_EQ(v.floats != nullptr, floats) << row.what;
      ASSERT_EQ(v.doubles != nullptr, !floats) << row.what;
      EXPECT_EQ(floats ? memcmp(v.floats, f.data(), f.size() * 4) : memcmp(v.doubles, d.data(), d.size() * 8),
                0)
          << row.what << " way " << way;
    }
  }
}

TEST(Npy, RefusesWhatIsNoMapWithItsReason) {
  const std::string six(6 * 8, '\0');  // a 1 x 3 map of doubles
  const std::string good = "{'descr': '<f8', 'fortran_order': False, 'shape': (1, 3, 2), }";
  struct Row {
    std::string file;
    const char* reason;  // a part of the reason
  } const rows[] = {
      {"PK\x03\x04 not a numpy file at all", "not a .npy file"},
      {npyFile(3, good, six), "version 3.0"},
      {npyFile(1, "{'descr': '>f8', 'fortran_order': False, 'shape': (1, 3, 2), }", six), "'>f8' values"},
      {npyFile(1, "{'descr': '<i4', 'fortran_order': False, 'shape': (1, 3, 2), }", six), "'<i4' values"},
      {npyFile(1, "{'descr': '<f8', 'fortran_order': True, 'shape': (1, 3, 2), }", six), "Fortran order"},
      {npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (1, 6), }", six), "shape (1, 6)"},
      {npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (1, 2, 3), }", six), "shape (1, 2, 3)"},
      {npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (0, 3, 2), }", ""), "at least 1 x 1"},
      {npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (99999, 99999, 2), }", six), "2^29"},
      {npyFile(1, good, six.substr(0, 40)), "cut off: its header promises 48 bytes of values, 40"},
      {npyFile(1, good, six + "x"), "longer than its header says"},
      {npyFile(1, good, six).substr(0, 30), "cut off in its header"},
      {npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (1, 3, 2), 'extra': 1}", six),
       "key 'extra' other than"},
      {npyFile(1, "{'descr': '<f8', 'descr': '<f8', 'fortran_order': False, 'shape': (1, 3, 2)}", six),
       "'descr' twice"},
      {npyFile(1, "{'descr': '<f8', 'shape': (1, 3, 2)}", six), "without 'fortran_order'"},
      {npyFile(1, good + " junk", six), "text after"},
      {npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (1, 3, 2x), }", six), "'shape'"},
      {npyFile(1, "['descr']", six), "not a dict"},
  };
  for (const Row& row : rows) {
    NpyMap map;
    std::string reason;
    EXPECT_EQ(parse(row.file, &map, &reason), kNpyRefused) << row.reason;
    EXPECT_NE(reason.find(row.reason), std::string::npos)
        << "reason: " << reason << "; wanted " << row.reason;
    EXPECT_EQ(map.values, nullptr);
    StoredReads stored;
    readStored(row.file, &stored);
    for (int way = 0; way < 5; way++) {
      EXPECT_EQ(stored.code[way], kNpyRefused) << row.reason << " way " << way;
      EXPECT_EQ(stored.reason[way], reason) << "way " << way;
    }
    for (const NpyValues& v : stored.map) EXPECT_EQ(v.block, nullptr);
  }
}

TEST(Npy, WrittenMapsReadBackAndNumPyAgrees) {
  // A folder of its own: test runs of other build folders may run this test at the same time.
  const TempFolder folder("vorn-npy-test-");
  ASSERT_FALSE(folder.path.empty());
  const std::string dir = folder.path + "/";
  const std::string ours = dir + "npy_test_ours.npy", theirs = dir + "npy_test_theirs.npy";
  std::vector<double> v;
  for (int k = 0; k < 5 * 4 * 2; k++) v.push_back(k * 0.37 - 3);
  v[7] = std::numeric_limits<double>::quiet_NaN();
  char why[256];
  ASSERT_EQ(writeNpyMap(ours.c_str(), v.data(), 5, 4, why, sizeof why), kNpyOk) << why;
  NpyMap back;
  ASSERT_EQ(readNpyMap(ours.c_str(), &back, why, sizeof why), kNpyOk) << why;
  ASSERT_EQ(back.width, 5);
  ASSERT_EQ(back.height, 4);
  EXPECT_EQ(memcmp(back.values, v.data(), v.size() * sizeof(double)), 0);
  freeNpyMap(&back);
  // Floats are written as the doubles they are.
  const std::vector<float> vf(v.begin(), v.end());
  const std::vector<double> widened(vf.begin(), vf.end());
  const std::string fromFloats = dir + "npy_test_floats.npy", fromDoubles = dir + "npy_test_doubles.npy";
  ASSERT_EQ(writeNpyMap(fromFloats.c_str(), vf.data(), 5, 4, why, sizeof why), kNpyOk) << why;
  ASSERT_EQ(writeNpyMap(fromDoubles.c_str(), widened.data(), 5, 4, why, sizeof why), kNpyOk) << why;
  std::string a, b;
  for (auto [path, to] : {std::pair{&fromFloats, &a}, std::pair{&fromDoubles, &b}}) {
    FILE* f = fopen(path->c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char c;
    while (fread(&c, 1, 1, f) == 1) *to += c;
    fclose(f);
    std::filesystem::remove(*path);
  }
  EXPECT_TRUE(a == b && !a.empty());
  EXPECT_EQ(readNpyMap((dir + "npy_test_missing.npy").c_str(), &back, why, sizeof why), kNpyCannotRead);
  // NumPy, where it is installed, reads our file and writes one we read the same.
  const std::string script = "import numpy as n; a = n.load('" + ours +
                             "'); assert a.shape == (4, 5, 2) and a.dtype == n.float64; "
                             "assert abs(a[0, 1, 0] - 0.37 * 2 + 3) < 1e-12 and n.isnan(a[0, 3, 1]); "
                             "n.save('" +
                             theirs + "', a.astype(n.float32))";
  const std::string python = VORN_PYTHON;
  if (runCommand({python, "-c", "import numpy"}, {}, 60000) != 0) GTEST_SKIP() << "no NumPy to compare with";
  ASSERT_EQ(runCommand({python, "-c", script}, {}, 60000), 0);
  ASSERT_EQ(readNpyMap(theirs.c_str(), &back, why, sizeof why), kNpyOk) << why;
  for (size_t k = 0; k < v.size(); k++)
    if (k != 7) {
      EXPECT_EQ(back.values[k], static_cast<double>(static_cast<float>(v[k]))) << k;
    }
  freeNpyMap(&back);
  std::filesystem::remove(ours);
  std::filesystem::remove(theirs);
}

}  // namespace
