/*
 * Sets out the binary contract through which a host finds and drives a plug-in. Control starts at
 * the exported entry, whose get_factory yields the factory; create_plugin then returns a plug-in
 * record, and the host makes its further calls through the function pointers in that record. The
 * host hands over a similar record of its own for calls the other way. Both sides may come from
 * different compilers, so field order, width and padding are the contract, and the checks at the
 * end stop a build whose layout differs.
 */
#pragma once
// Our own CLAP 1.x layer: the plain-C records a host and a plug-in exchange.
// Natural alignment, no packing; every function pointer uses the C calling
// convention of the platform (cdecl on 32-bit Windows).

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#define CLAP_ABI __cdecl
#define CLAP_EXPORT __declspec(dllexport)
#else
#define CLAP_ABI
// Keeps the symbol visible to the host's loader even when the module is built with hidden
// visibility as the default.
#define CLAP_EXPORT __attribute__((visibility("default")))
#endif

#if UINTPTR_MAX == UINT64_MAX
// The records hold fixed-width integers, floating-point values, characters and pointers but no
// long, whose size differs between 64-bit Windows and Unix-like systems, so one set of offsets
// serves both.
#define CLAP_LAYOUT_64 1
#elif defined(_WIN32)
// Pointers shrink to 4 bytes here while int64_t and double still align to 8. 32-bit x86 Linux
// aligns those two to 4 inside a struct, so it fits neither table and ends at the #error below.
#define CLAP_LAYOUT_WIN32 1
#endif

extern "C" {

typedef uint32_t clap_id;
// Reserved to mean "no id", so a real port or parameter must not use it.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// Counts the terminating zero, leaving 255 bytes of text. The size is part of the record layout:
// changing it moves every field behind a name.
inline constexpr size_t CLAP_NAME_SIZE = 256;
inline constexpr size_t CLAP_PATH_SIZE = 1024;

// Takes 12 bytes with 4-byte alignment, so in a record that starts with it the first pointer lands
// at 16 on 64-bit targets, after 4 bytes of padding, and at 12 on 32-bit Windows.
typedef struct clap_version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
} clap_version_t;

// Stamped into clap_entry for the host to read. The test below looks at major alone: 1.0.0 passes
// and 0.26.0 fails, whatever the other two numbers say.
inline constexpr clap_version_t CLAP_VERSION = {1, 2, 10};

// Any 1.x plug-in loads in any 1.y host.
inline constexpr bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

// Exported as data rather than as a function, and filled by position in clap_entry, so the members
// must stay in this order.
typedef struct clap_plugin_entry {
  clap_version_t clap_version;
  bool(CLAP_ABI* init)(const char* plugin_path);
  void(CLAP_ABI* deinit)(void);
  // Untyped because the id decides which record comes back and the caller casts accordingly. This
  // module returns null for an unknown id and also while no init is outstanding.
  const void*(CLAP_ABI* get_factory)(const char* factory_id);
} clap_plugin_entry_t;

typedef struct clap_plugin_descriptor {
  clap_version_t clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  // Ends with a null pointer, since no count travels with the array.
  const char* const* features;
} clap_plugin_descriptor_t;

// Belongs to the host. Its functions take the record itself as first argument, which lets the host
// reach its own object through host_data.
typedef struct clap_host {
  clap_version_t clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void*(CLAP_ABI* get_extension)(const struct clap_host* host, const char* extension_id);
  void(CLAP_ABI* request_restart)(const struct clap_host* host);
  void(CLAP_ABI* request_process)(const struct clap_host* host);
  void(CLAP_ABI* request_callback)(const struct clap_host* host);
} clap_host_t;

// Declared only, because the definition sits in ClapProcess.h, which includes this header; the
// pointer in clap_plugin needs no more.
struct clap_process;

// BrimvolerantClap embeds this record and hands out its address, so the object must neither move
// nor go away while the host holds the pointer. The usual order is init, activate,
// start_processing, process calls, then stop_processing, deactivate and destroy.
typedef struct clap_plugin {
  const clap_plugin_descriptor_t* desc;
  void* plugin_data;
  bool(CLAP_ABI* init)(const struct clap_plugin* plugin);
  void(CLAP_ABI* destroy)(const struct clap_plugin* plugin);
  bool(CLAP_ABI* activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                           uint32_t max_frames_count);
  void(CLAP_ABI* deactivate)(const struct clap_plugin* plugin);
  bool(CLAP_ABI* start_processing)(const struct clap_plugin* plugin);
  void(CLAP_ABI* stop_processing)(const struct clap_plugin* plugin);
  void(CLAP_ABI* reset)(const struct clap_plugin* plugin);
  // The result is one of the CLAP_PROCESS_ codes, where 0 means error, not success.
  int32_t(CLAP_ABI* process)(const struct clap_plugin* plugin, const struct clap_process* process);
  const void*(CLAP_ABI* get_extension)(const struct clap_plugin* plugin, const char* id);
  void(CLAP_ABI* on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// The host asks for the count, reads descriptors by index and creates by id string. With the count
// of 1 given here, index 0 yields the descriptor and index 1 yields null.
typedef struct clap_plugin_factory {
  uint32_t(CLAP_ABI* get_plugin_count)(const struct clap_plugin_factory* factory);
  const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                                    uint32_t index);
  const clap_plugin_t*(CLAP_ABI* create_plugin)(const struct clap_plugin_factory* factory, const clap_host_t* host,
                                                const char* plugin_id);
} clap_plugin_factory_t;

}  // extern "C"

// Holds on both layouts, as there is no pointer inside.
static_assert(sizeof(clap_version_t) == 12 && alignof(clap_version_t) == 4);
static_assert(sizeof(bool) == 1);

