// Property listeners through either road: called after each property a host
// sets (or a restored state) changed, told the instance the host opened,
// removed by procedure alone or with their user data, also from inside their
// own call, bounded, and never called by a render.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "AuTestSupport.h"
#include "StateDocument.h"

namespace {

using brimhost::UnitRoad;

// One notification as it was received. Equality includes the instance, so a call that names the
// wrong unit fails even when the property is right.
struct Heard {
  AudioComponentInstance unit;
  AudioUnitPropertyID id;
  AudioUnitScope scope;
  AudioUnitElement element;
  bool operator==(const Heard&) const = default;
};

// Leaves the instance out of the text: two entries that print alike but compare unequal differ in
// their unit.
std::ostream& operator<<(std::ostream& out, const Heard& h) {
  return out << "{property " << h.id << ", scope " << h.scope << ", element " << h.element << "}";
}

// A listener's user data: what it heard, and what it does when called.
struct Ear {
  std::vector<Heard> heard;
  // Empty by default, in which case the listener only records.
  std::function<void()> onCall;

  static void listen(void* refCon, AudioComponentInstance unit, AudioUnitPropertyID id, AudioUnitScope scope,
                     AudioUnitElement element) {
    auto& ear = *static_cast<Ear*>(refCon);
    // Recorded before the action runs, so the call is counted even if the action removes this
    // listener or closes the unit.
    ear.heard.push_back({unit, id, scope, element});
    if (ear.onCall) ear.onCall();
  }
  // A second procedure, to tell removal by procedure apart.
  static void other(void* refCon, AudioComponentInstance unit, AudioUnitPropertyID id, AudioUnitScope scope,
                    AudioUnitElement element) {
    // Records exactly as listen does; only the address of the procedure differs, and that is what
    // removal compares.
    listen(refCon, unit, id, scope, element);
  }
};

// Listening to more than a test changes is deliberate: an unexpected notification then lands in
// the record and breaks the comparison.
constexpr AudioUnitPropertyID kEveryProperty[] = {
    kAudioUnitProperty_ClassInfo,         kAudioUnitProperty_SampleRate,        kAudioUnitProperty_StreamFormat,
    kAudioUnitProperty_Latency,           kAudioUnitProperty_MaximumFramesPerSlice,
    kAudioUnitProperty_BypassEffect,      kAudioUnitProperty_SetRenderCallback, kAudioUnitProperty_InPlaceProcessing,
    kAudioUnitProperty_ParameterList};

// Each test runs once for each road, and these tests reach the unit through its requests alone,
// without looking inside the effect.
class Listeners : public ::testing::TestWithParam<UnitRoad> {
 protected:
  void SetUp() override { ASSERT_EQ(unit.open(), noErr); }
  void listenToEverything(Ear& ear) {
    for (const AudioUnitPropertyID id : kEveryProperty) ASSERT_EQ(unit.addPropertyListener(id, &Ear::listen, &ear), noErr);
  }
  // Built with element 0, the one element these tests set properties on.
  Heard heard(AudioUnitPropertyID id, AudioUnitScope scope) { return {self(), id, scope, 0}; }
  // Listeners are given a non-const instance while record() is const here; the pointer is used for
  // comparison only.
  AudioComponentInstance self() { return const_cast<ComponentInstanceRecord*>(&unit.record()); }
  OSStatus setFrames(UInt32 frames) {
    return unit.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames);
  }

