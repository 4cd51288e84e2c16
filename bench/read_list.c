/* Reads every file named in a list (one path a line) into one buffer, one
 * file after the other: the time a plain sequential reader needs, without
 * the per-process and per-file buffer costs of `cat`. A yardstick for
 * bench/cold.py. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: read_list LIST\n");
    return 2;
  }
  FILE* list = fopen(argv[1], "r");
  if (list == NULL) {
    perror(argv[1]);
    return 1;
  }
  static char buffer[1 << 20];
  char* line = NULL;
  size_t capacity = 0;
  ssize_t length;
  int status = 0;
  while ((length = getline(&line, &capacity, list)) > 0) {
    if (line[length - 1] == '\n') line[length - 1] = 0;
    int fd = open(line, O_RDONLY);
    if (fd < 0) {
      perror(line);
      status = 1;
      continue;
    }
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  }
  free(line);
  fclose(list);
  return status;
}
