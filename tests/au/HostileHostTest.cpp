// The unit against hosts that misbehave: absurd sizes, allocations that
// fail, and requests made from inside the unit's own render.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AuTestSupport.h"
#include "Brimvolerant.h"
#include "FailingAllocator.h"

namespace {

using autest::FailAfter;
using autest::FailingAllocator;
using autest::Host;

// Dispatches straight into the class linked into this test, so the object behind an instance can
// be inspected from here and not only through requests.
ComponentEntryFunction inProcessEntry() { return &ComponentEntryPoint<Brimvolerant>::Dispatch; }

// The cast is valid only while the unit is open and was opened through an entry that dispatches to
// Brimvolerant in this process. After a close has taken effect the reference must not be used.
Brimvolerant& effectOf(brimhost::AudioUnitInstance& unit) { return *static_cast<Brimvolerant*>(unit.record().storage); }

// The entry with the allocator armed for the request alone, not for the
// host's side of the call: the next request fails at this allocation.
long armedFailure = -1;
// The guard lives exactly as long as one dispatch, so what the test or the host wrapper allocates
// before and after it is not counted.
OSStatus armedEntry(ComponentParameters* params, void* storage) {
  FailAfter fail(armedFailure);
  // Disarmed before the dispatch, not after it: one arming serves one request, and later ones run
  // with -1, the value under which open and configure work normally.
  armedFailure = -1;
  return ComponentEntryPoint<Brimvolerant>::Dispatch(params, storage);
}

// Counts the input and output elements' sample buffers alone; kernels and other heap use are
// measured through FailingAllocator::liveBytes instead.
UInt64 unitBufferBytes(brimhost::AudioUnitInstance& unit) {
  Brimvolerant& effect = effectOf(unit);
  return effect.Input(0).AllocatedBytes() + effect.Output(0).AllocatedBytes();
}

AudioStreamBasicDescription formatWithChannels(UInt32 channels, bool interleaved) {
  return brimhost::floatFormat(48000, channels, interleaved);
}

// --- limits -----------------------------------------------------------------

TEST(Limits, ChannelsAndFramesPerSlice) {
  // Refusals are checked at the first value past each limit and at extreme ones, then the limit
  // itself is accepted, and last the product of two accepted limits is refused at Initialize.
  brimhost::AudioUnitInstance unit(inProcessEntry());
  ASSERT_EQ(unit.open(), noErr);
  // 0xFFFFFFFF non-interleaved channels used to create one kernel each.
  for (bool interleaved : {false, true}) {
    // 1025 is one more than the 1024 channels accepted below, and 0xFFFFFFFF is the largest
    // UInt32, where size arithmetic would overflow first.
    for (UInt32 channels : {UInt32{1025}, UInt32{0xFFFFFFFF}}) {
      EXPECT_EQ(unit.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                         formatWithChannels(channels, interleaved)),
                kAudioUnitErr_FormatNotSupported)
          << channels;
    }
  }
  EXPECT_EQ(unit.setFormat(formatWithChannels(1024, false)), noErr);
  // 0x3FFFFFFF frames on a mono unit used to allocate two 4 GiB buffers.
  for (UInt32 frames : {UInt32{0x3FFFFFFF}, Brimvolerant::kMaxFramesPerSlice + 1, UInt32{0xFFFFFFFF}}) {
    // The middle value is the limit plus one, so together with the accepted set further down it
    // pins the limit exactly.
    EXPECT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames),
              kAudioUnitErr_InvalidPropertyValue);
  }
  UInt32 frames = 0;
  ASSERT_EQ(unit.get(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames), noErr);
  // The three refused sets must have left the default in place, not a clamped value.
  EXPECT_EQ(frames, Brimvolerant::kDefaultMaxFramesPerSlice);
  ASSERT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                     Brimvolerant::kMaxFramesPerSlice),
            noErr);

  // 1024 channels of 2^20 frames, in and out, would be 8 GiB: refused before
  // any kernel or buffer exists.
  const long long live = FailingAllocator::liveBytes.load();
  // Both settings were accepted one by one, so only Initialize can see their product: 1024
  // channels x 2^20 frames x 4 bytes is 4 GiB, once for the input and once for the output.
  EXPECT_EQ(unit.initialize(), kAudioUnitErr_TooManyFramesToProcess);
  EXPECT_EQ(effectOf(unit).KernelCount(), 0u);
  EXPECT_FALSE(effectOf(unit).IsInitialized());
  // A small allowance for bookkeeping. A buffer for even one channel of 2^20 frames would take 4
  // MiB and fail this check.
  EXPECT_LT(FailingAllocator::liveBytes.load() - live, 4096);

  // Within the total, the largest slice initialises and renders.
  ASSERT_EQ(unit.setFormat(formatWithChannels(8, false)), noErr);
  // The frame limit is still 2^20 here; dropping to 8 channels brings the two buffers to 64 MiB in
  // total, and the same unit recovers from its refused Initialize.
  EXPECT_EQ(unit.initialize(), noErr);
  EXPECT_EQ(effectOf(unit).KernelCount(), 8u);
}

