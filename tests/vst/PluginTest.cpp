// The plug-in as a host sees it, through the AEffect record of an instance
// created by the entry, in this process (rand() scripted, host calls logged).

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "AEffect.h"
#include "BlockProcessing.h"
#include "ReferenceTarget.h"
#include "ScriptedRand.h"

extern "C" AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster);

namespace {

// The opcodes the plug-in sent to the host, in order. Shared by all instances and cleared whenever
// an Instance is built, so with two alive it holds only the calls made since the second was
// started.
std::vector<VstInt32> gHostCalls;
// What loggingHost answers to the version query; each Instance sets it back to the normal version.
VstIntPtr gVersionAnswer = kVstVersion;

VstIntPtr VSTCALLBACK loggingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  gHostCalls.push_back(opcode);
  return opcode == audioMasterVersion ? gVersionAnswer : 0;
}

// One plug-in instance made through the entry and closed at the end of its scope. The constructor
// scripts rand() first, because the seeds are drawn while the entry runs, and notes the number of
// draws straight afterwards so that later activity can't change it.
class Instance {
 public:
  explicit Instance(std::vector<int> draws = {41, 18467}) {
    brimtest::scriptRand(std::move(draws));
    gHostCalls.clear();
    gVersionAnswer = kVstVersion;
    effect_ = VSTPluginMain(&loggingHost);
    draws_ = brimtest::randCalls();
  }
  ~Instance() {
    // The entry gives null when it refuses an instance, and then there is nothing to close.
    if (effect_) effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
  }
  AEffect* operator->() const { return effect_; }
  AEffect* get() const { return effect_; }
  int draws() const { return draws_; }
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  }
  // Copies the bytes out, because the block itself belongs to the plug-in. A wrong size or a null
  // block gives an empty vector, which fails a comparison with any four-byte value.
  std::vector<uint8_t> chunk() const {
    void* block = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &block);
    if (size != 4 || !block) return {};
    const auto* bytes = static_cast<const uint8_t*>(block);
    return {bytes, bytes + 4};
  }
  // Hands over the address of its own parameter, so the plug-in has to take the bytes during the
  // call. The size can be set apart from the value.
  VstIntPtr loadChunk(float value, VstInt32 size = 4) const {
    return dispatch(effSetChunk, 0, size, &value);
  }
  std::string display() const {
    char text[64];
    // Filled with a nonzero byte, so that a missing terminator shows as extra characters in the
    // returned text.
    std::memset(text, 0x55, sizeof text);
    dispatch(effGetParamDisplay, 0, 0, text);
    return text;
  }

 private:
  AEffect* effect_ = nullptr;
  int draws_ = 0;
};

std::vector<uint8_t> bytesOf(float value) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// Copies the bits instead of converting the number, so denormals, NaNs and negative zero can be
// built exactly.
float fromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// The way back. Comparing bits tells -0.0f from 0.0f and lets a NaN equal itself, neither of which
// == does.
uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

}  // namespace

TEST(PluginRecord, CarriesTheDeclaredNumbers) {
  Instance plugin;
  ASSERT_NE(plugin.get(), nullptr);
  EXPECT_EQ(plugin->magic, 0x56737450);
  EXPECT_EQ(plugin->flags, 0x1030);
  EXPECT_EQ(plugin->uniqueID, 0x62726d76);
  EXPECT_EQ(plugin->numInputs, 2);
  EXPECT_EQ(plugin->numOutputs, 2);
  EXPECT_EQ(plugin->numPrograms, 0);
  EXPECT_EQ(plugin->numParams, 1);
  EXPECT_EQ(plugin->version, 1);
  EXPECT_EQ(plugin->initialDelay, 0);
  EXPECT_NE(plugin->object, nullptr);
  // The function pointers have different types; casting them to void* lets one loop check them
  // all.
  for (auto* entry : {reinterpret_cast<void*>(plugin->dispatcher), reinterpret_cast<void*>(plugin->process),
                      reinterpret_cast<void*>(plugin->setParameter), reinterpret_cast<void*>(plugin->getParameter),
                      reinterpret_cast<void*>(plugin->processReplacing),
                      reinterpret_cast<void*>(plugin->processDoubleReplacing)}) {
    EXPECT_NE(entry, nullptr);
  }
}

TEST(PluginRecord, NewInstanceStartsAtZeroWithDefaultProgram) {
  Instance plugin;
  EXPECT_EQ(plugin->getParameter(plugin.get(), 0), 0.0f);
  EXPECT_EQ(plugin.display(), "0.000000");
  EXPECT_EQ(plugin.chunk(), (std::vector<uint8_t>{0, 0, 0, 0}));
  char name[40];
  plugin.dispatch(effGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, "Default");
}

