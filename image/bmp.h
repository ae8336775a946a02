// BMP files: uncompressed 24-bit pictures to and from RGBA pixel buffers.
//
// READ   Files with 24 bits per pixel and no compression: the 40-byte info header and the
//        longer ones that extend it (108 and 124 bytes), with or without a colour table in
//        front of the pixels. The pixel rows start at the offset that bytes 10-13 give when
//        it is 54 or more, at byte 54 when it is below. Rows stored bottom row first (height
//        above 0) or top row first (height below 0) give the same buffer. The file must start
//        with the magic "BM"; the sizes, planes, resolutions and colour counts are not
//        examined; pad bytes are skipped unseen.
// WRITE  The 54-byte header (14-byte file header, 40-byte info header), no colour table,
//        24 bits per pixel, rows bottom row first, each padded with zero bytes to a multiple
//        of 4 bytes, 1 pixel per metre; the alpha bytes are dropped.
// REPLACE A file that exists is never emptied first: writeBMP writes a new file beside it
//        (its name with ".PID-N.part" added) and renames that over it only when every write
//        and the close succeeded, so a failed write leaves the old file byte for byte and
//        removes its own. The new file takes the old one's permissions (and its owner where
//        the process may give it); other names linked to the old file keep the old content.
//        A symbolic link stays a link: the file it points to is replaced the same way, or
//        created through it when it points to nothing yet. What is not a regular file (a
//        device such as /dev/null, a pipe) is written in place; so is a file whose folder
//        does not let a new file be made there (no permission, a name too long for the
//        suffix), as before. Systems without POSIX files write in place.
// REFUSED A file that does not start with "BM", such as a JPEG, a PNG or a text file (-5;
//        judged first, once the 54 header bytes are read), compressed files of any kind
//        (result -2; this test comes next, so a compressed file of another bit depth is -2 too), every bit
//        depth but 24 (-3), a width below 0
//        (-4), sizes beyond the limits below (-4).
//
// LIMITS A buffer holds at most INT_MAX bytes, so width * height * 4 always fits in an int;
//        readBMPPow2 also needs both sides of its buffer to be powers of two an int holds,
//        so neither side of the file may exceed 2^30. A file that declares more is refused
//        with -4 before anything is allocated; a file within the limits gets its whole
//        buffer however short the file is. writeBMP refuses a width or height below 0, and
//        pictures whose file would not fit the 32-bit size field (4 GiB), with -4.
// SHORT FILES A file that ends inside its 54 header bytes (an empty file, a folder) gives
//        -1: there is no header to judge it by. A file that ends inside its pixel rows is
//        read as if the missing bytes were zeros, so every pixel it holds no bytes for is
//        (0, 0, 0, 255), and the result is 0. Nothing is read after the end is found.
// ZERO SIZES A picture 0 pixels wide or high is valid: readBMP gives an empty picture (its
//        buffer still a valid malloc'ed pointer of at least one byte), readBMPPow2 one whose
//        empty sides are 1.
//
// RESULT CODES (every function but nextPow2)
//         0  kBmpOk           success
//        -1  kBmpCannotOpen   the file cannot be opened, its header cannot be read, or
//                             (writing) a write or the close failed
//        -2  kBmpCompressed   the compression field (bytes 30-33) is not 0
//        -3  kBmpNot24Bit     the bits-per-pixel field (bytes 28-29) is not 24
//        -4  kBmpUnsupported  a width below 0, sizes beyond the limits, or no memory
//        -5  kBmpNotBmp       the file does not start with "BM": it is no BMP file
//        bmpResultText gives each code's words. On any failure a reader leaves its out-parameters as they
//        were and allocates nothing; writeBMP creates no file for -4.
//
// THE PIXEL BUFFER: width * height pixels of 4 bytes (red, green, blue, alpha), bottom row
// first, no gap between rows: pixel (x, y), y = 0 at the bottom, starts at byte
// (y * width + x) * 4. This is the order OpenGL uploads textures and reads pixels in.
// The readers allocate it with malloc, set every alpha byte to 255 and hand it over; the
// caller frees it with free(). writeBMP only reads the caller's buffer.
#ifndef VORN_BMP_H
#define VORN_BMP_H

// Result codes.
constexpr int kBmpOk = 0;            // success
constexpr int kBmpCannotOpen = -1;   // the file cannot be opened, its header read, or written
constexpr int kBmpCompressed = -2;   // the compression field is not 0
constexpr int kBmpNot24Bit = -3;     // the bits-per-pixel field is not 24
constexpr int kBmpUnsupported = -4;  // sizes beyond the limits, or no memory for them
constexpr int kBmpNotBmp = -5;       // the file does not start with "BM"

// The words for a result code, reading on from the file's name ("photo.jpg %s" gives
// "photo.jpg is not a BMP file (it does not start with BM)"); "failed (unknown result code)"
// for a code not above. The text is static: never freed, never changed.
const char* bmpResultText(int code);

// Reads a file into a new buffer of the file's own size; *width and *height receive it
// (the height as a positive number also for a file stored top row first).
int readBMP(const char* filename, unsigned char** buffer, int* width, int* height);
// Reads a file into a new buffer whose sides are nextPow2 of the file's, and gives those
// sides back; the picture lies in the lower-left corner, every other pixel is (0, 0, 0, 255).
// A file whose sides are powers of two already gives the same buffer as readBMP.
int readBMPPow2(const char* filename, unsigned char** buffer, int* width, int* height);
// Writes width * height RGBA pixels as a 24-bit BMP file, created or replaced whole (see
// REPLACE); the file holds 54 + height * (width * 3 rounded up to a multiple of 4) bytes.
int writeBMP(const char* filename, const unsigned char* buffer, int width, int height);
// The smallest power of two >= n; 1 for n <= 1; -1 for n > 2^30 (no int power of two
// reaches it).
int nextPow2(int n);

#endif  // VORN_BMP_H
