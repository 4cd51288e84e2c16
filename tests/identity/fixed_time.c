/* Preloaded into both programs compared by same_images.sh: the wall clock
   reads one fixed instant, so images and messages can be compared byte for
   byte. */
#define _GNU_SOURCE
#include <sys/time.h>
#include <time.h>

static const time_t kFixed = 1700000000;

time_t time(time_t* out) {
  if (out) *out = kFixed;
  return kFixed;
}

int gettimeofday(struct timeval* tv, void* tz) {
  (void)tz;
  if (tv) {
    tv->tv_sec = kFixed;
    tv->tv_usec = 0;
  }
  return 0;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
  (void)id;
  if (ts) {
    ts->tv_sec = kFixed;
    ts->tv_nsec = 0;
  }
  return 0;
}
