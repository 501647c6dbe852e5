// The CLAP plug-in's processing as a host drives it: on an audio thread of
// its own while the main thread makes the main-thread calls, against the
// reference transcription. Every build of the module runs these (tests/macho
// runs them on the macOS slices), each program supplying openModule().

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ClapModule.h"
#include "ReferenceEngine.h"

namespace {

using brimhost::ClapParamChange;
using brimhost::ClapPlugin;

// Calls with the audio-thread role, each on a thread of its own.
template <typename Call>
void onAudioThread(Call call) {
  // The join comes before the return, so the callable may capture the caller's locals by
  // reference, and a result it stores, such as a status, can be read right afterwards without a
  // lock.
  std::thread audio(call);
  audio.join();
}

// A fresh instance whose generator seeds the test knows: rand() is set to the
// same point before the plug-in draws from it.
class ClapProcessing : public ::testing::Test {
 protected:
  // Draws the two numbers the plug-in will draw, then rewinds rand() to the same seed before the
  // module opens. A generator starts at the negated draw in unsigned arithmetic: a draw of 5 gives
  // 4294967291. The first draw seeds the left channel, the second the right, and nothing may call
  // rand() between the second srand and openModule().
  void SetUp() override {
    std::srand(77);
    const int first = std::rand();
    const int second = std::rand();
    std::srand(77);
    plugin = claptest::openModule();
    reference.ch[0].dither = 0u - static_cast<uint32_t>(first);
    reference.ch[1].dither = 0u - static_cast<uint32_t>(second);
  }

  // Brings plug-in and reference to the same start: new rate, filter at rest, generators kept.
  // 4096 is the longest block the cases send. A failed ASSERT leaves only this helper or the
  // lambda, so the test itself goes on.
  void activate(double rate) {
    ASSERT_TRUE(plugin->activate(rate, 1, 4096));
    rate_ = static_cast<float>(rate);
    reference = cleared(reference);
    onAudioThread([&] { ASSERT_TRUE(plugin->startProcessing()); });
  }

  // Copies only the two dither states into a new engine, so the filter memory is dropped. The
  // 44100 here does not fix the rate, since rate_ goes into each reference call.
  static reference::Engine<2> cleared(const reference::Engine<2>& from) {
    reference::Engine<2> fresh(44100.0);
    fresh.ch[0].dither = from.ch[0].dither;
    fresh.ch[1].dither = from.ch[1].dither;
    return fresh;
  }

  // Separate gives the outputs buffers of their own, InPlace puts each output over its own input,
  // and Crossed puts each output over the other channel's input.
  enum class Layout { Separate, InPlace, Crossed };

  // Changes must be listed in time order, because the reference only runs forwards. A width other
  // than 32 is run as double.
  struct Block {
    int width;
    uint32_t frames;
    std::vector<ClapParamChange> changes;
    Layout layout = Layout::Separate;
  };

