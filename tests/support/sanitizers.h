#pragma once
// VRN_UNDER_ASAN is defined when the build runs under AddressSanitizer, whose
// shadow memory makes address-space limits meaningless, so tests that set
// such a limit skip themselves there. Clang and GCC each say it their own way.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRN_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VRN_UNDER_ASAN)
#define VRN_UNDER_ASAN 1
#endif
