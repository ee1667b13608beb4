// The real CPUID and XGETBV instructions.
#pragma once
#include "avx2_check.h"

namespace simdgate {

class NativeProcessor final : public Processor {
 public:
  CpuidResult cpuid(std::uint32_t leaf, std::uint32_t subleaf) override;
  std::uint64_t xgetbv(std::uint32_t index) override;
};

}  // namespace simdgate
