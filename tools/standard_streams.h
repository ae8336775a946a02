// "-" as a file name on the command line: standard input or standard output. The picture
// readers and writers take file names (a reader may seek; a writer replaces its file whole),
// so the stream goes through a temporary file in TMPDIR (or /tmp), made with mkstemps and
// removed afterwards. Header-only, for the small programs (warp-bmp, vorn-convert).
#ifndef VORN_TOOLS_STANDARD_STREAMS_H
#define VORN_TOOLS_STANDARD_STREAMS_H

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A new empty file whose name ends in suffix (".png", or ""); its name in path. False after a
// message that starts with program.
inline bool makeTemporary(const char* program, const char* suffix, char* path, size_t size) {
  const char* dir = getenv("TMPDIR");
  if (dir == nullptr || dir[0] == '\0') dir = "/tmp";
  const int n = snprintf(path, size, "%s/%s-XXXXXX%s", dir, program, suffix);
  int fd = -1;
  if (n > 0 && static_cast<size_t>(n) < size) fd = mkstemps(path, static_cast<int>(strlen(suffix)));
  if (fd < 0) {
    fprintf(stderr, "%s: no temporary file in %s: %s\n", program, dir, strerror(errno));
    return false;
  }
  close(fd);
  return true;
}

// Copies everything from `from` to `to`; false when a read or a write fails.
inline bool copyStream(FILE* from, FILE* to) {
  char block[1 << 16];
  size_t n = 0;
  while ((n = fread(block, 1, sizeof block, from)) > 0)
    if (fwrite(block, 1, n, to) != n) return false;
  return !ferror(from) && fflush(to) == 0 && !ferror(to);
}

// Standard input, whole, in a new temporary file whose name goes to path; the caller removes
// it. False after a message.
inline bool spoolStandardInput(const char* program, char* path, size_t size) {
  if (!makeTemporary(program, "", path, size)) return false;
  FILE* f = fopen(path, "wb");
  const bool copied = f != nullptr && copyStream(stdin, f);
  const bool closed = f != nullptr && fclose(f) == 0;
  if (copied && closed) return true;
  fprintf(stderr, "%s: standard input cannot be read into %s: %s\n", program, path, strerror(errno));
  remove(path);
  return false;
}

// The file at path onto standard output; false after a message.
inline bool copyToStandardOutput(const char* program, const char* path) {
  FILE* f = fopen(path, "rb");
  const bool ok = f != nullptr && copyStream(f, stdout);
  if (f != nullptr) fclose(f);
  if (!ok) fprintf(stderr, "%s: standard output cannot be written: %s\n", program, strerror(errno));
  return ok;
}

#endif  // VORN_TOOLS_STANDARD_STREAMS_H