  // Built from the test's parameter, which googletest makes available before it constructs the
  // fixture.
  brimhost::AudioUnitInstance unit{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Roads, Listeners, ::testing::ValuesIn(autest::roads()), autest::roadName);

TEST_P(Listeners, HearEachPropertyASetChanged) {
  using brimhost::AudioUnitInstance;
  AudioStreamBasicDescription sixteenBits = brimhost::floatFormat(48000, 2, false);
  // Float samples are 32 bits wide, so claiming 16 makes the format contradict itself and the unit
  // must refuse it.
  sixteenBits.mBitsPerChannel = 16;
  struct Case {
    const char* what;
    std::function<OSStatus(AudioUnitInstance&)> set;
    OSStatus result;
    // The complete list in order; empty means that no listener may be called.
    std::vector<std::pair<AudioUnitPropertyID, AudioUnitScope>> expected;
  };
  // A stream format carries a sample rate and the other way round, so setting one is heard as
  // both, with the property that was set first. Refused requests are heard not at all, and neither
  // is a parameter, which is not a property.
  const Case cases[] = {
      {"stream format",
       [](AudioUnitInstance& u) {
         return u.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, brimhost::floatFormat(48000, 1, false));
       },
       noErr,
       {{kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input}, {kAudioUnitProperty_SampleRate, kAudioUnitScope_Input}}},
      {"sample rate",
       [](AudioUnitInstance& u) { return u.set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, Float64{96000}); },
       noErr,
       {{kAudioUnitProperty_SampleRate, kAudioUnitScope_Output}, {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output}}},
      {"maximum frames",
       [](AudioUnitInstance& u) { return u.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32{512}); },
       noErr,
       {{kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global}}},
      {"bypass", [](AudioUnitInstance& u) { return u.set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, UInt32{1}); },
       noErr, {{kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global}}},
      {"in place",
       [](AudioUnitInstance& u) { return u.set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, UInt32{0}); },
       noErr, {{kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global}}},
      {"render callback", [](AudioUnitInstance& u) { return u.setInputCallback(nullptr, nullptr); }, noErr,
       {{kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input}}},
      {"a format refused",
       [&](AudioUnitInstance& u) { return u.set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, sixteenBits); },
       kAudioUnitErr_FormatNotSupported, {}},
      {"frames refused",
       [](AudioUnitInstance& u) { return u.set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, UInt32{0}); },
       kAudioUnitErr_InvalidPropertyValue, {}},
      {"not writable",
       [](AudioUnitInstance& u) { return u.set(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, Float64{1.0}); },
       kAudioUnitErr_PropertyNotWritable, {}},
      {"a parameter", [](AudioUnitInstance& u) { return u.setParameter(0, kAudioUnitScope_Global, 0, 0.5f); }, noErr, {}},
  };
  for (const Case& c : cases) {
    // A new unit for each case, so a value left behind by one case cannot decide whether the next
    // one counts as a change.
    AudioUnitInstance fresh(GetParam());
    ASSERT_EQ(fresh.open(), noErr);
    Ear ear;
    for (const AudioUnitPropertyID id : kEveryProperty) ASSERT_EQ(fresh.addPropertyListener(id, &Ear::listen, &ear), noErr);
    EXPECT_EQ(c.set(fresh), c.result) << c.what;
    std::vector<Heard> expected;
    for (const auto& [id, scope] : c.expected) {
      // The expected instance is known only now, which is why the table lists just the property
      // and the scope.
      expected.push_back({const_cast<ComponentInstanceRecord*>(&fresh.record()), id, scope, 0});
    }
    // Compares order and number as well as content, so a notification sent twice fails too.
    EXPECT_EQ(ear.heard, expected) << c.what;
  }
}

// A restored state is heard once its values are in: the listener reads the
// unit from its call and finds them.
TEST_P(Listeners, HearARestoredStateWithItsValuesIn) {
  // The state comes from a second unit, so the value found later can only have arrived through the
  // restore.
  brimhost::AudioUnitInstance source(GetParam());
  ASSERT_EQ(source.open(), noErr);
  ASSERT_EQ(source.setParameter(0, kAudioUnitScope_Global, 0, 0.75f), noErr);
  void* handle = nullptr;
  ASSERT_EQ(source.saveState(&handle), noErr);
  const autest::StateDocument state = autest::StateDocument::adopt(handle);

  Ear ear;
  // Starts at a value that is neither the saved one nor a possible default in the 0 to 1 range, so
  // a listener that was never called shows up.
  Float32 seen = -1.0f;
  // Reads the parameter from inside the call. If listeners were told before the values were
  // stored, this would see the old value.
  ear.onCall = [&] { EXPECT_EQ(unit.getParameter(0, kAudioUnitScope_Global, 0, &seen), noErr); };
  listenToEverything(ear);
  ASSERT_EQ(unit.restoreState(state.handle()), noErr);
  // Exactly one notification, for the state as a whole, although the listener is registered for
  // all nine properties.
  EXPECT_EQ(ear.heard, std::vector<Heard>{heard(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global)});
  EXPECT_EQ(seen, 0.75f);

  // A damaged state changes nothing and is not heard.
  autest::StateDocument damaged = state.copy();
  // Only the copy is altered. The version is the single difference, so it alone must be enough to
  // have the state refused.
  damaged.setNumber("version", 1);
  EXPECT_NE(unit.restoreState(damaged.handle()), noErr);
  EXPECT_EQ(ear.heard.size(), 1u);
}

