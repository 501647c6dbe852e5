// The C++ runtime's own objects under their Itanium names, which a slice's
// imports carry too: macOS's libc++abi and this program's libstdc++ agree on
// their layouts. Kept apart from any standard header, so these plain
// declarations meet no other declaration of the same names.

#include "MacSystemAbi.h"

extern "C" {
// These declarations need no true signatures, because the functions are not called here and just
// their addresses are taken. C linkage keeps the names exactly as spelled.
void _ZNSt11logic_errorC2EPKc();
void _ZNSt12length_errorD1Ev();
void _ZNSt20bad_array_new_lengthD1Ev();
// Data objects are declared as char arrays, so that the bare name yields the address without the
// real type.
extern char _ZSt7nothrow[];
void _ZSt9terminatev();
extern char _ZTISt12length_error[];
extern char _ZTISt20bad_array_new_length[];
extern char _ZTISt9bad_alloc[];
// The type_info objects of int and short. Sharing the host's objects with the slice lets an
// exception thrown on one side match a handler on the other.
extern char _ZTIi[];
extern char _ZTIs[];
// A class's type_info object begins with a pointer into one of these vtables, so the slice's own
// exception classes need them.
extern char _ZTVN10__cxxabiv117__class_type_infoE[];
extern char _ZTVN10__cxxabiv120__si_class_type_infoE[];
extern char _ZTVSt12length_error[];
void __cxa_allocate_exception();
void __cxa_begin_catch();
void __cxa_end_catch();
void __cxa_free_exception();
void __cxa_pure_virtual();
void __cxa_rethrow();
void __cxa_throw();
void __gxx_personality_v0();
void _Unwind_Resume();
}

namespace macsystem {

// Reports the symbols one by one under their Mach-O names, which carry one more leading underscore
// than the names declared above: _ZTIi becomes __ZTIi, and __cxa_throw becomes ___cxa_throw. A new
// entry needs both a declaration and a line here.
void addRuntimeAbi(AbiSink sink, void* context) {
  // Gives functions the same pointer type as data, so both go through one sink signature.
  const auto fn = [](void (*f)()) { return reinterpret_cast<const void*>(f); };
  sink(context, true, "__ZNSt11logic_errorC2EPKc", fn(&_ZNSt11logic_errorC2EPKc));
  sink(context, true, "__ZNSt12length_errorD1Ev", fn(&_ZNSt12length_errorD1Ev));
  sink(context, true, "__ZNSt20bad_array_new_lengthD1Ev", fn(&_ZNSt20bad_array_new_lengthD1Ev));
  sink(context, true, "__ZSt7nothrow", _ZSt7nothrow);
  sink(context, true, "__ZSt9terminatev", fn(&_ZSt9terminatev));
  sink(context, true, "__ZTISt12length_error", _ZTISt12length_error);
  sink(context, true, "__ZTISt20bad_array_new_length", _ZTISt20bad_array_new_length);
  sink(context, true, "__ZTISt9bad_alloc", _ZTISt9bad_alloc);
  sink(context, true, "__ZTIi", _ZTIi);
  sink(context, true, "__ZTIs", _ZTIs);
  sink(context, true, "__ZTVN10__cxxabiv117__class_type_infoE", _ZTVN10__cxxabiv117__class_type_infoE);
  sink(context, true, "__ZTVN10__cxxabiv120__si_class_type_infoE", _ZTVN10__cxxabiv120__si_class_type_infoE);
  sink(context, true, "__ZTVSt12length_error", _ZTVSt12length_error);
  sink(context, true, "___cxa_allocate_exception", fn(&__cxa_allocate_exception));
  sink(context, true, "___cxa_begin_catch", fn(&__cxa_begin_catch));
  sink(context, true, "___cxa_end_catch", fn(&__cxa_end_catch));
  sink(context, true, "___cxa_free_exception", fn(&__cxa_free_exception));
  sink(context, true, "___cxa_pure_virtual", fn(&__cxa_pure_virtual));
  sink(context, true, "___cxa_rethrow", fn(&__cxa_rethrow));
  sink(context, true, "___cxa_throw", fn(&__cxa_throw));
  sink(context, true, "___gxx_personality_v0", fn(&__gxx_personality_v0));
  // The one symbol reported with false, because macOS slices import the unwinder from libSystem
  // and not from libc++.
  sink(context, false, "__Unwind_Resume", fn(&_Unwind_Resume));
}

}  // namespace macsystem