  // One block through the plug-in on an audio thread and through the
  // reference, cut where the events fall; the outputs must be identical.
  template <typename Sample>
  void expectBlock(const Block& block, uint32_t seed) {
    // Computes the expected samples first, from inputs the plug-in never sees, and only then calls
    // the plug-in on copies. reference and distance_ move on with it, so blocks have to be run in
    // the order the plug-in gets them.
    const uint32_t n = block.frames;
    std::vector<Sample> left(n), right(n);
    uint32_t x = seed;
    for (uint32_t i = 0; i < n; ++i) {
      // A linear congruential generator that wraps at 32 bits, so a seed always gives the same
      // signal. Seed 1 gives x = 1015568748, a first left sample of about 0.473. Left lies in [-1,
      // 1) and right in [-0.5, 0.5), with an exact zero on the right at frames 0, 97, 194 and so
      // on.
      x = x * 1664525u + 1013904223u;
      left[i] = static_cast<Sample>(static_cast<int32_t>(x) / 2147483648.0);
      right[i] = i % 97 == 0 ? Sample(0) : static_cast<Sample>(static_cast<int32_t>(x * 3u) / 4294967296.0);
    }
    std::vector<Sample> expectedLeft(n), expectedRight(n);
    uint32_t position = 0;
    // Runs the reference from position up to end at the distance now in force. With events at 0
    // (0.5), 1000 (0.9), 1000 (0.2) and 4095 (1.0), frames 0 to 999 get 0.5, the second event at
    // 1000 finds nothing to run so 0.9 is never heard, frames 1000 to 4094 get 0.2 and the last
    // frame gets 1.0.
    auto runTo = [&](uint32_t end) {
      if (end <= position) return;
      const int32_t count = static_cast<int32_t>(end - position);
      if constexpr (sizeof(Sample) == 4) {
        reference::stereo32(reference, rate_, distance_, left.data() + position, right.data() + position,
                            expectedLeft.data() + position, expectedRight.data() + position, count);
      } else {
        reference::stereo64(reference, rate_, distance_, left.data() + position, right.data() + position,
                            expectedLeft.data() + position, expectedRight.data() + position, count);
      }
      position = end;
    };
    for (const ClapParamChange& change : block.changes) {
      // A time past the end is held to n: in a block of 1 frame, a change at 5 lets frame 0 run at
      // the old distance and is first heard in the next block.
      runTo(change.time < n ? change.time : n);
      // Another id still cuts the reference here but leaves the distance alone. The value is not
      // limited to 0..1, so a change to 1.5 reaches the reference as 1.5.
      if (change.id == 0) distance_ = static_cast<float>(change.value);
    }
    runTo(n);

    // Copies, because the InPlace and Crossed layouts write over their inputs. The outputs start
    // at 9, far outside the input range, so a frame the plug-in leaves unwritten stands out.
    std::vector<Sample> inLeft = left, inRight = right, outLeft(n, Sample(9)), outRight(n, Sample(9));
    Sample* in[2] = {inLeft.data(), inRight.data()};
    Sample* out[2] = {outLeft.data(), outRight.data()};
    if (block.layout == Layout::InPlace) {
      out[0] = in[0];
      out[1] = in[1];
    } else if (block.layout == Layout::Crossed) {
      // Left output lands on the right input and the other way round, so a plug-in that finishes
      // one channel before it reads the other would hear its own output.
      out[0] = in[1];
      out[1] = in[0];
    }
    // -1 is no CLAP status, so a call that never ran cannot pass as a success.
    int32_t status = -1;
    onAudioThread([&] { status = plugin->process(in, out, n, block.changes); });
    EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
    // An empty vector's data() may be null, which memcmp must not be given. The call above still
    // counts: an event in a block of 0 frames has to be heard in the next block.
    if (n == 0) return;
    // Compares bits rather than values, so 0.0 against -0.0 is a difference too.
    EXPECT_EQ(std::memcmp(out[0], expectedLeft.data(), n * sizeof(Sample)), 0) << "left, " << n << " frames";
    EXPECT_EQ(std::memcmp(out[1], expectedRight.data(), n * sizeof(Sample)), 0) << "right, " << n << " frames";
  }

  void expectBlocks(const std::vector<Block>& blocks) {
    // Numbers the blocks from 1, for the trace, and seeds their input, so a block named in a
    // failure can be made again on its own signal.
    uint32_t seed = 1;
    for (const Block& block : blocks) {
      SCOPED_TRACE(std::to_string(block.width) + "-bit block of " + std::to_string(block.frames) + " frames, " +
                   std::to_string(block.changes.size()) + " events, block " + std::to_string(seed));
      if (block.width == 32) {
        expectBlock<float>(block, seed++);
      } else {
        expectBlock<double>(block, seed++);
      }
    }
  }

  // Starts from -1 so that a call which writes nothing is not taken for a knob at 0. The double is
  // narrowed because the cases compare with float literals: 0.8 as a double is not equal to 0.8f.
  float value() {
    double v = -1.0;
    EXPECT_TRUE(plugin->paramValue(0, &v));
    return static_cast<float>(v);
  }

