#include "archive/cpu_features.h"

#if RV2K_X86_DISPATCH && defined(__clang__)
#include <cpuid.h>
#endif

namespace rv2k {

namespace {

CpuFeatures LookUp() {
  CpuFeatures f;
#if RV2K_X86_DISPATCH
  __builtin_cpu_init();  // may run before the constructors that would otherwise do it
  f.ssse3 = __builtin_cpu_supports("ssse3") != 0;
  f.sse41 = __builtin_cpu_supports("sse4.1") != 0;
  f.bmi1 = __builtin_cpu_supports("bmi") != 0;
  f.bmi2 = __builtin_cpu_supports("bmi2") != 0;
#if defined(__clang__)
  // Clang (the fuzz builds) has no names for these two: they are read from the processor's
  // identification with the compiler's own <cpuid.h> (MOVBE: leaf 1, ECX bit 22; LZCNT: leaf
  // 0x80000001, ECX bit 5).
  unsigned a = 0, b = 0, c = 0, d = 0;
  f.movbe = __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & (1u << 22)) != 0;
  f.lzcnt = __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & (1u << 5)) != 0;
#else
  f.lzcnt = __builtin_cpu_supports("lzcnt") != 0;
  f.movbe = __builtin_cpu_supports("movbe") != 0;
#endif
#endif
  return f;
}

}  // namespace

const CpuFeatures& ThisCpu() {
  static const CpuFeatures features = LookUp();
  return features;
}

}  // namespace rv2k
