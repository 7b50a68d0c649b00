/*
 * Maps target names to functions that feed one whole input to an engine or platform loader and
 * report whether it was accepted. SetUpOnce has to run first: it creates the private folder,
 * registers the factories and starts the services that the targets reach through the globals here.
 * An input is handed on as bytes in memory, as a record behind a four-byte version, or as a file
 * in that folder. Targets that touch the services drop queued messages before returning, and the
 * level target also removes its packages, so that less carries over to the next input.
 */
#include "tests/fuzz/FuzzTargets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/asset/Asset.h"
#include "engine/asset/AssetFactory.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetPackage.h"
#include "engine/asset/AssetService.h"
#include "engine/asset/FBXProcessImporter.h"
#include "engine/core/INILoader.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/ShaderCode.h"
#include "engine/scene/Animation.h"
#include "engine/scene/GraphicsScene.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/Level.h"
#include "engine/world/LevelComponentFactory.h"
#include "game/UISceneService.h"
#include "platform/fx/Effect.h"
#include "platform/fx/Preprocessor.h"
#include "platform/image/Image.h"
#include "platform/web/Web.h"
#include "tests/fuzz/FuzzStream.h"

namespace Fuzz {

using namespace Tamrin;

namespace {

ServiceManager* g_services = nullptr;
// Borrowed from g_services, which owns the service. It is null until SetUpOnce has run.
PostalService* g_postal = nullptr;
std::string g_folder = ".";

// Loaders that take a path get the input as this file in the private folder.
std::string AsFile(const uint8_t* data, size_t size, const char* name) {
  const std::string path = g_folder + "/" + name;
  // Mode "wb" truncates, so a shorter or empty input leaves none of the previous input's bytes
  // behind under the same name.
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    if (size) fwrite(data, 1, size, f);
    fclose(f);
  }
  return path;
}

Tamrin::AssetManager* AssetManager() { return GetService<AssetService>()->GetManager(); }

// Messages a load posted are dropped, so the queue never grows across inputs.
void Settle() {
  if (g_postal) g_postal->ReleaseQueued();
}

// Record inputs: the stream's record version word, then the record.
template <class Load>
bool RunRecord(const uint8_t* data, size_t size, Load load) {
  // Rejecting short inputs here also keeps size - 4 from wrapping to a huge length.
  if (size < 4) return false;
  MemoryStream stream(data + 4, size - 4);
  // Built low byte first whatever the host's byte order: bytes 02 01 00 00 give version 258. The
  // casts come before the shifts, so a top byte of 0x80 or more does not shift into the sign bit
  // of an int.
  uint32_t version = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  stream.SetVersion(version);
  bool ok = load(stream);
  Settle();
  return ok;
}

// Counts as accepted only when the load and the save after it both succeed. The asset dies when
// the lambda returns, before RunRecord calls Settle, so messages posted by its destructor would be
// dropped as well.
template <class Asset>
bool LoadAsset(const uint8_t* data, size_t size) {
  return RunRecord(data, size, [](Stream& stream) {
    Asset asset;
    if (!asset.Load(stream)) return false;
    // What loaded must save again.
    GrowingStream out;
    // The save works under the same version as the stream just read.
    out.SetVersion(stream.GetVersion());
    return asset.Save(out);
  });
}

bool RunLevel(const uint8_t* data, size_t size) {
  std::string path = AsFile(data, size, "fuzz.lvl");
  // Package paths in a level are relative to the working folder.
  InPrivateFolder here;
  bool ok;
  {
    // The inner scope destroys the level before the packages are removed and the queue is emptied,
    // so the level never outlives the packages it was loaded with.
    Level level(Guid{}, "fuzz");
    ok = level.Load(path);
  }
  AssetManager()->RemoveAllPackages();
  Settle();
  return ok;
}

bool RunPackage(const uint8_t* data, size_t size) {
  std::string path = AsFile(data, size, "fuzz.apg");
  bool ok;
  {
    AssetPackage package(0);
    ok = package.Load(path);
  }
  Settle();
  return ok;
}

// Only loads; unlike LoadAsset, it saves nothing back.
bool RunMeshObject(const uint8_t* data, size_t size) {
  return RunRecord(data, size, [](Stream& stream) {
    RefPtr<MeshObject> object(new MeshObject);
    return object->Load(stream);
  });
}

bool RunPreprocessor(const uint8_t* data, size_t size) {
  // "self" includes the input itself, so an include cycle is one input away.
  struct SelfInclude : fx::IncludeHandler {
    std::string text;
    bool Open(const std::string& name, std::string& content) override {
      if (name != "self") return false;
      content = text;
      return true;
    }
  } include;
  include.text.assign(reinterpret_cast<const char*>(data), size);
  fx::PreprocessedText out;
  std::string error;
  // The same text is both the main source and what "self" returns, so each such include brings in
  // the unexpanded input again. Any other include name fails to open.
  return fx::Preprocess(include.text, {{"FUZZ", "1"}, {"BLENDING_MODE", "2"}}, &include, out, error);
}

bool RunParser(const uint8_t* data, size_t size) {
  fx::PreprocessedText text;
  std::string error;
  // The parser takes preprocessed text, so an input that fails here never reaches it. With no
  // include handler and no predefined macros, the input has to stand on its own.
  if (!fx::Preprocess(std::string(reinterpret_cast<const char*>(data), size), {}, nullptr, text, error)) return false;
  fx::EffectDesc desc;
  return fx::Parse(text, desc, error);
}

bool RunCompile(const uint8_t* data, size_t size) {
  fx::CompileResult result = fx::Compile(std::string(reinterpret_cast<const char*>(data), size), {}, nullptr);
  if (!result.ok) return false;
  fx::EffectDesc desc;
  std::string error;
  // The compiler's own output has to be readable, so a successful compile whose bytecode is
  // refused returns false.
  return fx::ReadBytecode(result.bytecode.data(), result.bytecode.size(), desc, error);
}

bool RunBytecode(const uint8_t* data, size_t size) {
  fx::EffectDesc desc;
  std::string error;
  if (!fx::ReadBytecode(data, size, desc, error)) return false;
  std::vector<uint8_t> again = fx::WriteBytecode(desc);
  fx::EffectDesc reread;
  // The result is that of the second read, made from bytes written out of the first. The two
  // descriptions are not compared.
  return fx::ReadBytecode(again.data(), again.size(), reread, error);
}

bool RunCache(const uint8_t* data, size_t size) {
  std::string path;
  CompiledShaderDataCache::Entries entries;
  bool ok = CompiledShaderDataCache::ParseFile(std::vector<uint8_t>(data, data + size), &path, &entries);
  if (ok) CompiledShaderDataCache::SerializeFile(path, entries);
  // The entries are raw pointers owned by this function. The loop runs after a failed parse too,
  // so entries collected before the failure are freed.
  for (CompiledShaderData* entry : entries) delete entry;
  return ok;
}

bool RunImage(const uint8_t* data, size_t size) {
  image::Image out;
  std::string error;
  return image::Decode(data, size, out, error);
}

bool RunDds(const uint8_t* data, size_t size) {
  image::Image out;
  std::string error;
  return image::DecodeDds(data, size, out, error);
}

bool RunIni(const uint8_t* data, size_t size) {
  INILoader loader;
  if (!loader.LoadINI(AsFile(data, size, "Config.ini"))) return false;
  // Loading is not enough for true: a file with no Width value and Fullscreen not set returns
  // false.
  return !loader.GetString("Width").empty() || loader.GetBool("Fullscreen");
}

bool RunFbx(const uint8_t* data, size_t size) {
  // A crash or hang of the child is an import error; only the parent must hold.
  std::string path = AsFile(data, size, "fuzz.fbx");
  FBXProcessImporter importer;
  bool ok = importer.Import(path);
  Settle();
  return ok;
}

// A page's call as it crosses into the game, then the game's handler of that
// method, with no page and no game running behind it.
bool RunPageCall(const uint8_t* data, size_t size) {
  web::PageCall call;
  if (!web::ReadPageCallJSON(std::string(reinterpret_cast<const char*>(data), size), &call)) return false;
  // Created by the first call that parses, then shared by later ones for the life of the process.
  static UISceneService* ui = new UISceneService;
  // A method name that is not in the table calls no handler, yet the input still counts as
  // accepted because its JSON was read.
  for (const UISceneService::PageMethod& m : UISceneService::PageMethods())
    if (call.method == m.name) (ui->*m.method)(nullptr, call.args);
  Settle();
  return true;
}

}  // namespace