  std::unique_ptr<ClapPlugin> plugin;
  reference::Engine<2> reference{44100.0};
  float rate_ = 44100.0f;
  // The distance the plug-in should hold now; 0 is its value in a fresh instance. expectBlock
  // follows the events it sends, but a test that moves the knob by flush has to set this itself.
  float distance_ = 0.0f;
};

TEST_F(ClapProcessing, EventsCutTheBlockWhereTheyFall) {
  activate(48000.0);
  // Both widths run under one activation, so the filter state must carry over from float blocks to
  // double blocks and back, as it does in the single reference engine.
  expectBlocks({
      {32, 4096, {{0, 0, 0.5}, {1000, 0, 0.9}, {1000, 0, 0.2}, {4095, 0, 1.0}}},
      {64, 4096, {{17, 0, 0.3}, {2048, 0, 0.75}}, Layout::InPlace},
      {32, 1, {{0, 0, 0.6}}},
      {32, 1, {{5, 0, 0.05}}},  // past the block: applies at its end
      {64, 1, {}},
      {64, 0, {{0, 0, 0.4}}},
      {32, 64, {}, Layout::Crossed},
      {32, 777, {{300, 0, 0.1}, {300, 1, 0.9}, {301, 0, 1.5}}, Layout::Crossed},
      {64, 777, {{0, 0, 0.99}, {776, 0, 0.0}}, Layout::Crossed},
      {32, 4096, {{1, 0, 0.8}}, Layout::InPlace},
  });
  EXPECT_EQ(value(), 0.8f);
  EXPECT_EQ(plugin->hostCalls(), 0);
}

// After reset, and after a new activation at another rate, the filter starts
// from rest while the generators go on where they were.
TEST_F(ClapProcessing, ResetAndActivationClearTheFilterAndKeepTheGenerators) {
  activate(44100.0);
  expectBlocks({{32, 500, {{0, 0, 0.8}}}, {64, 300, {}}});
  onAudioThread([&] { plugin->reset(); });
  // Only the filter is cleared; distance_ stays at 0.8, so the next block, which has no events,
  // also proves that reset leaves the knob where it was.
  reference = cleared(reference);
  expectBlocks({{32, 500, {}}});
  onAudioThread([&] { plugin->stopProcessing(); });
  plugin->deactivate();
  activate(96000.0);
  expectBlocks({{32, 300, {}}, {64, 300, {{10, 0, 0.25}}}});
  // Deactivation without stop_processing, as some hosts do it.
  plugin->deactivate();
  // The knob's 0.25 from the block before must outlive this activation as well, since the next
  // block brings no change.
  activate(22050.0);
  expectBlocks({{32, 200, {}}});
}

TEST_F(ClapProcessing, FlushAppliesChangesWhileNotProcessing) {
  EXPECT_EQ(value(), 0.0f);
  // Parameter 7 does not exist; its 0.5 comes last, so it would show in value() if the id were not
  // looked at.
  plugin->flush({{0, 0, 0.25}, {0, 7, 0.5}});
  EXPECT_EQ(value(), 0.25f);
  distance_ = 0.25f;
  activate(44100.0);
  // Once the plug-in is active, CLAP gives flush to the audio thread; before that it belongs to
  // the main thread, as in the first flush.
  onAudioThread([&] { plugin->flush({{0, 0, 0.625}}); });
  EXPECT_EQ(value(), 0.625f);
  distance_ = 0.625f;
  // No event in this block, so the samples show that the flushed 0.625 reached the signal path and
  // not just the value a host reads.
  expectBlocks({{32, 256, {}}});
}

// Only core-space value changes of parameter 0 count; anything else, and a
// record too short to be one, is passed over.
TEST_F(ClapProcessing, EventsNotForTheKnobArePassedOver) {
  std::vector<clap_event_param_value_t> events;
  auto add = [&](uint16_t space, uint16_t type, uint32_t size, clap_id id, double v) {
    // The record is always stored whole; only the size it claims varies, so a short one can be
    // offered without reading past its storage.
    clap_event_param_value_t e{};
    e.header = {size, 0, space, type, 0};
    e.param_id = id;
    e.value = v;
    events.push_back(e);
  };
  // Each of the five breaks one condition: event space, type (modulation, then a note), claimed
  // size, parameter id. Their values differ, so a wrong value() tells which one got through.
  add(1, CLAP_EVENT_PARAM_VALUE, sizeof(clap_event_param_value_t), 0, 0.1);
  add(0, CLAP_EVENT_PARAM_MOD, sizeof(clap_event_param_value_t), 0, 0.2);
  add(0, CLAP_EVENT_NOTE_ON, sizeof(clap_event_param_value_t), 0, 0.3);
  add(0, CLAP_EVENT_PARAM_VALUE, sizeof(clap_event_header_t), 0, 0.4);
  add(0, CLAP_EVENT_PARAM_VALUE, sizeof(clap_event_param_value_t), 3, 0.5);
  struct List {
    clap_input_events_t in;
    std::vector<clap_event_param_value_t>* all;
    bool withNull;
  } list{{}, &events, true};
  // The callbacks are plain function pointers and cannot capture, so they find the list through
  // ctx, which is its own address.
  list.in.ctx = &list;
  list.in.size = [](const clap_input_events_t* l) {
    const auto* self = static_cast<const List*>(l->ctx);
    // Claims one event more than there are: with 5 records the size is 6, and get answers null for
    // index 5. The plug-in has to pass over that null.
    return static_cast<uint32_t>(self->all->size() + 1);
  };
  list.in.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
    const auto* self = static_cast<const List*>(l->ctx);
    return i < self->all->size() ? &(*self->all)[i].header : nullptr;
  };
  const auto* params = plugin->params();
  ASSERT_NE(params, nullptr);
  params->flush(plugin->plugin(), &list.in, nullptr);
  // Neither flush has an output list, and this one has no input list either; both have to return
  // without effect.
  params->flush(plugin->plugin(), nullptr, nullptr);
  EXPECT_EQ(value(), 0.0f);
  activate(44100.0);
  float l[8] = {}, r[8] = {};
  float* in[2] = {l, r};
  // One buffer serves as input and output, so this is 32-bit processing in place.
  clap_audio_buffer_t buffer{in, nullptr, 2, 0, 0};
  clap_process_t process{};
  process.frames_count = 8;
  process.audio_inputs = &buffer;
  process.audio_outputs = &buffer;
  process.audio_inputs_count = 1;
  process.audio_outputs_count = 1;
  process.in_events = &list.in;
  int32_t status = -1;
  onAudioThread([&] { status = plugin->processRaw(process); });
  EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(value(), 0.0f);
}

