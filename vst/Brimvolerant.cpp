/*
 * Connects a VST 2.4 host to the stereo engine. The constructor declares two inputs, two outputs
 * and chunk-based state; after that each audio call reads the knob once and passes the first two
 * channels to the engine. The knob is a single relaxed atomic float shared by the parameter,
 * display, chunk and audio calls, so a change made during a block is heard from the next one. Both
 * sample widths use the same engine object.
 */
#include "Brimvolerant.h"

#include <cstring>
#include <new>
#include <string_view>

#include "BlockProcessing.h"
#include "BrimvolerantIdentity.h"
#include "FormatRuns.h"
#include "Knob.h"
#include "KnobText.h"
#include "StateCodec.h"
#include "VstText.h"

namespace {

constexpr auto kChunkSize = static_cast<VstInt32>(brim::core::kStateSize);

// A negative count from a host is an empty block.
uint32_t frameCount(VstInt32 sampleFrames) { return sampleFrames > 0 ? static_cast<uint32_t>(sampleFrames) : 0; }

}  // namespace

// The base is given 0 programs and 1 parameter, which is why the parameter methods answer index 0
// and ignore the rest.
Brimvolerant::Brimvolerant(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, 0, 1), distance(brim::core::kKnobDefault), engine(brim::core::kVst2Run.baseRate) {
  canDoStrings.insert("plugAsChannelInsert");
  canDoStrings.insert("plugAsSend");
  canDoStrings.insert("x2in2out");
  setNumInputs(2);
  setNumOutputs(2);
  setUniqueID(static_cast<VstInt32>(brim::identity::kUniqueId));
  canProcessReplacing(true);
  canDoubleReplacing(true);
  programsAreChunks(true);
  vstCopyText(programName, "Default", kVstMaxProgNameLen);
}

Brimvolerant::~Brimvolerant() = default;

void Brimvolerant::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
  // Without both channels on both sides the block is left as it is: nothing is written to the
  // outputs and the engine does not advance.
  if (!inputs || !outputs || !inputs[0] || !inputs[1] || !outputs[0] || !outputs[1]) return;
  brimvolerant::processStereo32(engine, getSampleRate(), distance.load(std::memory_order_relaxed), inputs[0],
                                inputs[1], outputs[0], outputs[1], frameCount(sampleFrames));
}

void Brimvolerant::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
  if (!inputs || !outputs || !inputs[0] || !inputs[1] || !outputs[0] || !outputs[1]) return;
  brimvolerant::processStereo64(engine, getSampleRate(), distance.load(std::memory_order_relaxed), inputs[0],
                                inputs[1], outputs[0], outputs[1], frameCount(sampleFrames));
}

void Brimvolerant::setParameter(VstInt32 index, float value) {
  if (index == 0) distance.store(value, std::memory_order_relaxed);
}

float Brimvolerant::getParameter(VstInt32 index) {
  return index == 0 ? distance.load(std::memory_order_relaxed) : 0.0f;
}

void Brimvolerant::setProgramName(char* name) { vstCopyText(programName, name, kVstMaxProgNameLen); }

void Brimvolerant::getProgramName(char* name) { vstCopyText(name, programName, kVstMaxProgNameLen); }

void Brimvolerant::getParameterLabel(VstInt32 index, char* label) {
  if (index == 0) vstCopyText(label, "", kVstMaxParamStrLen);
}

void Brimvolerant::getParameterDisplay(VstInt32 index, char* text) {
  if (index == 0) brim::core::knobText(distance.load(std::memory_order_relaxed), text, kVstMaxParamStrLen);
}

void Brimvolerant::getParameterName(VstInt32 index, char* text) {
  if (index == 0) vstCopyText(text, brim::identity::kParameterName, kVstMaxParamStrLen);
}

// The chunk is the four state bytes of distance; bank and
// program chunks are the same.
VstInt32 Brimvolerant::getChunk(void** data, bool) {
  const brim::core::StateBytes state = brim::core::encodeState(distance.load(std::memory_order_relaxed));
  uint32_t bytes = 0;
  // Copying bytes rather than shifting them into a number keeps the codec's byte order in memory
  // whatever the processor's endianness, while the store below can still write all four at once.
  std::memcpy(&bytes, state.data(), kChunkSize);
  std::atomic_ref<uint32_t>(chunkBlock).store(bytes, std::memory_order_relaxed);
  *data = &chunkBlock;
  return kChunkSize;
}

VstInt32 Brimvolerant::setChunk(void* data, VstInt32 byteSize, bool) {
  // A chunk of 3 bytes is ignored and the knob keeps its value; one longer than four is accepted.
  // The answer is 0 in both cases.
  if (!data || byteSize < kChunkSize) return 0;
  distance.store(brim::core::decodeState(static_cast<const unsigned char*>(data)), std::memory_order_relaxed);
  return 0;
}

bool Brimvolerant::getEffectName(char* name) {
  vstCopyText(name, brim::identity::kProductName, kVstMaxEffectNameLen);
  return true;
}

bool Brimvolerant::getVendorString(char* text) {
  vstCopyText(text, brim::identity::kVendor, kVstMaxVendorStrLen);
  return true;
}

bool Brimvolerant::getProductString(char* text) {
  vstCopyText(text, brim::identity::kProductString, kVstMaxProductStrLen);
  return true;
}

VstInt32 Brimvolerant::getVendorVersion() { return brim::identity::kVstVersion; }

VstInt32 Brimvolerant::canDo(char* text) {
  if (!text) return -1;
  // The match is exact and case-sensitive, and an unlisted text gets a firm no (-1), not the 0
  // that means don't know.
  return canDoStrings.find(std::string_view(text)) != canDoStrings.end() ? 1 : -1;
}

VstInt32 Brimvolerant::getPlugCategory() { return kPlugCategEffect; }
