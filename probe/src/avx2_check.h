// The AVX2 decision, apart from the instructions that feed it, so it can be checked on any
// processor state.
#pragma once
#include <cstdint>

namespace simdgate {

struct CpuidResult {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// What the check reads from the processor.
class Processor {
 public:
  virtual ~Processor() = default;
  virtual CpuidResult cpuid(std::uint32_t leaf, std::uint32_t subleaf) = 0;
  // XGETBV with ECX = index; must only be called when OSXSAVE is set.
  virtual std::uint64_t xgetbv(std::uint32_t index) = 0;
};

// True when the processor implements AVX2 and the OS saves the SSE and AVX register state.
bool avx2_usable(Processor& cpu);

}  // namespace simdgate
