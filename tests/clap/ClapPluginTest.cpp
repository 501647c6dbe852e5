// The Linux CLAP module through clap_entry, as a host calls it: the entry and
// the factory, the host library's reasons and checks; and the module the
// processing cases (ClapProcessingTest.cpp) open.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "BrimvolerantIdentity.h"
#include "ClapHost.h"
#include "ClapModule.h"

namespace claptest {
// The fixture in ClapProcessingTest.cpp calls this in its SetUp, so each of those cases starts on
// an instance of its own and no filter or knob state passes from one case to the next.
std::unique_ptr<brimhost::ClapPlugin> openModule() { return brimhost::ClapPlugin::load(BRIM_CLAP_PLUGIN); }
}  // namespace claptest

namespace {

using brimhost::ClapPlugin;

const clap_host_t* testHost() {
  // Static because a plug-in may keep the host pointer from create_plugin until it is destroyed.
  // get_extension answers null to any id, so the plug-in has to manage with no host extension at
  // all.
  static const clap_host_t host = {CLAP_VERSION, nullptr, "test", "", "", "1",
                                   [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                                   [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};
  return &host;
}

TEST(ClapEntry, InitDeinitFactoryAndDescriptorAsAHostCallsThem) {
  // RTLD_NOW resolves the symbols at load, so a missing one stops the test here with dlerror()'s
  // text instead of crashing in a later call.
  void* library = dlopen(BRIM_CLAP_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->clap_version.major, 1u);
  EXPECT_EQ(entry->get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr) << "a factory before init";
  // Two inits on purpose: the entry counts them, and the deinit calls at the end have to bring the
  // count from 2 over 1 to 0 before the factory goes away.
  ASSERT_TRUE(entry->init(BRIM_CLAP_PLUGIN));
  ASSERT_TRUE(entry->init(BRIM_CLAP_PLUGIN));
  const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(entry->get_factory("clap.plugin-factory.x"), nullptr);
  EXPECT_EQ(entry->get_factory(nullptr), nullptr);
  ASSERT_EQ(factory->get_plugin_count(factory), 1u);
  // With a count of 1 the only valid index is 0, so 1 is the first one past the end.
  EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
  EXPECT_STREQ(d->id, brim::identity::kClapId);
  // The literal stands beside the constant because a changed kClapId would still pass the line
  // above, while hosts find the plug-in in saved projects by this very id.
  EXPECT_STREQ(d->id, "com.quorvantis.brimvolerant");
  EXPECT_STREQ(d->name, brim::identity::kProductName);
  EXPECT_STREQ(d->vendor, brim::identity::kVendor);
  EXPECT_STREQ(d->version, brim::identity::kVersionString);
  std::vector<std::string> features;
  // The feature list has no length; a null pointer ends it.
  for (const char* const* f = d->features; *f; ++f) features.emplace_back(*f);
  EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "filter", "stereo"}));

  clap_host_t oldHost = *testHost();
  // CLAP counts versions from 1.0 up as compatible, so a host that says 0.9.0 has to be refused
  // even though the rest of its struct is valid.
  oldHost.clap_version = {0, 9, 0};
  EXPECT_EQ(factory->create_plugin(factory, nullptr, d->id), nullptr);
  EXPECT_EQ(factory->create_plugin(factory, &oldHost, d->id), nullptr);
  EXPECT_EQ(factory->create_plugin(factory, testHost(), "com.quorvantis.other"), nullptr);
  EXPECT_EQ(factory->create_plugin(factory, testHost(), nullptr), nullptr);
  const clap_plugin_t* a = factory->create_plugin(factory, testHost(), d->id);
  const clap_plugin_t* b = factory->create_plugin(factory, testHost(), d->id);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Compares pointers, not text: an instance must point at the same descriptor the factory handed
  // out.
  EXPECT_EQ(a->desc, d);
  EXPECT_TRUE(a->init(a));
  EXPECT_TRUE(b->init(b));
  a->destroy(a);
  b->destroy(b);

  entry->deinit();
  EXPECT_NE(entry->get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr) << "one init is still outstanding";
  entry->deinit();
  EXPECT_EQ(entry->get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
  entry->deinit();  // one too many changes nothing
  // Shows that the surplus deinit did not push the count below zero: from -1 this init would only
  // reach 0 and the factory would stay null.
  ASSERT_TRUE(entry->init(BRIM_CLAP_PLUGIN));
  EXPECT_NE(entry->get_factory(CLAP_PLUGIN_FACTORY_ID), nullptr);
  entry->deinit();
  // factory, d and the instances' functions live in the library, so nothing may touch them after
  // this line.
  dlclose(library);
}

TEST(ClapEntry, TheHostLibraryReportsWhyAModuleIsNoPlugin) {
  // Turns the outcome of a load into text. A load that succeeds gives "(loaded)", which matches
  // none of the messages below, so it fails the comparison as well.
  auto why = [](const std::string& path) -> std::string {
    try {
      ClapPlugin::load(path);
    } catch (const brimhost::ClapHostError& error) {
      return error.what();
    }
    return "(loaded)";
  };
  // rfind with position 0 tests for a prefix only; what follows it is left open.
  EXPECT_EQ(why("no-such-dir/none.clap").rfind("cannot load library: ", 0), 0u);
  EXPECT_EQ(why(BRIM_FAKE_NO_ENTRY), "not a CLAP plug-in: no clap_entry");
  EXPECT_EQ(why(BRIM_FAKE_OLD_VERSION), "not a CLAP 1.x plug-in: version 0.9");
}

}  // namespace

namespace {

TEST(ClapHostChecks, CatchAPluginThatBreaksTheHostsRules) {
  struct Case {
    const char* path;
    const char* why;
  };
  for (const Case& c : {Case{BRIM_FAKE_MODES, "the plug-in changed the floating-point modes in process"},
                        Case{BRIM_FAKE_OVERRUN, "the plug-in wrote past the end of a buffer in process"},
                        Case{BRIM_FAKE_WRITES_INPUT, "the plug-in changed an input buffer in process"}}) {
    auto plugin = ClapPlugin::load(c.path);
    ASSERT_TRUE(plugin->activate(44100.0, 1, 64));
    std::vector<float> l(64, 0.5f), r(64, 0.5f), ol(64), orr(64);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    // Read before the call, because the first fake changes these modes while it processes.
    const uint32_t modes = brimhost::floatingPointModes();
    std::string what = "(no error)";
    try {
      plugin->process(in, out, 64);
    } catch (const brimhost::PluginCheckError& error) {
      what = error.what();
    }
    EXPECT_EQ(what, c.why) << c.path;
    EXPECT_EQ(l[0], 0.5f) << "the caller's input stays as it was";
    // The upper 16 bits of the word hold MXCSR. Loading it back keeps changed modes from reaching
    // the next case and the float work of later tests.
    unsigned int mxcsr = modes >> 16;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
  }
  // With the checks off, the same call goes through unchecked.
  auto plugin = ClapPlugin::load(BRIM_FAKE_MODES, 0, brimhost::PluginChecks::None);
  ASSERT_TRUE(plugin->activate(44100.0, 1, 64));
  std::vector<float> l(64, 0.5f), r(64, 0.5f);
  float* io[2] = {l.data(), r.data()};
  const uint32_t modes = brimhost::floatingPointModes();
  EXPECT_NO_THROW(plugin->process(io, io, 64));
  unsigned int mxcsr = modes >> 16;
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

}  // namespace
