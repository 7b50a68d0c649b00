/*
 * Simulates and draws fire particles on the GPU: each draw streams the particles of the previous
 * one through one technique into a buffer, then renders that buffer with a second technique.
 * ParticleShaderSet picks the effect by the emitter's particle kind, creates it on demand and
 * holds the random texture. ParticleShader_Fire loads and binds its effect on its first draw, and
 * ParticleRendererDataDX11 keeps one emitter's buffers, attached to that emitter. The particle
 * count after streaming is known to the GPU alone, which is why the later draws use DrawAuto. The
 * two stream buffers swap roles after each streaming step.
 */
#include "engine/render/dx11/ParticleShaderDX11.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Log.h"
#include "engine/core/Matrix.h"
#include "engine/render/Material.h"
#include "engine/render/dx11/DX11Renderer.h"
#include "engine/render/dx11/ResourceDX11.h"
#include "platform/d3d11/D3DX11.h"
#include "platform/os/Files.h"

namespace Tamrin {

namespace {

constexpr const char* kFireEffectPath = "../Data/Shader/DX11/Fire.fx";
constexpr const char* kRandomTexturePath = "../Data/Shader/Random.png";
constexpr UINT kStride = sizeof(ParticleVertex);

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The device texture's view, made when the texture has none yet.
ID3D11ShaderResourceView* SourceTextureView(Texture* texture) {
  if (!texture || texture->GetType() != Texture::Type::SourceTexture) return nullptr;
  auto* source = static_cast<SourceTexture*>(texture);
  if (!source->GetRendererData()) source->SetRendererData(SourceTextureRendererDataDX11::Create(source));
  // The cast gives null for missing data or data of another type, and the caller then gets a null
  // view. The returned view is borrowed: no reference is added for the caller.
  auto* data = dynamic_cast<SourceTextureRendererDataDX11*>(source->GetRendererData());
  return data ? data->view : nullptr;
}

// -1 or +1 from one rand() call.
float RandomSign() { return rand() % 2 == 1 ? -1.0f : 1.0f; }

}  // namespace

// ---- ParticleShader

ParticleShader::~ParticleShader() { SafeRelease(m_pEffect); }

// Reads the whole file, compiles it with the fx_5_0 profile and replaces the held effect. A failed
// read or compile returns before the old effect is touched, so it is lost only once new bytecode
// exists.
bool ParticleShader::CreateShader(const std::string& path) {
  FILE* file = fopen(Platform::NativePath(path).c_str(), "rb");
  if (!file) {
    Log::Error("[ParticleShader::CreateShader()] File Open Failed[%s]", path.c_str());
    return false;
  }
  std::vector<char> source;
  // Starting at -1 lets a failed seek and a failed ftell end in the same size test below.
  long size = -1;
  if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
  if (size >= 0 && fseek(file, 0, SEEK_SET) == 0) source.resize(size_t(size));
  const size_t read = source.empty() ? 0 : fread(source.data(), 1, source.size(), file);
  fclose(file);
  if (size <= 0 || read != source.size()) {
    // An empty file has nothing to compile either.
    Log::Error("ParticleShader::CreateShader()] Read From File Failed. ReadSize [%u] Requested Size[%u]",
               unsigned(read), unsigned(size < 0 ? 0 : size));
    return false;
  }
  ID3D10Blob* bytecode = nullptr;
  ID3D10Blob* errors = nullptr;
  const HRESULT hr = D3DX11CompileFromMemory(source.data(), source.size(), path.c_str(), nullptr, nullptr, nullptr,
                                             "fx_5_0", 0, 0, nullptr, &bytecode, &errors, nullptr);
  if (FAILED(hr)) {
    const std::string text =
        errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()) : "";
    Log::Error("Compile Particle Shader Failed. [%s]", text.c_str());
    SafeRelease(errors);
    SafeRelease(bytecode);
    return false;
  }
  // A successful compile can still hand back a blob of warnings, so it is released on this path
  // too.
  SafeRelease(errors);
  SafeRelease(m_pEffect);
  const HRESULT created = D3DX11CreateEffectFromMemory(bytecode->GetBufferPointer(), bytecode->GetBufferSize(), 0,
                                                       m_pRenderer->GetDevice(), &m_pEffect);
  SafeRelease(bytecode);
  return SUCCEEDED(created) && m_pEffect;
}

// ---- ParticleShader_Fire

ParticleShader_Fire::~ParticleShader_Fire() { SafeRelease(m_pInputLayout); }

