/*
 * Table-driven checks of avx2_usable against FakeCpu, which serves chosen CPUID leaves and an XCR0
 * value, records which leaves were read and how often XGETBV ran, and fails the test on a nonzero
 * subleaf or index, a read above the maximum leaf, or XGETBV with OSXSAVE clear. Each case changes
 * the default, fully supporting state and expects both the answer and whether XGETBV ran; two more
 * tests fix the exact sequence of leaves read.
 */
#include "avx2_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using simdgate::CpuidResult;

// AVX is set by default only so that clearing it shows the check never consults it.
constexpr std::uint32_t XSAVE = 1u << 26, OSXSAVE = 1u << 27, AVX = 1u << 28, AVX2 = 1u << 5;

// A processor state; records which leaves were read and whether XGETBV ran.
struct FakeCpu : simdgate::Processor {
  // The defaults describe a processor that passes; each case changes one field.
  std::uint32_t max_leaf = 0xd;
  std::uint32_t leaf1_ecx = XSAVE | OSXSAVE | AVX;
  std::uint32_t leaf7_ebx = AVX2;
  std::uint64_t xcr0 = 7;
  // Its 12 bytes fill EBX, EDX and ECX of leaf 0; the check never reads them, as the vendor cases
  // confirm.
  const char* vendor = "GenuineIntel";

  std::vector<std::uint32_t> leaves;
  int xgetbv_calls = 0;

  CpuidResult cpuid(std::uint32_t leaf, std::uint32_t subleaf) override {
    EXPECT_EQ(subleaf, 0u);
    leaves.push_back(leaf);
    CpuidResult r;
    if (leaf == 0) {
      r.eax = max_leaf;
      std::memcpy(&r.ebx, vendor, 4);
      std::memcpy(&r.edx, vendor + 4, 4);
      std::memcpy(&r.ecx, vendor + 8, 4);
    } else if (leaf > max_leaf) {
      // A leaf above max_leaf returns zeros and fails the test, so leaf 7 may only be read after
      // leaf 0 has been consulted.
      ADD_FAILURE() << "queried leaf " << leaf << " above the maximum " << max_leaf;
    } else if (leaf == 1) {
      r.ecx = leaf1_ecx;
    } else if (leaf == 7) {
      r.ebx = leaf7_ebx;
    }
    return r;
  }
  std::uint64_t xgetbv(std::uint32_t index) override {
    EXPECT_EQ(index, 0u);
    // A real processor raises #UD here when OSXSAVE is clear.
    EXPECT_TRUE(leaf1_ecx & OSXSAVE) << "XGETBV executed with OSXSAVE clear";
    ++xgetbv_calls;
    return xcr0;
  }
  bool queried(std::uint32_t leaf) const {
    for (auto l : leaves)
      if (l == leaf) return true;
    return false;
  }
};

// setup alters a fresh FakeCpu; xgetbv_runs says whether XGETBV must run exactly once.
struct Case {
  std::string name;
  void (*setup)(FakeCpu&);
  bool usable;
  bool xgetbv_runs;
};

// Worked masks against 6: 0xe7 & 6 = 6 passes, while 0xe1 & 6 = 0 and 5 & 6 = 4 fail. With max
// leaf 6 the check takes leaf 7 EBX as 0, yet XGETBV still runs because the leaf 1 bits are set.
const Case kCases[] = {
    {"full support, xcr0 7", [](FakeCpu&) {}, true, true},
    {"os has not enabled avx state (xcr0 3)", [](FakeCpu& c) { c.xcr0 = 3; }, false, true},
    {"osxsave clear", [](FakeCpu& c) { c.leaf1_ecx &= ~OSXSAVE; }, false, false},
    {"xsave clear, osxsave set", [](FakeCpu& c) { c.leaf1_ecx &= ~XSAVE; }, false, false},
    {"no avx2 bit", [](FakeCpu& c) { c.leaf7_ebx = 0; }, false, true},
    {"max leaf 6 never reads leaf 7", [](FakeCpu& c) { c.max_leaf = 6; }, false, true},
    {"max leaf exactly 7", [](FakeCpu& c) { c.max_leaf = 7; }, true, true},
    {"max leaf 0", [](FakeCpu& c) { c.max_leaf = 0; }, false, false},
    {"avx flag clear is ignored", [](FakeCpu& c) { c.leaf1_ecx &= ~AVX; }, true, true},
    {"xcr0 bit 0 clear still counts (mask 6)", [](FakeCpu& c) { c.xcr0 = 6; }, true, true},
    {"higher xcr0 bits change nothing", [](FakeCpu& c) { c.xcr0 = 0xe7; }, true, true},
    {"only higher xcr0 bits", [](FakeCpu& c) { c.xcr0 = 0xe1; }, false, true},
    {"xcr0 bit 2 without bit 1", [](FakeCpu& c) { c.xcr0 = 5; }, false, true},
    {"other vendor, same answer", [](FakeCpu& c) { c.vendor = "AuthenticAMD"; }, true, true},
    {"unknown vendor, same answer", [](FakeCpu& c) { c.vendor = "XXXXXXXXXXXX"; }, true, true},
    {"avx2 bit among other leaf 7 bits", [](FakeCpu& c) { c.leaf7_ebx = 0xffffffffu; }, true, true},
};

TEST(Avx2Check, DecisionOverProcessorStates) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeCpu cpu;
    c.setup(cpu);
    EXPECT_EQ(simdgate::avx2_usable(cpu), c.usable);
    EXPECT_EQ(cpu.xgetbv_calls, c.xgetbv_runs ? 1 : 0);
    // Leaf 7 must be read exactly when max_leaf is at least 7; with max_leaf 0 the check returns
    // right after leaf 0.
    EXPECT_EQ(cpu.queried(7), cpu.max_leaf >= 7);
  }
}

TEST(Avx2Check, MaxLeafZeroReadsNothingElse) {
  FakeCpu cpu;
  cpu.max_leaf = 0;
  EXPECT_FALSE(simdgate::avx2_usable(cpu));
  EXPECT_EQ(cpu.leaves, std::vector<std::uint32_t>{0});
}

TEST(Avx2Check, ReadsLeavesInOrderOnce) {
  FakeCpu cpu;
  EXPECT_TRUE(simdgate::avx2_usable(cpu));
  // Leaf 7 is read before the XSAVE and OSXSAVE test, and no leaf is read twice.
  EXPECT_EQ(cpu.leaves, (std::vector<std::uint32_t>{0, 1, 7}));
}

}  // namespace
