/* Reads every file named in a list (one path a line) with 16 reads in
 * flight: 16 threads take the files in list order, each reading its file
 * with pread into its own buffer and writing the bytes to /dev/null. About
 * the most a program can get out of the storage for this list: a yardstick
 * for bench/cold.py. READ_PARALLEL_THREADS sets another count. */
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { kBufferSize = 1 << 20, kDefaultThreads = 16 };

static char** paths;
static size_t path_count;
static size_t next_path;
static int failed;
static int null_fd;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static void* reader(void* unused) {
  (void)unused;
  char* buffer = malloc(kBufferSize);
  if (buffer == NULL) return NULL;
  for (;;) {
    pthread_mutex_lock(&lock);
    size_t index = next_path++;
    pthread_mutex_unlock(&lock);
    if (index >= path_count) break;
    int fd = open(paths[index], O_RDONLY);
    if (fd < 0) {
      perror(paths[index]);
      failed = 1;
      continue;
    }
    off_t offset = 0;
    ssize_t got;
    while ((got = pread(fd, buffer, kBufferSize, offset)) > 0) {
      offset += got;
      if (write(null_fd, buffer, (size_t)got) != got) failed = 1;
    }
    close(fd);
  }
  free(buffer);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: read_parallel LIST\n");
    return 2;
  }
  FILE* list = fopen(argv[1], "r");
  if (list == NULL) {
    perror(argv[1]);
    return 1;
  }
  size_t capacity = 1024;
  paths = malloc(capacity * sizeof *paths);
  char* line = NULL;
  size_t line_capacity = 0;
  ssize_t length;
  while ((length = getline(&line, &line_capacity, list)) > 0) {
    if (line[length - 1] == '\n') line[length - 1] = 0;
    if (path_count == capacity) {
      capacity *= 2;
      paths = realloc(paths, capacity * sizeof *paths);
    }
    if (paths == NULL) return 1;
    paths[path_count++] = strdup(line);
  }
  free(line);
  fclose(list);
  null_fd = open("/dev/null", O_WRONLY);
  if (null_fd < 0) {
    perror("/dev/null");
    return 1;
  }
  const char* setting = getenv("READ_PARALLEL_THREADS");
  int threads = setting != NULL ? atoi(setting) : kDefaultThreads;
  if (threads < 1) threads = 1;
  pthread_t* ids = malloc((size_t)threads * sizeof *ids);
  for (int i = 0; i < threads; i++) pthread_create(&ids[i], NULL, reader, NULL);
  for (int i = 0; i < threads; i++) pthread_join(ids[i], NULL);
  return failed;
}