TEST(Limits, UninitializeGivesTheBuffersBack) {
  Host host(inProcessEntry());
  host.configure(48000, 2, false, Brimvolerant::kMaxFramesPerSlice);
  // Taken after configure, so the difference below covers what initialising, rendering and
  // uninitialising leave behind.
  const long long before = FailingAllocator::liveBytes.load();
  ASSERT_EQ(host.unit.initialize(), noErr);
  // 2 channels x 2^20 frames x 4 bytes is 8 MiB for each of the two buffers, 16 MiB together.
  EXPECT_EQ(unitBufferBytes(host.unit), 16u << 20);
  host.render(1000, 1000);
  ASSERT_EQ(host.unit.uninitialize(), noErr);
  EXPECT_EQ(unitBufferBytes(host.unit), 0u);
  // The allowance covers small leftovers of the host's render; a buffer kept by mistake would be 8
  // MiB.
  EXPECT_LT(FailingAllocator::liveBytes.load() - before, 64 * 1024);
  // A second round shows that the released buffers are allocated again and can be rendered into.
  ASSERT_EQ(host.unit.initialize(), noErr);
  host.render(1000, 1000);
}

// The queue's room is checked before a single event is read: a count larger
// than the host's array never makes the unit read past it (ASan watches).
TEST(Limits, ScheduledEventsBeyondTheQueue) {
  Host host(inProcessEntry());
  host.configure(48000, 1, false);
  ASSERT_EQ(host.unit.initialize(), noErr);
  AudioUnitParameterEvent event{};
  event.scope = kAudioUnitScope_Global;
  event.eventType = kParameterEvent_Immediate;
  // Offset 0 and value 0.5, so the effect of the events can be read back from the parameter after
  // a render.
  event.eventValues.immediate = {0, 0.5f};
  const std::vector<AudioUnitParameterEvent> one(1, event);
  // The array holds a single event, while the counts claim 2^32 - 1 and one more than the queue
  // can take.
  for (UInt32 count : {UInt32{0xFFFFFFFF}, Brimvolerant::kMaxScheduledEvents + 1}) {
    EXPECT_EQ(host.unit.scheduleParameters(one.data(), count), kAudioUnitErr_CannotDoInCurrentContext);
  }
  const std::vector<AudioUnitParameterEvent> full(Brimvolerant::kMaxScheduledEvents, event);
  // The queue holds 256: after these 200 there is room for 56 more.
  EXPECT_EQ(host.unit.scheduleParameters(full.data(), 200), noErr);
  // 200 + 57 is 257, one too many. The batch is refused whole: had any of its events been queued,
  // the 56 on the next line would no longer fit.
  EXPECT_EQ(host.unit.scheduleParameters(full.data(), 57), kAudioUnitErr_CannotDoInCurrentContext);
  EXPECT_EQ(host.unit.scheduleParameters(full.data(), 56), noErr);
  // The queue is now exactly full, so even one event is refused.
  EXPECT_EQ(host.unit.scheduleParameters(one.data(), 1), kAudioUnitErr_CannotDoInCurrentContext);
  host.render(64, 64);
  EXPECT_EQ(host.parameter(), 0.5f);
  // The render took them all over: the whole queue is free again.
  EXPECT_EQ(host.unit.scheduleParameters(full.data(), Brimvolerant::kMaxScheduledEvents), noErr);
}

