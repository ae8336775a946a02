// Maps as NumPy .npy files, for warp-bmp --map and --write-map: a map of a W x H picture is an
// array of shape (H, W, 2), rows top first, each pixel's pair (x, y).
//
// READ    format versions 1.0 and 2.0; the header a Python dict literal with exactly the keys
//         'descr', 'fortran_order' and 'shape' in any order; descr '<f4' or '<f8' (float32
//         or float64, little-endian); fortran_order False (C order); shape (H, W, 2) with
//         H, W >= 1 and H * W * 4 at most INT_MAX, the largest picture the tools write; the
//         values exactly as long as the shape says. Values are taken as doubles (NpyMap) or
//         as they are stored (NpyValues), NaN and infinities included.
// REFUSED another magic, version, dtype, order or shape; a header that is not such a dict, or
//         that runs past the file's end; a file cut off before its values end, or longer
//         than they are.
// WRITE   version 1.0, '<f8', C order, the header padded with spaces to a multiple of 64
//         bytes and ended by a newline, as NumPy writes it; into a temporary file beside
//         the target, then renamed over it, so a failed write leaves no half file.
// RESULTS 0 kNpyOk; kNpyCannotRead (the file cannot be opened or read), kNpyCannotWrite,
//         kNpyNoMemory; kNpyRefused for a file that is not such a map. Each function also
//         writes the reason in words into `reason` (for a refused file: what is wrong with
//         it, "is not a .npy file: ..."), to print after the file's name.
#ifndef VORN_TOOLS_NPY_H
#define VORN_TOOLS_NPY_H

#include <cstddef>
#include <cstdio>

constexpr int kNpyOk = 0;
constexpr int kNpyCannotRead = 1;
constexpr int kNpyRefused = 2;
constexpr int kNpyNoMemory = 3;
constexpr int kNpyCannotWrite = 4;

// A map: height rows, top first, of width pairs (x, y); values from malloc, freed by freeNpyMap.
struct NpyMap {
  int width = 0;
  int height = 0;
  double* values = nullptr;
};

// Parses the whole file held in data[0, size). On success *map holds the map (any old values
// are not freed); on failure *map is left alone.
int parseNpyMap(const unsigned char* data, size_t size, NpyMap* map, char* reason, size_t reasonSize);

// Reads the file at path and parses it.
int readNpyMap(const char* path, NpyMap* map, char* reason, size_t reasonSize);

// A map as its file stores it, for a warp that reads it as it is (warp.h's warpMapUser): floats
// from a '<f4' file, doubles from a '<f8' one (the other pointer null), in the processor's byte
// order; one malloc'ed block, freed by freeNpyValues.
struct NpyValues {
  int width = 0;
  int height = 0;
  const float* floats = nullptr;
  const double* doubles = nullptr;
  void* block = nullptr;
};

// As parseNpyMap and readNpyMap, the same files read and refused with the same reasons, the
// values kept as they are stored. readNpyValues reads a regular file's values straight into
// their block, with no copy of the file in memory; anything else (a pipe) it reads whole first.
int parseNpyValues(const unsigned char* data, size_t size, NpyValues* map, char* reason, size_t reasonSize);
int readNpyValues(const char* path, NpyValues* map, char* reason, size_t reasonSize);

// A map read a band of rows at a time, for a warp that needs no more of it at once, so that a
// large map costs no large buffer. openNpyRows judges the file as readNpyValues does, with the
// same refusals and words, before any value is read (a regular file by its header and its
// length; anything else, such as a pipe, is read whole and its rows served from memory), and
// sets width, height, floats ('<f4'; '<f8' otherwise) and bandRows (as many rows as bandBytes
// hold, at least one, at most the map's). readNpyRows gives the next `count` rows (1 to
// bandRows, top first, within the map) as the file stores them, in the processor's
// byte order: *values points at them until the next call. kNpyCannotRead when the file cannot
// be read or ends early (it changed meanwhile). closeNpyRows releases everything.
struct NpyRows {
  int width = 0;
  int height = 0;
  bool floats = false;
  // The reader's own.
  FILE* file = nullptr;
  int bandRows = 0;
  int next = 0;
  void* buffer = nullptr;
  NpyValues whole;
};
int openNpyRows(const char* path, size_t bandBytes, NpyRows* rows, char* reason, size_t reasonSize);
int readNpyRows(NpyRows* rows, int count, const void** values, char* reason, size_t reasonSize);
void closeNpyRows(NpyRows* rows);

// Writes width x height pairs (rows top first) to path, as '<f8' from either type.
int writeNpyMap(const char* path, const double* values, int width, int height, char* reason,
                size_t reasonSize);
int writeNpyMap(const char* path, const float* values, int width, int height, char* reason,
                size_t reasonSize);

// Frees the map's values; the map is then empty.
void freeNpyMap(NpyMap* map);
void freeNpyValues(NpyValues* map);

#endif  // VORN_TOOLS_NPY_H