// The table is static, so pointers from FindTarget stay valid until the process ends and must not
// be freed.
const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"level", RunLevel},
      {"package", RunPackage},
      {"scenegraph", LoadAsset<AssetSceneGraph>},
      {"meshobject", RunMeshObject},
      {"material", LoadAsset<AssetMaterial>},
      {"texture", LoadAsset<AssetTexture>},
      {"animation", LoadAsset<AssetAnimation>},
      {"entitymodel", LoadAsset<AssetEntityModel>},
      {"preprocessor", RunPreprocessor},
      {"parser", RunParser},
      {"compile", RunCompile},
      {"bytecode", RunBytecode},
      {"cache", RunCache},
      {"image", RunImage},
      {"dds", RunDds},
      {"ini", RunIni},
      {"fbx", RunFbx},
      {"pagecall", RunPageCall},
  };
  return targets;
}

const Target* FindTarget(const std::string& name) {
  for (const Target& t : Targets())
    if (name == t.name) return &t;
  return nullptr;
}

// Keeps a descriptor of the current folder rather than its path, so the way back survives a
// rename; O_CLOEXEC keeps it out of programs started meanwhile. If open fails, m_previous is -1
// and the destructor does not switch back. The working folder belongs to the whole process, so
// relative paths on other threads are affected too.
InPrivateFolder::InPrivateFolder() : m_previous(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (chdir(g_folder.c_str()) != 0) fprintf(stderr, "cannot enter %s\n", g_folder.c_str());
}

