/* Preloaded into qtractor on a machine without /dev/snd/seq: answers the ALSA
 * sequencer calls as a sequencer with no other clients and no events would, so
 * that the audio engine starts. Only what qtractor calls is here. */

#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

/* Defines ALSA sequencer functions under the library's own names, so that preloading puts them
   ahead of the real ones. Opening hands out one static object and creates a pipe that nothing
   writes to, which gives the caller a descriptor to poll that stays quiet. Setters and outgoing
   events are accepted and dropped, getters return constants, and searches for clients, ports or
   subscribers end with -ENOENT. The only state is that pipe and a counter for port numbers. */
typedef struct standin_seq standin_seq;
struct standin_seq {
  /* Standard C wants at least one member in a struct. Only the address of the object is used. */
  int unused;
};

static standin_seq theSequencer;
/* -1 marks the pipe as not yet made. Once made, it is shared by every open and stays until the
   process ends, as closing the sequencer leaves it alone. */
static int quietPipe[2] = {-1, -1};
static int nextPort;

int snd_seq_open(void **handle, const char *name, int streams, int mode) {
  (void)name; (void)streams; (void)mode;
  /* Only the first open makes the pipe; later ones reuse it. When pipe fails, the handle is left
     unset and the caller gets -ENOMEM whatever the cause. */
  if (quietPipe[0] < 0 && pipe(quietPipe) != 0) return -ENOMEM;
  *handle = &theSequencer;
  return 0;
}
int snd_seq_close(void *seq) { (void)seq; return 0; }
/* ALSA numbers user-space clients from 128 up, so this looks like an ordinary first client. */
int snd_seq_client_id(void *seq) { (void)seq; return 128; }
int snd_seq_set_client_name(void *seq, const char *name) { (void)seq; (void)name; return 0; }
int snd_seq_create_simple_port(void *seq, const char *name, unsigned caps, unsigned type) {
  (void)seq; (void)name; (void)caps; (void)type;
  /* Ports are numbered 0, 1, 2 and so on. A number is not given out again after its port is
     deleted or the sequencer closed. */
  return nextPort++;
}
int snd_seq_delete_simple_port(void *seq, int port) { (void)seq; (void)port; return 0; }
/* Every allocation returns queue 0, so there is nothing to keep track of or to free. */
int snd_seq_alloc_queue(void *seq) { (void)seq; return 0; }
int snd_seq_free_queue(void *seq, int q) { (void)seq; (void)q; return 0; }
int snd_seq_control_queue(void *seq, int q, int type, int value, void *ev) {
  (void)seq; (void)q; (void)type; (void)value; (void)ev;
  return 0;
}
/* Must agree with snd_seq_poll_descriptors, which fills one entry at most. */
int snd_seq_poll_descriptors_count(void *seq, short events) { (void)seq; (void)events; return 1; }
int snd_seq_poll_descriptors(void *seq, struct pollfd *pfds, unsigned space, short events) {
  (void)seq;
  /* The result is the number of entries filled, so a caller without room gets 0 and its array
     stays untouched. */
  if (space < 1) return 0;
  /* The read end of the pipe. As the write end stays open and unused, poll finds no data and no
     hang-up and waits out its timeout; with the write end closed it would return at once, and a
     polling thread would spin. */
  pfds[0].fd = quietPipe[0];
  pfds[0].events = events;
  pfds[0].revents = 0;
  return 1;
}
/* -EAGAIN is ALSA's answer for an empty queue in non-blocking mode. The event pointer is cleared
   so that no old one is left in the caller's hands. */
int snd_seq_event_input(void *seq, void **ev) { (void)seq; *ev = NULL; return -EAGAIN; }
int snd_seq_event_input_pending(void *seq, int fetch) { (void)seq; (void)fetch; return 0; }
int snd_seq_event_output(void *seq, void *ev) { (void)seq; (void)ev; return 0; }
int snd_seq_event_output_direct(void *seq, void *ev) { (void)seq; (void)ev; return 0; }
/* 0 says that no output is left waiting, so a caller that drains until done stops after one call. */
int snd_seq_drain_output(void *seq) { (void)seq; return 0; }
int snd_seq_drop_input(void *seq) { (void)seq; return 0; }
int snd_seq_drop_output(void *seq) { (void)seq; return 0; }
int snd_seq_free_event(void *ev) { (void)ev; return 0; }
int snd_seq_remove_events(void *seq, void *rm) { (void)seq; (void)rm; return 0; }

/* Info records: opaque blocks the caller allocates by their size. */
size_t snd_seq_client_info_sizeof(void) { return 512; }
/* The memset calls below clear 512 bytes of the port, queue status and tempo records. These sizes
   must not drop below that, or the calls would write past the caller's block. */
size_t snd_seq_port_info_sizeof(void) { return 512; }
size_t snd_seq_port_subscribe_sizeof(void) { return 512; }
size_t snd_seq_query_subscribe_sizeof(void) { return 512; }
size_t snd_seq_queue_status_sizeof(void) { return 512; }
size_t snd_seq_queue_tempo_sizeof(void) { return 512; }
size_t snd_seq_queue_timer_sizeof(void) { return 512; }
size_t snd_seq_remove_events_sizeof(void) { return 512; }

int snd_seq_client_info_get_client(const void *info) { (void)info; return 0; }
/* An empty string rather than NULL, so the caller can read or copy it like any name. */
const char *snd_seq_client_info_get_name(void *info) { (void)info; return ""; }
void snd_seq_client_info_set_client(void *info, int client) { (void)info; (void)client; }
/* A negative result ends the usual loop over clients on its first step; the port query below does
   the same. */
