// Runs inside the kernel reader's guest (krun): mounts /dev/sr0 read-only
// with the file system named in argv[1] (options after "-o"), and for each
// "path:offset:length" prints the file's size and up to 64 bytes at offset.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  mkdir("/mnt", 0755);
  mkdir("/mnt/p", 0755);
  if (mount("/dev/sr0", "/mnt/p", argv[1], MS_RDONLY, argc > 2 && strncmp(argv[2], "-o", 2) == 0 ? argv[2] + 2 : "") != 0) {
    printf("mount failed: %s\n", strerror(errno));
    return 1;
  }
  for (int i = 2; i < argc; i++) {
    if (strncmp(argv[i], "-o", 2) == 0) continue;
    char path[512];
    long long offset = 0, length = 0;
    if (sscanf(argv[i], "%511[^:]:%lld:%lld", path, &offset, &length) != 3) return 2;
    char full[600];
    snprintf(full, sizeof full, "/mnt/p/%s", path);
    struct stat st;
    if (stat(full, &st) != 0) {
      printf("%s: stat failed: %s\n", path, strerror(errno));
      continue;
    }
    int fd = open(full, O_RDONLY);
    unsigned char buf[64];
    if (length > 64) length = 64;
    ssize_t n = fd < 0 ? -1 : pread(fd, buf, (size_t)length, offset);
    printf("%s size=%lld at=%lld:", path, (long long)st.st_size, offset);
    for (ssize_t k = 0; k < n; k++) printf("%02x", buf[k]);
    printf("\n");
    if (fd >= 0) close(fd);
  }
  umount("/mnt/p");
  return 0;
}