#if defined(CLAP_LAYOUT_64)
// 12 bytes of version, 4 of padding and three 8-byte pointers make 40.
static_assert(sizeof(clap_plugin_entry_t) == 40);
static_assert(offsetof(clap_plugin_entry_t, init) == 16 && offsetof(clap_plugin_entry_t, deinit) == 24 &&
              offsetof(clap_plugin_entry_t, get_factory) == 32);
static_assert(sizeof(clap_plugin_factory_t) == 24);
static_assert(offsetof(clap_plugin_factory_t, get_plugin_descriptor) == 8 &&
              offsetof(clap_plugin_factory_t, create_plugin) == 16);
static_assert(sizeof(clap_plugin_descriptor_t) == 88);
static_assert(offsetof(clap_plugin_descriptor_t, id) == 16 && offsetof(clap_plugin_descriptor_t, name) == 24 &&
              offsetof(clap_plugin_descriptor_t, vendor) == 32 && offsetof(clap_plugin_descriptor_t, url) == 40 &&
              offsetof(clap_plugin_descriptor_t, manual_url) == 48 &&
              offsetof(clap_plugin_descriptor_t, support_url) == 56 &&
              offsetof(clap_plugin_descriptor_t, version) == 64 &&
              offsetof(clap_plugin_descriptor_t, description) == 72 &&
              offsetof(clap_plugin_descriptor_t, features) == 80);
static_assert(sizeof(clap_host_t) == 88);
static_assert(offsetof(clap_host_t, host_data) == 16 && offsetof(clap_host_t, name) == 24 &&
              offsetof(clap_host_t, vendor) == 32 && offsetof(clap_host_t, url) == 40 &&
              offsetof(clap_host_t, version) == 48 && offsetof(clap_host_t, get_extension) == 56 &&
              offsetof(clap_host_t, request_restart) == 64 && offsetof(clap_host_t, request_process) == 72 &&
              offsetof(clap_host_t, request_callback) == 80);
// Twelve pointers and nothing else, hence 12 * 8 = 96 with no padding; with 4-byte pointers the
// same record takes 48.
static_assert(sizeof(clap_plugin_t) == 96);
static_assert(offsetof(clap_plugin_t, plugin_data) == 8 && offsetof(clap_plugin_t, init) == 16 &&
              offsetof(clap_plugin_t, destroy) == 24 && offsetof(clap_plugin_t, activate) == 32 &&
              offsetof(clap_plugin_t, deactivate) == 40 && offsetof(clap_plugin_t, start_processing) == 48 &&
              offsetof(clap_plugin_t, stop_processing) == 56 && offsetof(clap_plugin_t, reset) == 64 &&
              offsetof(clap_plugin_t, process) == 72 && offsetof(clap_plugin_t, get_extension) == 80 &&
              offsetof(clap_plugin_t, on_main_thread) == 88);
#elif defined(CLAP_LAYOUT_WIN32)
static_assert(sizeof(clap_plugin_entry_t) == 24);
static_assert(offsetof(clap_plugin_entry_t, init) == 12 && offsetof(clap_plugin_entry_t, deinit) == 16 &&
              offsetof(clap_plugin_entry_t, get_factory) == 20);
static_assert(sizeof(clap_plugin_factory_t) == 12);
static_assert(offsetof(clap_plugin_factory_t, get_plugin_descriptor) == 4 &&
              offsetof(clap_plugin_factory_t, create_plugin) == 8);
// The version's 12 bytes are already a multiple of 4, so nine pointers follow without a gap: 12 +
// 9 * 4 = 48.
static_assert(sizeof(clap_plugin_descriptor_t) == 48);
static_assert(offsetof(clap_plugin_descriptor_t, id) == 12 && offsetof(clap_plugin_descriptor_t, name) == 16 &&
              offsetof(clap_plugin_descriptor_t, vendor) == 20 && offsetof(clap_plugin_descriptor_t, url) == 24 &&
              offsetof(clap_plugin_descriptor_t, manual_url) == 28 &&
              offsetof(clap_plugin_descriptor_t, support_url) == 32 &&
              offsetof(clap_plugin_descriptor_t, version) == 36 &&
              offsetof(clap_plugin_descriptor_t, description) == 40 &&
              offsetof(clap_plugin_descriptor_t, features) == 44);
static_assert(sizeof(clap_host_t) == 48);
static_assert(offsetof(clap_host_t, host_data) == 12 && offsetof(clap_host_t, name) == 16 &&
              offsetof(clap_host_t, vendor) == 20 && offsetof(clap_host_t, url) == 24 &&
              offsetof(clap_host_t, version) == 28 && offsetof(clap_host_t, get_extension) == 32 &&
              offsetof(clap_host_t, request_restart) == 36 && offsetof(clap_host_t, request_process) == 40 &&
              offsetof(clap_host_t, request_callback) == 44);
static_assert(sizeof(clap_plugin_t) == 48);
static_assert(offsetof(clap_plugin_t, plugin_data) == 4 && offsetof(clap_plugin_t, init) == 8 &&
              offsetof(clap_plugin_t, destroy) == 12 && offsetof(clap_plugin_t, activate) == 16 &&
              offsetof(clap_plugin_t, deactivate) == 20 && offsetof(clap_plugin_t, start_processing) == 24 &&
              offsetof(clap_plugin_t, stop_processing) == 28 && offsetof(clap_plugin_t, reset) == 32 &&
              offsetof(clap_plugin_t, process) == 36 && offsetof(clap_plugin_t, get_extension) == 40 &&
              offsetof(clap_plugin_t, on_main_thread) == 44);
#else
#error "no CLAP record layout known for this target"
#endif