int snd_seq_query_next_client(void *seq, void *info) { (void)seq; (void)info; return -ENOENT; }
int snd_seq_query_next_port(void *seq, void *info) { (void)seq; (void)info; return -ENOENT; }
int snd_seq_get_any_client_info(void *seq, int client, void *info) {
  (void)seq; (void)client; (void)info;
  return -ENOENT;
}
int snd_seq_get_any_port_info(void *seq, int client, int port, void *info) {
  (void)seq; (void)client; (void)port; (void)info;
  return -ENOENT;
}
int snd_seq_get_port_info(void *seq, int port, void *info) {
  (void)seq; (void)port;
  /* Gives the caller defined contents in a block it may not have cleared. The getters here ignore
     the record and return constants. */
  memset(info, 0, 512);
  return 0;
}
int snd_seq_set_port_info(void *seq, int port, void *info) { (void)seq; (void)port; (void)info; return 0; }
unsigned snd_seq_port_info_get_capability(const void *info) { (void)info; return 0; }
const char *snd_seq_port_info_get_name(const void *info) { (void)info; return ""; }
int snd_seq_port_info_get_port(const void *info) { (void)info; return 0; }
void snd_seq_port_info_set_client(void *info, int client) { (void)info; (void)client; }
void snd_seq_port_info_set_port(void *info, int port) { (void)info; (void)port; }
void snd_seq_port_info_set_timestamp_queue(void *info, int queue) { (void)info; (void)queue; }
void snd_seq_port_info_set_timestamp_real(void *info, int real) { (void)info; (void)real; }
void snd_seq_port_info_set_timestamping(void *info, int enable) { (void)info; (void)enable; }

void snd_seq_port_subscribe_set_dest(void *info, const void *addr) { (void)info; (void)addr; }
void snd_seq_port_subscribe_set_sender(void *info, const void *addr) { (void)info; (void)addr; }
/* Reports success without recording the connection, so a later query for subscribers still finds
   none. */
int snd_seq_subscribe_port(void *seq, void *sub) { (void)seq; (void)sub; return 0; }
int snd_seq_unsubscribe_port(void *seq, void *sub) { (void)seq; (void)sub; return 0; }
int snd_seq_query_port_subscribers(void *seq, void *subs) { (void)seq; (void)subs; return -ENOENT; }
/* The array is static, so the pointer stays valid after the return, and its zeroed bytes read as
   client 0, port 0. */
const void *snd_seq_query_subscribe_get_addr(const void *info) { static const char none[4]; (void)info; return none; }
int snd_seq_query_subscribe_get_index(const void *info) { (void)info; return 0; }
void snd_seq_query_subscribe_set_index(void *info, int index) { (void)info; (void)index; }
void snd_seq_query_subscribe_set_root(void *info, const void *addr) { (void)info; (void)addr; }
void snd_seq_query_subscribe_set_type(void *info, int type) { (void)info; (void)type; }

int snd_seq_get_queue_status(void *seq, int q, void *status) {
  (void)seq; (void)q;
  memset(status, 0, 512);
  return 0;
}
/* The tick time stays at 0 even after a queue was told to start. */
unsigned snd_seq_queue_status_get_tick_time(const void *status) { (void)status; return 0; }
int snd_seq_get_queue_tempo(void *seq, int q, void *tempo) {
  (void)seq; (void)q;
  memset(tempo, 0, 512);
  return 0;
}
int snd_seq_set_queue_tempo(void *seq, int q, void *tempo) { (void)seq; (void)q; (void)tempo; return 0; }
/* Skew and base are equal, a ratio of 0x10000 / 0x10000 = 1, so the tempo counts as uncorrected. A
   skew set by the caller is dropped and does not show up here. */
unsigned snd_seq_queue_tempo_get_skew(const void *tempo) { (void)tempo; return 0x10000; }
unsigned snd_seq_queue_tempo_get_skew_base(const void *tempo) { (void)tempo; return 0x10000; }
void snd_seq_queue_tempo_set_ppq(void *tempo, int ppq) { (void)tempo; (void)ppq; }
void snd_seq_queue_tempo_set_skew(void *tempo, unsigned skew) { (void)tempo; (void)skew; }
void snd_seq_queue_tempo_set_tempo(void *tempo, unsigned value) { (void)tempo; (void)value; }
void snd_seq_queue_timer_set_id(void *timer, const void *id) { (void)timer; (void)id; }
void snd_seq_queue_timer_set_type(void *timer, int type) { (void)timer; (void)type; }
int snd_seq_set_queue_timer(void *seq, int q, void *timer) { (void)seq; (void)q; (void)timer; return 0; }

/* These setters describe which queued events to remove. As outgoing events are never stored, the
   choice can be ignored. */
void snd_seq_remove_events_set_channel(void *rm, int channel) { (void)rm; (void)channel; }
void snd_seq_remove_events_set_condition(void *rm, unsigned flags) { (void)rm; (void)flags; }
void snd_seq_remove_events_set_queue(void *rm, int queue) { (void)rm; (void)queue; }
void snd_seq_remove_events_set_tag(void *rm, int tag) { (void)rm; (void)tag; }
void snd_seq_remove_events_set_time(void *rm, const void *time) { (void)rm; (void)time; }
