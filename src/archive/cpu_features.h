// The instructions beyond the x86-64 baseline that this processor has, for the codecs with
// faster code for them: the LWC decoder's fast loop (BMI1, BMI2, LZCNT, MOVBE) and the DXT decoder
// (SSSE3, SSE4.1).
//
// That code is compiled with target attributes for its instructions ([[gnu::target(...)]]) beside
// the portable code, and one of them is picked at run time, so that one program runs on every
// x86-64 processor. A build with RV2K_CPU_DISPATCH off (the CMake option), for another processor
// or with another compiler has the portable code only: RV2K_X86_DISPATCH is 0 there, and no
// feature is reported.
#pragma once

#ifndef RV2K_CPU_DISPATCH
#define RV2K_CPU_DISPATCH 1
#endif

#if RV2K_CPU_DISPATCH && defined(__GNUC__) && defined(__x86_64__)
#define RV2K_X86_DISPATCH 1
#else
#define RV2K_X86_DISPATCH 0
#endif

namespace rv2k {

struct CpuFeatures {
  bool ssse3 = false;
  bool sse41 = false;
  bool bmi1 = false;
  bool bmi2 = false;
  bool lzcnt = false;
  bool movbe = false;
};

// This processor's features, looked up once; all false where RV2K_X86_DISPATCH is 0.
const CpuFeatures& ThisCpu();

}  // namespace rv2k