// m_usable is cleared first and set again only at the end, so each early return leaves the shader
// switched off.
bool ParticleShader_Fire::Init() {
  m_usable = false;
  if (!m_pRenderer || !m_pRenderer->GetDevice()) return false;
  if (!CreateShader(kFireEffectPath) || !BindVariables()) return false;
  // The offsets follow ParticleVertex field by field: 12 bytes of position, 12 of velocity, 8 of
  // size, 4 of age and 4 of type, 40 in all. A change to the struct has to be repeated here and in
  // the effect's vertex input.
  static const D3D11_INPUT_ELEMENT_DESC kLayout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"VELOCITY", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"SIZE", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"AGE", 0, DXGI_FORMAT_R32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TYPE", 0, DXGI_FORMAT_R32_UINT, 0, 36, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  D3DX11_PASS_DESC pass{};
  // The layout is checked against the input signature of the stream-out technique's first pass.
  // Draw leaves it bound for DrawTech as well, so that technique's vertex shader must accept the
  // same vertex.
  if (FAILED(m_pStreamOutTech->GetPassByIndex(0)->GetDesc(&pass))) return false;
  SafeRelease(m_pInputLayout);
  if (FAILED(m_pRenderer->GetDevice()->CreateInputLayout(kLayout, 5, pass.pIAInputSignature,
                                                         pass.IAInputSignatureSize, &m_pInputLayout)))
    return false;
  m_usable = true;
  return true;
}

bool ParticleShader_Fire::BindVariables() {
  m_pStreamOutTech = m_pEffect->GetTechniqueByName("StreamOutTech");
  m_pDrawTech = m_pEffect->GetTechniqueByName("DrawTech");
  if (!m_pStreamOutTech || !m_pStreamOutTech->IsValid() || !m_pDrawTech || !m_pDrawTech->IsValid()) {
    // Both are cleared together because Draw takes a null stream-out technique to mean that
    // nothing is bound yet.
    m_pStreamOutTech = m_pDrawTech = nullptr;
    return false;
  }
  // Each variable by name as its kind; the first missing one fails the binding.
  auto find = [this](const char* name, auto*& out, auto view) {
    ID3DX11EffectVariable* v = m_pEffect->GetVariableByName(name);
    // A name the effect lacks gives an invalid object, not a null, and so does viewing a variable
    // as the wrong kind. Both end up as a failed binding here.
    out = v && v->IsValid() ? (v->*view)() : nullptr;
    return out && out->IsValid();
  };
  const auto scalar = &ID3DX11EffectVariable::AsScalar;
  const auto vector = &ID3DX11EffectVariable::AsVector;
  const auto matrix = &ID3DX11EffectVariable::AsMatrix;
  const auto resource = &ID3DX11EffectVariable::AsShaderResource;
  return find("gGameTime", m_pGameTime, scalar) && find("gTimeStep", m_pTimeStep, scalar) &&
         find("gViewProj", m_pViewProj, matrix) && find("gEyePosW", m_pEyePosW, vector) &&
         find("gEmitPosW", m_pEmitPosW, vector) && find("gEmitDirW", m_pEmitDirW, vector) &&
         find("gEmitterDuration", m_pEmitterDuration, scalar) &&
         find("gEmitDelay_Duration_Scale", m_pEmitDelayDurationScale, vector) &&
         find("gRandomTex", m_pRandomTex, resource) && find("gFireTex", m_pFireTex, resource) &&
         find("gSmokeTex", m_pSmokeTex, resource);
}

void ParticleShader_Fire::SetParameters(RenderParticleEmitter* emitter, const ParticleEmitterSettings& settings,
                                        const MaterialGlobalEnvironment& environment, ParticleShaderSet& set) {
  const float delayDurationScale[4] = {settings.emitDelay, settings.duration, settings.scale, settings.scale};
  // An unresolved texture leaves what the variable held.
  if (ID3D11ShaderResourceView* fire = SourceTextureView(settings.texture.Get())) m_pFireTex->SetResource(fire);
  if (ID3D11ShaderResourceView* smoke = SourceTextureView(settings.texture2.Get())) m_pSmokeTex->SetResource(smoke);
  m_pEmitDelayDurationScale->SetFloatVector(delayDurationScale);
  m_pEmitterDuration->SetFloat(settings.emitterDuration);

  Mat4F viewProj;
  Mat4Multiply(viewProj, m_pRenderer->view, m_pRenderer->projection);
  m_pViewProj->SetMatrix(&viewProj.m[0][0]);

  // A new point in the square around the emitter every frame.
  const float b = float(rand() % 1000 - 500) / 500.0f;
  // Each factor runs from -1.0 to 0.998. A rand() remainder of 750 gives (750 - 500) / 500 = 0.5,
  // which with a positionVar of 2 moves the point by 1.0. The height is not varied.
  const float a = float(rand() % 1000 - 500) / 500.0f;
  const Vec3F at = emitter->GetEmitterPosition();
  const float emitPos[4] = {at.x + a * settings.positionVar, at.y, at.z + b * settings.positionVar, 0.0f};
  m_pEmitPosW->SetFloatVector(emitPos);

  Mat4F cameraWorld;
  Mat4Inverse(cameraWorld, m_pRenderer->view);
  // The inverse of the view matrix places the camera in the world, and its row 3 holds the
  // camera's position.
  const float eye[4] = {cameraWorld.m[3][0], cameraWorld.m[3][1], cameraWorld.m[3][2], 0.0f};
  m_pEyePosW->SetFloatVector(eye);
  m_pGameTime->SetFloat(environment.worldTime);
  m_pTimeStep->SetFloat(environment.timeStep);
  // Without the random texture the effect samples nothing (zeros): the particles
  // then all take the same path.
  m_pRandomTex->SetResource(SourceTextureView(set.randomTexture.Get()));
}

