// Fuzz target: readBMPPow2 and readBMP on the same bytes. Both must give the result the
// header fields call for (readBMPPow2 refuses with -4 what only its larger buffer makes
// too large), and a success the plain decoding: readBMP's picture, and in readBMPPow2's
// buffer that picture in the lower-left corner with opaque black everywhere else.
#include <cstddef>
#include <cstdint>

#include "bmp.h"
#include "bmp_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each read is guarded on its own: one of them may be refused while the other would
  // fill a huge buffer.
  const ExpectedRead pow2 = expectedRead(data, size, true);
  const ExpectedRead plain = expectedRead(data, size, false);
  const bool readPow2 = !tooLargeToFuzz(pow2);
  const bool readPlain = !tooLargeToFuzz(plain);
  if (!readPow2 && !readPlain) return 0;
  const char* path = inputFile(data, size);
  if (readPow2) checkRead(readBMPPow2, path, data, size, pow2);
  if (readPlain) checkRead(readBMP, path, data, size, plain);
  return 0;
}
