// Writing a file so that a failed write loses nothing: writeBMP and the picture tools'
// savePicture write through it. Not installed: the library's own helper.
//
// A regular file (or a new one) is written as a new file in the same folder (its name with
// ".PID-N.part" added), which is renamed over the target only when every write and the
// close succeeded, so a failed write leaves the old file byte for byte and removes its own.
// The new file takes the old one's permissions (and its owner where the process may give
// it); other names linked to the old file keep the old content. A symbolic link stays a
// link: the file it points to is replaced the same way, or created through it when it
// points to nothing yet. What is not a regular file (a device such as /dev/null, a pipe) is
// written in place; so is a file whose folder does not let a new file be made there (no
// permission, a name too long for the suffix). Systems without POSIX files write in place.
#ifndef VORN_IMAGE_REPLACE_FILE_H
#define VORN_IMAGE_REPLACE_FILE_H

#include <cstdio>

struct ReplacingFile {
  FILE* file = nullptr;       // where the bytes go
  char* temporary = nullptr;  // the new file's name, when there is one
  char* target = nullptr;     // the name it is renamed to: the file, or where its link points
};

// Opens `out` for writing the file `filename`; false when it cannot be opened.
bool openReplacing(ReplacingFile* out, const char* filename);
// Asks the file system for the blocks of a new file of `bytes` bytes at once (its size still
// grows with the writes); nothing where that is not known or the file is written in place.
void reserveReplacing(ReplacingFile* out, unsigned long long bytes);
// Closes the file; when `ok` (every write succeeded) and the close succeeds, the new file
// replaces the target, otherwise it is removed. True when the target now holds every byte
// written. Releases what openReplacing took in every case.
bool closeReplacing(ReplacingFile* out, bool ok);

#endif  // VORN_IMAGE_REPLACE_FILE_H
