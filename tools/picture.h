// Pictures as people have them, read into the project's RGBA pixel buffer.
//
// READ    PNG (every colour type and depth; 16-bit channels keep their high byte), JPEG
//         (baseline and progressive), GIF (its first frame), TGA, binary PNM (PGM "P5",
//         PPM "P6", any maximum value up to 65535, scaled to 0..255) and BMP in every
//         common variant: 1, 4 and 8 bits with a colour table, 4- and 8-bit run-length
//         encoded (RLE4, RLE8), 16 and 32 bits with or without bit masks, 24 bits, rows
//         stored bottom row first or top row first, the OS/2 and the longer Windows info
//         headers. All but the run-length encoded BMPs and PNM are decoded by stb_image
//         (Debian's libstb-dev); those are decoded here.
// REFUSED A file that cannot be opened or is a folder, one that is no picture of these
//         formats, a damaged or cut-off one (where its format tells: every BMP, PNG, PNM and
//         TGA, a GIF without its trailer or whose first picture's data ends before its pixels
//         do, a JPEG whose segments end before its end marker or whose scan names a Huffman
//         table it does not define; bytes after a JPEG's end marker are allowed), a BMP
//         holding a JPEG or PNG, and a picture of
//         more than kPictureMaxPixels pixels or a file of more than kPictureMaxFileBytes
//         bytes. Sizes are checked from the header, before the pixels are decoded, so a
//         small file that declares a huge picture is refused without allocating it.
// PNG     Checked as it is read: a wrong CRC-32 on a chunk that decides the pixels (IHDR,
//         PLTE, IDAT, IEND, tRNS) refuses the file ("is damaged: chunk IDAT fails its
//         checksum"), a wrong CRC-32 on any other chunk (text, time, gamma, ...) drops that
//         chunk, and the image data's zlib stream must end with the Adler-32 of what it
//         unpacks to ("is damaged: image data fails its checksum").
// ALPHA   Transparency is composited over white, as a page shows it, and every alpha
//         byte of the result is 255: a 24-bit BMP has no alpha, and the viewer's texture
//         shows the same colours that the BMP written from the buffer holds. A pixel with
//         alpha a (0..255) and colour c becomes (c * a + 255 * (255 - a) + 127) / 255,
//         rounded to the nearest value. Pixels that a run-length encoded BMP skips are
//         transparent, so they become white too.
//
// THE PIXEL BUFFER: width * height pixels of 4 bytes (red, green, blue, alpha), bottom row
// first, no gap between rows, as bmp.h describes it; allocated with malloc, freed by the
// caller with free().
#ifndef VORN_TOOLS_PICTURE_H
#define VORN_TOOLS_PICTURE_H

#include <cstddef>

// Results of loadPicture: 0 on success, a positive code saying what went wrong otherwise.
constexpr int kPictureOk = 0;
constexpr int kPictureCannotOpen = 1;   // no such file, no permission, a folder, a read error
constexpr int kPictureNotAPicture = 2;  // none of the formats above
constexpr int kPictureDamaged = 3;      // a known format, but damaged, cut off or of a kind not read
constexpr int kPictureTooLarge = 4;     // more pixels or bytes than the limits below
constexpr int kPictureNoMemory = 5;     // the buffer could not be allocated
// Results of savePicture besides those.
constexpr int kPictureCannotWrite = 6;    // the file cannot be made or written
constexpr int kPictureUnknownFormat = 7;  // the name's extension is none of the formats written

// The JPEG quality savePicture writes when it is given none (1 to 100, higher is better).
constexpr int kPictureQuality = 92;

// The words for a result code, reading on from the file's name as loadPicture's reason does
// ("notes.txt %s": "notes.txt is not a picture (PNG, JPEG, GIF, TGA, PNM or BMP)"), without
// the particulars that the reason adds; "failed (unknown result code)" for a code not
// above. The text is static.
const char* pictureResultText(int code);

// The largest picture read: 2^27 pixels (a 512 MiB buffer), such as 16384 x 8192.
constexpr long long kPictureMaxPixels = 1LL << 27;
// The largest file read; it is read whole into memory before it is decoded.
constexpr long long kPictureMaxFileBytes = 1LL << 30;

// Reads the picture at path into a new RGBA buffer. On success *pixels, *width and *height
// receive the buffer and its size (both sides at least 1) and the result is 0. On failure
// the result is one of the codes above, the out-parameters are left as they were, nothing
// stays allocated, and reason (when not null) receives one line without a newline saying
// why; it is cut to reasonSize bytes, terminator included. The reason does not name the
// file but reads on from its name: printed as "notes.png %s" it gives, for example,
// "notes.png is not a picture (PNG, JPEG, GIF, TGA, PNM or BMP)".
int loadPicture(const char* path, unsigned char** pixels, int* width, int* height, char* reason,
                size_t reasonSize);

// As loadPicture, but transparency is kept: each pixel's alpha byte is the file's (255 for
// formats without one), and the colour bytes are not composited.
int loadPictureRgba(const char* path, unsigned char** pixels, int* width, int* height, char* reason,
                    size_t reasonSize);

// WRITE   savePicture chooses the format by the name's extension, in any case:
//         .png        RGBA (8 bits a channel) when some alpha byte is below 255, else RGB;
//         .jpg .jpeg  baseline JPEG of the colour bytes, at `quality` (1 to 100; any other
//                     value gives kPictureQuality); the alpha bytes are dropped;
//         .bmp        24-bit BMP through writeBMP (bmp.h); the alpha bytes are dropped;
//         .tga        run-length encoded TGA, RGBA or RGB as for PNG.
//         PNG, JPEG and TGA are encoded by stb_image_write (Debian's libstb-dev). A file that
//         exists is replaced only once the new one is completely written, as writeBMP does
//         (bmp.h, REPLACE): a failed write leaves it as it was.
//
// Whether savePicture writes a file of this name (its extension is one above); a tool
// asks before it reads anything, so a wrong name costs nothing.
bool pictureFormatSupported(const char* path);

// Writes width x height RGBA pixels (bottom row first, as loadPicture gives them) to path.
// 0 on success; otherwise kPictureUnknownFormat, kPictureCannotWrite, kPictureTooLarge
// (more than kPictureMaxPixels pixels; a JPEG side beyond 65535) or kPictureNoMemory,
// nothing is left at path but what was there, and reason (when not null) receives one line
// that reads on from the file's name, as loadPicture's does.
int savePicture(const char* path, const unsigned char* rgba, int width, int height, int quality, char* reason,
                size_t reasonSize);

// As savePicture, in the format `format` names ("png", "jpg" or "jpeg", "bmp", "tga", in any
// case) whatever path's extension; by the extension when format is null.
int savePictureAs(const char* path, const char* format, const unsigned char* rgba, int width, int height,
                  int quality, char* reason, size_t reasonSize);
// Whether savePictureAs writes the format of that name.
bool pictureFormatNamed(const char* name);
// The extensions savePicture writes, as words for a message (".png, .jpg, .jpeg, .bmp or
// .tga"; a build without stb_image writes BMP only and says so).
const char* pictureFormatsWritten();

#endif  // VORN_TOOLS_PICTURE_H
