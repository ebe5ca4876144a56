/* The reference of file_send: the same file copied over a raw loopback TCP connection,
 * read in 1 MiB blocks on one thread and written to a file in the output folder on
 * another, with plain read, send, recv and write. Prints "section_s" from the connect to
 * the last byte written; the copy is removed afterwards. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static int listener = -1;
static const char* out_path;
static long long received = 0;

static void* Receive(void* arg) {
  (void)arg;
  int fd = accept(listener, NULL, NULL);
  int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static char block[1 << 16];
  for (;;) {
    ssize_t n = recv(fd, block, sizeof(block), 0);
    if (n <= 0) break;
    if (write(out, block, (size_t)n) != n) break;
    received += n;
  }
  close(out);
  close(fd);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: ref_tcp_copy file output-folder\n");
    return 2;
  }
  static char path[4096];
  snprintf(path, sizeof(path), "%s/ref-copy.bin", argv[2]);
  out_path = path;
  int in = open(argv[1], O_RDONLY);
  if (in < 0) {
    perror(argv[1]);
    return 1;
  }
  listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(listener, (struct sockaddr*)&address, sizeof(address)) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
    perror("listen");
    return 1;
  }
  pthread_t thread;
  pthread_create(&thread, NULL, Receive, NULL);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, (struct sockaddr*)&address, sizeof(address)) != 0) {
    perror("connect");
    return 1;
  }
  static char block[1 << 20];
  long long sent = 0;
  for (;;) {
    ssize_t n = read(in, block, sizeof(block));
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      ssize_t put = send(fd, block + at, (size_t)(n - at), MSG_NOSIGNAL);
      if (put <= 0) return 1;
      at += put;
    }
    sent += n;
  }
  shutdown(fd, SHUT_WR);
  pthread_join(thread, NULL);
  clock_gettime(CLOCK_MONOTONIC, &end);
  close(fd);
  unlink(path);
  if (received != sent) return 1;
  double took = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  printf("section_s %.6f\n", took);
  printf("mib_per_s %.1f\n", (double)sent / took / 1048576.0);
  return 0;
}