// A host that breaks the rules gets a refusal, and no sample is touched.
TEST_F(ClapProcessing, RefusesCallsItCannotServe) {
  float l[16], r[16], ol[16], orr[16];
  double wide[16];
  // 0.5 is the mark by which the loop further down can tell whether a refused call wrote anything.
  for (float* p : {l, r, ol, orr}) std::fill(p, p + 16, 0.5f);
  float* in[2] = {l, r};
  float* out[2] = {ol, orr};
  double* outWide[2] = {wide, wide};
  float* missing[2] = {l, nullptr};
  clap_audio_buffer_t input{in, nullptr, 2, 0, 0};
  clap_audio_buffer_t output{out, nullptr, 2, 0, 0};
  clap_audio_buffer_t mono{in, nullptr, 1, 0, 0};
  // Offers 64-bit outputs against 32-bit inputs; the two sides must have the same width.
  clap_audio_buffer_t mixed{nullptr, outWide, 2, 0, 0};
  clap_audio_buffer_t holey{missing, nullptr, 2, 0, 0};
  auto call = [&](const clap_audio_buffer_t* ins, uint32_t inCount, clap_audio_buffer_t* outs, uint32_t outCount) {
    clap_process_t process{};
    process.frames_count = 16;
    process.audio_inputs = ins;
    process.audio_outputs = outs;
    process.audio_inputs_count = inCount;
    process.audio_outputs_count = outCount;
    int32_t status = -1;
    onAudioThread([&] { status = plugin->processRaw(process); });
    return status;
  };
  EXPECT_EQ(call(&input, 1, &output, 1), CLAP_PROCESS_ERROR) << "before activate";
  // Goes to the plug-in's own function, as do the other calls through plugin(), so the answer is
  // the plug-in's and not the host library's.
  EXPECT_FALSE(plugin->plugin()->start_processing(plugin->plugin()));
  // 1e300 is finite as a double but overflows a float to infinity.
  for (double rate : {0.0, -44100.0, static_cast<double>(NAN), static_cast<double>(INFINITY), 1e300}) {
    EXPECT_FALSE(plugin->activate(rate, 1, 16)) << rate;
  }
  ASSERT_TRUE(plugin->activate(44100.0, 1, 16));
  EXPECT_FALSE(plugin->plugin()->activate(plugin->plugin(), 48000.0, 1, 16)) << "twice";
  EXPECT_EQ(call(&input, 0, &output, 1), CLAP_PROCESS_ERROR);
  EXPECT_EQ(call(nullptr, 1, &output, 1), CLAP_PROCESS_ERROR);
  EXPECT_EQ(call(&input, 1, &output, 0), CLAP_PROCESS_ERROR);
  EXPECT_EQ(call(&mono, 1, &output, 1), CLAP_PROCESS_ERROR);
  EXPECT_EQ(call(&input, 1, &mixed, 1), CLAP_PROCESS_ERROR);
  EXPECT_EQ(call(&holey, 1, &output, 1), CLAP_PROCESS_ERROR);
  EXPECT_EQ(plugin->plugin()->process(plugin->plugin(), nullptr), CLAP_PROCESS_ERROR);
  for (const float* p : {l, r, ol, orr}) {
    for (int i = 0; i < 16; ++i) ASSERT_EQ(p[i], 0.5f);
  }
  // The same buffers that were refused before activation now pass, so the refusals in between have
  // not left the plug-in in a broken state.
  EXPECT_EQ(call(&input, 1, &output, 1), CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(plugin->plugin()->get_extension(plugin->plugin(), nullptr), nullptr);
  EXPECT_FALSE(plugin->valueToText(0, 0.5, nullptr, 8));
  char text[8];
  EXPECT_FALSE(plugin->valueToText(0, 0.5, text, 0));
  EXPECT_FALSE(plugin->textToValue(0, nullptr, nullptr));
  EXPECT_FALSE(plugin->state()->save(plugin->plugin(), nullptr));
  EXPECT_FALSE(plugin->state()->load(plugin->plugin(), nullptr));
}

// The main thread asks and saves while the audio thread runs.
TEST_F(ClapProcessing, MainThreadCallsWhileTheAudioThreadRuns) {
  ASSERT_TRUE(plugin->activate(48000.0, 1, 512));
  rate_ = 48000.0f;
  // Not onAudioThread, which would wait for the thread to end; here the two threads have to
  // overlap.
  std::thread audio([&] {
    ASSERT_TRUE(plugin->startProcessing());
    std::vector<float> l(512, 0.25f), r(512, -0.25f);
    float* io[2] = {l.data(), r.data()};
    // Works in place, so each output is the next input. Only the first of the 200 blocks carries
    // the change to 0.5.
    for (int i = 0; i < 200; ++i) plugin->process(io, io, 512, i == 0 ? std::vector<ClapParamChange>{{0, 0, 0.5}} : std::vector<ClapParamChange>{});
  });
  std::vector<uint8_t> bytes;
  // Whether a read gives 0 or 0.5 depends on timing, so the loop checks only that saving works and
  // that the state is always 4 bytes long.
  for (int i = 0; i < 2000; ++i) {
    double v = 0.0;
    char text[16];
    plugin->paramValue(0, &v);
    plugin->valueToText(0, v, text, sizeof(text));
    ASSERT_TRUE(plugin->saveState(bytes));
    ASSERT_EQ(bytes.size(), 4u);
  }
  audio.join();
  // Certain only after the join, because by then the block with the change has been processed.
  EXPECT_EQ(value(), 0.5f);
}

}  // namespace
