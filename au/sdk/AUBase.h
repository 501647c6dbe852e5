#pragma once
// The Audio Unit protocol every unit shares: scopes and elements, parameters,
// the standard properties, the saved state, initialisation and the checks of
// the render call. Subclasses add the processing.

#include <array>
#include <string>

#include "AUElement.h"
#include "ComponentBase.h"

class AUBase : public ComponentBase {
 public:
  explicit AUBase(ComponentInstance instance, UInt32 numInputs, UInt32 numOutputs);
  ~AUBase() override;

  // Unpacks one request of the host and calls the unit.
  static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUBase* unit);

  void PostConstructor() override { CreateElements(); }
  void CreateElements();

  void SetComponentDescription(const AudioComponentDescription& description) { description_ = description; }
  const AudioComponentDescription& GetComponentDescription() const { return description_; }

  // The lifecycle as the host drives it.
  OSStatus DoInitialize();
  void DoCleanup();
  bool IsInitialized() const { return initialized_; }

  virtual OSStatus Initialize() { return noErr; }
  virtual void Cleanup() {}
  virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);

  virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                   UInt32& outDataSize, bool& outWritable);
  // `outData` holds at least the size GetPropertyInfo gave.
  virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               void* outData);
  virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               const void* inData, UInt32 inDataSize);

  virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info);
  virtual OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id, CFArrayRef* outStrings);
  virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                AudioUnitParameterValue& outValue);
  virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                AudioUnitParameterValue value, UInt32 bufferOffset);
  OSStatus ScheduleParameter(const AudioUnitParameterEvent* events, UInt32 count);

  virtual Float64 GetLatency() { return 0.0; }
  virtual Float64 GetTailTime() { return 0.0; }
  virtual bool SupportsTail() { return false; }

  // The saved state, as a property-list dictionary (a plist_t) that the
  // caller owns, and back.
  virtual OSStatus SaveState(void** outPlist);
  virtual OSStatus RestoreState(const void* plist);

  // The checked render request; the processing itself is the subclass's.
  OSStatus DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                    UInt32 outputBus, UInt32 frames, AudioBufferList* ioData);

  AUElement* GetElement(AudioUnitScope scope, AudioUnitElement element);
  AUElement& Globals() { return global_; }
  AUElement& Input(UInt32 bus) { return inputs_[bus]; }
  AUElement& Output(UInt32 bus) { return outputs_[bus]; }
  UInt32 GetMaxFramesPerSlice() const { return maxFramesPerSlice_; }

  static constexpr UInt32 kDefaultMaxFramesPerSlice = 4096;
  // About 22 s at 48 kHz in one slice, for offline renders; a larger
  // MaximumFramesPerSlice is refused with kAudioUnitErr_InvalidPropertyValue.
  static constexpr UInt32 kMaxFramesPerSlice = UInt32{1} << 20;
  // The unit's own buffers, input and output together, for the frames per
  // slice and channel counts set: more is refused at Initialize with
  // kAudioUnitErr_TooManyFramesToProcess, before anything is allocated.
  static constexpr UInt64 kMaxBufferBytes = UInt64{1} << 30;
  static constexpr UInt32 kMaxScheduledEvents = 256;

 protected:
  virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                          UInt32 frames, AudioBufferList& ioData) = 0;

  const AURenderCallbackStruct& GetRenderCallback() const { return renderCallback_; }

  // Scheduled events of the coming render, sorted by sample offset.
  const AudioUnitParameterEvent* ScheduledEvents() const { return events_.data(); }
  UInt32 ScheduledEventCount() const { return eventCount_; }
  void ClearScheduledEvents() { eventCount_ = 0; }
  static UInt32 EventOffset(const AudioUnitParameterEvent& event);
  static AudioUnitParameterValue EventValue(const AudioUnitParameterEvent& event);

 private:
  OSStatus CheckScopeElement(AudioUnitScope scope, AudioUnitElement element);
  OSStatus SetStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                           const AudioStreamBasicDescription& format);

  AudioComponentDescription description_{};
  AUElement global_;
  std::array<AUElement, 1> inputs_;
  std::array<AUElement, 1> outputs_;
  UInt32 numInputs_;
  UInt32 numOutputs_;
  bool elementsCreated_ = false;
  bool initialized_ = false;
  UInt32 maxFramesPerSlice_ = kDefaultMaxFramesPerSlice;
  AURenderCallbackStruct renderCallback_{};
  std::string presetName_ = "Untitled";
  std::array<AudioUnitParameterEvent, kMaxScheduledEvents> events_{};
  UInt32 eventCount_ = 0;
};
