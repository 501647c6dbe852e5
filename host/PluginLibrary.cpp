/*
 * Puts the platform's loader, LoadLibraryW on Windows and dlopen elsewhere, behind the same three
 * functions and an untyped handle. The handle from openPluginLibrary goes to findPluginSymbol and
 * at last to closePluginLibrary, after which no symbol found through it may be used. Only opening
 * gives a reason for failure; a failed lookup is just null.
 */
#include "PluginLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace brimhost {

#ifdef _WIN32

namespace {

// The system's text for the last error, on one line.
std::string lastErrorText() {
  // Read first, since later system calls may overwrite it.
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length > 0 && text ? std::string(text, length) : "error " + std::to_string(code);
  // FormatMessageA allocated this text itself, so LocalFree has to release it.
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
    result.pop_back();
  }
  for (char& c : result) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return result;
}

}  // namespace

void* openPluginLibrary(const std::string& path, std::string& why) {
  // With length -1 the count includes the terminating null, so even an empty path gives 1, and 0
  // means the conversion failed.
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (wide <= 0) {
    why = "cannot load library: the path is not valid UTF-8";
    return nullptr;
  }
  std::wstring widePath(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, widePath.data(), wide);
  HMODULE module = LoadLibraryW(widePath.c_str());
  if (!module) why = "cannot load library: " + lastErrorText();
  return reinterpret_cast<void*>(module);
}

void* findPluginSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closePluginLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

void* openPluginLibrary(const std::string& path, std::string& why) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // Reading dlerror() also clears it, so it is called once and the result kept.
    const char* reason = dlerror();
    why = std::string("cannot load library: ") + (reason ? reason : "unknown error");
  }
  return library;
}

void* findPluginSymbol(void* library, const char* name) { return dlsym(library, name); }

void closePluginLibrary(void* library) { dlclose(library); }

#endif

}  // namespace brimhost
