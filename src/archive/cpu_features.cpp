#include "archive/cpu_features.h"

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
  // Clang (the fuzz builds) has no names for these two: they are taken from AVX2 and BMI2, which
  // processors have only together with them (all four belong to the x86-64-v3 level).
  f.lzcnt = f.movbe = f.bmi2 && __builtin_cpu_supports("avx2") != 0;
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
