// Fuzz target: readBMP on any bytes. Checks the result code against the header fields,
// that failures touch nothing, and a success against a plain decoding of the bytes.
#include <cstddef>
#include <cstdint>

#include "bmp.h"
#include "bmp_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ExpectedRead want = expectedRead(data, size, false);
  if (tooLargeToFuzz(want)) return 0;
  checkRead(readBMP, inputFile(data, size), data, size, want);
  return 0;
}
