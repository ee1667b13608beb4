#include "avx2_check.h"

namespace simdgate {

namespace {
constexpr std::uint32_t kXsaveBit = 1u << 26;    // leaf 1 ECX
constexpr std::uint32_t kOsxsaveBit = 1u << 27;  // leaf 1 ECX
constexpr std::uint32_t kAvx2Bit = 1u << 5;      // leaf 7 sub-leaf 0 EBX
constexpr std::uint64_t kSseAvxState = 0x6;      // XCR0 bits 1 and 2; bit 0 is not required
}  // namespace

bool avx2_usable(Processor& cpu) {
  const std::uint32_t max_leaf = cpu.cpuid(0, 0).eax;
  if (max_leaf == 0) return false;

  const std::uint32_t leaf1_ecx = cpu.cpuid(1, 0).ecx;
  const std::uint32_t leaf7_ebx = max_leaf >= 7 ? cpu.cpuid(7, 0).ebx : 0;

  // XGETBV raises #UD unless the OS has set OSXSAVE, so it is only executed when both bits are set.
  if ((leaf1_ecx & kXsaveBit) == 0 || (leaf1_ecx & kOsxsaveBit) == 0) return false;
  const std::uint64_t xcr0 = cpu.xgetbv(0);

  return (xcr0 & kSseAvxState) == kSseAvxState && (leaf7_ebx & kAvx2Bit) != 0;
}

}  // namespace simdgate
