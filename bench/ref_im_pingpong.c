/* Raw TCP ping-pong through the relay with the IM rows' sizes: two connections log in as
 * two users; one sends COUNT text frames of the same size to the other, which sends each
 * back; each round trip is timed. Prints the total ("section_s"), the median and the 99th
 * percentile in microseconds. Two roads, as the project's driver has:
 *   direct   each end on a thread of its own with blocking reads;
 *   handoff  each end has a link thread that owns the socket (poll on it and an eventfd)
 *            and a UI thread: the link thread hands each text to the UI thread, which
 *            sends with a blocking call into the link thread (two hand-offs each way). */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kHeader = 20, kTextBody = 536 };

static void PutU32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i)); }
static void PutU64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = (uint8_t)(v >> (8 * i)); }
static uint32_t U32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int ReadAll(int fd, uint8_t* data, size_t length) {
  while (length > 0) {
    ssize_t got = recv(fd, data, length, 0);
    if (got <= 0) return -1;
    data += got;
    length -= (size_t)got;
  }
  return 0;
}

/* The next frame whose command is wanted; others (acknowledgements) are skipped. */
static int ReadFrame(int fd, uint32_t wanted, uint8_t* frame) {
  for (;;) {
    if (ReadAll(fd, frame, kHeader) != 0) return -1;
    uint32_t total = U32(frame + 4);
    if (total < kHeader || total > kHeader + 4096) return -1;
    if (ReadAll(fd, frame + kHeader, total - kHeader) != 0) return -1;
    if (U32(frame) == wanted) return 0;
  }
}

static void Frame(uint8_t* frame, uint32_t command, uint32_t body_length) {
  PutU32(frame, command);
  PutU32(frame + 4, kHeader + body_length);
  PutU32(frame + 8, 1);
  PutU64(frame + 12, (uint64_t)time(NULL));
}

static int Connect(int port, uint64_t user) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port),
                                 .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  if (connect(fd, (struct sockaddr*)&address, sizeof(address)) != 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  uint8_t login[kHeader + 52] = {0};
  Frame(login, 2001010, 52);
  PutU64(login + kHeader, user);
  send(fd, login, sizeof(login), 0);
  uint8_t answer[kHeader + 4096];
  return ReadFrame(fd, 2001020, answer) == 0 ? fd : -1;
}

struct Echo {
  int fd, count;
  uint64_t to;
};

/* The far end: every text goes back to the sender. */
static void* EchoTexts(void* arg) {
  struct Echo* echo = arg;
  uint8_t in[kHeader + 4096];
  for (int i = 0; i < echo->count; ++i) {
    if (ReadFrame(echo->fd, 2003010, in) != 0) exit(1);
    Frame(in, 2003010, kTextBody);
    PutU64(in + kHeader, echo->to);
    send(echo->fd, in, kHeader + kTextBody, 0);
  }
  return NULL;
}

static int Compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

/* One end's link thread and what it shares with the end's UI thread. */
struct Link {
  int fd, wake;
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  uint8_t out[kHeader + kTextBody]; /* the UI thread's send, while pending */
  int out_pending;
  uint8_t in[kHeader + 4096]; /* the last text received, while unread */
  int in_ready;
};

static void* RunLink(void* arg) {
  struct Link* link = arg;
  uint8_t frame[kHeader + 4096];
  for (;;) {
    struct pollfd fds[2] = {{.fd = link->fd, .events = POLLIN}, {.fd = link->wake, .events = POLLIN}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      uint64_t n;
      if (read(link->wake, &n, sizeof(n)) != sizeof(n)) exit(1);
      pthread_mutex_lock(&link->mutex);
      if (link->out_pending) {
        send(link->fd, link->out, sizeof(link->out), 0);
        link->out_pending = 0;
        pthread_cond_broadcast(&link->changed);
      }
      pthread_mutex_unlock(&link->mutex);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (ReadAll(link->fd, frame, kHeader) != 0) exit(1);
      const uint32_t total = U32(frame + 4);
      if (total < kHeader || total > sizeof(frame) || ReadAll(link->fd, frame + kHeader, total - kHeader) != 0) exit(1);
      if (U32(frame) != 2003010) continue; /* acknowledgements */
      pthread_mutex_lock(&link->mutex);
      memcpy(link->in, frame, total);
      link->in_ready = 1;
      pthread_cond_broadcast(&link->changed);
      pthread_mutex_unlock(&link->mutex);
    }
  }
  return NULL;
}