// --- failing allocations ----------------------------------------------------

// Every allocation of Initialize in turn fails: each gives memFullErr and
// leaves the unit uninitialised, with no kernel, no buffer and no seed drawn;
// the unit then initialises normally.
TEST(FailedAllocation, AtInitializeLeavesTheUnitAsItWas) {
  // Opening and configuring also pass through armedEntry, but unarmed, so they succeed.
  Host host(&armedEntry);
  host.configure(44100, 4, false, 2048);
  long failing = 0;
  // Each pass lets one more allocation succeed before the failing one. The loop ends when the
  // failure point lies beyond everything Initialize allocates, so it needs no fixed count.
  for (;; ++failing) {
    std::srand(11);
    // Peeks at the first number the generator will give; seeding again then rewinds it. If the
    // failed Initialize drew a seed, the draw at the end of the pass would be the second number
    // and differ.
    const int nextDraw = std::rand();
    std::srand(11);
    const long long live = FailingAllocator::liveBytes.load();
    // Armed directly before the request it is meant for; any other request placed in between would
    // use it up.
    armedFailure = failing;
    const OSStatus status = host.unit.initialize();
    if (status == noErr) break;
    ASSERT_EQ(status, memFullErr) << "allocation " << failing;
    EXPECT_FALSE(effectOf(host.unit).IsInitialized());
    EXPECT_EQ(effectOf(host.unit).KernelCount(), 0u);
    EXPECT_EQ(unitBufferBytes(host.unit), 0u);
    // Exact equality, with no allowance: whatever was allocated before the failing point must have
    // been freed again.
    EXPECT_EQ(FailingAllocator::liveBytes.load(), live) << "allocation " << failing;
    EXPECT_EQ(std::rand(), nextDraw) << "a seed was drawn";
  }
  // Two buffers and four kernels make 6 allocations at the least, so a smaller count would mean
  // that some of them escape the failing allocator and were not tested.
  EXPECT_GE(failing, 6) << "buffers and four kernels are allocated";
  EXPECT_EQ(effectOf(host.unit).KernelCount(), 4u);
  host.render(4096, 512);
}

// A restored state that runs out of memory anywhere changes nothing.
TEST(FailedAllocation, InSavedStateChangesNothing) {
  // The saved value 0.625 and the current value 0.25 differ, so the parameter tells whether a
  // restore took effect. Both are exact in binary and can be compared with ==.
  Host host(&armedEntry);
  host.configure(44100, 1, false);
  ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, 0.625f), noErr);
  void* saved = nullptr;
  ASSERT_EQ(host.unit.saveState(&saved), noErr);
  ASSERT_EQ(host.unit.setParameter(0, kAudioUnitScope_Global, 0, 0.25f), noErr);
  long failing = 0;
  for (;; ++failing) {
    // The same saved state is offered again on each pass, so a failed restore must also leave the
    // host's document usable.
    armedFailure = failing;
    const OSStatus status = host.unit.restoreState(saved);
    if (status == noErr) break;
    ASSERT_EQ(status, memFullErr);
    EXPECT_EQ(host.parameter(), 0.25f);
  }
  // At least one failure must have happened, or the loop would have shown nothing about running
  // out of memory.
  EXPECT_GT(failing, 0);
  EXPECT_EQ(host.parameter(), 0.625f);
  // The same walk for saving. A failed save hands out nothing to free, so only the successful pass
  // releases its document.
  for (failing = 0;; ++failing) {
    void* again = nullptr;
    armedFailure = failing;
    const OSStatus status = host.unit.saveState(&again);
    if (status == noErr) {
      brimhost::freePlist(again);
      break;
    }
    ASSERT_EQ(status, memFullErr);
  }
  brimhost::freePlist(saved);
}

// --- requests from inside the render -----------------------------------------

