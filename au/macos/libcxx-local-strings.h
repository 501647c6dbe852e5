// Included before everything in a macOS slice. libc++ declares most members
// of std::string as instantiated in its own library; with these lists empty
// the bundle instantiates what it uses itself, so it needs nothing of
// libc++'s string from the host process but the allocator.
#define _LIBCPP___STRING_EXTERN_TEMPLATE_LISTS_H
#define _LIBCPP_STRING_V1_EXTERN_TEMPLATE_LIST(_Func, _CharType)
#define _LIBCPP_STRING_UNSTABLE_EXTERN_TEMPLATE_LIST(_Func, _CharType)
