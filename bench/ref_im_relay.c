/* A loopback transfer relay for the IM round-trip row: frames of a 20-byte header
 * (command, total length, sequence, send time; little-endian) and a body. It answers a
 * login with status 1 and the time, relays one-to-one text pieces to the receiver they
 * name (writing the sender's id there) and acknowledges them, echoes heart beats and
 * answers the customer-service question; anything else is read and dropped. Prints the
 * port it listens on and serves until killed. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* kMaxFrame bounds both a frame's declared length and each client's input buffer. */
enum { kMaxClients = 16, kHeader = 20, kMaxFrame = 1 << 20 };

/* A slot is free when fd is negative. user is the id from the last login on that connection. in
   holds have bytes not yet parsed into frames. */
struct Client {
  int fd;
  uint64_t user;
  uint8_t* in;
  size_t have;
};

static struct Client clients[kMaxClients];

static uint32_t U32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
/* Little-endian: the low 32 bits come first. */
static uint64_t U64(const uint8_t* p) { return (uint64_t)U32(p) | (uint64_t)U32(p + 4) << 32; }
static void PutU32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i)); }
static void PutU64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = (uint8_t)(v >> (8 * i)); }

static void SendAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
    /* Partial sends continue from where they stopped; an error or a zero return ends the attempt. */
    if (sent <= 0) return;
    data += sent;
    length -= (size_t)sent;
  }
}

/* Builds a reply in a 64-byte frame, so a body fits in at most 44 bytes; the callers pass 8 or 12.
   The sequence is 0. */
static void Answer(int fd, uint32_t command, const uint8_t* body, size_t length) {
  uint8_t frame[64];
  PutU32(frame, command);
  PutU32(frame + 4, (uint32_t)(kHeader + length));
  PutU32(frame + 8, 0);
  PutU64(frame + 12, (uint64_t)time(NULL));
  memcpy(frame + kHeader, body, length);
  SendAll(fd, frame, kHeader + length);
}

/* Linear search for the first live slot logged in as user. */
static struct Client* ClientOf(uint64_t user) {
  for (int i = 0; i < kMaxClients; ++i) {
    if (clients[i].fd >= 0 && clients[i].user == user) return &clients[i];
  }
  return NULL;
}

static void Handle(struct Client* c, uint8_t* frame, uint32_t total) {
  const uint32_t command = U32(frame);
  uint8_t body[16];
  /* 28 bytes is the header plus the 8-byte user id at offset 20. The reply body is a 4-byte status
     and an 8-byte time, 12 bytes in all. */
  if (command == 2001010 && total >= 28) {
    c->user = U64(frame + 20);
    PutU32(body, 1);
    PutU64(body + 4, (uint64_t)time(NULL));
    Answer(c->fd, 2001020, body, 12);
  } else if ((command == 2003010 || command == 2003011) && total >= 28) {
    /* The receiver id at offset 20 is read, then overwritten in place by the sender's id, so the
       receiver sees who sent the piece. */
    struct Client* to = ClientOf(U64(frame + 20));
    if (to != NULL) {
      PutU64(frame + 20, c->user);
      SendAll(to->fd, frame, total);
    }
    /* The acknowledgement carries the sender's sequence and 1. It is sent whether or not the
       receiver is connected. */
    PutU32(body, U32(frame + 8));
    PutU32(body + 4, 1);
    Answer(c->fd, 2003020, body, 8);
  } else if (command == 2200000) {
    /* Heart beats go back unchanged, whole frame included. */
    SendAll(c->fd, frame, total);
  } else if (command == 2006010) {
    /* Answered with a body of 8 zero bytes. */
    PutU64(body, 0);
    Answer(c->fd, 2006020, body, 8);
  }
}

/* fd -1 keeps ClientOf and the poll loop away from the slot. The zeroed have and user are its
   state until the next accept and login. */
static void Drop(struct Client* c) {
  close(c->fd);
  free(c->in);
  memset(c, 0, sizeof(*c));
  c->fd = -1;
}

static void Read(struct Client* c) {
  /* Reads into whatever space is left after the unparsed bytes. */
  ssize_t got = recv(c->fd, c->in + c->have, kMaxFrame - c->have, 0);
  if (got <= 0) return Drop(c);
  c->have += (size_t)got;
  size_t used = 0;
  /* Handles every complete buffered frame. For example, 30 bytes holding a 28-byte frame handles
     it and keeps 2 bytes, moved to the front to await the rest. */
  while (c->have - used >= kHeader) {
    const uint32_t total = U32(c->in + used + 4);
    /* A declared length below the header or above the buffer can never be framed, so the
       connection is dropped. */
    if (total < kHeader || total > kMaxFrame) return Drop(c);
    if (c->have - used < total) break;
    Handle(c, c->in + used, total);
    used += total;
  }
  memmove(c->in, c->in + used, c->have - used);
  c->have -= used;
}

int main(void) {
  signal(SIGPIPE, SIG_IGN);
  for (int i = 0; i < kMaxClients; ++i) clients[i].fd = -1;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t length = sizeof(address);
  if (bind(listener, (struct sockaddr*)&address, length) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
    perror("ref_im_relay");
    return 1;
  }
  printf("%d\n", ntohs(address.sin_port));
  fflush(stdout);
  for (;;) {
    /* The poll set is rebuilt each pass from the live slots. slot maps each entry back to its
       client, with -1 for the listener. */
    struct pollfd fds[kMaxClients + 1];
    int slot[kMaxClients + 1];
    int n = 0;
    fds[n].fd = listener;
    fds[n].events = POLLIN;
    slot[n++] = -1;
    for (int i = 0; i < kMaxClients; ++i) {
      if (clients[i].fd < 0) continue;
      fds[n].fd = clients[i].fd;
      fds[n].events = POLLIN;
      slot[n++] = i;
    }
    /* A failed poll simply tries again. */
    if (poll(fds, (nfds_t)n, -1) < 0) continue;
    for (int k = 0; k < n; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (slot[k] >= 0) {
        if (clients[slot[k]].fd >= 0) Read(&clients[slot[k]]);
        continue;
      }
      int fd = accept(listener, NULL, NULL);
      if (fd < 0) continue;
      int one = 1;
      /* Disables Nagle's algorithm so small relayed frames go out at once instead of being held
         back. */
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      int i = 0;
      while (i < kMaxClients && clients[i].fd >= 0) ++i;
      /* With all 16 slots taken, the new connection is closed at once. */
      if (i == kMaxClients) {
        close(fd);
        continue;
      }
      clients[i].fd = fd;
      /* have and user are already 0 in a free slot, and user stays 0 until a login sets it. */
      clients[i].in = malloc(kMaxFrame);
    }
  }
}
