#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Fuzz {

// One loader of outside input, fed one whole input. True when the loader accepted
// it; either way it must return without a fault.
struct Target {
  const char* name;
  bool (*run)(const uint8_t* data, size_t size);
};

const std::vector<Target>& Targets();
const Target* FindTarget(const std::string& name);

// Services, factories and a private working folder, once per process.
void SetUpOnce();

// The package the seed levels name, beside them in the working folder.
constexpr const char* kModelPackage = "Models.apg";

// Runs its scope in the private working folder that SetUpOnce made.
class InPrivateFolder {
 public:
  InPrivateFolder();
  ~InPrivateFolder();
  InPrivateFolder(const InPrivateFolder&) = delete;
  InPrivateFolder& operator=(const InPrivateFolder&) = delete;

 private:
  int m_previous;
};

// Writes inputs made by the engine's own saves, one folder per target under `folder`.
// False when one could not be made.
bool WriteSeeds(const std::string& folder);

}  // namespace Fuzz
