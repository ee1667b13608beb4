#include "native_processor.h"

namespace simdgate {

CpuidResult NativeProcessor::cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
  CpuidResult r;
  __asm__ volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
  return r;
}

std::uint64_t NativeProcessor::xgetbv(std::uint32_t index) {
  std::uint32_t lo = 0, hi = 0;
  // Encoded as bytes so no -mxsave is needed and the compiler never emits it elsewhere.
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(index));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

}  // namespace simdgate
