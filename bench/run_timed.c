/* Runs one command and appends to a file one line with its wall time and user CPU time in
 * seconds and its peak resident memory in KiB: "wall user maxrss". The command's own output
 * goes where this program's goes. Exit code: the command's. */
#define _GNU_SOURCE
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double Seconds(struct timespec t) { return (double)t.tv_sec + (double)t.tv_nsec / 1e9; }

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: run_timed times-file program [arguments]\n");
    return 2;
  }
  FILE* times = fopen(argv[1], "ae");
  if (times == NULL) {
    perror(argv[1]);
    return 127;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  if (posix_spawnp(&pid, argv[2], NULL, NULL, argv + 2, environ) != 0) {
    perror(argv[2]);
    return 127;
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) {
    perror("wait4");
    return 127;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double user = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6;
  fprintf(times, "%.6f %.6f %ld\n", Seconds(end) - Seconds(start), user, usage.ru_maxrss);
  fclose(times);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
