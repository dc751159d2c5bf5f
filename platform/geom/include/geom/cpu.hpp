#pragma once
// What the processor offers beyond the build's baseline, for the few loops
// that keep a wider path of their own. Asked once per process.

namespace geom {

#if defined(__x86_64__) && defined(__GNUC__)
inline bool has_avx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}
#endif

}  // namespace geom
