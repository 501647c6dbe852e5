#pragma once
// The knob as this binding hands it to a host: one place for the clamp, the
// narrowing of host doubles, the display text and its parsing, and the 4
// state bytes.

#include <cstdint>

namespace brimvst3::knob {

inline constexpr int kStateSize = 4;
// The display rule of the VST plug-in: eight characters.
inline constexpr int kDisplayLength = 8;

// A host's double as the engine's float, the IEEE way (infinities beyond range).
float narrow(double value);
// Into 0 to 1; not a number is 0.
float clamp(float value);
// At most kDisplayLength characters and a terminating zero.
void toText(float value, char (&text)[kDisplayLength + 1]);
// A plain decimal, spaces around it allowed, taken into 0 to 1; false for
// anything else.
bool fromText(const char* text, double* value);
// The float's 4 bytes, little-endian, as the VST chunk and the CLAP state.
void toState(float value, uint8_t (&bytes)[kStateSize]);
// The value the 4 bytes restore (clamped as the VST chunk is).
float fromState(const uint8_t (&bytes)[kStateSize]);

}  // namespace brimvst3::knob