TEST_P(Listeners, RemovedByProcedureAloneOrWithTheirUserData) {
  // a and b share one procedure, c uses the other, and elsewhere listens to a different property,
  // so each kind of removal affects a different group.
  Ear a, b, c, elsewhere;
  constexpr auto kFrames = kAudioUnitProperty_MaximumFramesPerSlice;
  ASSERT_EQ(unit.addPropertyListener(kFrames, &Ear::listen, &a), noErr);
  ASSERT_EQ(unit.addPropertyListener(kFrames, &Ear::listen, &a), noErr) << "the same listener twice is one";
  ASSERT_EQ(unit.addPropertyListener(kFrames, &Ear::listen, &b), noErr);
  ASSERT_EQ(unit.addPropertyListener(kFrames, &Ear::other, &c), noErr);
  ASSERT_EQ(unit.addPropertyListener(kAudioUnitProperty_BypassEffect, &Ear::listen, &elsewhere), noErr);
  // A null procedure is refused when it is added, so the list never holds one to be called.
  EXPECT_EQ(unit.addPropertyListener(kFrames, nullptr, &a), paramErr);
  auto counts = [&] {
    return std::vector<size_t>{a.heard.size(), b.heard.size(), c.heard.size(), elsewhere.heard.size()};
  };
  ASSERT_EQ(setFrames(256), noErr);
  // a was added twice yet hears the change once. Each call of setFrames in this test uses a new
  // value, so each is a real change.
  EXPECT_EQ(counts(), (std::vector<size_t>{1, 1, 1, 0}));
  EXPECT_EQ(a.heard[0], heard(kFrames, kAudioUnitScope_Global));

  // Naming the user data removes a alone; b, with the same procedure, goes on hearing.
  ASSERT_EQ(unit.removePropertyListener(kFrames, &Ear::listen, &a), noErr);
  ASSERT_EQ(setFrames(128), noErr);
  EXPECT_EQ(counts(), (std::vector<size_t>{1, 2, 2, 0}));
  // By procedure alone: every user data of it, and no other procedure.
  ASSERT_EQ(unit.addPropertyListener(kFrames, &Ear::listen, &a), noErr);
  // a was put back first, so this has two entries to remove, a and b. In the next counts only c
  // has moved, from 2 to 3.
  ASSERT_EQ(unit.removePropertyListener(kFrames, &Ear::listen), noErr);
  ASSERT_EQ(setFrames(64), noErr);
  EXPECT_EQ(counts(), (std::vector<size_t>{1, 2, 3, 0}));
  // Only the property named: the bypass listener stays.
  ASSERT_EQ(unit.removePropertyListener(kAudioUnitProperty_SampleRate, &Ear::listen), noErr);
  // a was never registered with this procedure. Removing a pair that is not in the list is not an
  // error.
  ASSERT_EQ(unit.removePropertyListener(kFrames, &Ear::other, &a), noErr) << "nothing to remove";
  ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, UInt32{1}), noErr);
  // elsewhere now hears its first change, so the removals made for other properties did not reach
  // it.
  EXPECT_EQ(counts(), (std::vector<size_t>{1, 2, 3, 1}));
}

TEST_P(Listeners, MayRemoveThemselvesOrOthersFromTheirCall) {
  constexpr auto kFrames = kAudioUnitProperty_MaximumFramesPerSlice;
  // Registered in this order below, so self is called first and changes the list while the unit is
  // still working through it.
  Ear self, removed, after;
  self.onCall = [&] {
    EXPECT_EQ(unit.removePropertyListener(kFrames, &Ear::listen, &self), noErr);
    EXPECT_EQ(unit.removePropertyListener(kFrames, &Ear::other, &removed), noErr);
  };
  ASSERT_EQ(unit.addPropertyListener(kFrames, &Ear::listen, &self), noErr);
  ASSERT_EQ(unit.addPropertyListener(kFrames, &Ear::other, &removed), noErr);
  ASSERT_EQ(unit.addPropertyListener(kFrames, &Ear::listen, &after), noErr);
  ASSERT_EQ(setFrames(256), noErr);
  ASSERT_EQ(setFrames(512), noErr);
  EXPECT_EQ(self.heard.size(), 1u);
  // The entry removed during the round must be passed over in that same round, not just from the
  // next change on.
  EXPECT_EQ(removed.heard.size(), 0u) << "removed before its turn";
  // after hears both changes: taking two entries out ahead of it neither skips it nor calls it
  // twice.
  EXPECT_EQ(after.heard.size(), 2u);
  // And may add one, which hears the next change.
  Ear added;
  // Runs on both changes below. The second time the listener is already in the list, and adding it
  // again succeeds without a second entry.
  after.onCall = [&] { EXPECT_EQ(unit.addPropertyListener(kFrames, &Ear::other, &added), noErr); };
  ASSERT_EQ(setFrames(64), noErr);
  ASSERT_EQ(setFrames(32), noErr);
  // One and not two: an entry added during a round waits for the next change, so it hears 32 but
  // not 64.
  EXPECT_EQ(added.heard.size(), 1u);
}

