// brimvolerant-render: renders audio files through the plug-in, plots its
// response, and makes the demo input. Every failure is one line on stderr and
// exit code 2, with no output file left behind.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "BrimvolerantIdentity.h"
#include "DemoSignal.h"
#include "FileNames.h"
#include "FxpPreset.h"
#include "Options.h"
#include "Progress.h"
#include "Render.h"
#include "Response.h"
#include "SafeOutput.h"
#include "StereoProcessor.h"
#include "Workers.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace brimrender {
namespace {

// Turns the command line into one mode of work and its exit code. main parses the options and
// calls the function for that mode, which loads the plug-in, does its rendering or measuring, and
// sends file output through withOutput so that it is committed only when complete. Lower-level
// errors are caught where the file concerned is known and rethrown as FileError, which main
// prints. A batch instead catches errors per file, so its jobs go on, and shares the process lock
// between plug-in loading and messages.
constexpr int kFailure = 2;

// Something went wrong with one file: the message names it.
struct FileError {
  std::string file;
  std::string reason;
};

std::string programDirectory() {
#ifdef _WIN32
  wchar_t path[32768];
  const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  // A full buffer means the path was cut off, so it counts as unknown and the function ends up
  // returning the current folder.
  const std::string self = narrowed(std::wstring(path, length < 32768 ? length : 0));
  const size_t slash = self.find_last_of("/\\");
#else
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length. A failure
  // gives -1, then an empty string, and in the end ".".
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self(path, length > 0 ? static_cast<size_t>(length) : 0);
  const size_t slash = self.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

// The plug-in installed with this program: beside it, or one folder up for
// the Windows programs, which live in their own folder per architecture.
std::string defaultPlugin() {
  const std::string dir = programDirectory();
#ifdef _WIN32
  // The pointer size tells which architecture this program was built for, and the plug-in has to
  // match it to load.
  const std::string name = std::string(brim::identity::kProductName) + (sizeof(void*) == 8 ? "64.dll" : "32.dll");
  const std::string beside = dir + "\\" + name;
  return exists(beside) ? beside : dir + "\\..\\" + name;
#else
  // Installed under a prefix, the program in bin/ finds the plug-in in lib/vst/;
  // installed for one user (~/.local/bin), in ~/.vst/.
  const std::string file = std::string("/") + brim::identity::kProductName + ".so";
  const std::string beside = dir + file;
  const char* home = std::getenv("HOME");
  // The first candidate that exists wins, with the program's own folder first. Without a HOME the
  // third entry just repeats the first.
  for (const std::string& candidate :
       {beside, dir + "/" BRIM_INSTALLED_VST_DIR + file, home != nullptr && *home != '\0' ? home + std::string("/.vst") + file : beside}) {
    if (access(candidate.c_str(), F_OK) == 0) {
      return candidate;
    }
  }
  // Nothing was found, but a path is still returned so that the loading error can name where the
  // plug-in was expected.
  return beside;
#endif
}

// A bare name would send the loader searching the library path; the user
// means the file in the current folder.
std::string pluginPath(const std::string& given) {
  if (given.empty()) {
    return defaultPlugin();
  }
#ifdef _WIN32
  // A colon counts as a path too, so a name with a drive letter isn't given a prefix.
  const bool bare = given.find_first_of("/\\:") == std::string::npos;
  return bare ? ".\\" + given : given;
#else
  return given.find('/') == std::string::npos ? "./" + given : given;
#endif
}

// Every instance starts from the C library's first draws, as in a fresh
// process (its generators seed themselves from rand()), so a file renders the
// same alone or in a batch, on any thread.
std::unique_ptr<StereoProcessor> loadProcessor(const std::string& path, int precision, bool checked = false) {
  // The rand() state belongs to the whole process. The lock is held from seeding until the plug-in
  // is open, so loads on other threads through here can't draw from the sequence in between.
  const ProcessLock lock;
  std::srand(1);
  try {
    return openProcessor(path, precision, checked);
  } catch (const PluginError& error) {
    throw FileError{path, error.what()};
  }
}

// Runs body with a SafeOutput for target and commits it; every failure
// around the output names target.
// "-" in messages.
std::string inName(const std::string& path) { return path == "-" ? "standard input" : path; }
std::string outName(const std::string& path) { return path == "-" ? "standard output" : path; }

// A FileError thrown by body passes through unchanged, so body can blame another file, such as the
// input. commit is reached only when body returns normally.
template <typename Body>
void withOutput(const std::string& target, Body body) {
  try {
    SafeOutput output(target);
    body(output);
    output.commit();
  } catch (const AudioError& error) {
    throw FileError{outName(target), error.what()};
  } catch (const OutputError& error) {
    throw FileError{outName(target), error.what()};
  }
}

// OUT's format; a note on how it was chosen goes to stderr.
int outputFormat(const std::string& name, const std::string& outPath, const AudioInfo& input) {
  try {
    const FormatChoice choice = chooseOutputFormat(name, outPath, input);
    if (!choice.note.empty()) {
      std::fprintf(stderr, "brimvolerant-render: %s: %s\n", outName(outPath).c_str(), choice.note.c_str());
    }
    return choice.format;
  } catch (const AudioError& error) {
    // Covers both an unknown format name and an extension this build can't write; either way the
    // output is named.
    throw FileError{outName(outPath), error.what()};
  }
}

void writeText(SafeOutput& output, const std::string& text) {
  // From here on the descriptor belongs to this function, and fclose below closes it.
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
  // fclose stands first so that the stream is closed even after a short write. Its result matters
  // as well, because buffered text may only fail to reach the disk at that point.
  if (std::fclose(file) != 0 || !written) {
    throw OutputError("cannot write: the disk may be full");
  }
}

// --preset: the file's form is checked here, its fit to the plug-in once the
// plug-in is loaded.
std::optional<FxpProgram> readPreset(const std::string& path) {
  if (path.empty()) {
    return std::nullopt;
  }
  // On Linux a folder can be opened for reading and only fails at the first read, so this gives
  // the clearer message.
  if (isFolder(path)) {
    throw FileError{path, "cannot open: is a folder"};
  }
  std::FILE* file = openFile(path, "rb");
  if (file == nullptr) {
    throw FileError{path, std::string("cannot open: ") + std::strerror(errno)};
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  // A preset is tiny: anything far larger is not one.
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && bytes.size() < (1u << 20);) {
    // Each block is 4096 bytes and the limit is tested before adding one, so at most 1 MiB is
    // collected. What was gathered then goes to decodeFxp, which judges it.
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  // Taken before fclose, since the stream can't be asked afterwards.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    throw FileError{path, "cannot read"};
  }
  try {
    return decodeFxp(bytes);
  } catch (const PresetError& error) {
    throw FileError{path, error.what()};
  }
}

// Compares the preset's plug-in id and chunk size with those of the loaded plug-in. Call it before
// handing the chunk over.
void checkPresetFor(StereoProcessor& processor, const FxpProgram& preset, const std::string& path) {
  VstPresetAccess* vst = processor.vstPresets();
  if (vst == nullptr) {
    throw FileError{path, ".fxp presets need a VST 2.4 plug-in"};
  }
  try {
    checkFxpFor(preset, vst->uniqueId(), vst->programChunk().size());
  } catch (const PresetError& error) {
    throw FileError{path, error.what()};
  }
}

// --save-preset: the knob as the plug-in holds it after --distance or --preset.
void savePreset(const Options& options, const std::optional<FxpProgram>& preset) {
  auto processor = loadProcessor(pluginPath(options.plugin), 32);
  VstPresetAccess* vst = processor->vstPresets();
  if (vst == nullptr) {
    throw FileError{options.savePreset, ".fxp presets need a VST 2.4 plug-in"};
  }
  // The distance goes in first and the preset's chunk after it, so a preset overrides the distance
  // in what gets saved.
  processor->start(44100.0f, 512, options.distance);
  if (preset) {
    checkPresetFor(*processor, *preset, options.preset);
    vst->setProgramChunk(preset->chunk);
  }
  FxpProgram program;
  program.pluginId = vst->uniqueId();
  program.pluginVersion = vst->version();
  program.numParams = vst->parameterCount();
  program.name = preset ? preset->name : vst->programName();
  // Read back from the running plug-in rather than copied from the options, so the file holds what
  // the plug-in made of them. It has to happen before stop.
  program.chunk = vst->programChunk();
  processor->stop();
  // Encoding and writing come last, so a preset that doesn't fit throws before the output file is
  // touched.
  const std::vector<uint8_t> bytes = encodeFxp(program);
  withOutput(options.savePreset, [&](SafeOutput& output) {
    writeText(output, std::string(bytes.begin(), bytes.end()));
  });
}

// The line of figures after a render.
std::string reportLine(const RenderResult& result, const AudioInfo& in, const AudioWriter& writer, double seconds) {
  const double duration = static_cast<double>(result.frames) / in.sampleRate;
  char peak[32];
  // The logarithm of 0 isn't finite, so silence gets its own text. A peak of 1.0 reads +0.0 dBFS
  // and 0.5 reads -6.0.
  if (result.peak > 0.0) {
    std::snprintf(peak, sizeof peak, "%+.1f dBFS", 20.0 * std::log10(result.peak));
  } else {
    std::snprintf(peak, sizeof peak, "-inf dBFS");
  }
  char clipped[64];
  if (writer.lossy()) {
    // Lossy writers are asked first, as the bit count only means something for the others, where 0
    // stands for float.
    std::snprintf(clipped, sizeof clipped, "lossy output, not clipped here");
  } else if (writer.integerBits() == 0) {
    std::snprintf(clipped, sizeof clipped, "float output, nothing clipped");
  } else {
    std::snprintf(clipped, sizeof clipped, "%lld samples clipped at %d bits",
                  static_cast<long long>(writer.clippedSamples()), writer.integerBits());
  }
  char speed[32];
  if (seconds > 0.0) {
    std::snprintf(speed, sizeof speed, "%.1fx real time", duration / seconds);
  } else {
    std::snprintf(speed, sizeof speed, "faster than the clock can tell");
  }
  char text[256];
  std::snprintf(text, sizeof text, "%.2f s at %d Hz, peak %s, %s, %s", duration, in.sampleRate, peak, clipped, speed);
  return text;
}

// Where a file's warnings and report go: stderr, or past a batch's bar.
using Say = std::function<void(const std::string&)>;

void sayOnStderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// One file, IN to OUT. Throws FileError; says its warnings and, unless
// quiet, its report.
void renderOne(const Options& options, const std::optional<FxpProgram>& preset, const std::string& input,
               const std::string& output, bool bar, const Say& say = sayOnStderr) {
  if (isFolder(input)) {
    throw FileError{input, "cannot open: is a folder"};
  }
  if (isFolder(output)) {
    throw FileError{output, "is a folder; OUT names a file (to render into a folder, use -o FOLDER)"};
  }
  std::unique_ptr<AudioReader> reader;
  try {
    reader = openAudioReader(input);
  } catch (const AudioError& error) {
    throw FileError{inName(input), error.what()};
  }
  // A reference into the reader, so the reader must outlive every use of it below.
  const AudioInfo& in = reader->info();
  if (in.channels < 1 || in.channels > 2) {
    throw FileError{inName(input), std::to_string(in.channels) + " channels; the plug-in takes 1 or 2"};
  }
  if (in.sampleRate < kMinRate || in.sampleRate > kMaxRate) {
    throw FileError{inName(input), std::to_string(in.sampleRate) + " Hz; the renderer takes " +
                                       std::to_string(static_cast<int>(kMinRate)) + " to " +
                                       std::to_string(static_cast<int>(kMaxRate)) + " Hz"};
  }
  // Rate and channel count carry over from the input; only the encoding may change.
  AudioInfo out = in;
  out.format = outputFormat(options.format, output, in);
  auto processor = loadProcessor(pluginPath(options.plugin), options.precision, options.checkPlugin);
  // Checked before the output is opened, so a preset that doesn't fit doesn't touch it.
  if (preset) {
    checkPresetFor(*processor, *preset, options.preset);
  }

  // A pipe does not say how long it is.
  const int64_t known = in.frames < INT64_MAX ? in.frames : 0;
  const int64_t promised = std::max(known, in.promisedFrames);
  // The tail is given in seconds and rounded to whole frames: 0.5 s at 44100 Hz is 22050.
  const auto tailFrames = static_cast<int64_t>(std::llround(options.tail * in.sampleRate));
  RenderResult result;
  std::string report;
  withOutput(output, [&](SafeOutput& safe) {
    auto writer = openAudioWriter(safe.releaseDescriptor(), out, options.dither);
    // Quiet, or a batch with its own overall bar, turns this one off. Otherwise it shows when
    // asked for, or on a terminal. Its total includes the tail, which is rendered as well.
    Progress progress(options.quiet || !bar      ? Progress::Show::Never
                      : options.showProgress     ? Progress::Show::Always
                                                 : Progress::Show::OnTerminal,
                      promised + tailFrames, in.sampleRate);
    const auto start = std::chrono::steady_clock::now();
    try {
      result = renderFile(*reader, *writer, *processor, options.distance, preset ? &preset->chunk : nullptr,
                          options.block, options.precision, tailFrames, progress);
    } catch (const ReadError& error) {
      throw FileError{inName(input), error.what()};
    }
    // Runs inside withOutput so that a failure to complete the file prevents the commit. The
    // clipping count is read afterwards.
    writer->finish();
    report = reportLine(result, in, *writer,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  });
  // By now the output is committed: a short input earns a warning, not a failure, and quiet
  // doesn't silence it.
  if (result.inputFrames < promised) {
    say("brimvolerant-render: " + inName(input) + ": warning: the header promises " + std::to_string(promised) +
        " frames, the file holds " + std::to_string(result.inputFrames) + "; rendered those");
  }
  if (!options.quiet) {
    say("brimvolerant-render: " + outName(output) + ": " + report);
  }
}

// Every IN into the folder under its own name; one bad file is reported and
// the rest still render.
int renderBatch(const Options& options, const std::optional<FxpProgram>& preset) {
  if (const std::string why = makeFolders(options.outputDir); !why.empty()) {
    throw FileError{options.outputDir, why};
  }
  std::string folder = options.outputDir;
  // render only calls this with a folder given, so back() has a character to look at.
  if (folder.back() != '/' && folder.back() != '\\') {
    folder += '/';
  }
  const size_t count = options.inputs.size();
  std::vector<std::string> outputs(count);
  // An entry with text marks an input that won't be rendered. The checks all run before the first
  // job starts, and the reasons are reported when that input's turn comes.
  std::vector<std::string> problems(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string& input = options.inputs[i];
    std::string name = fileNameOf(input);
    if (input == "-" || name.empty()) {
      problems[i] = "cannot be part of a batch (name a file)";
      continue;
    }
    // The format name alone decides here, since it isn't empty, so the probe's rate and channels
    // are mere fillers.
    if (!options.format.empty()) {
      try {
        AudioInfo probe;
        probe.sampleRate = 44100;
        probe.channels = 2;
        name = withExtension(name, formatExtension(chooseOutputFormat(options.format, "", probe).format));
      } catch (const AudioError& error) {
        // An unknown format would hit the other inputs just the same, so this ends the batch
        // instead of marking one file.
        throw FileError{options.format, error.what()};
      }
    }
    outputs[i] = folder + name;
    // a/x.wav and b/x.wav would both become x.wav in the folder. The earlier input keeps the name
    // and the later one is refused, so no two jobs write the same output path.
    for (size_t j = 0; j < i; ++j) {
      if (outputs[j] == outputs[i]) {
        problems[i] = "has the same name as " + options.inputs[j] + " in the batch";
      }
    }
    // Compares the files themselves, which catches an output folder that is the input's own
    // folder.
    if (problems[i].empty() && sameFile(input, outputs[i])) {
      problems[i] = "would be replaced by its own render (choose another folder)";
    }
  }

  // One file at a time, each has its own bar; several at once share one
  // bar of the files done, with every message said above it.
  const bool overall = options.jobs > 1;
  Progress files = Progress::forFiles(options.quiet || !overall ? Progress::Show::Never
                                      : options.showProgress    ? Progress::Show::Always
                                                                : Progress::Show::OnTerminal,
                                      static_cast<int64_t>(count));
  files.update(0);
  // Takes the process lock itself, so that lines from several threads don't mix with each other or
  // with the bar. Jobs call it without holding the lock.
  const Say say = [&](const std::string& line) {
    const ProcessLock lock;
    files.say(line);
  };
  // Jobs on several threads count here, hence the atomics.
  std::atomic<int> failed{0};
  std::atomic<int64_t> done{0};
  // Each job catches its own errors, so one failure doesn't keep the others from running.
  runParallel(count, options.jobs, [&](size_t i) {
    try {
      if (!problems[i].empty()) {
        throw FileError{options.inputs[i], problems[i]};
      }
      renderOne(options, preset, options.inputs[i], outputs[i], !overall, say);
    } catch (const FileError& error) {
      ++failed;
      say("brimvolerant-render: " + error.file + ": " + error.reason);
    } catch (const std::exception& error) {
      ++failed;
      say("brimvolerant-render: " + options.inputs[i] + ": " + error.what());
    }
    const ProcessLock lock;
    // Counting and drawing happen under one lock, so the bar can't step back when two jobs end
    // together.
    files.update(++done);
  });
  files.finish();
  // Failures bring out the summary even when quiet was asked for.
  if (!options.quiet || failed > 0) {
    std::fprintf(stderr, "brimvolerant-render: %zu file%s: %zu rendered into %s, %d failed\n", count,
                 count == 1 ? "" : "s", count - static_cast<size_t>(failed.load()), options.outputDir.c_str(),
                 failed.load());
  }
  return failed > 0 ? kFailure : 0;
}

int render(const Options& options) {
  const std::optional<FxpProgram> preset = readPreset(options.preset);
  // Saving comes before rendering and uses the same decoded preset, so the preset file is read
  // once for both.
  if (!options.savePreset.empty()) {
    savePreset(options, preset);
  }
  if (!options.outputDir.empty()) {
    return renderBatch(options, preset);
  }
  renderOne(options, preset, options.input, options.output, true);
  return 0;
}

int response(const Options& options) {
  const std::string plugin = pluginPath(options.plugin);
  withOutput(options.output, [&](SafeOutput& output) {
    // Measured once on an instance of its own and passed to every curve. Each distance then gets a
    // newly loaded plug-in, so no state carries over from one measurement to the next.
    const int tickPeriod = measureTickPeriod(*loadProcessor(plugin, 64), options.rate);
    std::vector<ResponseCurve> curves;
    for (float distance : kResponseDistances) {
      auto processor = loadProcessor(plugin, 64, options.checkPlugin);
      curves.push_back(measureResponse(*processor, options.rate, distance, tickPeriod));
    }
    writeText(output, responseSvg(curves, options.rate, tickPeriod));
  });
  return 0;
}

// What the effect does at common host rates, as a Markdown table: the README
// carries this output as it stands.
int measureRates(const Options& options) {
  const std::string plugin = pluginPath(options.plugin);
  constexpr float kDistances[] = {0.0f, 0.25f, 0.5f, 1.0f};
  constexpr double kTone = 10000.0;
  std::printf("| host rate | frames per tick | tick rate | -3 dB at distance 0 / 0.25 / 0.5 / 1 "
              "| delay in frames at distance 0 / 0.5 / 1 | a 10 kHz tone's image at distance 0 |\n"
              "|---|---|---|---|---|---|\n");
  for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
    // Every measurement in this table loads a new instance, so no figure depends on those before
    // it.
    const int ticks = measureTickPeriod(*loadProcessor(plugin, 64), rate);
    std::string edges, delays;
    for (float distance : kDistances) {
      const ResponseCurve curve = measureResponse(*loadProcessor(plugin, 64), rate, distance, ticks);
      char text[64];
      // A value that isn't positive means no -3 dB point was found. The text then gives half the
      // host rate, 24 kHz at 48000 Hz.
      if (curve.minus3dBHz > 0.0) {
        std::snprintf(text, sizeof text, "%.3g kHz", curve.minus3dBHz / 1000.0);
      } else {
        std::snprintf(text, sizeof text, "above %g kHz", rate / 2000.0);
      }
      edges += (edges.empty() ? "" : " / ") + std::string(text);
      // The delay column has no 0.25 entry, as its heading says. The comparison is exact because a
      // float holds 0.25 without rounding.
      if (distance != 0.25f) {
        std::snprintf(text, sizeof text, "%.1f", curve.delayFrames);
        delays += (delays.empty() ? "" : " / ") + std::string(text);
      }
    }
    std::string image = "none";
    // With one frame per tick the tick rate equals the host rate, and the column says none without
    // measuring.
    if (ticks > 1) {
      const ToneImage tone = measureImage(*loadProcessor(plugin, 64), rate, kTone, 0.0f, ticks);
      char text[64];
      std::snprintf(text, sizeof text, "%.1f kHz, %.1f dB", tone.imageHz / 1000.0, tone.levelDb);
      image = text;
    }
    // The tick rate is the host rate over the frames per tick, so 96000 with 2 frames gives 48000.
    std::printf("| %g | %d | %g | %s | %s | %s |\n", rate, ticks, rate / ticks, edges.c_str(), delays.c_str(),
                image.c_str());
  }
  return 0;
}

int generateDemo(const Options& options) {
  constexpr int kRate = 44100;
  const std::vector<float> samples = demoSignal(kRate, options.seconds);
  withOutput(options.output, [&](SafeOutput& output) {
    AudioInfo info;
    info.sampleRate = kRate;
    info.channels = 2;
    // The samples are interleaved in pairs, so the frame count is half the number of floats.
    info.frames = static_cast<int64_t>(samples.size() / 2);
    // Set first because outputFormat falls back on the input's format when no encoding is asked
    // for; here that is the demo's default.
    info.format = demoFormat();
    info.format = outputFormat(options.format, options.output, info);
    auto writer = openAudioWriter(output.releaseDescriptor(), info, options.dither);
    writer->write(samples.data(), info.frames);
    writer->finish();
  });
  return 0;
}

}  // namespace
}  // namespace brimrender

