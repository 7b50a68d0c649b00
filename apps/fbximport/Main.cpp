// fbximport SOURCE OUTPUT: imports one FBX file and writes what it made as a package
// file. The engine runs it as a child, so a crash inside the FBX parser ends only
// this process.
#include <cstdio>

#include "engine/asset/AssetFactory.h"
#include "engine/asset/FBXProcessImporter.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: fbximport SOURCE OUTPUT\n");
    return 64;
  }
  Tamrin::Log::Init(false, true);
  Tamrin::RegisterAssetFactory();
  Tamrin::RegisterSceneObjectFactory();
  return Tamrin::FBXProcessImporter::RunChild(argv[1], argv[2]);
}
