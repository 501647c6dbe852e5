/*
 * Turns a loaded plug-in into text or raw samples. The describing function sends the plug-in a
 * fixed series of requests, valid and invalid, and prints the answers as lines; small helpers turn
 * result codes and UTF-16 fields into plain ASCII. The requests share one live instance, so their
 * order matters: a parameter value, setup or loaded state stays in force for the requests after
 * it. The event run starts the plug-in itself, then hands a callback to the shared block runner
 * and returns what that collects.
 */
#include "Vst3Report.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "EventRun.h"
#include "ReportText.h"

namespace brimhost {

using namespace vst3;

namespace {

using brimscenario::bits;
using brimscenario::hex;

// A result without a name here is printed as its number, so an unexpected answer still shows in
// the report.
std::string code(tresult r) {
  switch (r) {
    case kResultOk: return "ok";
    case kResultFalse: return "false";
    case kNoInterface: return "no-interface";
    case kInvalidArgument: return "invalid-argument";
    case kNotImplemented: return "not-implemented";
    case kNotInitialized: return "not-initialized";
    default: return "code " + std::to_string(r);
  }
}

// Stops at the first zero or at capacity, so a field that its writer filled without a terminator
// is not read past its end. A character outside ASCII gives one '?' per UTF-16 unit, so a
// surrogate pair gives two.
std::string utf16(const char16* text, size_t capacity) {
  std::string ascii;
  for (size_t i = 0; i < capacity && text[i] != 0; ++i) ascii += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return ascii;
}

}  // namespace

// Many statements below both call the plug-in and print what that call wrote. This relies on the
// C++17 rule that the operands of << are evaluated left to right: fi.flags, for example, is read
// after getFactoryInfo has filled fi.
void describeVst3(Vst3Plugin& loaded, std::ostream& out) {
  Vst3Plugin* plugin = &loaded;
  IPluginFactory* f = plugin->factory();
  PFactoryInfo fi{};
  out << "factory info " << code(f->vtbl->getFactoryInfo(f, &fi)) << " vendor \"" << fi.vendor << "\" url \"" << fi.url
      << "\" email \"" << fi.email << "\" flags " << fi.flags << "\n";
  out << "classes " << f->vtbl->countClasses(f) << "\n";
  PClassInfo ci{};
  out << "class 1: " << code(f->vtbl->getClassInfo(f, 1, &ci)) << "\n";
  const PClassInfo2& c = plugin->classInfo();
  out << "class 0 cid " << brimhost::vst3UidText(c.cid) << " cardinality " << c.cardinality << " category \"" << c.category << "\" name \""
      << c.name << "\" flags " << c.classFlags << " sub \"" << c.subCategories << "\" vendor \"" << c.vendor
      << "\" version \"" << c.version << "\" sdk \"" << c.sdkVersion << "\"\n";
  PClassInfoW cw{};
  const tresult wide = f->vtbl->getClassInfoUnicode(f, 0, &cw);
  // The class ID is 16 raw bytes that may include zeros, so it is compared with memcmp and not as
  // a string.
  out << "unicode " << code(wide) << " same cid " << (std::memcmp(cw.cid, c.cid, 16) == 0) << " name \""
      << utf16(cw.name, 64) << "\" vendor \"" << utf16(cw.vendor, 64) << "\" version \"" << utf16(cw.version, 64)
      << "\" sdk \"" << utf16(cw.sdkVersion, 64) << "\"\n";
  // Starts as a non-null dummy, so "null 1" in the report means the plug-in itself cleared the
  // pointer when it refused. The object pointer below starts the same way.
  void* none = reinterpret_cast<void*>(1);
  const Uid unknown = makeUid(0x12345678, 0x9ABCDEF0, 0x0FEDCBA9, 0x87654321);
  out << "factory unknown iid " << code(f->vtbl->queryInterface(f, reinterpret_cast<const char*>(unknown.bytes), &none))
      << " null " << (none == nullptr) << "\n";
  void* object = reinterpret_cast<void*>(1);
  out << "create unknown class " << code(f->vtbl->createInstance(f, reinterpret_cast<const char*>(unknown.bytes),
                                                                   reinterpret_cast<const char*>(kIComponentIid.bytes),
                                                                   &object))
      << " null " << (object == nullptr) << "\n";
  out << "create unknown iid "
      << code(f->vtbl->createInstance(f, c.cid, reinterpret_cast<const char*>(unknown.bytes), &object)) << "\n";

  IComponent* comp = plugin->component();
  IAudioProcessor* proc = plugin->processor();
  IEditController* ctrl = plugin->controller();
  out << "component unknown iid "
      << code(comp->vtbl->queryInterface(comp, reinterpret_cast<const char*>(unknown.bytes), &none)) << "\n";
  for (const auto& [name, iid] : {std::pair{"FUnknown", kFUnknownIid}, std::pair{"IPluginBase", kIPluginBaseIid},
                                  std::pair{"IProcessContextRequirements", kIProcessContextRequirementsIid}}) {
    void* face = nullptr;
    const tresult r = ctrl->vtbl->queryInterface(ctrl, reinterpret_cast<const char*>(iid.bytes), &face);
    out << "controller answers " << name << ": " << code(r) << "\n";
    // A successful queryInterface hands over a reference, which has to be given back or the
    // controller's count would stay too high.
    if (r == kResultOk && face) static_cast<FUnknown*>(face)->vtbl->release(face);
  }
  char controllerId[16];
  out << "controller class id " << code(comp->vtbl->getControllerClassId(comp, controllerId)) << "\n";
  out << "second initialize " << code(ctrl->vtbl->initialize(ctrl, nullptr)) << ", terminate "
      << code(ctrl->vtbl->terminate(ctrl)) << "\n";
  for (int32 type : {kAudio, kEvent}) {
    for (int32 dir : {kInput, kOutput}) {
      const int32 count = comp->vtbl->getBusCount(comp, type, dir);
      out << (type == kAudio ? "audio " : "event ") << (dir == kInput ? "in " : "out ") << count << "\n";
      // Runs one index past the last bus on purpose: with a count of 1 it asks for 0 and 1, and
      // with a count of 0 it still asks for 0. The report so records how an index out of range is
      // answered, by getBusInfo and activateBus alike.
      for (int32 i = 0; i <= count; ++i) {
        BusInfo bus{};
        const tresult r = comp->vtbl->getBusInfo(comp, type, dir, i, &bus);
        out << "  bus " << i << " " << code(r);
        if (r == kResultOk) {
          out << " channels " << bus.channelCount << " name \"" << utf16(bus.name, 128) << "\" type " << bus.busType
              << " flags " << bus.flags;
        }
        out << " activate " << code(comp->vtbl->activateBus(comp, type, dir, i, 1)) << "\n";
      }
    }
  }
  // 0x3F has six bits set, one per speaker of the 5.1 layout.
  SpeakerArrangement stereo = kSpeakerStereo, mono = kSpeakerMono, surround = 0x3F;
  out << "arrangements stereo " << code(proc->vtbl->setBusArrangements(proc, &stereo, 1, &stereo, 1)) << ", mono "
      << code(proc->vtbl->setBusArrangements(proc, &mono, 1, &mono, 1)) << ", 5.1 "
      << code(proc->vtbl->setBusArrangements(proc, &surround, 1, &surround, 1)) << ", none "
      << code(proc->vtbl->setBusArrangements(proc, nullptr, 0, nullptr, 0)) << ", two in "
      << code(proc->vtbl->setBusArrangements(proc, &stereo, 2, &stereo, 1)) << "\n";
  SpeakerArrangement arrangement = 0;
  // The arrangement is printed between the two calls, so it is the answer for output 0; the query
  // for input 1 comes later and cannot disturb it.
  out << "arrangement out 0 " << code(proc->vtbl->getBusArrangement(proc, kOutput, 0, &arrangement)) << " "
      << arrangement << "; in 1 " << code(proc->vtbl->getBusArrangement(proc, kInput, 1, &arrangement)) << "\n";
  out << "sample sizes 32 " << code(proc->vtbl->canProcessSampleSize(proc, kSample32)) << " 64 "
      << code(proc->vtbl->canProcessSampleSize(proc, kSample64)) << " 2 "
      << code(proc->vtbl->canProcessSampleSize(proc, 2)) << "\n";
  out << "latency " << proc->vtbl->getLatencySamples(proc) << " tail " << proc->vtbl->getTailSamples(proc) << "\n";
  // The ordinary 48000 Hz setup comes last, so the requests below follow it and not one of the odd
  // ones.
  out << "setup 0 Hz " << code(plugin->setup(0.0, 512, kSample32)) << ", nan " << code(plugin->setup(NAN, 512, kSample32))
      << ", size 2 " << code(plugin->setup(48000.0, 512, 2)) << ", 48000 " << code(plugin->setup(48000.0, 512, kSample32))
      << "\n";
  ProcessData empty{};
  out << "process before setActive " << code(plugin->processRaw(empty)) << "\n";

  const int32 params = ctrl->vtbl->getParameterCount(ctrl);
  out << "params " << params << "\n";
  // Again one index past the end, to record the answer for a parameter that does not exist.
  for (int32 i = 0; i <= params; ++i) {
    ParameterInfo info{};
    const tresult r = ctrl->vtbl->getParameterInfo(ctrl, i, &info);
    out << "  param " << i << " " << code(r);
    if (r == kResultOk) {
      out << " id " << info.id << " title \"" << utf16(info.title, 128) << "\" short \"" << utf16(info.shortTitle, 128)
          << "\" units \"" << utf16(info.units, 128) << "\" steps " << info.stepCount << " default "
          << bits(info.defaultNormalizedValue) << " unit " << info.unitId << " flags " << info.flags;
    }
    out << "\n";
  }
  out << "plain of 0.25 " << bits(ctrl->vtbl->normalizedParamToPlain(ctrl, 0, 0.25)) << ", of 1.5 "
      << bits(ctrl->vtbl->normalizedParamToPlain(ctrl, 0, 1.5)) << "; normalised of 0.6 "
      << bits(ctrl->vtbl->plainParamToNormalized(ctrl, 0, 0.6)) << ", of -1 "
      << bits(ctrl->vtbl->plainParamToNormalized(ctrl, 0, -1.0)) << "\n";
  out << "value " << bits(plugin->normalized(0)) << "; set id 1 " << code(plugin->setNormalized(1, 0.5)) << "\n";
  // NAN is a float, and a braced list in a range-for needs a single element type, hence the cast.
  for (double v : {0.0, 0.25, 0.7, 0.9, 1.0, 1.5, -0.25, static_cast<double>(NAN)}) {
    tresult r = kResultOk;
    // The text is fetched in its own statement so that r is set before the line is printed.
    const std::string text = plugin->valueText(0, v, &r);
    out << "to text " << bits(v) << ": " << code(r) << " \"" << text << "\"\n";
  }
  tresult r = kResultOk;
  plugin->valueText(1, 0.5, &r);
  out << "to text for id 1: " << code(r) << "\n";
  for (const char* t : {"0.5", "0.699999", " 1.000000 ", "1.5", "-3", "0", "1e-3", "", "abc", "0.5x", "nan", "inf"}) {
    // Lies outside the normalized range 0 to 1, so a call that reports ok without storing a value
    // shows up as -7 in the report.
    ParamValue parsed = -7.0;
    const tresult p = plugin->valueFromText(0, t, &parsed);
    out << "from text \"" << t << "\": " << code(p) << " " << (p == kResultOk ? bits(parsed) : "-") << "\n";
  }
  ParamValue parsed = 0.0;
  out << "from text for id 1: " << code(plugin->valueFromText(1, "0.5", &parsed)) << "\n";

  std::vector<uint8_t> bytes;
  // Reuses the one bytes vector, so a result must be turned into text before the next save. The
  // plans below are in the order step, failAfter, lead: {1, 2, 0} moves single bytes and fails
  // after two, {0, -1, 0} moves nothing.
  auto saved = [&](brimhost::Vst3StreamPlan plan) {
    const tresult s = plugin->getState(bytes, plan);
    return code(s) + " " + hex(bytes);
  };
  out << "save " << saved({}) << "\n";
  // Set through the controller but read back from the component's state, which shows whether the
  // two share the value.
  plugin->setNormalized(0, 0.3);
  out << "after setParamNormalized 0.3: " << saved({}) << "; mid-stream " << saved({INT32_MAX, -1, 7})
      << "; bytes one at a time " << saved({1, -1, 0}) << "; write error after 2 " << saved({1, 2, 0}) << "; no room "
      << saved({0, -1, 0}) << "\n";
  // Copies the float in the machine's own byte order; on a little-endian machine 0.7 becomes 33 33
  // 33 3f.
  auto floatBytes = [](float v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  struct LoadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    brimhost::Vst3StreamPlan plan;
  };
  for (const LoadCase& lc :
       {LoadCase{"0.7", floatBytes(0.7f), {}}, LoadCase{"2.0", floatBytes(2.0f), {}},
        LoadCase{"-0.25", floatBytes(-0.25f), {}}, LoadCase{"nan", {0x00, 0x00, 0xc0, 0x7f}, {}},
        LoadCase{"0.7 mid-stream", floatBytes(0.7f), {INT32_MAX, -1, 5}},
        LoadCase{"0.7 by single bytes", floatBytes(0.7f), {1, -1, 0}}, LoadCase{"empty", {}, {}},
        LoadCase{"3 bytes", {0, 0, 0}, {}}, LoadCase{"5 bytes", {0, 0, 0, 0x3f, 0}, {}},
        LoadCase{"read error after 2", floatBytes(0.7f), {1, 2, 0}}}) {
    // Puts the value back to a known 0.5, so a load that changes nothing is not mistaken for the
    // result of the case before.
    plugin->setNormalized(0, 0.5);
    const tresult component = plugin->setState(lc.bytes, lc.plan);
    // Must be saved before the reset on the next line, which would overwrite what the component's
    // load left behind.
    const std::string after = saved({});
    plugin->setNormalized(0, 0.5);
    const tresult controller = plugin->setComponentState(lc.bytes, lc.plan);
    out << "load " << lc.name << ": component " << code(component) << " then " << after << "; controller "
        << code(controller) << " then " << saved({}) << "\n";
  }
  // Goes straight to the component's table, because the plug-in wrapper takes bytes and makes the
  // stream itself.
  out << "null stream " << code(comp->vtbl->setState(comp, nullptr)) << " " << code(comp->vtbl->getState(comp, nullptr))
      << "\n";
  // Comes last so that the count covers the requests above.
  out << "host calls " << plugin->hostCalls() << "\n";
}

// The CLAP runner's events as the knob's queue points.
std::string vst3EventRun(Vst3Plugin& loaded) {
  Vst3Plugin* plugin = &loaded;
  // The order is setup, activate, start processing, and || stops at the first refusal, so a
  // plug-in that refuses the setup is not activated.
  if (plugin->setup(brimscenario::kEventRate, 4096, kSample64) != kResultOk || plugin->setActive(true) != kResultOk ||
      plugin->setProcessing(true) != kResultOk) {
    throw Vst3HostError("cannot start");
  }
  // The auto parameters let one callback serve float and double buffers; their type picks the
  // matching process overload.
  return brimscenario::runEventBlocks(
      [&](auto** in, auto** outs, uint32_t n, const std::vector<brimscenario::ParamEvent>& events) {
        std::vector<Vst3ParamChange> changes;
        // An event's time becomes the offset inside the block, and the events keep their order, as
        // process passes the changes on in queue order.
        for (const brimscenario::ParamEvent& c : events) changes.push_back({static_cast<int32_t>(c.time), c.id, c.value});
        // The exception ends the whole run, so a failed block gives no partial output.
        if (plugin->process(in, outs, static_cast<int32_t>(n), changes) != kResultOk) throw Vst3HostError("process failed");
      });
}

}  // namespace brimhost
