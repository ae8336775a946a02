// Writing a file so that a failed write loses nothing (what it does: replace_file.h).
#include "replace_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#define VORN_REPLACE_BY_RENAME 1
#endif

namespace {

#if VORN_REPLACE_BY_RENAME
// A new file beside `target` with the permissions (and, where allowed, the owner) of the file
// it replaces; for a new target those fopen would give. Gives 0, or the error number when
// it cannot be made.
int openTemporary(ReplacingFile* out, const char* target, const struct stat* old) {
  const size_t size = strlen(target) + 48;
  out->temporary = static_cast<char*>(malloc(size));
  if (out->temporary == nullptr) return ENOMEM;
  int error = 0;
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    snprintf(out->temporary, size, "%s.%ld-%u.part", target, static_cast<long>(getpid()), serial++);
    const int fd = open(out->temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    error = fd < 0 ? errno : 0;
    if (error == EEXIST) continue;
    if (fd < 0) break;
    if (old != nullptr) {
      // Keeping the owner takes a privilege; without it, the set-id bits are not passed on.
      const bool sameOwner = fchown(fd, old->st_uid, old->st_gid) == 0;
      fchmod(fd, old->st_mode & (sameOwner ? 07777 : 0777));
    }
    out->file = fdopen(fd, "wb");
    if (out->file != nullptr) return 0;
    error = errno;
    close(fd);
    unlink(out->temporary);
    break;
  }
  free(out->temporary);
  out->temporary = nullptr;
  return error;
}
#endif

}  // namespace

bool openReplacing(ReplacingFile* out, const char* filename) {
#if VORN_REPLACE_BY_RENAME
  struct stat st;
  char* target = nullptr;
  // A symbolic link stays one: the file it points to is replaced, or, when it points to
  // nothing yet, created through the link (in place).
  if (lstat(filename, &st) == 0 && S_ISLNK(st.st_mode)) {
    target = realpath(filename, nullptr);
  } else {
    target = strdup(filename);
    if (target == nullptr) return false;
  }
  const bool exists = target != nullptr && stat(target, &st) == 0;
  if (target != nullptr && (!exists || S_ISREG(st.st_mode))) {
    const int error = openTemporary(out, target, exists ? &st : nullptr);
    if (error == 0) {
      out->target = target;
      return true;
    }
    // A folder that takes no new file (no permission, a name too long for the suffix) may
    // still hold a writable file, or take this name: that is written in place, as before.
    if (error != EACCES && error != EPERM && error != ENAMETOOLONG) {
      free(target);
      return false;
    }
  }
  free(target);
#endif
  out->file = fopen(filename, "wb");
  return out->file != nullptr;
}

// Without the reservation the file system (ext4 here) reserves the blocks page by page as
// the writes arrive, which took half the time of writing a 4096 x 4096 BMP.
void reserveReplacing(ReplacingFile* out, unsigned long long bytes) {
  if (out->temporary == nullptr) return;  // a device or a file written in place
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  if (bytes <= static_cast<unsigned long long>(INT64_MAX))
    (void)fallocate(fileno(out->file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
#else
  (void)bytes;
#endif
}

bool closeReplacing(ReplacingFile* out, bool ok) {
  if (fclose(out->file) != 0) ok = false;
#if VORN_REPLACE_BY_RENAME
  if (out->temporary != nullptr) {
    if (ok && rename(out->temporary, out->target) != 0) ok = false;
    if (!ok) unlink(out->temporary);
  }
#endif
  free(out->temporary);
  free(out->target);
  return ok;
}