InPrivateFolder::~InPrivateFolder() {
  if (m_previous >= 0) {
    if (fchdir(m_previous) != 0) fprintf(stderr, "cannot go back to the working folder\n");
    close(m_previous);
  }
}

void SetUpOnce() {
  // g_services doubles as the mark that setup has been done.
  if (g_services) return;
  std::error_code ec;
  std::string folder = (std::filesystem::temp_directory_path(ec) / "tamrin-fuzz-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so folder then holds the real path. On failure
  // g_folder stays "." and no removal is registered, which keeps the current folder from being
  // deleted at exit.
  if (mkdtemp(folder.data())) {
    g_folder = folder;
    // The folder goes when the process ends normally.
    atexit([] {
      std::error_code e;
      std::filesystem::remove_all(g_folder, e);
    });
  }
  RegisterSceneObjectFactory();
  RegisterAssetFactory();
  RegisterLevelComponentFactory();
  RegisterEntityModelPropertyFactory();
  g_services = new ServiceManager;
  auto postal = std::make_unique<PostalService>();
  // Taken before the move below, which leaves postal empty.
  g_postal = postal.get();
  g_services->AddService(std::move(postal));
  g_services->AddService(std::make_unique<GraphicsSceneService>());
  g_services->AddService(std::make_unique<AssetService>());
  g_services->AddService(std::make_unique<EntityService>());
  FBXProcessImporter::SetProgram(TAMRIN_FUZZ_FBXIMPORT);
  FBXProcessImporter::SetTimeoutMs(5000);
  // The seed levels find their package here.
  WriteSeeds(g_folder + "/seeds");
  // Drops packages and messages left by writing the seeds, so the first input starts from the same
  // state as later ones.
  AssetManager()->RemoveAllPackages();
  Settle();
}

}  // namespace Fuzz