TEST(PluginEntry, VersionAnswerDecidesWhetherAnInstanceIsMade) {
  struct Case {
    VstIntPtr answer;
    bool instance;
  };
  // Only 0 refuses; even -1 counts as a version. A refusal comes after the one host query but
  // before rand() is touched, hence 0 draws against 2.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2400, true}, Case{-1, true}}) {
    brimtest::scriptRand({41, 18467});
    gHostCalls.clear();
    gVersionAnswer = c.answer;
    AEffect* effect = VSTPluginMain(&loggingHost);
    EXPECT_EQ(effect != nullptr, c.instance) << c.answer;
    EXPECT_EQ(gHostCalls, std::vector<VstInt32>{audioMasterVersion}) << c.answer;
    EXPECT_EQ(brimtest::randCalls(), c.instance ? 2 : 0) << c.answer;
    if (effect) {
      EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
    }
  }
  // Without a callback there is no version to ask for, so the entry gives no instance.
  EXPECT_EQ(VSTPluginMain(nullptr), nullptr);
}

TEST(PluginEntry, EachCallMakesAnIndependentInstance) {
  Instance first({41, 18467});
  // This replaces the rand() script of the first instance, which does no harm: the first took its
  // draws while it was being built.
  Instance second({6334, 26500});
  ASSERT_NE(first.get(), second.get());
  ASSERT_NE(first->object, second->object);
  first->setParameter(first.get(), 0, 0.8f);
  EXPECT_EQ(second->getParameter(second.get(), 0), 0.0f);

  // Processing the first leaves the second exactly where a fresh one would be.
  std::vector<float> in(512, 0.5f), outL(512), outR(512);
  float* ins[2] = {in.data(), in.data()};
  float* outs[2] = {outL.data(), outR.data()};
  // The first instance runs before the second, so state shared between them would shift the
  // second's output away from the reference, which has processed nothing before.
  first->processReplacing(first.get(), ins, outs, 512);
  second->processReplacing(second.get(), ins, outs, 512);
  brimtest::ReferenceTarget expected(brimtest::seedsFromDraws({6334, 26500}));
  std::vector<float> refL(512), refR(512);
  float* refs[2] = {refL.data(), refR.data()};
  expected.processReplacing(ins, refs, 512);
  EXPECT_EQ(std::memcmp(outL.data(), refL.data(), 512 * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(outR.data(), refR.data(), 512 * sizeof(float)), 0);
}

TEST(PluginEntry, ConstructionDrawsTwiceLeftSeedFirst) {
  struct Case {
    std::vector<int> draws;
    int used;
  };
  // 0 and values that negate below 16386 are drawn again, per channel.
  for (const Case& c : {Case{{41, 18467}, 2}, Case{{0, 5, 7}, 3}, Case{{3, -100, 9}, 3}}) {
    Instance plugin(c.draws);
    EXPECT_EQ(plugin.draws(), c.used);
    std::vector<float> in(300), outL(300), outR(300);
    // Zero at multiples of 7 and of 13, otherwise 0.01 to 0.12, so the block mixes silence with
    // small samples.
    for (size_t i = 0; i < in.size(); ++i) in[i] = (i % 7 == 0) ? 0.0f : 0.01f * static_cast<float>(i % 13);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outL.data(), outR.data()};
    plugin->processReplacing(plugin.get(), ins, outs, 300);
    std::vector<float> refL(300), refR(300);
    float* refs[2] = {refL.data(), refR.data()};
    // The reference gets the same raw draws, so seedsFromDraws must apply the same redraw rule for
    // the outputs to match.
    brimtest::ReferenceTarget(brimtest::seedsFromDraws(c.draws)).processReplacing(ins, refs, 300);
    EXPECT_EQ(std::memcmp(outL.data(), refL.data(), 300 * sizeof(float)), 0) << c.draws[0];
    EXPECT_EQ(std::memcmp(outR.data(), refR.data(), 300 * sizeof(float)), 0) << c.draws[0];
  }
}

