#include "MacSystem.h"

#include <sched.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "MacSystemAbi.h"
#include "TestCoreFoundation.h"
#include "UnwindRegistration.h"

namespace macsystem {

namespace {

[[noreturn]] void lazyBinderCalled() {
  // Every lazy pointer is bound at load, so nothing may reach the binder.
  std::abort();
}

[[noreturn]] void stackCheckFailed() { std::abort(); }

// The slice imports the address of this word. Protected functions copy it on entry and compare on
// return, so it must not change while slice code runs.
uintptr_t gStackGuard = static_cast<uintptr_t>(0x5A17C0DE2B992DDFull);

void bzeroShim(void* at, size_t size) { std::memset(at, 0, size); }

// Sends the slice's exit handlers to the loader's own list, so they run when the image is
// destroyed and not after its code has been unmapped.
int atExitShim(void (*function)(void*), void* argument, void* dso) {
  return macho::registerAtExit(function, argument, dso);
}

// std::mutex of libc++ is a pthread_mutex_t in macOS layout: a signature word
// and 56 opaque bytes, of which the shim uses the first four as its lock word.
constexpr long kMutexSignature = 0x32AAABA7;
// The lock word follows the signature, at byte 8 where long has 8 bytes. Zero means unlocked,
// which is what the opaque bytes of a fresh mutex hold.
std::atomic<int>& lockWord(void* mutex) {
  return *reinterpret_cast<std::atomic<int>*>(static_cast<unsigned char*>(mutex) + sizeof(long));
}
void mutexLock(void* mutex) {
  long signature = 0;
  std::memcpy(&signature, mutex, sizeof(signature));
  // Stops on memory that is not an initialised mutex before the lock word is written.
  if (signature != kMutexSignature) std::abort();
  while (lockWord(mutex).exchange(1, std::memory_order_acquire) != 0) sched_yield();
  // Counted once the lock is held, so a thread still waiting does not show up.
  locks().locks.fetch_add(1, std::memory_order_relaxed);
}
// Counts before the release store, so the next thread to take the lock already sees this unlock in
// the total.
void mutexUnlock(void* mutex) {
  locks().unlocks.fetch_add(1, std::memory_order_relaxed);
  lockWord(mutex).store(0, std::memory_order_release);
}
// The lock word owns no host resource, so there is nothing to give back.
void mutexDestroy(void*) {}

bool shouldFail() {
  Allocations& a = allocations();
  long left = a.failAfter.load(std::memory_order_relaxed);
  while (left > 0) {
    if (a.failAfter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return left == 1;
  }
  return false;
}
void* newNothrowShim(size_t size, const std::nothrow_t&) noexcept {
  void* p = shouldFail() ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) allocations().news.fetch_add(1, std::memory_order_relaxed);
  return p;
}
// Throws this program's std::bad_alloc through the slice's frames, as
// macOS's operator new would.
void* newShim(size_t size) {
  void* p = newNothrowShim(size, std::nothrow);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void deleteShim(void* p) noexcept {
  if (p != nullptr) allocations().deletes.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
void deleteNothrowShim(void* p, const std::nothrow_t&) noexcept { deleteShim(p); }


// libstdc++ constructs this exception inline, so it exports no constructor.
void badArrayNewLength(void* self) { new (self) std::bad_array_new_length(); }

// Overloaded functions have to be cast to one signature before they come here, as frexpf, ldexp
// and pow are below; otherwise F cannot be deduced.
template <typename F>
const void* address(F function) {
  return reinterpret_cast<const void*>(function);
}

}  // namespace

Allocations& allocations() {
  static Allocations a;
  return a;
}

Locks& locks() {
  static Locks l;
  return l;
}

macho::Imports imports() {
  macho::SymbolTable system = {
      {"dyld_stub_binder", address(&lazyBinderCalled)},
      {"___bzero", address(&bzeroShim)},
      {"_bzero", address(&bzeroShim)},
      {"___cxa_atexit", address(&atExitShim)},
      {"___stack_chk_fail", address(&stackCheckFailed)},
      {"___stack_chk_guard", &gStackGuard},
      // What a compiler for macOS makes of pow(10, x).
      {"___exp10", address(static_cast<double (*)(double)>(&::exp10))},
      {"_frexp", address(static_cast<double (*)(double, int*)>(&::frexp))},
      {"_frexpf", address(static_cast<float (*)(float, int*)>(&::frexpf))},
      {"_ldexp", address(static_cast<double (*)(double, int)>(&::ldexp))},
      {"_memcpy", address(&std::memcpy)},
      {"_memmove", address(&std::memmove)},
      {"_memset", address(&std::memset)},
      {"_nextafter", address(static_cast<double (*)(double, double)>(&::nextafter))},
      {"_pow", address(static_cast<double (*)(double, double)>(&::pow))},
      {"_rand", address(&std::rand)},
      {"_strcmp", address(&std::strcmp)},
      {"_strlen", address(&std::strlen)},
      {"_strncpy", address(&std::strncpy)},
  };
  macho::SymbolTable libcxx = {
      {"__ZNSt3__15mutex4lockEv", address(&mutexLock)},
      {"__ZNSt3__15mutex6unlockEv", address(&mutexUnlock)},
      {"__ZNSt3__15mutexD1Ev", address(&mutexDestroy)},
      {"__Znwm", address(&newShim)},
      {"__Znam", address(&newShim)},
      {"__ZnwmRKSt9nothrow_t", address(&newNothrowShim)},
      {"__ZdlPv", address(&deleteShim)},
      {"__ZdlPvRKSt9nothrow_t", address(&deleteNothrowShim)},
      {"__ZdaPv", address(&deleteShim)},
      {"__ZNSt20bad_array_new_lengthC1Ev", address(&badArrayNewLength)},
  };
  struct Tables {
    macho::SymbolTable* libcxx;
    macho::SymbolTable* system;
  } tables{&libcxx, &system};
  addRuntimeAbi(
      [](void* context, bool isLibcxx, const char* name, const void* at) {
        auto* t = static_cast<Tables*>(context);
        (*(isLibcxx ? t->libcxx : t->system))[name] = at;
      },
      &tables);
  macho::Imports result;
  result.libraries["/usr/lib/libSystem.B.dylib"] = std::move(system);
  result.libraries["/usr/lib/libc++.1.dylib"] = std::move(libcxx);
  result.libraries["/System/Library/Frameworks/CoreFoundation.framework/Versions/A/CoreFoundation"] =
      testcf::symbols();
  return result;
}

const macho::Image& slice(const std::string& file) {
#if defined(__aarch64__)
  constexpr macho::Arch kArch = macho::Arch::Arm64;
#else
  constexpr macho::Arch kArch = macho::Arch::X86_64;
#endif
  // Mapped, then made known to the unwinder before anything of it runs but
  // its initialisers.
  struct Loaded {
    explicit Loaded(const std::string& file) : image(file, kArch, imports()), unwind(image) {}
    macho::Image image;
    macho::UnwindRegistration unwind;
  };
  // Never unloaded: what its exit handlers would reach (this program's
  // allocator counts, its CoreFoundation) may be gone by then.
  static std::mutex mutex;
  static auto& loaded = *new std::map<std::string, Loaded*>;
  const std::lock_guard<std::mutex> lock(mutex);
  Loaded*& at = loaded[file];
  if (at == nullptr) at = new Loaded(file);
  return at->image;
}

}  // namespace macsystem