// A host that closes the unit from a listener: the request still answers,
// no later listener is called, and the unit goes once the request returns.
TEST_P(Listeners, MayCloseTheUnit) {
  // later is registered both for the same property and for the stream format, which a sample rate
  // change also reports, so closing has to stop the rest of the round and the following one.
  Ear closing, later;
  closing.onCall = [&] { EXPECT_EQ(unit.close(), noErr); };
  ASSERT_EQ(unit.addPropertyListener(kAudioUnitProperty_SampleRate, &Ear::listen, &closing), noErr);
  ASSERT_EQ(unit.addPropertyListener(kAudioUnitProperty_SampleRate, &Ear::other, &later), noErr);
  ASSERT_EQ(unit.addPropertyListener(kAudioUnitProperty_StreamFormat, &Ear::listen, &later), noErr);
  // The close is made in the middle of this request, so the unit has to live until the answer is
  // given.
  EXPECT_EQ(unit.set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, Float64{48000}), noErr);
  EXPECT_EQ(closing.heard.size(), 1u);
  EXPECT_TRUE(later.heard.empty());
  EXPECT_FALSE(unit.isOpen());
}

TEST_P(Listeners, TheListIsBounded) {
  constexpr UInt32 kRoom = 64;
  // Sized once and never grown, because the addresses of its elements are the listeners' user
  // data.
  std::vector<Ear> ears(kRoom + 1);
  for (UInt32 i = 0; i < kRoom; ++i) {
    ASSERT_EQ(unit.addPropertyListener(kAudioUnitProperty_MaximumFramesPerSlice, &Ear::listen, &ears[i]), noErr) << i;
  }
  // The 65th distinct listener is refused with an error; no older entry gives way to it.
  EXPECT_EQ(unit.addPropertyListener(kAudioUnitProperty_MaximumFramesPerSlice, &Ear::listen, &ears[kRoom]),
            kAudioUnitErr_CannotDoInCurrentContext);
  // Removing one frees exactly the place that the next add then takes, so the limit applies to the
  // current entries and not to all that were ever added.
  ASSERT_EQ(unit.removePropertyListener(kAudioUnitProperty_MaximumFramesPerSlice, &Ear::listen, &ears[0]), noErr);
  EXPECT_EQ(unit.addPropertyListener(kAudioUnitProperty_MaximumFramesPerSlice, &Ear::listen, &ears[kRoom]), noErr);
  ASSERT_EQ(setFrames(100), noErr);
  EXPECT_EQ(ears[0].heard.size(), 0u);
  // Ears 1 to 64 are the current entries, including the one first refused; the list works through
  // a full house without losing any.
  for (UInt32 i = 1; i <= kRoom; ++i) EXPECT_EQ(ears[i].heard.size(), 1u) << i;
}

TEST_P(Listeners, RenderingCallsNone) {
  autest::Host host(GetParam());
  // Configured before the listeners are added, because setting the format and the slice size would
  // itself be heard.
  host.configure(44100, 2, false, 256);
  Ear ear;
  for (const AudioUnitPropertyID id : kEveryProperty) {
    ASSERT_EQ(host.unit.addPropertyListener(id, &Ear::listen, &ear), noErr);
  }
  host.feed.channels = {autest::testSignal(1024, 1), autest::testSignal(1024, 2)};
  ASSERT_EQ(host.unit.initialize(), noErr);
  host.render(1024, 256);
  // Resetting and uninitialising change the unit's state but set no property, so they must stay as
  // quiet as the render.
  ASSERT_EQ(host.unit.reset(), noErr);
  ASSERT_EQ(host.unit.uninitialize(), noErr);
  EXPECT_TRUE(ear.heard.empty());
}

}  // namespace
