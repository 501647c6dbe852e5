#pragma once
// The Audio Unit protocol every unit shares: scopes and elements, parameters,
// the standard properties, the saved state, initialisation and the checks of
// the render call. Subclasses add the processing.

#include <array>
#include <atomic>
#include <mutex>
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

  // The lifecycle as the host drives it. While the unit renders (a request
  // from its input callback or a render notification), Initialize and
  // Uninitialize answer kAudioUnitErr_CannotDoInCurrentContext.
  OSStatus DoInitialize();
  OSStatus DoCleanup();
  bool IsInitialized() const { return initialized_; }
  bool IsRendering() const { return (life_.load(std::memory_order_acquire) & kRenderCount) != 0; }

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
  // Safe from any thread, also while the unit renders: no lock, and the
  // render thread takes the events over at its next render.
  OSStatus ScheduleParameter(const AudioUnitParameterEvent* events, UInt32 count);

  // The listeners are added, removed and called on the host's threads, under
  // the lock the render path never takes. Removing by procedure alone
  // (matchRefCon false) removes it with every refCon.
  OSStatus AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon);
  OSStatus RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon,
                                  bool matchRefCon);
  // Calls the listeners of `id`; the caller holds no lock of the unit.
  void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

  OSStatus AddRenderNotify(AURenderCallback proc, void* refCon);
  OSStatus RemoveRenderNotify(AURenderCallback proc, void* refCon);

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
  static constexpr UInt32 kMaxRenderNotifications = 16;
  static constexpr UInt32 kMaxPropertyListeners = 64;

 protected:
  virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                          UInt32 frames, AudioBufferList& ioData) = 0;

  const AURenderCallbackStruct& GetRenderCallback() const { return renderCallback_; }

  // For the render thread: the events scheduled since the last render, in
  // the order of their offsets, each offset read once. Valid until the next.
  struct ScheduledEvents {
    const AudioUnitParameterEvent* events;
    const UInt32* offsets;
    UInt32 count;
  };
  ScheduledEvents TakeScheduledEvents();
  // Events scheduled so far are dropped (a reset); safe from any thread.
  void DiscardScheduledEvents();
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
  // Written only under stateMutex_, which serialises every request but the
  // render, the parameters and scheduling: the render path never takes it.
  std::string presetName_ = "Untitled";
  struct PropertyListener {
    AudioUnitPropertyID id = 0;
    AudioUnitPropertyListenerProc proc = nullptr;
    void* refCon = nullptr;
    UInt32 serial = 0;
  };
  std::array<PropertyListener, kMaxPropertyListeners> listeners_{};
  UInt32 listenerSerial_ = 0;
  // Listener calls in progress, and a Close that came from one of them.
  std::atomic<UInt32> notifying_{0};
  std::atomic<bool> closeAfterNotify_{false};
  std::mutex stateMutex_;

  // Renders in progress, and a Close that waits for them to return.
  static constexpr UInt32 kRenderCount = 0x7FFFFFFFu;
  static constexpr UInt32 kClosePending = 0x80000000u;
  std::atomic<UInt32> life_{0};
  bool BeginRender();
  // True when a Close came during the render: the caller deletes the unit.
  bool EndRender();
  // True when the unit may be deleted now.
  bool RequestClose();

  void Notify(AudioUnitRenderActionFlags flags, const AudioTimeStamp& stamp, UInt32 bus, UInt32 frames,
              AudioBufferList* ioData);
  struct Notification {
    std::atomic<AURenderCallback> proc{nullptr};
    std::atomic<void*> refCon{nullptr};
  };
  std::array<Notification, kMaxRenderNotifications> notifications_;

  // Scheduled events travel through a ring: a host thread reserves positions
  // (a compare-exchange on eventsReserved_), fills the slots and marks each
  // ready with its position + 1; the render thread takes ready slots in
  // order and moves eventsConsumed_ on, which frees them.
  struct EventSlot {
    AudioUnitParameterEvent event{};
    std::atomic<UInt32> ready{0};
  };
  std::array<EventSlot, kMaxScheduledEvents> eventRing_;
  std::atomic<UInt32> eventsReserved_{0};
  std::atomic<UInt32> eventsConsumed_{0};
  std::atomic<UInt32> eventsDiscardedBefore_{0};
  // The render thread's own copies.
  std::array<AudioUnitParameterEvent, kMaxScheduledEvents> takenEvents_{};
  std::array<UInt32, kMaxScheduledEvents> takenOffsets_{};
};