enum class Where { InputCallback, PreRender, PostRender };
// Close is the one request expected to succeed; the test expects the other six to be refused while
// a render is running.
enum class Request { Close, Uninitialize, Initialize, InputFormat, OutputFormat, SampleRate, RenderAgain };

// User data shared by the input callback and the render notification: it makes one request at the
// chosen point of the render and keeps the answer for the test to check afterwards.
struct Reentry {
  brimhost::AudioUnitInstance* unit;
  Where where;
  Request request;
  // Neither noErr nor the refusal the test expects, so a request that was never made cannot pass
  // for an answered one.
  OSStatus status = 1;
  // Counts arrivals at the chosen point, not requests: it goes on rising in later renders while
  // the request is made only at the first.
  int made = 0;

  void make() {
    // Without this guard a nested render that reached the callback would start yet another one,
    // and the second render of the test would repeat the request.
    if (made++ != 0) return;
    switch (request) {
      case Request::Close: status = unit->close(); break;
      case Request::Uninitialize: status = unit->uninitialize(); break;
      case Request::Initialize: status = unit->initialize(); break;
      case Request::InputFormat:
        status = unit->set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, formatWithChannels(1, false));
        break;
      case Request::OutputFormat:
        status = unit->set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, formatWithChannels(1, false));
        break;
      case Request::SampleRate:
        status = unit->set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, Float64{96000});
        break;
      case Request::RenderAgain: {
        // The nested render has its own buffers, flags and time stamp, so it cannot disturb those
        // of the render it is made from.
        brimhost::OwnedBufferList list(formatWithChannels(2, false), 64);
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp stamp{};
        status = unit->render(&flags, &stamp, 0, 64, list.list());
        break;
      }
    }
  }

  // The buffers are filled before the request is made, and noErr is returned whatever the request
  // answered, so the outer render is never failed by its own callback.
  static OSStatus input(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                        AudioBufferList* data) {
    auto& self = *static_cast<Reentry*>(refCon);
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
      // The test's format is non-interleaved, so each buffer holds one channel of exactly this
      // many samples.
      auto* samples = static_cast<Float32*>(buffersOf(*data)[b].mData);
      for (UInt32 k = 0; k < frames; ++k) samples[k] = 0.25f;
    }
    if (self.where == Where::InputCallback) self.make();
    return noErr;
  }

  static OSStatus notify(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32,
                         AudioBufferList*) {
    auto& self = *static_cast<Reentry*>(refCon);
    // The same procedure is called before and after the render; the flags tell the two apart, and
    // calls at the other point are ignored.
    if ((self.where == Where::PreRender && (*flags & kAudioUnitRenderAction_PreRender) != 0) ||
        (self.where == Where::PostRender && (*flags & kAudioUnitRenderAction_PostRender) != 0)) {
      self.make();
    }
    return noErr;
  }
};

struct ReentryCase {
  const char* name;
  // The name is borrowed, not owned: its text must outlive every use of the case by the test
  // framework.
  Where where;
  Request request;
};

// googletest finds this overload by argument type and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const ReentryCase& c, std::ostream* os) { *os << c.name; }

class FromInsideTheRender : public testing::TestWithParam<ReentryCase> {};

