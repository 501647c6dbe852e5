/*
 * Declares the function tables and records by which a host learns the plug-in's audio ports, reads
 * and sets its parameters, and saves or restores its state. The host passes one of the id strings
 * to the plug-in's get_extension and casts the result to the matching table, so string and table
 * type must stay paired. Ports and parameters are listed by index, but later parameter calls and
 * events name them by id. State moves through byte streams whose functions the host supplies.
 */
#pragma once
// The extensions a stereo effect with parameters and a saved state offers:
// audio ports, params and state (with its byte streams).

#include "ClapProcess.h"

extern "C" {

// Ids are matched by their text, not by address, because host and plug-in each hold their own
// copy.
inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
inline constexpr char CLAP_EXT_STATE[] = "clap.state";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";
inline constexpr char CLAP_PORT_MONO[] = "mono";

// Independent bits to be joined with |: a main port that also takes doubles has flags 1 + 2 = 3.
enum : uint32_t {
  CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};

// Filled in by the plug-in in memory the host owns. The name is copied into the record, whereas
// port_type is only a pointer, so its string must outlive the call.
typedef struct clap_audio_port_info {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t flags;
  uint32_t channel_count;
  const char* port_type;
  // Names the port of the opposite direction that may share its buffer with this one, or
  // CLAP_INVALID_ID where there is none.
  clap_id in_place_pair;
} clap_audio_port_info_t;

// Inputs and outputs are numbered separately, so index 0 is valid once for each value of is_input.
typedef struct clap_plugin_audio_ports {
  uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
  bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

// Also a bit set. The PER_ variants narrow the scope of automation or modulation and stand beside
// the general bit; an automatable parameter with plain scope needs just 1 << 5 = 32.
enum : uint32_t {
  CLAP_PARAM_IS_STEPPED = 1u << 0,
  CLAP_PARAM_IS_PERIODIC = 1u << 1,
  CLAP_PARAM_IS_HIDDEN = 1u << 2,
  CLAP_PARAM_IS_READONLY = 1u << 3,
  CLAP_PARAM_IS_BYPASS = 1u << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
  CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6,
  CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7,
  CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8,
  CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9,
  CLAP_PARAM_IS_MODULATABLE = 1u << 10,
  CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11,
  CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12,
  CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13,
  CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14,
  CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
  CLAP_PARAM_IS_ENUM = 1u << 16,
};

typedef struct clap_param_info {
  clap_id id;
  uint32_t flags;
  // A value of the plug-in's choosing that the host can return in parameter events to spare a
  // lookup. It may come back null, so the id remains the dependable key.
  void* cookie;
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];
  // The range is in the parameter's own units, and values travel in those units rather than scaled
  // to 0..1.
  double min_value;
  double max_value;
  double default_value;
} clap_param_info_t;

// Only get_info takes an index; the other per-parameter calls take the id from clap_param_info,
// and the two need not be equal.
typedef struct clap_plugin_params {
  uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
  bool(CLAP_ABI* get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
  bool(CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
  bool(CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                                uint32_t out_buffer_capacity);
  bool(CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                                double* out_value);
  // Delivers parameter events when no process call is there to carry them, so it must not overlap
  // with process.
  void(CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

// A read may deliver less than was asked, so the reader loops: of 4 bytes it may get 3, then must
// ask for 1 more at buffer + 3. The result is signed to leave room for -1.
typedef struct clap_istream {
  void* ctx;
  // Bytes read; 0 at the end of the stream, -1 on error.
  int64_t(CLAP_ABI* read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

// Short writes are possible as well, so a writer advances by the returned count until nothing is
// left.
typedef struct clap_ostream {
  void* ctx;
  // Bytes written; -1 on error.
  int64_t(CLAP_ABI* write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

typedef struct clap_plugin_state {
  bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
  bool(CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

}  // extern "C"

static_assert(offsetof(clap_audio_port_info_t, name) == 4 && offsetof(clap_audio_port_info_t, flags) == 260 &&
              offsetof(clap_audio_port_info_t, channel_count) == 264);
// The size is the same on both layouts: with 4-byte pointers module ends at 1292, and 4 bytes of
// padding bring min_value to 1296, where it falls on 64-bit targets without any.
static_assert(sizeof(clap_param_info_t) == 1320);
static_assert(offsetof(clap_param_info_t, flags) == 4 && offsetof(clap_param_info_t, cookie) == 8 &&
              offsetof(clap_param_info_t, min_value) == 1296 && offsetof(clap_param_info_t, max_value) == 1304 &&
              offsetof(clap_param_info_t, default_value) == 1312);

#if defined(CLAP_LAYOUT_64)
// The last id ends at 284, and the 8-byte alignment of port_type rounds the record up to 288.
static_assert(sizeof(clap_audio_port_info_t) == 288);
static_assert(offsetof(clap_audio_port_info_t, port_type) == 272 &&
              offsetof(clap_audio_port_info_t, in_place_pair) == 280);
static_assert(sizeof(clap_plugin_audio_ports_t) == 16 && offsetof(clap_plugin_audio_ports_t, get) == 8);
static_assert(offsetof(clap_param_info_t, name) == 16 && offsetof(clap_param_info_t, module) == 272);
static_assert(sizeof(clap_plugin_params_t) == 48);
static_assert(offsetof(clap_plugin_params_t, get_info) == 8 && offsetof(clap_plugin_params_t, get_value) == 16 &&
              offsetof(clap_plugin_params_t, value_to_text) == 24 &&
              offsetof(clap_plugin_params_t, text_to_value) == 32 && offsetof(clap_plugin_params_t, flush) == 40);
static_assert(sizeof(clap_istream_t) == 16 && offsetof(clap_istream_t, read) == 8);
static_assert(sizeof(clap_ostream_t) == 16 && offsetof(clap_ostream_t, write) == 8);
static_assert(sizeof(clap_plugin_state_t) == 16 && offsetof(clap_plugin_state_t, load) == 8);
#elif defined(CLAP_LAYOUT_WIN32)
// No #else is needed, because ClapCore.h has already refused a target with neither layout.
static_assert(sizeof(clap_audio_port_info_t) == 276);
static_assert(offsetof(clap_audio_port_info_t, port_type) == 268 &&
              offsetof(clap_audio_port_info_t, in_place_pair) == 272);
static_assert(sizeof(clap_plugin_audio_ports_t) == 8 && offsetof(clap_plugin_audio_ports_t, get) == 4);
static_assert(offsetof(clap_param_info_t, name) == 12 && offsetof(clap_param_info_t, module) == 268);
static_assert(sizeof(clap_plugin_params_t) == 24);
static_assert(offsetof(clap_plugin_params_t, get_info) == 4 && offsetof(clap_plugin_params_t, get_value) == 8 &&
              offsetof(clap_plugin_params_t, value_to_text) == 12 &&
              offsetof(clap_plugin_params_t, text_to_value) == 16 && offsetof(clap_plugin_params_t, flush) == 20);
static_assert(sizeof(clap_istream_t) == 8 && offsetof(clap_istream_t, read) == 4);
static_assert(sizeof(clap_ostream_t) == 8 && offsetof(clap_ostream_t, write) == 4);
static_assert(sizeof(clap_plugin_state_t) == 8 && offsetof(clap_plugin_state_t, load) == 4);
#endif
