#pragma once
// The CLAP face of the plug-in: one automatable control, "Distnce", over a
// stereo engine running at 44100 Hz, saved as the same 4 bytes as the VST chunk.

#include <atomic>

#include "ClapExtensions.h"
#include "DistanceEngine.h"
#include "Knob.h"

namespace brimclap {

const clap_plugin_descriptor_t& descriptor();

class BrimvolerantClap {
 public:
  explicit BrimvolerantClap(const clap_host_t* host);

  const clap_plugin_t* plugin() const { return &plugin_; }
  static BrimvolerantClap* from(const clap_plugin_t* plugin);

  bool activate(double sampleRate);
  void deactivate();
  bool startProcessing();
  void stopProcessing();
  void reset();
  int32_t process(const clap_process_t& process);

  bool getValue(clap_id id, double* value) const;
  bool valueToText(clap_id id, double value, char* text, uint32_t capacity) const;
  bool textToValue(clap_id id, const char* text, double* value) const;
  void flush(const clap_input_events_t* events);

  bool save(const clap_ostream_t* stream) const;
  bool load(const clap_istream_t* stream);

 private:
  void applyEvent(const clap_event_header_t* event);
  void clearFilter();

  clap_plugin_t plugin_;
  // Kept for the host's lifetime rules; this plug-in never calls it.
  [[maybe_unused]] const clap_host_t* host_;
  // Written from the main thread (state) and the audio thread (events).
  std::atomic<float> distance_{brim::core::kKnobDefault};
  static_assert(std::atomic<float>::is_always_lock_free);
  brimvolerant::StereoEngine engine_;
  float sampleRate_ = 44100.0f;
  bool active_ = false;
};

}  // namespace brimclap