// A Close takes effect when the render returns (a host may ignore its
// status, so it is never refused); everything that would pull the unit's
// buffers or kernels away answers kAudioUnitErr_CannotDoInCurrentContext and
// changes nothing. ASan checks that nothing is used after it is freed.
TEST_P(FromInsideTheRender, CloseWaitsAndTheRestIsRefused) {
  const ReentryCase& c = GetParam();
  // Taken before the unit exists, so in the Close case everything the unit allocated has to be
  // gone again.
  const long long live = FailingAllocator::liveBytes.load();
  // Held by pointer so that the Close case can destroy the host's wrapper before it measures the
  // memory.
  auto unit = std::make_unique<brimhost::AudioUnitInstance>(inProcessEntry());
  ASSERT_EQ(unit->open(), noErr);
  const AudioStreamBasicDescription format = formatWithChannels(2, false);
  ASSERT_EQ(unit->setFormat(format), noErr);
  // Declared after the unit and registered by address, so it must stay in place for as long as
  // renders can call back.
  Reentry reentry{unit.get(), c.where, c.request};
  ASSERT_EQ(unit->setInputCallback(&Reentry::input, &reentry), noErr);
  if (c.where != Where::InputCallback) {
    ASSERT_EQ(unit->call(kAudioUnitAddRenderNotifySelect, &Reentry::notify, static_cast<void*>(&reentry)), noErr);
  }
  ASSERT_EQ(unit->initialize(), noErr);

  brimhost::OwnedBufferList list(format, 256);
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp stamp{};
  EXPECT_EQ(unit->render(&flags, &stamp, 0, 256, list.list()), noErr);
  EXPECT_EQ(reentry.made, 1);
  // Sample 255 of channel 1 is the last frame of the last channel; a render cut short by the
  // request would not have reached it.
  if (c.where != Where::PostRender) {
    EXPECT_NE(list.sample(1, 255), 0.0f) << "the render ran to its end";
  }
  if (c.request == Request::Close) {
    EXPECT_EQ(reentry.status, noErr);
    EXPECT_FALSE(unit->isOpen());
    // Destroys the wrapper after the unit has already closed; this must not close it a second
    // time.
    unit.reset();
    // The unit and its 64 KiB of buffers are gone; the host's buffer list is not.
    EXPECT_LT(FailingAllocator::liveBytes.load() - live, 16 * 1024) << "the unit was freed after its render";
    // The effect is gone, so the checks below, which look inside it, apply to the refused requests
    // only.
    return;
  }
  EXPECT_EQ(reentry.status, kAudioUnitErr_CannotDoInCurrentContext);
  EXPECT_TRUE(effectOf(*unit).IsInitialized());
  EXPECT_EQ(effectOf(*unit).KernelCount(), 2u);
  // The refused requests asked for one channel or for 96000 Hz, so a change applied partly to
  // either scope shows up against the original two channels at 48000 Hz.
  for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
    AudioStreamBasicDescription now{};
    ASSERT_EQ(unit->get(kAudioUnitProperty_StreamFormat, scope, 0, now), noErr);
    EXPECT_EQ(std::memcmp(&now, &format, sizeof(now)), 0);
  }
  // The refusal holds only during a render: afterwards the same unit renders, uninitialises and
  // initialises as usual. This render reaches the callback too, but the request is not repeated.
  EXPECT_EQ(unit->render(&flags, &stamp, 0, 256, list.list()), noErr);
  EXPECT_EQ(unit->uninitialize(), noErr);
  EXPECT_EQ(unit->initialize(), noErr);
}

// Builds every pairing of 3 places and 7 requests, 21 cases, with names such as
// close_from_pre_render.
std::vector<ReentryCase> reentryCases() {
  const std::pair<const char*, Where> places[] = {
      {"input_callback", Where::InputCallback}, {"pre_render", Where::PreRender}, {"post_render", Where::PostRender}};
  const std::pair<const char*, Request> requests[] = {
      {"close", Request::Close},
      {"uninitialize", Request::Uninitialize},
      {"initialize", Request::Initialize},
      {"input_format", Request::InputFormat},
      {"output_format", Request::OutputFormat},
      {"sample_rate", Request::SampleRate},
      {"render_again", Request::RenderAgain}};
  // Static because the cases keep plain pointers into these strings and are used long after this
  // function has returned.
  static std::vector<std::string> names;
  std::vector<ReentryCase> cases;
  // Needed for correctness, not speed: if the vector grew, its strings would move, and the
  // pointers already taken from short ones, which may be stored inside the string object, would
  // dangle.
  names.reserve(std::size(places) * std::size(requests));
  for (const auto& [placeName, where] : places) {
    for (const auto& [requestName, request] : requests) {
      names.push_back(std::string(requestName) + "_from_" + placeName);
      cases.push_back({names.back().c_str(), where, request});
    }
  }
  return cases;
}

// googletest requires unique names made of letters, digits and underscores, which is why the parts
// are joined with underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FromInsideTheRender, testing::ValuesIn(reentryCases()),
                         [](const testing::TestParamInfo<ReentryCase>& info) { return std::string(info.param.name); });

}  // namespace
