// Seed inputs, each written by the engine's own save of the thing its target loads.
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <stb/stb_image_write.h>

#include "engine/asset/Asset.h"
#include "engine/asset/AssetManager.h"
#include "engine/asset/AssetService.h"
#include "engine/asset/FBXAssetImporter.h"
#include "engine/asset/TextureAssetImporter.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/ShaderCode.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/SceneObject.h"
#include "engine/world/Entity.h"
#include "engine/world/EntityModel.h"
#include "engine/world/EntityModelPropertyFactory.h"
#include "engine/world/Level.h"
#include "platform/fx/Effect.h"
#include "platform/web/Web.h"
#include "tests/fuzz/FuzzStream.h"
#include "tests/fuzz/FuzzTargets.h"
#include "tests/platform/fbx/FbxTestFiles.h"

namespace Fuzz {

using namespace Tamrin;
namespace fs = std::filesystem;

namespace {

// Writes seeds as files under root/target/name. A seed that cannot be made is printed and
// remembered but does not stop the run, so one run can report several failures and Ok tells the
// result at the end.
class Seeds {
 public:
  explicit Seeds(const fs::path& root) : m_root(root) {}

  // Creates the target's folder on first use. A second seed with the same target and name replaces
  // the first, as ofstream truncates.
  void Put(const char* target, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(m_root / target);
    std::ofstream out(m_root / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) Fail(target, name);
  }
  void PutText(const char* target, const std::string& name, const std::string& text) {
    Put(target, name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  void PutFile(const char* target, const std::string& name, const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file reads as no bytes, the same as an empty one, and both count as a failure;
    // this is also where an image that was not written comes to light.
    if (bytes.empty()) Fail(target, name);
    Put(target, name, bytes);
  }
  // A record seed: the record version word, then the record as its save wrote it.
  template <class Record>
  void PutRecord(const char* target, const std::string& name, const Record& record) {
    GrowingStream out;
    // The version is set on the stream and also written as the first word; both take the same
    // constant, so the record matches the version in front of it. If the word cannot be written,
    // the record is not saved.
    out.SetVersion(AssetPackage::kFileVersion);
    if (!StreamWrite(out, AssetPackage::kFileVersion) || !record.Save(out)) Fail(target, name);
    Put(target, name, out.data);
  }
  void Fail(const char* target, const std::string& name) {
    fprintf(stderr, "seed %s/%s could not be made\n", target, name.c_str());
    // Stays false once set; WriteSeeds returns it, and LLVMFuzzerInitialize turns it into exit
    // code 1.
    m_ok = false;
  }
  bool Ok() const { return m_ok; }

 private:
  fs::path m_root;
  bool m_ok = true;
};

std::vector<uint8_t> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteImages(Seeds& seeds) {
  uint8_t rgba[8 * 8 * 4];
  // 7 is odd, so the 256 products, cut to a byte, give each value from 0 to 255 once; i 37 gives
  // 259, stored as 3.
  for (int i = 0; i < 8 * 8 * 4; ++i) rgba[i] = uint8_t(i * 7);
  float hdr[8 * 8 * 3];
  // Runs from 0 to 191/17, about 11.2, so it goes past 1, the top of an 8-bit image's range.
  for (int i = 0; i < 8 * 8 * 3; ++i) hdr[i] = float(i) / 17.0f;
  // 32 is the length of a row in bytes, 8 pixels of 4. A file that was not written fails in
  // PutFile below.
  stbi_write_png("i.png", 8, 8, 4, rgba, 32);
  stbi_write_bmp("i.bmp", 8, 8, 4, rgba);
  stbi_write_tga("i.tga", 8, 8, 4, rgba);
  stbi_write_jpg("i.jpg", 8, 8, 4, rgba, 80);
  stbi_write_hdr("i.hdr", 8, 8, 3, hdr);
  if (TIFF* tiff = TIFFOpen("i.tif", "w")) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
    // RGB accounts for three samples; the fourth has to be declared, here as alpha that is already
    // multiplied into the colour.
    uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    for (uint32_t row = 0; row < 8; ++row) TIFFWriteScanline(tiff, rgba + row * 32, row, 0);
    TIFFClose(tiff);
  }
  for (const char* name : {"i.png", "i.bmp", "i.tga", "i.jpg", "i.hdr", "i.tif"}) seeds.PutFile("image", name, name);

  // DDS: an uncompressed RGBA mip chain and a BC1 block image.
  auto dds = [](uint32_t flags, uint32_t width, uint32_t height, uint32_t mips, uint32_t pfFlags, uint32_t fourCC,
                uint32_t bits, size_t bodySize) {
    GrowingStream b;
    // 32 words, 128 bytes: the magic word and the 124-byte header, in which the height comes
    // before the width.
    const uint32_t header[] = {0x20534444, 124, flags, height, width, 0, 0, mips, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               32, pfFlags, fourCC, bits, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000,
                               0x1000u | (mips > 1 ? 0x400008u : 0u), 0, 0, 0, 0};
    for (uint32_t word : header) StreamWrite(b, word);
    b.data.resize(b.data.size() + bodySize, 0x5a);
    return b.data;
  };
  // Four levels at 4 bytes a pixel: 256 + 64 + 16 + 4 = 340 bytes.
  const std::vector<uint8_t> rgbaDds = dds(0x100f, 8, 8, 4, 0x41, 0, 32, 8 * 8 * 4 + 4 * 4 * 4 + 2 * 2 * 4 + 4);
  // BC1 stores 4x4 pixels in 8 bytes, so 8x8 is four blocks, 32 bytes.
  const std::vector<uint8_t> bc1Dds = dds(0x1007, 8, 8, 1, 0x4, 0x31545844, 0, 4 * 8);
  for (const char* target : {"dds", "image"}) {
    seeds.Put(target, "rgba.dds", rgbaDds);
    seeds.Put(target, "bc1.dds", bc1Dds);
  }
}

// Assets made by the FBX importer from the test cube files: a plain and a skinned
// scene graph with their meshes, and an animation.
std::vector<AssetBase*> ImportCubes(Seeds& seeds) {
  fbxtest::CubeFile plain;
  fbxtest::CubeFile skinned;
  // Points 0 and 1 hang on Bone alone, 4 to 7 on Tip alone, and 2 and 3 on both at 0.5, so the
  // weights of a point sum to 1.
  skinned.clusters.push_back({"Bone", {0, 1, 2, 3}, {1.0, 1.0, 0.5, 0.5}, 1.0});
  skinned.clusters.push_back({"Tip", {2, 3, 4, 5, 6, 7}, {0.5, 0.5, 1, 1, 1, 1}, 2.0});
  fbxtest::CubeFile run;
  run.animated = true;
  fbxtest::Write("cube.fbx", fbxtest::Text(plain));
  fbxtest::Write("hero.fbx", fbxtest::Text(skinned));
  fbxtest::Write("hero@run.fbx", fbxtest::Text(run));
  for (const char* name : {"cube.fbx", "hero.fbx", "hero@run.fbx"}) seeds.PutFile("fbx", name, name);
  std::vector<AssetBase*> made;
  for (const char* name : {"cube.fbx", "hero.fbx"}) {
    FBXAssetImporter importer;
    if (!importer.Import(name)) seeds.Fail("fbx", name);
    made.insert(made.end(), importer.assets.begin(), importer.assets.end());
    // The pointers are now in made; the importer is destroyed at the end of the turn and must no
    // longer list them.
    importer.assets.clear();
  }
  return made;
}

// The first mesh object under a scene graph, depth first.
MeshObject* FirstMesh(SceneObject* object) {
  // A null object fails both casts and gives null, so callers need not test it first.
  if (auto* mesh = dynamic_cast<MeshObject*>(object)) return mesh;
  if (auto* node = dynamic_cast<SceneNode*>(object))
    for (uint32_t i = 0; i < node->GetChildCount(); ++i)
      if (MeshObject* found = FirstMesh(node->GetChild(i).Get())) return found;
  return nullptr;
}

// An entity model with a property of every kind the factory makes.
AssetEntityModel* FullModel(const std::string& name) {
  AssetEntityModel* asset = AssetEntityModel::CreateNew(name);
  auto* model = asset ? static_cast<EntityModel*>(asset->GetEntityModel()) : nullptr;
  // Without a model the loop does nothing and the null asset goes back to the caller, which
  // reports it. The factory's exception comes before SetProperty is reached, so the model is
  // unchanged and the loop goes on with the next slot.
  for (uint32_t kind = 0; model && kind < EntityModelProperty::Type::kSlots; ++kind) {
    try {
      model->SetProperty(CreateEntityModelProperty(kind));
    } catch (const std::exception&) {
      // a slot no kind fills
    }
  }
  return asset;
}

void WriteRecordsPackageAndLevel(Seeds& seeds) {
  std::vector<AssetBase*> imported = ImportCubes(seeds);
  AssetManager* manager = GetService<AssetService>()->GetManager();
  manager->CreatePackage("Models");
  AssetPackage* package = manager->m_AssetPackageCont.back();
  int n = 0;
  for (AssetBase* asset : imported) {
    const std::string name = "fbx" + std::to_string(n++);
    if (auto* graph = dynamic_cast<AssetSceneGraph*>(asset)) {
      seeds.PutRecord("scenegraph", name, *graph);
      if (MeshObject* mesh = FirstMesh(graph->GetSceneGraph().Get())) seeds.PutRecord("meshobject", name, *mesh);
    }
    if (auto* animation = dynamic_cast<AssetAnimation*>(asset)) seeds.PutRecord("animation", name, *animation);
    package->AddAsset(asset);
  }
  AssetMaterial* material = AssetMaterial::CreateNew("Stone");
  seeds.PutRecord("material", "new", *material);
  package->AddAsset(material);

  TextureAssetImporter textures;
  // Needs the files that WriteImages left in the working folder, so that call must come first.
  if (textures.Import("i.png") && textures.Import("i.jpg")) {
    for (AssetBase* texture : textures.assets) {
      seeds.PutRecord("texture", texture->name, *static_cast<AssetTexture*>(texture));
      package->AddAsset(texture);
    }
    textures.assets.clear();
  } else {
    seeds.Fail("texture", "i.png");
  }
  AssetEntityModel* model = FullModel("Crate");
  // Leaves early, as the package and the yard level below both need Crate; no package or level
  // seed is written then.
  if (!model) return seeds.Fail("entitymodel", "Crate");
  seeds.PutRecord("entitymodel", "every-property", *model);
  package->AddAsset(model);
  AssetEntityModel* plain = AssetEntityModel::CreateNew("Marker");
  static_cast<EntityModel*>(plain->GetEntityModel())->SetProperty(CreateEntityModelProperty(0));
  seeds.PutRecord("entitymodel", "transform", *plain);
  package->AddAsset(plain);

  if (!package->Save(kModelPackage)) seeds.Fail("package", kModelPackage);
  seeds.PutFile("package", "models.apg", kModelPackage);

  Level empty(Guid{}, "Empty");
  empty.CreateDefaultComponents();
  if (!empty.Save("empty.lvl")) seeds.Fail("level", "empty.lvl");
  seeds.PutFile("level", "empty.lvl", "empty.lvl");

  Level level(Guid{}, "Yard");
  level.CreateDefaultComponents();
  auto* entities = dynamic_cast<EntityManager*>(level.GetComponent(LevelComponent::Type::EntityManager));
  // Entities are made by model name, so Crate and Marker must be in the package by now. If Crate
  // fails, Marker is not tried, but the level is still saved.
  if (!entities || !entities->CreateEntity("Crate", Vec3F(1, 2, 3), Vec3F(1, 1, 1), Vec3F(0, 0, 0)) ||
      !entities->CreateEntity("Marker", Vec3F(-1, 0, 4), Vec3F(2, 2, 2), Vec3F(0, 1, 0)))
    seeds.Fail("level", "yard.lvl");
  if (!level.Save("yard.lvl")) seeds.Fail("level", "yard.lvl");
  seeds.PutFile("level", "yard.lvl", "yard.lvl");
}

void WriteEffects(Seeds& seeds, const fs::path& data) {
  // With an error code a missing folder gives an empty loop instead of an exception; if neither
  // folder yields an entry, the check below reports it.
  std::error_code ec;
  CompiledShaderDataCache::Entries entries;
  for (const char* dialect : {"Shader/DX11", "Shader/DX9"}) {
    for (const auto& file : fs::directory_iterator(data / dialect, ec)) {
      if (file.path().extension() != ".fx") continue;
      // Cuts "Shader/" off, giving names such as DX11-Name.fx, which keeps files of the same name
      // in the two folders apart.
      const std::string name = std::string(dialect).substr(7) + "-" + file.path().filename().string();
      for (const char* target : {"preprocessor", "parser", "compile"}) seeds.PutFile(target, name, file.path());
      std::vector<uint8_t> bytes = ReadAll(file.path());
      fx::CompileResult result = fx::Compile(std::string(bytes.begin(), bytes.end()), {}, nullptr);
      if (!result.ok) continue;  // some effects need their macro list
      seeds.Put("bytecode", name, result.bytecode);
      auto* entry = new CompiledShaderData;
      entry->path = file.path().filename().string();
      // 0, 1, 2 and so on, so entries with the same key still differ.
      entry->materialFlags = uint32_t(entries.size());
      entry->key = 7;
      entry->code = result.bytecode;
      entries.push_back(entry);
      // Ends this folder only. Once three entries exist, the next folder stops after its first
      // effect that compiles.
      if (entries.size() >= 3) break;
    }
  }
  if (entries.empty()) seeds.Fail("bytecode", "any");
  seeds.Put("cache", "three.Cache", CompiledShaderDataCache::SerializeFile("Shader/Effect.fx", entries));
  for (CompiledShaderData* entry : entries) delete entry;
}

// Page calls as the page's script posts them, written by the game's own JSON writer.
void WritePageCalls(Seeds& seeds) {
  // The method is both part of the message and the seed's file name, so a second call with the
  // same method would replace the first seed.
  auto call = [&](const char* method, const web::JSArray& args) {
    web::JSObject message;
    message.SetProperty(web::WebString::CreateFromUTF8("t", 1), web::JSValue(web::WebString::CreateFromUTF8("tk", 2)));
    message.SetProperty(web::WebString::CreateFromUTF8("o", 1), web::JSValue(1));
    message.SetProperty(web::WebString::CreateFromUTF8("m", 1),
                        web::JSValue(web::WebString::CreateFromUTF8(method, strlen(method))));
    message.SetProperty(web::WebString::CreateFromUTF8("a", 1), web::JSValue(args));
    seeds.PutText("pagecall", method, web::ToJSON(web::JSValue(message)));
  };
  auto text = [](const char* t) { return web::JSValue(web::WebString::CreateFromUTF8(t, strlen(t))); };
  web::JSArray path;
  path.Push(text("Level/Yard.lvl"));
  call("JS_LoadLevel", path);
  call("JS_LoadMultiplayerLevel", path);
  web::JSArray resume;
  resume.Push(web::JSValue(2));
  resume.Push(text("Menu.html?x=1"));
  call("JS_ResumeGame", resume);
  call("JS_RestartLevel", resume);
  web::JSObject settings;
  for (const char* flag : {"fullscreen", "shadow", "ssao", "sound", "music", "inverted_y"})
    settings.SetProperty(web::WebString::CreateFromUTF8(flag, strlen(flag)), web::JSValue(true));
  settings.SetProperty(web::WebString::CreateFromUTF8("sensitivity", 11), web::JSValue(5));
  web::JSArray apply;
  apply.Push(web::JSValue(settings));
  call("JS_ApplyNewSettings", apply);
  for (const char* bare : {"JS_QuitLevel", "JS_ExitGame", "JS_ConnectionRequest", "JS_OnJSClearNetworkData"})
    call(bare, web::JSArray());
}

}  // namespace

bool WriteSeeds(const std::string& folder) {
  // Made absolute before InPrivateFolder is entered, so a relative folder still means the
  // caller's.
  Seeds seeds(fs::absolute(folder));
  InPrivateFolder here;
  WriteImages(seeds);
  WriteRecordsPackageAndLevel(seeds);
  // Without this variable the preprocessor, parser, compile, bytecode and cache targets get no
  // seeds here, and that does not count as a failure.
  if (const char* data = getenv("TAMRIN_FUZZ_DATA")) {
    WriteEffects(seeds, data);
    std::error_code ec;
    // The "shipped-" prefix marks packages that the replay test runs but does not require to load.
    for (const auto& file : fs::directory_iterator(fs::path(data) / "Package", ec))
      if (file.path().extension() == ".apg")
        seeds.PutFile("package", "shipped-" + file.path().filename().string(), file.path());
  }
  WritePageCalls(seeds);
  seeds.PutText("ini", "Config.ini", "Width 800\nHeight 600\nFullscreen 0\nEditor 1\nLog 0\n");
  return seeds.Ok();
}

}  // namespace Fuzz