void ParticleShader_Fire::Draw(RenderParticleEmitter* emitter, const MaterialGlobalEnvironment& environment,
                               ParticleShaderSet& set) {
  if (!m_pStreamOutTech) Init();
  // Both tests are needed: an Init that fails after the variables were bound leaves the technique
  // set but m_usable false.
  if (!m_pStreamOutTech || !m_usable) return;
  ParticleEmitterSettings settings;
  if (!emitter->GetEmitterSettings(settings)) return;
  SetParameters(emitter, settings, environment, set);

  ID3D11DeviceContext* context = m_pRenderer->GetContext();
  context->IASetInputLayout(m_pInputLayout);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);

  RendererDataHolder& holder = emitter->GetParticleRendererData();
  if (!holder.Get()) {
    RefPtr<ParticleRendererDataDX11> created(new ParticleRendererDataDX11);
    // The data is attached before its buffers are made. If that fails, later draws find the data
    // without buffers and return below, instead of trying and logging again every frame.
    holder.Set(RefPtr<RendererData>(created.Get()));
    created->InitBuffers(m_pRenderer->GetDevice(), settings);
  }
  auto* data = dynamic_cast<ParticleRendererDataDX11*>(holder.Get());
  if (!data || !data->HasBuffers()) return;

  const UINT offset = 0;
  // The first draw reads the seeded emitters. Later draws read what the previous stream output
  // wrote, which the swap below has put into drawBuffer.
  ID3D11Buffer* input = data->firstDraw ? data->initialBuffer : data->drawBuffer;
  context->IASetVertexBuffers(0, 1, &input, &kStride, &offset);
  context->SOSetTargets(1, &data->streamOutBuffer, &offset);
  D3DX11_TECHNIQUE_DESC technique{};
  m_pStreamOutTech->GetDesc(&technique);
  for (UINT p = 0; p < technique.Passes; ++p) {
    m_pStreamOutTech->GetPassByIndex(p)->Apply(0, context);
    // DrawAuto takes its vertex count from an earlier stream output into the bound buffer. The
    // seed buffer was filled by the CPU and has no such count, so the first draw must state it.
    if (data->firstDraw) {
      context->Draw(data->emitterCount, 0);
      data->firstDraw = false;
    } else {
      context->DrawAuto();
    }
  }
  ID3D11Buffer* none = nullptr;
  // A buffer cannot be a stream output target and a vertex input at once, so the target is unbound
  // before the same buffer is bound for drawing.
  context->SOSetTargets(1, &none, &offset);
  // With buffers A (drawBuffer) and B (streamOutBuffer), the first draw streams seeds into B and
  // renders B; the second reads B, writes A and renders A.
  std::swap(data->drawBuffer, data->streamOutBuffer);
  context->IASetVertexBuffers(0, 1, &data->drawBuffer, &kStride, &offset);

  m_pDrawTech->GetDesc(&technique);
  for (UINT p = 0; p < technique.Passes; ++p) {
    m_pDrawTech->GetPassByIndex(p)->Apply(0, context);
    // The count comes from the stream output just done, so particles born or dropped there are
    // counted without a read back to the CPU.
    context->DrawAuto();
  }
}

// ---- ParticleShaderSet

