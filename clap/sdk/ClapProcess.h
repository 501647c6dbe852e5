/*
 * Describes what passes between host and plug-in in one processing call. The host fills a
 * clap_process with the frame count, the audio buffers and two event lists; the plug-in reads
 * input and events, writes the output buffers and answers with a status code. Events of differing
 * size share a common header, so a reader checks the header first and only then casts to the full
 * record. Parameter flushes use the same event lists without any audio.
 */
#pragma once
// Processing: audio buffers, the event lists and the record of one process call.

#include "ClapCore.h"

extern "C" {

// Error is 0, so a bool result must not be passed on as a status: true would read as CONTINUE and
// false as ERROR.
enum : int32_t {
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};

// Samples are addressed as data32[channel][frame], or through data64 when the port works in
// doubles; the pointer for the unused format may be null.
typedef struct clap_audio_buffer {
  float** data32;
  double** data64;
  uint32_t channel_count;
  uint32_t latency;
  // Bit n marks channel n as holding one value throughout the block, so 3 covers both sides of a
  // stereo buffer. It is a hint, and the samples must still be filled in.
  uint64_t constant_mask;
} clap_audio_buffer_t;

// Type numbers have meaning only within their space, so space_id has to be compared before type: a
// 5 from another space is not a parameter value.
inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum : uint32_t {
  CLAP_EVENT_IS_LIVE = 1u << 0,
  CLAP_EVENT_DONT_RECORD = 1u << 1,
};

enum : uint16_t {
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_NOTE_CHOKE = 2,
  CLAP_EVENT_NOTE_END = 3,
  CLAP_EVENT_NOTE_EXPRESSION = 4,
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
  CLAP_EVENT_MIDI_SYSEX = 11,
  CLAP_EVENT_MIDI2 = 12,
};

// Must be the first member of each event record, because the lists hand out header pointers that
// are cast to the full type. The size counts the whole event, header included, and time is a frame
// offset within the block.
typedef struct clap_event_header {
  uint32_t size;
  uint32_t time;
  uint16_t space_id;
  uint16_t type;
  uint32_t flags;
} clap_event_header_t;

// A negative note_id, port_index, channel or key stands for "any", which is why these fields are
// signed. An event with -1 in all four addresses the parameter as a whole.
typedef struct clap_event_param_value {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
} clap_event_param_value_t;

typedef struct clap_event_param_gesture {
  clap_event_header_t header;
  clap_id param_id;
} clap_event_param_gesture_t;

// Only ever handed on by pointer here.
struct clap_event_transport;

// The list is reached through its functions, so the host may store events as it likes. Valid
// indexes run from 0 to size - 1, and the events come ordered by time.
typedef struct clap_input_events {
  void* ctx;
  uint32_t(CLAP_ABI* size)(const struct clap_input_events* list);
  const clap_event_header_t*(CLAP_ABI* get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

// A false result means the event was not taken, for example because the list is full.
typedef struct clap_output_events {
  void* ctx;
  bool(CLAP_ABI* try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

typedef struct clap_process {
  // Signed, so that a negative value can say that no steady clock is available.
  int64_t steady_time;
  uint32_t frames_count;
  // Can be null when the host has no transport to report.
  const struct clap_event_transport* transport;
  const clap_audio_buffer_t* audio_inputs;
  clap_audio_buffer_t* audio_outputs;
  // Counts ports, not channels: one stereo input gives 1 here and 2 in that buffer's
  // channel_count.
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const clap_input_events_t* in_events;
  const clap_output_events_t* out_events;
} clap_process_t;

}  // extern "C"

// These two event records contain no pointers or 8-byte fields, so one check covers both layouts.
static_assert(sizeof(clap_event_header_t) == 16);
static_assert(offsetof(clap_event_header_t, time) == 4 && offsetof(clap_event_header_t, space_id) == 8 &&
              offsetof(clap_event_header_t, type) == 10 && offsetof(clap_event_header_t, flags) == 12);
static_assert(sizeof(clap_event_param_gesture_t) == 20 && offsetof(clap_event_param_gesture_t, param_id) == 16);

#if defined(CLAP_LAYOUT_64)
static_assert(sizeof(clap_audio_buffer_t) == 32);
static_assert(offsetof(clap_audio_buffer_t, data64) == 8 && offsetof(clap_audio_buffer_t, channel_count) == 16 &&
              offsetof(clap_audio_buffer_t, latency) == 20 && offsetof(clap_audio_buffer_t, constant_mask) == 24);
// The cookie pointer needs 8-byte alignment and moves from 20 to 24; key ends at 42, and value
// starts at the next multiple of 8, 48.
static_assert(sizeof(clap_event_param_value_t) == 56);
static_assert(offsetof(clap_event_param_value_t, param_id) == 16 && offsetof(clap_event_param_value_t, cookie) == 24 &&
              offsetof(clap_event_param_value_t, note_id) == 32 &&
              offsetof(clap_event_param_value_t, port_index) == 36 &&
              offsetof(clap_event_param_value_t, channel) == 38 && offsetof(clap_event_param_value_t, key) == 40 &&
              offsetof(clap_event_param_value_t, value) == 48);
static_assert(sizeof(clap_input_events_t) == 24 && offsetof(clap_input_events_t, size) == 8 &&
              offsetof(clap_input_events_t, get) == 16);
static_assert(sizeof(clap_output_events_t) == 16 && offsetof(clap_output_events_t, try_push) == 8);
static_assert(sizeof(clap_process_t) == 64);
static_assert(offsetof(clap_process_t, frames_count) == 8 && offsetof(clap_process_t, transport) == 16 &&
              offsetof(clap_process_t, audio_inputs) == 24 && offsetof(clap_process_t, audio_outputs) == 32 &&
              offsetof(clap_process_t, audio_inputs_count) == 40 &&
              offsetof(clap_process_t, audio_outputs_count) == 44 && offsetof(clap_process_t, in_events) == 48 &&
              offsetof(clap_process_t, out_events) == 56);
#elif defined(CLAP_LAYOUT_WIN32)
// Two 4-byte pointers and two counts end at 16, already aligned for the 64-bit mask, so no padding
// arises.
static_assert(sizeof(clap_audio_buffer_t) == 24);
static_assert(offsetof(clap_audio_buffer_t, data64) == 4 && offsetof(clap_audio_buffer_t, channel_count) == 8 &&
              offsetof(clap_audio_buffer_t, latency) == 12 && offsetof(clap_audio_buffer_t, constant_mask) == 16);
// The cookie follows param_id directly at 20, but value still needs 8-byte alignment: key ends at
// 34 and value starts at 40.
static_assert(sizeof(clap_event_param_value_t) == 48);
static_assert(offsetof(clap_event_param_value_t, param_id) == 16 && offsetof(clap_event_param_value_t, cookie) == 20 &&
              offsetof(clap_event_param_value_t, note_id) == 24 &&
              offsetof(clap_event_param_value_t, port_index) == 28 &&
              offsetof(clap_event_param_value_t, channel) == 30 && offsetof(clap_event_param_value_t, key) == 32 &&
              offsetof(clap_event_param_value_t, value) == 40);
static_assert(sizeof(clap_input_events_t) == 12 && offsetof(clap_input_events_t, size) == 4 &&
              offsetof(clap_input_events_t, get) == 8);
static_assert(sizeof(clap_output_events_t) == 8 && offsetof(clap_output_events_t, try_push) == 4);
// The 8-byte steady_time is followed by eight 4-byte fields, 8 + 8 * 4 = 40.
static_assert(sizeof(clap_process_t) == 40);
static_assert(offsetof(clap_process_t, frames_count) == 8 && offsetof(clap_process_t, transport) == 12 &&
              offsetof(clap_process_t, audio_inputs) == 16 && offsetof(clap_process_t, audio_outputs) == 20 &&
              offsetof(clap_process_t, audio_inputs_count) == 24 &&
              offsetof(clap_process_t, audio_outputs_count) == 28 && offsetof(clap_process_t, in_events) == 32 &&
              offsetof(clap_process_t, out_events) == 36);
#endif
