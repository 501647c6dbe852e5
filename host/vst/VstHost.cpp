/*
 * Loads a VST 2.4 library, obtains one AEffect from its entry function and forwards each host
 * request to the function pointers in that record. Plain requests go through dispatch(), and
 * parameters and audio through their own pointers; these calls run inside checkedCall or
 * checkedProcess with the checks chosen at load. Pointers the plug-in left null are skipped. The
 * library must stay loaded as long as the record is used, so the destructor closes the effect
 * first and the library last.
 */
#include "VstHost.h"

#include <cstring>

#include "PluginLibrary.h"

namespace brimhost {

namespace {

using EntryProc = AEffect*(VSTCALLBACK*)(audioMasterCallback);

// Turns a failed open into a VstHostError carrying the loader's reason, so the caller never holds
// a null library.
void* openLibrary(const std::string& path) {
  std::string why;
  void* library = openPluginLibrary(path, why);
  if (!library) throw VstHostError(why);
  return library;
}

EntryProc findEntry(void* library, const char* name) {
  return reinterpret_cast<EntryProc>(findPluginSymbol(library, name));
}

}  // namespace

VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  // Plug-ins commonly ask for the version from inside their entry, before any VstPlugin exists, so
  // this uses no instance data.
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

std::unique_ptr<VstPlugin> VstPlugin::load(const std::string& path, PluginChecks checks) {
  void* library = openLibrary(path);
  EntryProc entry = findEntry(library, "VSTPluginMain");
  if (!entry) entry = findEntry(library, "main");
  if (!entry) {
    // The library has no owner until the VstPlugin is built at the end, so the failure paths here
    // close it themselves.
    closePluginLibrary(library);
    throw VstHostError("not a VST 2.4 plug-in: no VSTPluginMain or main entry");
  }
  AEffect* effect = nullptr;
  try {
    effect = checkedCall(checks, "the entry", [&] { return entry(&hostCallback); });
  } catch (const PluginCheckError&) {
    closePluginLibrary(library);
    throw;
  }
  if (!effect) {
    closePluginLibrary(library);
    throw VstHostError("the plug-in refused to create an instance");
  }
  if (effect->magic != kEffectMagic) {
    // Not ours to close: a record without the magic may not have a dispatcher.
    closePluginLibrary(library);
    throw VstHostError("not a VST 2.4 plug-in: wrong magic");
  }
  return std::unique_ptr<VstPlugin>(new VstPlugin(library, effect, checks));
}

// Takes over both the library and the effect; load() calls it only after the magic has been
// checked.
VstPlugin::VstPlugin(void* library, AEffect* effect, PluginChecks checks)
    : library_(library), effect_(effect), checks_(checks) {}

VstPlugin::~VstPlugin() {
  // Nothing can be thrown from here: modes a plug-in changes on closing are
  // only put back.
  const uint32_t modes = floatingPointModes();
  if (effect_ && effect_->dispatcher) effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
  if (checks_ == PluginChecks::Full && floatingPointModes() != modes) setFloatingPointModes(modes);
  effect_ = nullptr;
  // Must come after effClose, since the effect's code lives in this library.
  closePluginLibrary(library_);
}

AEffect* VstPlugin::effect() { return effect_; }

intptr_t VstPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // Without a dispatcher every request answers 0, which getChunk() in turn reads as no chunk.
  if (!effect_->dispatcher) return 0;
  return checkedCall(checks_, "the dispatcher", [&] { return effect_->dispatcher(effect_, opcode, index, value, ptr, opt); });
}

void VstPlugin::setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }

void VstPlugin::setBlockSize(int32_t frames) { dispatch(effSetBlockSize, 0, frames); }

// Resume and suspend share one opcode; the value 1 switches on and 0 off.
void VstPlugin::resume() { dispatch(effMainsChanged, 0, 1); }

void VstPlugin::suspend() { dispatch(effMainsChanged, 0, 0); }

void VstPlugin::setParameter(int32_t index, float value) {
  if (effect_->setParameter) checkedCall(checks_, "setParameter", [&] { effect_->setParameter(effect_, index, value); });
}

float VstPlugin::getParameter(int32_t index) {
  // A plug-in without this entry reads as 0.
  if (!effect_->getParameter) return 0.0f;
  return checkedCall(checks_, "getParameter", [&] { return effect_->getParameter(effect_, index); });
}

std::vector<uint8_t> VstPlugin::getChunk(bool preset) {
  void* block = nullptr;
  const intptr_t size = dispatch(effGetChunk, preset ? 1 : 0, 0, &block);
  // A size of 0 or less, or a block left null, yields an empty vector. Otherwise the bytes are
  // copied, because the memory is the plug-in's and may change with a later call.
  if (size <= 0 || !block) return {};
  const auto* bytes = static_cast<const uint8_t*>(block);
  return std::vector<uint8_t>(bytes, bytes + size);
}

intptr_t VstPlugin::setChunk(const void* data, int32_t size, bool preset) {
  // The opcode takes a plain void*, hence the cast that drops const.
  return dispatch(effSetChunk, preset ? 1 : 0, size, const_cast<void*>(data));
}

void VstPlugin::processReplacing(float** inputs, float** outputs, int32_t frames) {
  // With no such entry the outputs keep whatever the caller put in them.
  if (!effect_->processReplacing) return;
  checkedProcess(checks_, guard32_, "processReplacing", inputs, effect_->numInputs, outputs, effect_->numOutputs,
                 frames, false, [&](float** in, float** out, int32_t n) { effect_->processReplacing(effect_, in, out, n); });
}

void VstPlugin::processDoubleReplacing(double** inputs, double** outputs, int32_t frames) {
  if (!effect_->processDoubleReplacing) return;
  checkedProcess(checks_, guard64_, "processDoubleReplacing", inputs, effect_->numInputs, outputs,
                 effect_->numOutputs, frames, false,
                 [&](double** in, double** out, int32_t n) { effect_->processDoubleReplacing(effect_, in, out, n); });
}

void VstPlugin::process(float** inputs, float** outputs, int32_t frames) {
  if (!effect_->process) return;
  // Shares guard32_ with processReplacing. The true is what sets this call apart, in line with the
  // rule that this entry leaves the buffers unchanged.
  checkedProcess(checks_, guard32_, "process", inputs, effect_->numInputs, outputs, effect_->numOutputs, frames,
                 true, [&](float** in, float** out, int32_t n) { effect_->process(effect_, in, out, n); });
}

}  // namespace brimhost
