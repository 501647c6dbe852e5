// The VST 2.4 layer on its own, with a minimal plug-in of the tests' making.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AudioEffectX.h"
#include "VstText.h"

namespace {

std::vector<VstInt32> gHostCalls;

// Logs the opcode before answering, so a test can check both which calls reached the host and that
// none did. Everything but the version query gets 0.
VstIntPtr VSTCALLBACK loggingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  gHostCalls.push_back(opcode);
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

int gDestroyed = 0;

class BareEffect : public AudioEffectX {
 public:
  explicit BareEffect(bool midi) : AudioEffectX(&loggingHost, 3, 2), midi_(midi) {}
  ~BareEffect() override { ++gDestroyed; }
  void processReplacing(float**, float**, VstInt32) override {}
  // Records each question before answering, so refused ones are logged too. Even with midi_ set,
  // any text other than "receiveVstMidiEvent" gets -1.
  VstInt32 canDo(char* text) override {
    asked.push_back(text);
    return midi_ && std::string(text) == "receiveVstMidiEvent" ? 1 : -1;
  }
  std::vector<std::string> asked;

 private:
  bool midi_;
};

}  // namespace

TEST(VstText, CopyRuleFillsExactlyLimitPlusOne) {
  struct Case {
    const char* source;
    size_t limit;
    const char* kept;
  };
  for (const Case c : {Case{"abc", 8, "abc"}, Case{"abcdefgh", 8, "abcdefgh"}, Case{"abcdefghij", 8, "abcdefgh"},
                       Case{"", 4, ""}, Case{nullptr, 4, ""}, Case{"xyz", 0, ""}}) {
    char buffer[24];
    // The '#' fill makes every write visible. For "abc" with limit 8, bytes 3 to 8 must be zero
    // and bytes 9 to 23 still '#': the rest of the field is cleared, not just terminated. With
    // limit 0 only byte 0 is written.
    std::memset(buffer, '#', sizeof buffer);
    vstCopyText(buffer, c.source, c.limit);
    EXPECT_STREQ(buffer, c.kept);
    for (size_t i = std::strlen(c.kept); i <= c.limit; ++i) EXPECT_EQ(buffer[i], '\0') << i;
    for (size_t i = c.limit + 1; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << i;
  }
}

TEST(VstSdk, BaseAnswersAndRecord) {
  // Cleared before construction, so the later check for an empty log covers the constructor as
  // well as the dispatcher calls.
  gHostCalls.clear();
  auto* effect = new BareEffect(false);
  AEffect* record = effect->getAeffect();
  EXPECT_EQ(record->object, effect);
  EXPECT_EQ(record->magic, kEffectMagic);
  EXPECT_EQ(record->numPrograms, 3);
  EXPECT_EQ(record->numParams, 2);
  EXPECT_EQ(record->numInputs, 1);
  EXPECT_EQ(record->numOutputs, 2);
  EXPECT_EQ(record->flags, effFlagsCanReplacing);
  EXPECT_EQ(record->version, 1);
  EXPECT_EQ(effect->getSampleRate(), 44100.0f);
  EXPECT_EQ(effect->getBlockSize(), 1024);
  record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, 96000.0f);
  record->dispatcher(record, effSetBlockSize, 0, 64, nullptr, 0.0f);
  EXPECT_EQ(effect->getSampleRate(), 96000.0f);
  EXPECT_EQ(effect->getBlockSize(), 64);
  record->dispatcher(record, effSetProgram, 0, 2, nullptr, 0.0f);
  EXPECT_EQ(record->dispatcher(record, effGetProgram, 0, 0, nullptr, 0.0f), 2);
  // With three programs the valid indexes are 0 to 2, so 3 is ignored and program 2 stays current.
  record->dispatcher(record, effSetProgram, 0, 3, nullptr, 0.0f);
  EXPECT_EQ(record->dispatcher(record, effGetProgram, 0, 0, nullptr, 0.0f), 2);
  EXPECT_EQ(record->dispatcher(record, effGetVstVersion, 0, 0, nullptr, 0.0f), kVstVersion);
  char text[80];
  EXPECT_EQ(record->dispatcher(record, effGetEffectName, 0, 0, text, 0.0f), 0);
  EXPECT_EQ(record->dispatcher(record, effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategUnknown);
  char unknown[] = "anything";
  EXPECT_EQ(record->dispatcher(record, effCanDo, 0, 0, unknown, 0.0f), -1);
  EXPECT_TRUE(gHostCalls.empty());
  // effClose deletes the effect, which is why the test has no delete of its own. The destructor's
  // counter shows the deletion without touching the freed object; neither effect nor record may be
  // used after this call.
  EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
  EXPECT_EQ(gDestroyed, 1);
}

TEST(VstSdk, ResumeAsksForMidiEventsAndTellsTheHostOnlyOnYes) {
  for (bool midi : {false, true}) {
    gHostCalls.clear();
    auto* effect = new BareEffect(midi);
    AEffect* record = effect->getAeffect();
    record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);
    // Switching on asks exactly one question, whatever the answer; only a 1 leads to the
    // audioMasterWantMidi call checked next.
    EXPECT_EQ(effect->asked, std::vector<std::string>{"receiveVstMidiEvent"});
    EXPECT_EQ(gHostCalls, midi ? std::vector<VstInt32>{audioMasterWantMidi} : std::vector<VstInt32>{});
    record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
    // The list still holds the single entry from switching on, so switching off asks nothing.
    EXPECT_EQ(effect->asked.size(), 1u);
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
  }
}