static struct Link* StartLink(int fd) {
  struct Link* link = calloc(1, sizeof(*link));
  link->fd = fd;
  link->wake = eventfd(0, EFD_CLOEXEC);
  pthread_mutex_init(&link->mutex, NULL);
  pthread_cond_init(&link->changed, NULL);
  pthread_t thread;
  pthread_create(&thread, NULL, RunLink, link);
  pthread_detach(thread);
  return link;
}

/* The blocking call into the link thread: returns once the text has been sent. */
static void SendThroughLink(struct Link* link, uint64_t to, int fill, int bytes) {
  pthread_mutex_lock(&link->mutex);
  memset(link->out, 0, sizeof(link->out));
  Frame(link->out, 2003010, kTextBody);
  PutU64(link->out + kHeader, to);
  memset(link->out + kHeader + 24, fill, (size_t)bytes);
  link->out_pending = 1;
  const uint64_t one = 1;
  if (write(link->wake, &one, sizeof(one)) != sizeof(one)) exit(1);
  while (link->out_pending) pthread_cond_wait(&link->changed, &link->mutex);
  pthread_mutex_unlock(&link->mutex);
}

/* The UI thread's wait for the next text the link thread hands over; returns its fill. */
static int NextText(struct Link* link) {
  pthread_mutex_lock(&link->mutex);
  while (!link->in_ready) pthread_cond_wait(&link->changed, &link->mutex);
  link->in_ready = 0;
  const int fill = link->in[kHeader + 24];
  pthread_mutex_unlock(&link->mutex);
  return fill;
}

struct HandOffEcho {
  struct Link* link;
  int count, bytes;
  uint64_t to;
};

/* Bob's UI thread: every text goes back through his link thread. */
static void* EchoThroughLink(void* arg) {
  struct HandOffEcho* echo = arg;
  for (int i = 0; i < echo->count; ++i) SendThroughLink(echo->link, echo->to, NextText(echo->link), echo->bytes);
  return NULL;
}

int main(int argc, char** argv) {
  const int handoff = argc == 5 && strcmp(argv[1], "handoff") == 0;
  if (argc != 5 || (!handoff && strcmp(argv[1], "direct") != 0)) {
    fprintf(stderr, "usage: ref_im_pingpong direct|handoff port count text-bytes\n");
    return 2;
  }
  const int port = atoi(argv[2]), count = atoi(argv[3]), bytes = atoi(argv[4]);
  const uint64_t alice = 0x100000001ull, bob = 0x200000002ull;
  int a = Connect(port, alice), b = Connect(port, bob);
  if (a < 0 || b < 0) {
    fprintf(stderr, "cannot log in on the relay\n");
    return 1;
  }
  double* trips = malloc(sizeof(double) * (size_t)count);
  struct Echo echo = {b, count, alice};
  struct HandOffEcho handoff_echo = {handoff ? StartLink(b) : NULL, count, bytes, alice};
  struct Link* own = handoff ? StartLink(a) : NULL;
  pthread_t far_end;
  pthread_create(&far_end, NULL, handoff ? EchoThroughLink : EchoTexts, handoff ? (void*)&handoff_echo : (void*)&echo);
  uint8_t out[kHeader + kTextBody], in[kHeader + 4096];
  const double start = Now();
  for (int i = 0; i < count; ++i) {
    const double sent = Now();
    if (handoff) {
      SendThroughLink(own, bob, 'a' + i % 26, bytes);
      NextText(own);
    } else {
      memset(out, 0, sizeof(out));
      Frame(out, 2003010, kTextBody);
      PutU64(out + kHeader, bob);
      memset(out + kHeader + 24, 'a' + i % 26, (size_t)bytes);
      send(a, out, sizeof(out), 0);
      if (ReadFrame(a, 2003010, in) != 0) return 1;
    }
    trips[i] = Now() - sent;
  }
  const double total = Now() - start;
  pthread_join(far_end, NULL);
  qsort(trips, (size_t)count, sizeof(double), Compare);
  printf("section_s %.6f\nmedian_us %.1f\np99_us %.1f\n", total, trips[count / 2] * 1e6,
         trips[(size_t)((count - 1) * 0.99)] * 1e6);
  return 0;
}
