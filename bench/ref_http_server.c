/* A loopback HTTP server for the download rows: every GET /<bytes> is answered 200 with
 * that many bytes and a Content-Length, one connection at a time, until killed. Prints the
 * port it listens on. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* 64 KiB of 'x', sent repeatedly as the body of every response. */
static char block[1 << 16];

static int SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    /* MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a signal. Partial
       sends resume from where they stopped. */
    ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
    if (sent <= 0) return -1;
    data += sent;
    length -= (size_t)sent;
  }
  return 0;
}

static void Serve(int fd) {
  char request[4096];
  size_t have = 0;
  for (;;) {  /* keep-alive: requests one after another on one connection */
    char* end;
    /* Reads until the head's blank line is buffered. A head that fills all 4096 bytes without one,
       or a closed connection, ends the connection. */
    while ((end = memmem(request, have, "\r\n\r\n", 4)) == NULL) {
      if (have == sizeof(request)) return;
      ssize_t got = recv(fd, request + have, sizeof(request) - have, 0);
      if (got <= 0) return;
      have += (size_t)got;
    }
    unsigned long long size = 0;
    /* Any request other than GET /<number> gets an empty body. */
    if (sscanf(request, "GET /%llu", &size) != 1) size = 0;
    char head[256];
    int head_length = snprintf(head, sizeof(head),
                               "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                               "Content-Length: %llu\r\n\r\n", size);
    if (SendAll(fd, head, (size_t)head_length) != 0) return;
    /* The body goes out in block-sized chunks. For example, GET /100000 sends 65536 and then 34464
       bytes. */
    while (size > 0) {
      size_t chunk = size < sizeof(block) ? (size_t)size : sizeof(block);
      if (SendAll(fd, block, chunk) != 0) return;
      size -= chunk;
    }
    /* Only this request's head is consumed. Bytes of a following request that were already read
       are moved to the front for the next pass. */
    size_t used = (size_t)(end + 4 - request);
    memmove(request, request + used, have - used);
    have -= used;
  }
}

int main(void) {
  signal(SIGPIPE, SIG_IGN);
  memset(block, 'x', sizeof(block));
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  /* The port is left zero so the kernel picks a free one, which getsockname reads back. */
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t length = sizeof(address);
  if (bind(listener, (struct sockaddr*)&address, length) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
    perror("ref_http_server");
    return 1;
  }
  printf("%d\n", ntohs(address.sin_port));
  /* Flushed so a parent reading through a pipe gets the port before the accept loop blocks. */
  fflush(stdout);
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    /* One connection is served at a time; others wait in the listen backlog. */
    Serve(fd);
    close(fd);
  }
}
