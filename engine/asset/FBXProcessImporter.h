#pragma once

#include <string>

#include "engine/asset/AssetPackage.h"

namespace Tamrin {

// Imports an FBX file in a child program ("fbximport"), so a crash or hang of the
// third-party parser costs one import, not the program. The child hands back a
// package file, which is read with the package loader like any other.
class FBXProcessImporter : public AssetImporter {
 public:
  static constexpr unsigned kDefaultTimeoutMs = 120 * 1000;
  static constexpr uint64_t kMaxPackageBytes = 1ull << 30;

  bool Import(const std::string& path) override;

  // The child program; empty means "fbximport" beside the running executable.
  static void SetProgram(const std::string& program);
  static void SetTimeoutMs(unsigned timeoutMs);

  // The child's side: imports `source` in this process and saves what it made as a
  // package at `output`. The child program's exit code.
  static int RunChild(const std::string& source, const std::string& output);
};

}  // namespace Tamrin
