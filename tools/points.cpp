#include "points.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Splits one line (its comment already cut off) into numbers; returns the count found, at
// most `room` stored, or -1 with *bad pointing at a field that is not a finite number.
static int parseNumbers(char* line, double* numbers, int room, const char** bad) {
  int count = 0;
  char* p = line;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == ',' || *p == '\r' || *p == '\n') p++;
    if (*p == '\0') return count;
    char* field = p;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ',' && *p != '\r' && *p != '\n') p++;
    const char end = *p;
    *p = '\0';
    char* stop = nullptr;
    const double v = strtod(field, &stop);
    if (stop == field || *stop != '\0' || !std::isfinite(v)) {
      *bad = field;
      return -1;
    }
    if (count < room) numbers[count] = v;
    count++;
    *p = end;
  }
}

int readPointsFile(const char* path, std::vector<PointPair>* pairs, char* why, size_t whySize) {
  struct stat st;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    snprintf(why, whySize, "is a folder");
    return kPointsCannotRead;
  }
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    snprintf(why, whySize, "cannot be opened: %s", strerror(errno));
    return kPointsCannotRead;
  }
  std::vector<PointPair> read;
  char* line = nullptr;
  size_t capacity = 0;
  long number = 0;
  int result = kPointsOk;
  while (getline(&line, &capacity, f) != -1) {
    number++;
    if (char* hash = strchr(line, '#')) *hash = '\0';
    double v[4];
    const char* bad = nullptr;
    const int count = parseNumbers(line, v, 4, &bad);
    if (count == 0) continue;
    if (count < 0) {
      snprintf(why, whySize, "line %ld: \"%.40s\" is not a finite number", number, bad);
      result = kPointsBadLine;
      break;
    }
    if (count != 4) {
      snprintf(why, whySize, "line %ld: %d numbers where a pair has 4 (x y X Y)", number, count);
      result = kPointsBadLine;
      break;
    }
    read.push_back(PointPair{v[0], v[1], v[2], v[3]});
  }
  if (result == kPointsOk && ferror(f)) {
    snprintf(why, whySize, "cannot be read: %s", strerror(errno));
    result = kPointsCannotRead;
  }
  free(line);
  fclose(f);
  if (result == kPointsOk) pairs->swap(read);
  return result;
}

std::string formatPoints(const std::vector<PointPair>& pairs) {
  std::string text = "# x y X Y: source point, destination point (pixels from the top-left one)\n";
  for (const PointPair& p : pairs) {
    // Four numbers of at most 24 characters each, three spaces and the newline.
    char line[112];
    snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g\n", p.x, p.y, p.X, p.Y);
    text += line;
  }
  return text;
}

int writePointsFile(const char* path, const std::vector<PointPair>& pairs, char* why, size_t whySize) {
  const std::string text = formatPoints(pairs);
  // The temporary sits beside the file so the rename stays on one file system.
  std::string temporary = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) {
    snprintf(why, whySize, "cannot be written: %s", strerror(errno));
    return -1;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  int error = ok ? 0 : errno;
  // mkstemp makes the file readable by its owner only; a result file is as any other.
  const mode_t mask = umask(0);
  umask(mask);
  if (ok && fchmod(fd, 0666 & ~mask) != 0) ok = false, error = errno;
  if (close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && rename(temporary.c_str(), path) != 0) ok = false, error = errno;
  if (!ok) {
    unlink(temporary.c_str());
    snprintf(why, whySize, "cannot be written: %s", strerror(error != 0 ? error : EIO));
    return -1;
  }
  return 0;
}
