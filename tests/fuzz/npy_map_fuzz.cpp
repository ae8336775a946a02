// Fuzz target: parseNpyMap on any bytes. A failure leaves the map alone and gives a reason; a
// success holds a map of at least 1 x 1 whose values are the file's last bytes, read as
// little-endian floats or doubles. parseNpyValues agrees: the same result and reason, and on
// success the same values as the file stores them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "npy.h"

namespace {

FUZZ_NO_COVERAGE bool valuesAreTheTail(const uint8_t* data, size_t size, const NpyMap& map, size_t item) {
  const size_t count = static_cast<size_t>(map.width) * static_cast<size_t>(map.height) * 2;
  if (count * item > size) return false;
  const uint8_t* p = data + size - count * item;
  for (size_t k = 0; k < count; k++) {
    double v;
    if (item == 8) {
      memcpy(&v, p + 8 * k, 8);
    } else {
      float f;
      memcpy(&f, p + 4 * k, 4);
      v = f;
    }
    const bool same = std::isnan(v) ? std::isnan(map.values[k]) : v == map.values[k];
    if (!same) return false;
  }
  return true;
}

// The stored values widen to the map's, bit for bit (NaNs as NaNs).
FUZZ_NO_COVERAGE bool storedAsTheMap(const NpyValues& stored, const NpyMap& map) {
  if ((stored.floats == nullptr) == (stored.doubles == nullptr)) return false;
  const size_t count = static_cast<size_t>(map.width) * static_cast<size_t>(map.height) * 2;
  for (size_t k = 0; k < count; k++) {
    const double v = stored.floats != nullptr ? stored.floats[k] : stored.doubles[k];
    if (std::isnan(v) ? !std::isnan(map.values[k]) : v != map.values[k]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NpyMap map;
  map.width = -7;  // what a failure must leave alone
  char reason[256];
  memset(reason, 'x', sizeof reason);
  const int r = parseNpyMap(data, size, &map, reason, sizeof reason);
  NpyValues stored;
  stored.width = -7;
  char storedReason[256];
  memset(storedReason, 'x', sizeof storedReason);
  const int s = parseNpyValues(data, size, &stored, storedReason, sizeof storedReason);
  // A failure leaves each map alone. Both hold the values, in blocks of other sizes: one may
  // find no memory where the other finds some; otherwise they agree.
  FUZZ_CHECK(r == kNpyOk || (map.width == -7 && map.values == nullptr));
  FUZZ_CHECK(s == kNpyOk || (stored.width == -7 && stored.block == nullptr));
  if (r == kNpyNoMemory || s == kNpyNoMemory) {
    FUZZ_CHECK((r != kNpyNoMemory || reason[0] != '\0') && (s != kNpyNoMemory || storedReason[0] != '\0'));
    freeNpyMap(&map);
    freeNpyValues(&stored);
    return 0;
  }
  FUZZ_CHECK(s == r);
  if (r != kNpyOk) {
    FUZZ_CHECK(memchr(reason, '\0', sizeof reason) != nullptr);
    FUZZ_CHECK(r == kNpyRefused && reason[0] != '\0');
    FUZZ_CHECK(strcmp(reason, storedReason) == 0);
    return 0;
  }
  FUZZ_CHECK(map.width >= 1 && map.height >= 1 && map.values != nullptr);
  FUZZ_CHECK(size >= 10 && memcmp(data, "\x93NUMPY", 6) == 0);
  FUZZ_CHECK(valuesAreTheTail(data, size, map, 8) || valuesAreTheTail(data, size, map, 4));
  FUZZ_CHECK(stored.width == map.width && stored.height == map.height);
  FUZZ_CHECK(storedAsTheMap(stored, map));
  freeNpyMap(&map);
  freeNpyValues(&stored);
  return 0;
}
