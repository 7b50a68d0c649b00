// libFuzzer entry: TAMRIN_FUZZ_TARGET names the loader this run feeds;
// TAMRIN_FUZZ_SEEDS=FOLDER writes the seed inputs of every target and exits;
// TAMRIN_FUZZ_TARGET=list prints the targets' names.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzTargets.h"

namespace {
const Fuzz::Target* g_target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* seeds = getenv("TAMRIN_FUZZ_SEEDS")) {
    Fuzz::SetUpOnce();
    bool ok = Fuzz::WriteSeeds(seeds);
    fflush(stdout);
    _Exit(ok ? 0 : 1);
  }
  const char* name = getenv("TAMRIN_FUZZ_TARGET");
  if (name && std::string(name) == "list") {
    for (const Fuzz::Target& t : Fuzz::Targets()) printf("%s\n", t.name);
    fflush(stdout);
    _Exit(0);
  }
  g_target = name ? Fuzz::FindTarget(name) : nullptr;
  if (!g_target) {
    fprintf(stderr, "TAMRIN_FUZZ_TARGET must name one of:");
    for (const Fuzz::Target& t : Fuzz::Targets()) fprintf(stderr, " %s", t.name);
    fprintf(stderr, "\n");
    _Exit(2);
  }
  Fuzz::SetUpOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_target->run(data, size);
  return 0;
}
