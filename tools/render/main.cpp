// brimvolerant-render: renders audio files through the plug-in, plots its
// response, and makes the demo input. Every failure is one line on stderr and
// exit code 2, with no output file left behind.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "BrimvolerantIdentity.h"
#include "DemoSignal.h"
#include "Options.h"
#include "Progress.h"
#include "Render.h"
#include "Response.h"
#include "SafeOutput.h"
#include "StereoProcessor.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace brimrender {
namespace {

constexpr int kFailure = 2;

// Something went wrong with one file: the message names it.
struct FileError {
  std::string file;
  std::string reason;
};

std::string programDirectory() {
#ifdef _WIN32
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, length < MAX_PATH ? length : 0);
  const size_t slash = self.find_last_of("/\\");
#else
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self(path, length > 0 ? static_cast<size_t>(length) : 0);
  const size_t slash = self.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

#ifdef _WIN32
bool exists(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file != nullptr) {
    std::fclose(file);
  }
  return file != nullptr;
}
#endif

// The plug-in installed with this program: beside it, or one folder up for
// the Windows programs, which live in their own folder per architecture.
std::string defaultPlugin() {
  const std::string dir = programDirectory();
#ifdef _WIN32
  const std::string name = std::string(brim::identity::kProductName) + (sizeof(void*) == 8 ? "64.dll" : "32.dll");
  const std::string beside = dir + "\\" + name;
  return exists(beside) ? beside : dir + "\\..\\" + name;
#else
  // Installed under a prefix, the program in bin/ finds the plug-in in lib/vst/.
  const std::string beside = dir + "/" + brim::identity::kProductName + ".so";
  const std::string installed = dir + "/" BRIM_INSTALLED_VST_DIR "/" + brim::identity::kProductName + ".so";
  return access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0 ? installed : beside;
#endif
}

// A bare name would send the loader searching the library path; the user
// means the file in the current folder.
std::string pluginPath(const std::string& given) {
  if (given.empty()) {
    return defaultPlugin();
  }
#ifdef _WIN32
  const bool bare = given.find_first_of("/\\:") == std::string::npos;
  return bare ? ".\\" + given : given;
#else
  return given.find('/') == std::string::npos ? "./" + given : given;
#endif
}

std::unique_ptr<StereoProcessor> loadProcessor(const std::string& path, int precision, bool checked) {
  try {
    return loadPluginProcessor(path, precision, checked);
  } catch (const PluginError& error) {
    throw FileError{path, error.what()};
  }
}

// Runs body with a SafeOutput for target and commits it; every failure
// around the output names target.
template <typename Body>
void withOutput(const std::string& target, Body body) {
  try {
    SafeOutput output(target);
    body(output);
    output.commit();
  } catch (const AudioError& error) {
    throw FileError{target, error.what()};
  } catch (const OutputError& error) {
    throw FileError{target, error.what()};
  }
}

void writeText(SafeOutput& output, const std::string& text) {
  const int fd = output.releaseDescriptor();
#ifdef _WIN32
  std::FILE* file = _fdopen(fd, "wb");
#else
  std::FILE* file = fdopen(fd, "wb");
#endif
  if (file == nullptr) {
    throw OutputError("cannot write");
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    throw OutputError("cannot write: the disk may be full");
  }
}

int render(const Options& options) {
  std::unique_ptr<AudioReader> reader;
  try {
    reader = openAudioReader(options.input);
  } catch (const AudioError& error) {
    throw FileError{options.input, error.what()};
  }
  const AudioInfo& in = reader->info();
  if (in.channels < 1 || in.channels > 2) {
    throw FileError{options.input, std::to_string(in.channels) + " channels: only mono and stereo can be rendered"};
  }
  AudioInfo out = in;
  try {
    out.format = chooseOutputFormat(options.format, in);
  } catch (const AudioError& error) {
    throw FileError{options.output, error.what()};
  }
  // The plug-in is created before anything else in this process could touch
  // rand(): its generators draw their seeds from it as the process finds it.
  auto processor = loadProcessor(pluginPath(options.plugin), options.precision, options.checkPlugin);

  withOutput(options.output, [&](SafeOutput& output) {
    auto writer = openAudioWriter(output.releaseDescriptor(), out);
    Progress progress(!options.quiet && Progress::stderrIsTerminal(), in.frames, in.sampleRate);
    try {
      renderFile(*reader, *writer, *processor, options.distance, options.block, options.precision, progress);
    } catch (const AudioError& error) {
      progress.finish();
      throw FileError{options.input, error.what()};
    }
    writer->finish();
  });
  return 0;
}

int response(const Options& options) {
  const std::string plugin = pluginPath(options.plugin);
  withOutput(options.output, [&](SafeOutput& output) {
    std::vector<ResponseCurve> curves;
    for (float distance : kResponseDistances) {
      auto processor = loadProcessor(plugin, 64, options.checkPlugin);
      curves.push_back(measureResponse(*processor, options.rate, distance));
    }
    writeText(output, responseSvg(curves, options.rate));
  });
  return 0;
}

int generateDemo(const Options& options) {
  constexpr int kRate = 44100;
  const std::vector<float> samples = demoSignal(kRate, options.seconds);
  withOutput(options.output, [&](SafeOutput& output) {
    AudioInfo info{kRate, 2, static_cast<int64_t>(samples.size() / 2), demoFormat()};
    auto writer = openAudioWriter(output.releaseDescriptor(), info);
    writer->write(samples.data(), info.frames);
    writer->finish();
  });
  return 0;
}

}  // namespace
}  // namespace brimrender

int main(int argc, char** argv) {
  using namespace brimrender;
  removePendingOutputOnSignal();
  try {
    const Options options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.mode) {
      case Mode::Help:
        std::fputs(usageText().c_str(), stdout);
        return 0;
      case Mode::Response:
        return response(options);
      case Mode::GenerateDemo:
        return generateDemo(options);
      case Mode::Render:
        return render(options);
    }
  } catch (const UsageError& error) {
    std::fprintf(stderr, "brimvolerant-render: %s\n", error.what());
  } catch (const FileError& error) {
    std::fprintf(stderr, "brimvolerant-render: %s: %s\n", error.file.c_str(), error.reason.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "brimvolerant-render: %s\n", error.what());
  }
  return kFailure;
}