TEST(PluginEntry, CloseAnswersOneAndNullRecordsAnswerNothing) {
  Instance plugin;
  EXPECT_EQ(plugin->dispatcher(nullptr, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
  // A copy of the record keeps the working function pointers but loses its instance. Each entry
  // must notice the null object itself, and closing the copy answers 0 and must leave the real
  // instance alone, which `plugin` closes later.
  AEffect orphan = *plugin.get();
  orphan.object = nullptr;
  EXPECT_EQ(orphan.dispatcher(&orphan, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(orphan.dispatcher(&orphan, effClose, 0, 0, nullptr, 0.0f), 0);
  orphan.setParameter(&orphan, 0, 0.5f);
  EXPECT_EQ(orphan.getParameter(&orphan, 0), 0.0f);
  // The buffer pointers are null as well, so an entry that went on to process would crash here.
  orphan.processReplacing(&orphan, nullptr, nullptr, 16);
  orphan.processDoubleReplacing(nullptr, nullptr, nullptr, 16);
  orphan.process(&orphan, nullptr, nullptr, 16);

  // An empty script must still lead to an instance. It is closed by hand because no Instance owns
  // it.
  brimtest::scriptRand({});
  AEffect* effect = VSTPluginMain(&loggingHost);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST(PluginRequests, StandardAnswers) {
  Instance plugin;
  struct Case {
    VstInt32 opcode, index;
    VstIntPtr value, answer;
  };
  // Index 7 shows that effCanBeAutomated doesn't look at the parameter index. The last two rows
  // are opcodes outside the known range, one above and one below zero; both answer 0.
  const Case cases[] = {
      {effOpen, 0, 0, 0},
      {effGetProgram, 0, 0, 0},
      {effGetVstVersion, 0, 0, 2400},
      {effGetPlugCategory, 0, 0, kPlugCategEffect},
      {effGetVendorVersion, 0, 0, 1000},
      {effCanBeAutomated, 0, 0, 1},
      {effCanBeAutomated, 7, 0, 1},
      {effString2Parameter, 0, 0, 0},
      {effGetProgramNameIndexed, 0, 0, 0},
      {effGetInputProperties, 0, 0, 0},
      {effGetOutputProperties, 1, 0, 0},
      {effSetSpeakerArrangement, 0, 0, 0},
      {effSetBypass, 0, 1, 0},
      {effGetParameterProperties, 0, 0, 0},
      {effGetSpeakerArrangement, 0, 0, 0},
      {effSetProcessPrecision, 0, 1, 0},
      {effGetTailSize, 0, 0, 0},
      {effVendorSpecific, 0, 0, 0},
      {effProcessEvents, 0, 0, 0},
      {effGetNumMidiInputChannels, 0, 0, 0},
      {effGetNumMidiOutputChannels, 0, 0, 0},
      {effEditGetRect, 0, 0, 0},
      {effEditOpen, 0, 0, 0},
      {effEditClose, 0, 0, 0},
      {effEditIdle, 0, 0, 0},
      {9999, 0, 0, 0},
      {-3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Each request gets fresh zeroed memory as its pointer, so one that reads or writes through it
    // has room and sees nothing of the case before.
    char scratch[256] = {};
    EXPECT_EQ(plugin.dispatch(c.opcode, c.index, c.value, scratch), c.answer) << "opcode " << c.opcode;
  }
  // Whatever program is selected, the current one stays 0.
  for (VstIntPtr program : {0, 1, 5, -1, 1 << 20}) {
    plugin.dispatch(effSetProgram, 0, program);
    EXPECT_EQ(plugin.dispatch(effGetProgram), 0) << program;
  }
}

TEST(PluginRequests, TextAnswersFillExactlyLimitPlusOneBytes) {
  Instance plugin;
  struct Case {
    VstInt32 opcode, index;
    const char* text;
    size_t limit;
    VstIntPtr answer;
  };
  // The limit is the longest text allowed without its terminator. "0.000000" uses all 8 characters
  // of its limit, while the empty label has 9 zero bytes written.
  const Case cases[] = {
      {effGetEffectName, 0, "Brimvolerant", 32, 1},
      {effGetVendorString, 0, "quorvantis", 64, 1},
      {effGetProductString, 0, "quorvantis Brimvolerant", 64, 1},
      {effGetParamName, 0, "Distnce", 8, 0},
      {effGetParamLabel, 0, "", 8, 0},
      {effGetParamDisplay, 0, "0.000000", 8, 0},
      {effGetProgramName, 0, "Default", 24, 0},
  };
  for (const Case& c : cases) {
    unsigned char buffer[128];
    // A marker that no expected text contains, so untouched bytes can be told from written ones.
    std::memset(buffer, 0xcc, sizeof buffer);
    EXPECT_EQ(plugin.dispatch(c.opcode, c.index, 0, buffer), c.answer) << c.text;
    const size_t length = std::strlen(c.text);
    EXPECT_EQ(std::memcmp(buffer, c.text, length), 0) << c.text;
    // The rest up to and including the limit must be zero: for "Distnce", 7 characters with a
    // limit of 8, bytes 7 and 8. From byte 9 on the marker must survive, because a host may
    // provide no more than that.
    for (size_t i = length; i <= c.limit; ++i) EXPECT_EQ(buffer[i], 0) << c.text << " at " << i;
    for (size_t i = c.limit + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xcc) << c.text << " at " << i;
  }
}

TEST(PluginRequests, OtherParameterIndicesChangeAndWriteNothing) {
  Instance plugin;
  plugin->setParameter(plugin.get(), 0, 0.25f);
  // Indices on both sides of the only valid one: a write there must not reach parameter 0, and a
  // read there gives 0.
  plugin->setParameter(plugin.get(), 1, 0.9f);
  plugin->setParameter(plugin.get(), -1, 0.9f);
  EXPECT_EQ(plugin->getParameter(plugin.get(), 0), 0.25f);
  EXPECT_EQ(plugin->getParameter(plugin.get(), 1), 0.0f);
  EXPECT_EQ(plugin->getParameter(plugin.get(), -1), 0.0f);
  for (VstInt32 opcode : {effGetParamLabel, effGetParamDisplay, effGetParamName}) {
    for (VstInt32 index : {1, -1, 100}) {
      char buffer[16];
      std::memset(buffer, 'q', sizeof buffer);
      plugin.dispatch(opcode, index, 0, buffer);
      // Not even a terminator may be written for a wrong index, so a host's buffer keeps what it
      // held.
      for (char c : buffer) ASSERT_EQ(c, 'q') << opcode << " " << index;
    }
  }
}

TEST(PluginRequests, NullTextPointersDoNothing) {
  Instance plugin;
  for (VstInt32 opcode : {effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay,
                          effGetParamName, effGetEffectName, effGetVendorString, effGetProductString,
                          effGetChunk, effSetChunk, effString2Parameter, effGetProgramNameIndexed}) {
    // The value 4 would be a sufficient size for effSetChunk, so it is the null pointer alone that
    // stops the request.
    EXPECT_EQ(plugin.dispatch(opcode, 0, 4, nullptr), 0) << opcode;
  }
  // A null question gets the same -1 as an unknown one, not the 0 of the other requests.
  EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, nullptr), -1);
  char name[32];
  plugin.dispatch(effGetProgramName, 0, 0, name);
  // The null effSetProgramName above must not have cleared the name.
  EXPECT_STREQ(name, "Default");
  EXPECT_EQ(plugin->getParameter(plugin.get(), 0), 0.0f);
}

TEST(PluginRequests, ProgramNameKeepsTwentyFourCharacters) {
  Instance plugin;
  char longName[] = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
  plugin.dispatch(effSetProgramName, 0, 0, longName);
  char name[40];
  std::memset(name, 0x7f, sizeof name);
  plugin.dispatch(effGetProgramName, 0, 0, name);
  // The 24th letter is x; the remaining six characters are dropped.
  EXPECT_EQ(std::string(name), "abcdefghijklmnopqrstuvwx");
  // The answer fills bytes 0 to 24, the last being the terminator, so byte 25 still holds the
  // marker.
  EXPECT_EQ(name[25], 0x7f);
  char shortName[] = "Hall";
  plugin.dispatch(effSetProgramName, 0, 0, shortName);
  plugin.dispatch(effGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, "Hall");
  // `name` is not refilled between the two answers, so bytes 5 to 23 held letters of the long
  // name. Zeros there prove that the short answer overwrote the whole field.
  for (int i = 5; i <= 24; ++i) EXPECT_EQ(name[i], 0) << i;
}

TEST(PluginRequests, CanDoIsAnExactLookup) {
  Instance plugin;
  struct Case {
    const char* text;
    VstIntPtr answer;
  };
  // The misses differ from a known text by case, a trailing space or a missing last letter, so
  // neither a prefix match nor one that ignores case would pass.
  for (const Case c : {Case{"plugAsChannelInsert", 1}, Case{"plugAsSend", 1}, Case{"x2in2out", 1},
                       Case{"X2in2out", -1}, Case{"", -1}, Case{"plugAsSend ", -1}, Case{"plugAsSen", -1},
                       Case{"receiveVstMidiEvent", -1}, Case{"receiveVstEvents", -1}, Case{"bypass", -1}}) {
    // The dispatcher takes a plain void*, so the question is passed from a writable copy.
    std::string text = c.text;
    EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, text.data()), c.answer) << '"' << c.text << '"';
  }
}

TEST(PluginDisplay, ShowsTheExactValueTruncated) {
  Instance plugin;
  struct Case {
    float value;
    const char* text;
  };
  // Text is cut, not rounded: 0.7f is really 0.69999998..., so it shows as 0.699999. Eight
  // characters are the limit, so larger numbers lose decimals: 12.25 gives 12.25000 and 1234567
  // keeps just its point. From 1e7 on the exponent form takes over, with one decimal fewer when
  // there is a minus sign. Negative zero shows no sign.
  const Case cases[] = {
      {0.0f, "0.000000"},       {0.25f, "0.250000"},     {0.5f, "0.500000"},
      {1.0f, "1.000000"},       {0.1f, "0.100000"},      {0.7f, "0.699999"},
      {0.9f, "0.899999"},       {9.9e-7f, "0.000000"},   {FLT_TRUE_MIN, "0.000000"},
      {-0.0f, "0.000000"},      {1.5f, "1.500000"},      {12.25f, "12.25000"},
      {-0.25f, "-0.25000"},     {1234567.0f, "1234567."}, {9999999.0f, "9999999."},
      {-1234567.0f, "-1234567"}, {-3.5f, "-3.50000"},    {123.456f, "123.4560"},
      {1.0e7f, "1.00e+07"},     {-3.0e8f, "-3.0e+08"},   {FLT_MAX, "3.40e+38"},
      {std::numeric_limits<float>::infinity(), "inf"},   {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) {
    // setParameter doesn't clamp, which is how values outside 0 to 1 reach the display.
    plugin->setParameter(plugin.get(), 0, c.value);
    EXPECT_EQ(plugin.display(), c.text) << c.value;
  }
  // The step is a little smaller than 0x00800000, the distance between two binary exponents, so
  // each exponent up to the largest finite float is met at least once, in 117 values.
  for (uint32_t bits = 0x4b189680u; bits < 0x7f800000u; bits += 0x00731f3bu) {  // 1e7 and up
    plugin->setParameter(plugin.get(), 0, fromBits(bits));
    EXPECT_LE(plugin.display().size(), 8u) << fromBits(bits);
    // The sign takes one of the eight characters, so the negative value is checked on its own.
    plugin->setParameter(plugin.get(), 0, -fromBits(bits));
    EXPECT_LE(plugin.display().size(), 8u) << -fromBits(bits);
  }
}

TEST(PluginChunk, IsTheFourBytesOfDistance) {
  Instance plugin;
  struct Case {
    float value;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : {Case{0.0f, {0, 0, 0, 0}}, Case{0.5f, {0, 0, 0, 0x3f}}, Case{1.0f, {0, 0, 0x80, 0x3f}},
                        Case{1.5f, {0, 0, 0xc0, 0x3f}}}) {
    // 1.5 is saved as it stands: the clamp belongs to loading a chunk, not to setting the
    // parameter or saving.
    plugin->setParameter(plugin.get(), 0, c.value);
    EXPECT_EQ(plugin.chunk(), c.bytes) << c.value;
    void* block = nullptr;
    // Index 1 asks for the preset instead of the bank; both give the same four bytes.
    EXPECT_EQ(plugin.dispatch(effGetChunk, 1, 0, &block), 4) << "preset chunk";
    EXPECT_EQ(std::memcmp(block, c.bytes.data(), 4), 0);
  }
}

TEST(PluginChunk, LoadingClampsToTheUnitRange) {
  Instance plugin;
  const float nearest03 = 0.3f;
  struct Case {
    float loaded;
    uint32_t stored;
  };
  // Both signs of NaN load as 0, and infinities go to the nearer end. The smallest denormal is
  // inside the range and must come back unflushed, while its negative becomes plain 0.
  const Case cases[] = {
      {-0.25f, bitsOf(0.0f)},
      {2.0f, bitsOf(1.0f)},
      {1.5f, bitsOf(1.0f)},
      {nearest03, bitsOf(nearest03)},
      {std::nanf(""), bitsOf(0.0f)},
      {-std::nanf(""), bitsOf(0.0f)},
      {std::numeric_limits<float>::infinity(), bitsOf(1.0f)},
      {-std::numeric_limits<float>::infinity(), bitsOf(0.0f)},
      {-FLT_TRUE_MIN, bitsOf(0.0f)},
      {FLT_TRUE_MIN, bitsOf(FLT_TRUE_MIN)},
  };
  for (const Case& c : cases) {
    // 0.625 is none of the expected results, so a load that did nothing would be noticed.
    plugin->setParameter(plugin.get(), 0, 0.625f);
    EXPECT_EQ(plugin.loadChunk(c.loaded), 0) << c.loaded;
    // Compared as bits, because -0.0f would pass for 0.0f with ==.
    EXPECT_EQ(bitsOf(plugin->getParameter(plugin.get(), 0)), c.stored) << c.loaded;
  }
  // Every float from 0 to 1 (a sparse sweep of them) comes back bit for bit.
  for (uint32_t bits = 0; bits <= 0x3f800000u; bits += 0x1357u) {
    const auto bytes = bytesOf(fromBits(bits));
    EXPECT_EQ(plugin.dispatch(effSetChunk, 0, 4, const_cast<uint8_t*>(bytes.data())), 0);
    ASSERT_EQ(plugin.chunk(), bytes) << bits;
  }
}

TEST(PluginChunk, ShortOrMissingDataChangesNothing) {
  Instance plugin;
  plugin->setParameter(plugin.get(), 0, 0.625f);
  float half = 0.5f;
  // Anything under four bytes is ignored, and a negative size must not pass as a huge unsigned
  // one. The answer is 0 either way, so only the parameter shows whether a load took place.
  for (VstIntPtr size : {0, 1, 3, -4}) {
    EXPECT_EQ(plugin.dispatch(effSetChunk, 0, size, &half), 0) << size;
  }
  EXPECT_EQ(plugin.dispatch(effSetChunk, 0, 4, nullptr), 0);
  EXPECT_EQ(plugin->getParameter(plugin.get(), 0), 0.625f);
  // A longer block is read for its first four bytes.
  const float longer[3] = {0.5f, 9.0f, 9.0f};
  // Twelve bytes are offered; the 9.0f values behind the first must have no effect.
  EXPECT_EQ(plugin.dispatch(effSetChunk, 0, sizeof longer, const_cast<float*>(longer)), 0);
  EXPECT_EQ(plugin->getParameter(plugin.get(), 0), 0.5f);
}

TEST(PluginChunk, BlockStaysValidUntilTheNextRequest) {
  Instance plugin;
  plugin->setParameter(plugin.get(), 0, 0.5f);
  void* first = nullptr;
  ASSERT_EQ(plugin.dispatch(effGetChunk, 0, 0, &first), 4);
  // Neither a parameter change nor a chunk load may alter a block already handed out: it is a
  // snapshot of the 0.5 at the time of the request, not a view of the live value.
  plugin->setParameter(plugin.get(), 0, 0.75f);
  plugin.loadChunk(0.25f);
  EXPECT_EQ(std::memcmp(first, bytesOf(0.5f).data(), 4), 0);
  // Many project saves keep one block alive, not one each (the leak checker
  // of the sanitizer build sees the rest).
  for (int i = 0; i < 1000; ++i) plugin.chunk();
  EXPECT_EQ(plugin.chunk(), bytesOf(0.25f));
}

TEST(PluginHost, OnlyTheVersionQueryReachesTheHost) {
  Instance plugin;
  // The constructor's own version query is the single call on record; the test ends by asking for
  // the same list again.
  ASSERT_EQ(gHostCalls, std::vector<VstInt32>{audioMasterVersion});
  std::vector<uint8_t> scratch(4096, 0);
  for (VstInt32 opcode = 0; opcode < 100; ++opcode) {
    // effClose would destroy the instance that the rest of the test, and its destructor, still
    // use.
    if (opcode == effClose || opcode == effSetChunk) continue;
    // Cleared each time so that an answer written by one request isn't taken as input by the next.
    std::fill(scratch.begin(), scratch.end(), 0);
    // One set of arguments serves all opcodes: the buffer is large enough for the text answers,
    // and 48000 is a usable rate when the opcode is effSetSampleRate.
    plugin.dispatch(opcode, 0, 1, scratch.data(), 48000.0f);
  }
  plugin.dispatch(effMainsChanged, 0, 0);
  plugin.dispatch(effMainsChanged, 0, 1);
  plugin->setParameter(plugin.get(), 0, 0.5f);
  std::vector<float> buffer(256, 0.1f);
  float* channels[2] = {buffer.data(), buffer.data()};
  plugin->processReplacing(plugin.get(), channels, channels, 256);
  std::vector<double> wide(256, 0.1);
  double* wideChannels[2] = {wide.data(), wide.data()};
  plugin->processDoubleReplacing(plugin.get(), wideChannels, wideChannels, 256);
  plugin->process(plugin.get(), channels, channels, 256);
  EXPECT_EQ(gHostCalls, std::vector<VstInt32>{audioMasterVersion});
}

TEST(PluginProcessing, DeprecatedProcessLeavesOutputsAlone) {
  Instance plugin;
  // The two outputs start with different values, so that adding, overwriting or swapping channels
  // would each show.
  std::vector<float> in(128, 0.5f), outL(128, 0.25f), outR(128, -0.25f);
  float* ins[2] = {in.data(), in.data()};
  float* outs[2] = {outL.data(), outR.data()};
  plugin->process(plugin.get(), ins, outs, 128);
  for (size_t i = 0; i < 128; ++i) {
    ASSERT_EQ(outL[i], 0.25f);
    ASSERT_EQ(outR[i], -0.25f);
    ASSERT_EQ(in[i], 0.5f);
  }
}

// Both processing entries, through the record, give the engine's own block
// functions bit for bit, over alternating widths, rates and distances.
TEST(PluginProcessing, EntriesEqualTheEngineFunctions) {
  Instance plugin;
  const brimtest::Seeds seeds = brimtest::seedsFromDraws({41, 18467});
  // Built from the seeds that the default draws of Instance give, so both sides begin in the same
  // state. The engine lives through all the blocks, as the plug-in does, so a difference in
  // carried state shows in later blocks too.
  brimvolerant::StereoEngine engine(brimvolerant::kBaseRate44k1, {seeds.left, seeds.right});
  uint32_t noise = 12345;
  auto sample = [&] {
    // Unsigned arithmetic wraps by definition. Reading the result as signed and dividing by 2^31
    // gives samples from -1 up to, but not including, 1.
    noise = noise * 1664525u + 1013904223u;
    return static_cast<double>(static_cast<int32_t>(noise)) / 2147483648.0;
  };
  const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 192000.0f};
  const float distances[] = {0.0f, 0.3f, 1.0f, 0.75f, 1.25f};
  for (int block = 0; block < 60; ++block) {
    // The rate changes with each block and the distance every five, so the pairs repeat after 25
    // blocks. As 25 is odd, a pair returns with the other width, and the first 50 blocks cover all
    // 25 pairs in both.
    const float rate = rates[block % 5];
    const float distance = distances[(block / 5) % 5];
    // Sizes jump about: 0, 97, 194, up to 679 at block 7, then 76. Only block 0 is empty.
    const int32_t frames = (block * 97) % 700;
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    plugin->setParameter(plugin.get(), 0, distance);
    // One block of either width: the record's entry against the engine's call.
    auto compare = [&](auto zero, auto entry, auto engineCall) {
      using Sample = decltype(zero);
      // `zero` serves only to name the sample type; its value is not used.
      std::vector<Sample> inL(frames), inR(frames), outL(frames), outR(frames), refL(frames), refR(frames);
      for (int32_t i = 0; i < frames; ++i) {
        inL[i] = static_cast<Sample>(sample());
        inR[i] = static_cast<Sample>(sample());
      }
      Sample* ins[2] = {inL.data(), inR.data()};
      Sample* outs[2] = {outL.data(), outR.data()};
      // Plug-in and engine process the same input at the same point of their histories, even for
      // an empty block, so neither gets ahead of the other.
      entry(plugin.get(), ins, outs, frames);
      engineCall(engine, rate, distance, inL.data(), inR.data(), refL.data(), refR.data(), frames);
      // Empty vectors may have null data, which must not be passed to memcmp.
      if (frames == 0) return;
      EXPECT_EQ(std::memcmp(outL.data(), refL.data(), frames * sizeof(Sample)), 0) << block;
      EXPECT_EQ(std::memcmp(outR.data(), refR.data(), frames * sizeof(Sample)), 0) << block;
    };
    if (block % 2 == 0) {
      compare(0.0f, plugin->processReplacing, &brimvolerant::processStereo32);
    } else {
      compare(0.0, plugin->processDoubleReplacing, &brimvolerant::processStereo64);
    }
  }
}

TEST(PluginProcessing, NullBuffersAndNegativeCountsAreIgnored) {
  Instance plugin;
  // Built with the same default draws, so it starts in exactly the state of `plugin` and can stand
  // for one that saw none of the ignored calls.
  Instance untouched;
  std::vector<float> a(64, 0.5f), b(64, 0.5f);
  float* good[2] = {a.data(), b.data()};
  float* halfNull[2] = {a.data(), nullptr};
  float* firstNull[2] = {nullptr, b.data()};
  // One null channel, on either side and in either position, must cancel the whole block and not
  // just that channel.
  for (auto [ins, outs] : {std::pair{good, halfNull}, std::pair{halfNull, good}, std::pair{firstNull, good},
                           std::pair{good, firstNull}}) {
    plugin->processReplacing(plugin.get(), ins, outs, 64);
  }
  plugin->processReplacing(plugin.get(), nullptr, good, 64);
  plugin->processReplacing(plugin.get(), good, nullptr, 64);
  double* none[2] = {nullptr, nullptr};
  plugin->processDoubleReplacing(plugin.get(), none, none, 64);
  plugin->processDoubleReplacing(plugin.get(), nullptr, nullptr, 64);
  std::vector<double> c(64, 0.5), d(64, 0.5);
  double* wide[2] = {c.data(), d.data()};
  // The smallest integer has no positive counterpart, so code that negates the count or takes it
  // as unsigned would go wrong on it.
  for (VstInt32 frames : {-1, -1000, std::numeric_limits<VstInt32>::min()}) {
    plugin->processReplacing(plugin.get(), good, good, frames);
    plugin->processDoubleReplacing(plugin.get(), wide, wide, frames);
  }
  // These buffers were also outputs in the ignored calls, so their unchanged 0.5 shows that
  // nothing was written through them.
  for (float x : a) ASSERT_EQ(x, 0.5f);
  for (double x : c) ASSERT_EQ(x, 0.5);
  // Nothing moved: the instance still runs exactly like an untouched one.
  std::vector<float> out1(64), out2(64), out3(64), out4(64);
  float* o1[2] = {out1.data(), out2.data()};
  float* o2[2] = {out3.data(), out4.data()};
  // Equal output from both instances means that the ignored calls did not advance the internal
  // state either.
  plugin->processReplacing(plugin.get(), good, o1, 64);
  untouched->processReplacing(untouched.get(), good, o2, 64);
  EXPECT_EQ(std::memcmp(out1.data(), out3.data(), 64 * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(out2.data(), out4.data(), 64 * sizeof(float)), 0);
}

#if defined(__x86_64__) || defined(__i386__)
#include <cfenv>
#include <xmmintrin.h>

namespace {

// The floating-point settings a plug-in could disturb: the C rounding mode and the control words
// of the SSE and x87 units, which the processor keeps separately.
struct ControlModes {
  int rounding;
  unsigned mxcsrControl;
  unsigned short x87Control;
  bool operator==(const ControlModes&) const = default;
};

ControlModes controlModes() {
  unsigned short x87 = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  // The low six bits of MXCSR are sticky exception flags that ordinary arithmetic sets, so they
  // are masked out; only the settings are compared.
  return {std::fegetround(), _mm_getcsr() & ~0x3fu, x87};
}

}  // namespace

// Flush-to-zero, denormals-are-zero and the rounding mode belong to the host.
TEST(PluginHost, FloatingPointModesAreLeftAsTheHostSetThem) {
  const ControlModes saved = controlModes();
  // Not the default rounding, so an entry that puts back the defaults instead of the host's modes
  // is caught.
  std::fesetround(FE_TOWARDZERO);
  // Sets bit 15, flush-to-zero, and bit 6, denormals-are-zero.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
  const ControlModes host = controlModes();
  {
    // The inner scope makes the destructor send effClose before the modes are read again, so
    // creation and closing are covered as well.
    Instance plugin;
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    plugin.dispatch(effMainsChanged, 0, 1);
    plugin->setParameter(plugin.get(), 0, 0.7f);
    // 1.0e-39 lies below the smallest normal float, about 1.18e-38, so this block carries denormal
    // input.
    std::vector<float> buffer(1024, 1.0e-39f);
    float* channels[2] = {buffer.data(), buffer.data()};
    plugin->processReplacing(plugin.get(), channels, channels, 1024);
    std::vector<double> wide(1024, 0.25);
    double* wideChannels[2] = {wide.data(), wide.data()};
    plugin->processDoubleReplacing(plugin.get(), wideChannels, wideChannels, 1024);
    plugin.display();
    plugin.chunk();
    plugin.loadChunk(0.5f);
  }
  const ControlModes after = controlModes();
  // The modes are restored before the comparison, so that a failure report and later tests don't
  // run with the altered ones.
  std::fesetround(saved.rounding);
  // Puts back the saved settings but keeps the exception flags as they are now.
  _mm_setcsr((_mm_getcsr() & 0x3fu) | saved.mxcsrControl);
  EXPECT_EQ(after, host);
}
#endif