namespace brimrender {
namespace {

// The arguments in UTF-8; on Windows from the UTF-16 command line, which
// holds names the ANSI code page has no letters for.
std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's own name, as the argv version below does.
    for (int i = 1; i < count; ++i) {
      args.push_back(narrowed(wide[i]));
    }
    // CommandLineToArgvW hands over one block for the whole list, and the caller releases it with
    // LocalFree once the strings are copied.
    LocalFree(wide);
    return args;
  }
#endif
  // On Windows this is reached only if the wide command line couldn't be split.
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace
}  // namespace brimrender

int main(int argc, char** argv) {
  using namespace brimrender;
  // Comes before anything that can create an output, so a signal during the work finds the cleanup
  // in place.
  removePendingOutputOnSignal();
#ifdef _WIN32
  // Our messages are UTF-8, names in them too.
  SetConsoleOutputCP(CP_UTF8);
#endif
  try {
    const Options options = parseOptions(arguments(argc, argv));
    // Each mode returns its own exit code from here, so control gets past the switch only through
    // an exception.
    switch (options.mode) {
      case Mode::Help:
        std::fputs(usageText().c_str(), stdout);
        return 0;
      case Mode::Version:
        std::printf("brimvolerant-render %s\n", brim::identity::kVersionString);
        return 0;
      case Mode::Response:
        return response(options);
      case Mode::MeasureRates:
        return measureRates(options);
      case Mode::GenerateDemo:
        return generateDemo(options);
      case Mode::SavePreset:
        savePreset(options, readPreset(options.preset));
        return 0;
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
  // Reached after any of the handlers above has printed its line. A batch returns the same code
  // when some of its files failed.
  return kFailure;
}