void ParticleShaderSet::Draw(DX11Renderer* renderer, RenderParticleEmitter* emitter,
                             const MaterialGlobalEnvironment& environment) {
  if (!renderer || !emitter) return;
  // An empty set grows to a single slot, so kind 0 can draw and higher kinds leave at the size
  // test.
  if (shaders.empty()) shaders.resize(1);
  const uint32_t kind = emitter->GetParticleKind();
  if (kind >= shaders.size()) return;
  if (!shaders[kind]) {
    if (kind != 0) return;
    shaders[kind] = std::make_unique<ParticleShader_Fire>(renderer);
  }
  if (!m_triedRandomTexture) {
    // Set before the load, so that a missing file is tried once and not on every draw.
    m_triedRandomTexture = true;
    randomTexture = RefPtr<Texture>(SourceTexture::Create(kRandomTexturePath));
    // Called for its side effect: the device view is made now, not in the middle of setting
    // parameters.
    SourceTextureView(randomTexture.Get());
  }
  // This cast holds only while each filled slot is a ParticleShader_Fire; another effect class
  // would need a call through the base instead.
  auto* fire = static_cast<ParticleShader_Fire*>(shaders[kind].get());
  if (fire->IsUsable()) fire->Draw(emitter, environment, *this);
}

void ParticleShaderSet::Release() {
  shaders.clear();
  randomTexture.Reset();
}

// ---- ParticleRendererDataDX11

ParticleRendererDataDX11::~ParticleRendererDataDX11() {
  SafeRelease(initialBuffer);
  SafeRelease(drawBuffer);
  SafeRelease(streamOutBuffer);
}

bool ParticleRendererDataDX11::InitBuffers(ID3D11Device* device, const ParticleEmitterSettings& settings) {
  if (!device) return false;
  // From here on the clamped counts are used for seeds, buffer sizes and the first draw alike, so
  // they cannot disagree.
  const uint32_t emitters = std::min(settings.emitterCount, ParticleEmitterSettings::kMaxEmitters);
  const uint32_t particles = std::min(settings.maxParticles, ParticleEmitterSettings::kMaxParticles);
  if (emitters != settings.emitterCount || particles != settings.maxParticles)
    Log::Warning("[ParticleRendererDataDX11::InitBuffers] Emitters [%u] and Max Particles [%u] clamped to [%u] [%u]",
                 settings.emitterCount, settings.maxParticles, emitters, particles);
  if (emitters == 0 || particles == 0) {
    Log::Warning("[ParticleRendererDataDX11::InitBuffers] Emitters [%u] Max Particles [%u]: nothing to draw",
                 settings.emitterCount, settings.maxParticles);
    return false;
  }

  // The seeds start zeroed, and the loop sets only velocity and age; position, size and type go to
  // the GPU as zero.
  std::vector<ParticleVertex> seeds(emitters, ParticleVertex{});
  for (ParticleVertex& seed : seeds) {
    const float s1 = RandomSign();
    // The speed varies to either side. With a speed of 10, a variation of 4, a remainder of 500
    // and a sign of -1, the result is 10 - 0.5 * 4 = 8. The age below is spread the same way.
    const float speed = settings.emitterSpeed + float(rand() % 1000) / 1000.0f * settings.emitterSpeedVar * s1;
    Vec3F direction;
    RandomDirection(direction);
    seed.velocity[0] = direction.x * speed;
    seed.velocity[1] = direction.y * speed;
    seed.velocity[2] = direction.z * speed;
    const float s2 = RandomSign();
    seed.age = settings.emitterStartTime + float(rand() % 1000) / 1000.0f * settings.emitterStartTimeVar * s2;
  }
  // Both counts are clamped, so the byte sizes fit 32 bits with room to spare.
  const uint64_t seedBytes = uint64_t(emitters) * kStride;
  // Both stream buffers get this same size, since they trade places; 1000 particles take 40000
  // bytes.
  const uint64_t streamBytes = uint64_t(particles) * kStride;
  D3D11_BUFFER_DESC initial{UINT(seedBytes), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3D11_SUBRESOURCE_DATA seedData{seeds.data(), 0, 0};
  D3D11_BUFFER_DESC stream{UINT(streamBytes), D3D11_USAGE_DEFAULT,
                           D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_STREAM_OUTPUT, 0, 0, 0};
  if (FAILED(device->CreateBuffer(&initial, &seedData, &initialBuffer)) ||
      FAILED(device->CreateBuffer(&stream, nullptr, &drawBuffer)) ||
      FAILED(device->CreateBuffer(&stream, nullptr, &streamOutBuffer))) {
    Log::Error("[ParticleRendererDataDX11::InitBuffers] CreateBuffer Failed: Emitters [%u] Max Particles [%u]",
               emitters, particles);
    // A later buffer can fail after earlier ones were made. Releasing all three keeps HasBuffers
    // an all-or-nothing answer.
    SafeRelease(initialBuffer);
    SafeRelease(drawBuffer);
    SafeRelease(streamOutBuffer);
    return false;
  }
  emitterCount = emitters;
  return true;
}

}  // namespace Tamrin
