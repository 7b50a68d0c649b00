/*
 * Moves texture descriptions and source bytes between files, streams and memory, and groups the
 * textures that are drawn into. A source texture starts either from a whole file read into memory
 * or from a raw pixel buffer whose size is checked, and its record extends the base record. Save
 * and Load must walk the fields in the same order, since the stream holds no field names. No
 * device object is made here: a renderer attaches its own data later, and a target group passes
 * the device reset notice on to that data.
 */
#include "engine/render/Texture.h"

#include <cstdio>

#include "engine/core/FileUtil.h"
#include "engine/core/Log.h"
#include "engine/core/Stream.h"
#include "engine/render/RecordIO.h"
#include "platform/os/Files.h"

namespace Tamrin {

// The table is indexed by the enum value, so its order must follow TextureFormat::Enum. Format 2
// gives 8 bytes and format 9 gives 1, while 10 lies past the end and gives 0.
uint32_t TextureFormat::BytesPerPixel(uint32_t format) {
  static const uint32_t kBytes[] = {0, 4, 8, 16, 4, 2, 4, 8, 12, 1};
  return format < sizeof(kBytes) / sizeof(kBytes[0]) ? kBytes[format] : 0;
}

// The record is name, format, width, height, depth, then surface type. Once one write fails, ok
// stays false and the later writes are skipped.
bool Texture::Save(Stream& stream) {
  bool ok = StreamWriteString(stream, name);
  ok = ok && StreamWrite(stream, format);
  ok = ok && StreamWrite(stream, width) && StreamWrite(stream, height) && StreamWrite(stream, depth);
  ok = ok && StreamWrite(stream, surfaceType);
  return ok;
}

// Reads straight into the members, so a failed read leaves the fields before it already replaced.
bool Texture::Load(Stream& stream) {
  if (!StreamReadString(stream, &name) || !StreamRead(stream, &format) ||
      !StreamRead(stream, &width) || !StreamRead(stream, &height) || !StreamRead(stream, &depth) ||
      !StreamRead(stream, &surfaceType)) {
    Log::Error("[Texture::Load] Read Failed");
    return false;
  }
  return true;
}

// The base class has no copy to offer, so callers must be ready for null. SourceTexture overrides
// this with a real copy.
Texture* Texture::Clone() { return nullptr; }

// Renderer data stays behind, because it belongs to the texture it was made for.
void Texture::CopyTo(Texture* destination) const {
  destination->name = name;
  destination->format = format;
  destination->width = width;
  destination->height = height;
  destination->depth = depth;
  destination->surfaceType = surfaceType;
}

// Keeps the file's bytes just as they were read. Width, height and format stay at their defaults,
// since nothing is decoded here. The caller receives a raw pointer to a new object, or null after
// a log line.
SourceTexture* SourceTexture::Create(const std::string& path) {
  uint64_t size = 0;
  FILE* file = FileUtil::OpenRegularFile(Platform::NativePath(path), &size);
  if (!file) {
    Log::Error("[SourceTexture::Create] File Open Failed[%s]", path.c_str());
    return nullptr;
  }
  // Save stores the byte count in 32 bits, so a larger file could not be written back. Testing
  // before the cast below also keeps the size from being cut short where size_t is 32 bits.
  if (size > UINT32_MAX) {
    Log::Error("[SourceTexture::Create] Read Failed[%s]", path.c_str());
    fclose(file);
    return nullptr;
  }
  if (size == 0) {
    Log::Error("[SourceTexture::Create] File Size Is Zero[%s]", path.c_str());
    fclose(file);
    return nullptr;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A short read counts as failure, so a texture holds either the whole file or is not created.
  if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    Log::Error("[SourceTexture::Create] Read Failed[%s]", path.c_str());
    fclose(file);
    return nullptr;
  }
  fclose(file);
  SourceTexture* texture = new SourceTexture;
  texture->path = path;
  texture->sourceKind = kImageFile;
  texture->bytes = std::move(bytes);
  return texture;
}

namespace {

// A raw colour buffer has to fill its surface exactly, or the upload reads past it.
bool ColorBufferFits(uint32_t format, uint32_t width, uint32_t height, size_t byteCount) {
  // Widening the width first makes the product 64 bits wide: 65536 x 65536 would wrap to 0 in 32
  // bits. An unknown format or a zero side gives 0, which the next line refuses.
  uint64_t expected = uint64_t(width) * height * TextureFormat::BytesPerPixel(format);
  return expected != 0 && expected == byteCount;
}

}  // namespace

SourceTexture* SourceTexture::CreateFromColorBuffer(const Vec2I& size, std::vector<uint8_t> bytes,
                                                    uint32_t dynamic) {
  // The sign test must come first, because -1 cast to unsigned would become 4294967295. A 2 x 2
  // buffer passes with exactly 16 bytes.
  if (size.x <= 0 || size.y <= 0 ||
      !ColorBufferFits(TextureFormat::R8G8B8A8, uint32_t(size.x), uint32_t(size.y), bytes.size())) {
    Log::Error("[SourceTexture::CreateFromColorBuffer] Buffer Size Mismatch[%d,%d,%u]", size.x,
               size.y, uint32_t(bytes.size()));
    return nullptr;
  }
  SourceTexture* texture = new SourceTexture;
  texture->sourceKind = kColorBuffer;
  texture->format = TextureFormat::R8G8B8A8;
  texture->surfaceType = TextureSurface::Rectangle;
  texture->width = uint32_t(size.x);
  texture->height = uint32_t(size.y);
  texture->depth = 0;
  texture->dynamic = dynamic;
  texture->bytes = std::move(bytes);
  return texture;
}

// Appends path, source kind, dynamic flag, byte count and bytes to the base record. Load depends
// on this order.
bool SourceTexture::Save(Stream& stream) {
  bool ok = Texture::Save(stream);
  ok = ok && StreamWriteString(stream, path);
  ok = ok && StreamWrite(stream, sourceKind) && StreamWrite(stream, dynamic);
  if (bytes.size() > UINT32_MAX) return false;
  ok = ok && StreamWrite(stream, uint32_t(bytes.size()));
  // An empty buffer is complete once its zero count is written, so PushBack is not called for it.
  ok = ok && (bytes.empty() || stream.PushBack(bytes.data(), uint32_t(bytes.size())));
  return ok;
}

bool SourceTexture::Load(Stream& stream) {
  if (!Texture::Load(stream)) return false;
  uint32_t count = 0;
  bool ok = StreamReadString(stream, &path) && StreamRead(stream, &sourceKind);
  // Older records have no dynamic flag: such textures were uploaded once.
  if (ok && stream.GetVersion() > 24) ok = StreamRead(stream, &dynamic);
  else if (ok) dynamic = 0;
  ok = ok && StreamRead(stream, &count);
  // The bytes go into a temporary first, so a failed read leaves the old contents of bytes in
  // place.
  std::vector<uint8_t> pixels;
  ok = ok && StreamReadArray(stream, count, pixels);
  if (!ok) {
    Log::Error("[SourceTexture::Load] Read Failed[%s]", path.c_str());
    return false;
  }
  bytes = std::move(pixels);
  // The size rule holds only for raw pixels. Image file bytes bear no fixed relation to width and
  // height, which Create leaves at 0.
  if (sourceKind == kColorBuffer && !ColorBufferFits(format, width, height, bytes.size())) {
    Log::Error("[SourceTexture::Load] Buffer Size Mismatch[%u,%u,%u]", width, height,
               uint32_t(bytes.size()));
    return false;
  }
  return true;
}

// Path, source kind and dynamic flag are copied here because CopyTo does not carry them. The clone
// starts without renderer data, so it gets its own on first use.
Texture* SourceTexture::Clone() {
  SourceTexture* clone = new SourceTexture;
  clone->path = path;
  clone->sourceKind = sourceKind;
  clone->dynamic = dynamic;
  clone->format = format;
  CopyTo(clone);
  return clone;
}

void SourceTexture::CopyTo(Texture* destination) const {
  Texture::CopyTo(destination);
  // The type test makes the cast below valid. Any other kind of destination receives just the base
  // fields.
  if (destination->GetType() == Type::SourceTexture)
    static_cast<SourceTexture*>(destination)->bytes = bytes;
}

// Only describes the target. The DX11 renderer creates the device texture and views when a group
// holding it is first bound.
RefPtr<RenderTargetTexture> RenderTargetTexture::Create(const Size& size, uint32_t format) {
  RefPtr<RenderTargetTexture> texture(new RenderTargetTexture);
  texture->width = size.width;
  texture->height = size.height;
  texture->depth = size.depth;
  texture->format = format;
  texture->surfaceType = TextureSurface::Rectangle;
  return texture;
}

RefPtr<Texture> RenderTargetGroup::GetRenderTarget(uint32_t index) const {
  // The assert repeats the failed condition so that it fires here. If execution carries on past
  // it, the caller gets null instead of an out-of-range element.
  if (index >= renderTargets.size()) {
    TAMRIN_ASSERT(index < renderTargets.size());
    return nullptr;
  }
  return renderTargets[index];
}

// Tells the renderer data of each target, and of the depth-stencil, that a device reset is coming.
// Empty slots and textures without renderer data are skipped, and the textures themselves stay in
// the group.
bool RenderTargetGroup::ReleaseDeviceObjects() {
  for (const RefPtr<Texture>& target : renderTargets)
    if (target && target->GetRendererData()) target->GetRendererData()->OnBeforeDeviceReset();
  if (m_depthStencil && m_depthStencil->GetRendererData())
    m_depthStencil->GetRendererData()->OnBeforeDeviceReset();
  return true;
}

}  // namespace Tamrin
