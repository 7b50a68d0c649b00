/*
 * Describes textures apart from any graphics API. The base class holds the size, format and a slot
 * for renderer data, and the derived classes add either source bytes or the role of a draw target.
 * A renderer reads these fields, builds its device objects from them and stores the result in that
 * slot, so later draws find it again. A target group ties colour targets to one depth-stencil and
 * keeps them alive through counted references.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/RefCounted.h"
#include "engine/core/Vec.h"
#include "engine/render/RendererData.h"

namespace Tamrin {

class Stream;

struct TextureFormat {
  // The numbers are written to streams and index the byte size table, so existing values must not
  // be renumbered.
  enum Enum : uint32_t {
    None = 0,
    R8G8B8A8 = 1,
    R16G16B16A16F = 2,
    R32G32B32A32F = 3,
    R32F = 4,
    R16F = 5,
    R16G16F = 6,
    R32G32F = 7,
    R32G32B32F = 8,
    R8 = 9,
  };
  // 0 for None and unknown values.
  static uint32_t BytesPerPixel(uint32_t format);
};

// Saved as a plain number with each texture. The DX11 renderer sizes a depth-stencil only from a
// Rectangle target.
struct TextureSurface {
  enum Enum : uint32_t { Unknown = 0, Rectangle = 1, Cube = 2, Volume = 3 };
};

class Texture : public RefCounted {
 public:
  // Lets code pick a static_cast without run-time type information, so each derived class must
  // return its own value from GetType.
  enum class Type : uint32_t { Texture = 0, SourceTexture = 1, RenderTargetTexture = 2 };

  Texture() = default;
  ~Texture() override = default;

  virtual bool Save(Stream& stream);
  virtual bool Load(Stream& stream);
  virtual Texture* Clone();
  virtual Type GetType() const { return Type::Texture; }
  virtual void CopyTo(Texture* destination) const;

  void SetRendererData(const RefPtr<RendererData>& data) { m_rendererData.Set(data); }
  RendererData* GetRendererData() const { return m_rendererData.Get(); }

  uint32_t format = TextureFormat::None;
  uint32_t surfaceType = TextureSurface::Rectangle;
  std::string name;

 private:
  // Neither saved nor copied by CopyTo, as it stands for objects of one particular device.
  RendererDataHolder m_rendererData;

 public:
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
};

class SourceTexture : public Texture {
 public:
  // Tells how to read the bytes: kImageFile means a file's contents as stored, kColorBuffer means
  // raw pixels that must match width, height and format.
  enum SourceKind : uint32_t { kNone = 0, kImageFile = 1, kColorBuffer = 2 };

  SourceTexture() = default;
  ~SourceTexture() override = default;

  static SourceTexture* Create(const std::string& path);
  // Null, with a log line, unless the byte count is exactly width x height x 4.
  static SourceTexture* CreateFromColorBuffer(const Vec2I& size, std::vector<uint8_t> bytes,
                                              uint32_t dynamic);

  bool Save(Stream& stream) override;
  bool Load(Stream& stream) override;
  Texture* Clone() override;
  Type GetType() const override { return Type::SourceTexture; }
  void CopyTo(Texture* destination) const override;

  uint32_t sourceKind = kNone;
  // The value 1 asks the DX11 renderer for a texture the CPU can write to; other values give
  // default usage.
  uint32_t dynamic = 0;
  std::string path;
  std::vector<uint8_t> bytes;
  // Set this after changing the bytes of a texture already in use. The next DX11 bind uploads them
  // again and clears the flag. It is not saved.
  bool dirty = false;
};

class RenderTargetTexture : public Texture {
 public:
  struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
  };

  static RefPtr<RenderTargetTexture> Create(const Size& size, uint32_t format);

  Texture* Clone() override { return nullptr; }
  Type GetType() const override { return Type::RenderTargetTexture; }

  uint32_t cubeFace = 0;
};

// With flags 0x0101 both booleans are true, with 0x0001 the group uses a depth-stencil that the
// renderer makes, and with 0x0000 it uses none.
class RenderTargetGroup : public RefCounted {
 public:
  // Low byte: uses depth-stencil; high byte: depth-stencil supplied.
  explicit RenderTargetGroup(uint16_t flags)
      : useDepthStencil((flags & 0xff) != 0), depthStencilSupplied((flags >> 8) != 0) {}

  RefPtr<Texture> GetRenderTarget(uint32_t index) const;
  void SetDepthStencil(const RefPtr<Texture>& texture) { m_depthStencil = texture; }
  RefPtr<Texture> GetDepthStencil() const { return m_depthStencil; }
  bool ReleaseDeviceObjects();

  std::vector<RefPtr<Texture>> renderTargets;

 private:
  // Either set from outside or, when none was supplied, filled in by the DX11 renderer on first
  // bind and reused afterwards.
  RefPtr<Texture> m_depthStencil;

 public:
  bool useDepthStencil;
  bool depthStencilSupplied;
};

}  // namespace Tamrin
