// The picture tools as a build without stb_image has them (picture.cpp compiled with
// VORN_PICTURE_STB=0): BMP and PNM are read, BMP is written, and every other format is
// refused with words that say this build lacks it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bmp_files.h"
#include "picture.h"
#include "temp_folder.h"

namespace {

TEST(PictureWithoutStb, ReadsBmpAndPnmWritesBmpAndNamesWhatItLacks) {
  TempFolder folder("vorn-picture-bmp-only-");
  ASSERT_FALSE(folder.path.empty());
  const int w = 5, h = 3;
  const Bytes picture = rgbaPicture(w, h);
  BmpLayout topDown;
  topDown.width = w;
  topDown.height = -h;
  writeFile(folder.file("topdown.bmp"), bmpBytes(topDown));
  char reason[200] = "";
  ASSERT_EQ(savePicture(folder.file("written.bmp").c_str(), picture.data(), w, h, 0, reason, sizeof reason),
            kPictureOk)
      << reason;
  for (const char* name : {"written.bmp", "topdown.bmp"}) {
    SCOPED_TRACE(name);
    unsigned char* pixels = nullptr;
    int rw = 0, rh = 0;
    ASSERT_EQ(loadPicture(folder.file(name).c_str(), &pixels, &rw, &rh, reason, sizeof reason), kPictureOk)
        << reason;
    ASSERT_EQ(rw * rh, w * h);
    EXPECT_EQ(Bytes(pixels, pixels + static_cast<size_t>(w) * h * 4), picture);
    free(pixels);
  }
  const std::string pgm = folder.file("grey.pgm");
  writeFile(pgm, {'P', '5', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 77});
  unsigned char* grey = nullptr;
  int gw = 0, gh = 0;
  ASSERT_EQ(loadPicture(pgm.c_str(), &grey, &gw, &gh, reason, sizeof reason), kPictureOk) << reason;
  EXPECT_EQ(grey[0], 77);
  free(grey);

  // A PNG is read as a PNG this build lacks; a PNG, JPEG or TGA is not written.
  const std::string png = folder.file("picture.png");
  writeFile(png, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  unsigned char* pixels = nullptr;
  int rw = 0, rh = 0;
  EXPECT_EQ(loadPicture(png.c_str(), &pixels, &rw, &rh, reason, sizeof reason), kPictureDamaged);
  EXPECT_NE(std::string(reason).find("PNG file, which this build does not read (it has no stb_image)"),
            std::string::npos)
      << reason;
  for (const char* name : {"out.png", "out.jpg", "out.tga"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(pictureFormatSupported(name));
    EXPECT_EQ(savePicture(folder.file(name).c_str(), picture.data(), w, h, 0, reason, sizeof reason),
              kPictureUnknownFormat);
    EXPECT_NE(std::string(reason).find("no stb_image"), std::string::npos) << reason;
  }
  EXPECT_TRUE(pictureFormatSupported("out.BMP"));
  EXPECT_NE(std::string(pictureFormatsWritten()).find("no stb_image"), std::string::npos);
}

}  // namespace
