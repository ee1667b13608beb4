// simdgate: answers by exit code alone whether AVX2 code can run here (0 yes, 1 no).
// It reads no arguments or input and writes nothing.
#include "native_processor.h"

#ifdef _WIN32
extern "C" __declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
static void exit_now(unsigned int code) { ExitProcess(code); }
#else
#include <unistd.h>
static void exit_now(unsigned int code) { _exit(static_cast<int>(code)); }
#endif

int main() {
  simdgate::NativeProcessor cpu;
  if (!simdgate::avx2_usable(cpu)) exit_now(1);
  return 0;
}
