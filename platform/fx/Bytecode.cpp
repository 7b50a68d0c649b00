/*
 * Flattens a parsed effect into little-endian bytes and rebuilds it from them. WriteBytecode
 * appends a four-byte mark, a version and six counted lists; ReadBytecode takes the same fields in
 * the same order, so a change to one must be matched in the other. The reader's failure flag is
 * not cleared once set, and later lists are skipped after it. Techniques come last because their
 * passes hold indices into the lists before them. The caller gets a filled description only when
 * the whole input was used without a failure.
 */
#include "platform/fx/Effect.h"

#include <algorithm>
#include <cstring>

namespace fx {
namespace {

constexpr char kMagic[4] = {'T', 'F', 'X', 'B'};
constexpr uint32_t kMaxCount = 1u << 20;

class Writer {
 public:
  // Lowest byte first whatever the host's own order: 0x01020304 goes out as 04 03 02 01.
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  // Stores the bit pattern, so a default value reads back exactly, with no trip through text.
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void Str(const std::string& s) {
    U32(uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> out;
};

class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : data_(d), size_(n) {}
  // pos_ stays at or below size_, so the subtraction cannot wrap. A failed read leaves pos_ where
  // it was.
  bool U32(uint32_t& v) {
    if (size_ - pos_ < 4) return Bad();
    v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 | uint32_t(data_[pos_ + 2]) << 16 |
        uint32_t(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = int32_t(u);
    return true;
  }
  bool F32(float& f) {
    uint32_t v;
    if (!U32(v)) return false;
    std::memcpy(&f, &v, 4);
    return true;
  }
  bool Bool(bool& b) {
    uint32_t v;
    if (!U32(v) || v > 1) return Bad();
    b = v == 1;
    return true;
  }
  // `count` is one more than the highest enumerator and has to grow with the enum. The range test
  // comes before the cast, so a number without an enumerator is not stored.
  template <typename E>
  bool Enum(E& e, uint32_t count) {
    uint32_t v;
    if (!U32(v) || v >= count) return Bad();
    e = E(v);
    return true;
  }
  bool Str(std::string& s) {
    uint32_t n;
    // Compares with the bytes left instead of adding n to pos_, a sum that could wrap where size_t
    // has 32 bits.
    if (!U32(n) || n > size_ - pos_) return Bad();
    s.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }
  // A count of records each at least `minBytes` long must fit in what is left.
  bool Count(uint32_t& n, size_t minBytes) {
    // Runs before the caller resizes a vector, so a count of a million records in a short input is
    // refused without allocating them.
    if (!U32(n) || n > kMaxCount || uint64_t(n) * minBytes > size_ - pos_) return Bad();
    return true;
  }
  // Accepts kNone or an index below `count`; when the list is empty, kNone alone passes.
  bool Index(int32_t& v, size_t count) {
    if (!I32(v) || v < kNone || (v != kNone && size_t(v) >= count)) return Bad();
    return true;
  }
  bool AtEnd() const { return pos_ == size_; }
  bool failed = false;

 private:
  // Failure is sticky, which lets a caller run several reads in a row and test `failed` once.
  bool Bad() {
    failed = true;
    return false;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

// Enums are stored as their numeric values, so reordering enumerators changes what existing
// bytecode means just as moving a field does.
std::vector<uint8_t> WriteBytecode(const EffectDesc& d) {
  Writer w;
  w.out.insert(w.out.end(), kMagic, kMagic + 4);
  w.U32(kBytecodeVersion);
  w.U32(uint32_t(d.parameters.size()));
  for (const Parameter& p : d.parameters) {
    w.Str(p.name);
    w.Str(p.semantic);
    w.U32(uint32_t(p.type));
    w.Str(p.typeName);
    w.U32(p.rows);
    w.U32(p.columns);
    w.U32(p.elements);
    w.U32(uint32_t(p.defaults.size()));
    for (float f : p.defaults) w.F32(f);
  }
  w.U32(uint32_t(d.programs.size()));
  for (const Program& p : d.programs) {
    w.Str(p.name);
    w.U32(uint32_t(p.stage));
    w.U32(uint32_t(p.inputs.size()));
    for (const InputElement& e : p.inputs) {
      w.Str(e.semantic);
      w.U32(e.index);
      w.Str(e.name);
      w.Str(e.glslType);
      w.U32(e.components);
      w.U32(e.integer ? 1 : 0);
    }
    w.U32(uint32_t(p.streamOut.size()));
    for (const std::string& s : p.streamOut) w.Str(s);
    w.Str(p.body);
    w.U32(p.line);
  }
  w.U32(uint32_t(d.blendStates.size()));
  for (const BlendState& b : d.blendStates) {
    w.Str(b.name);
    w.U32(b.enable ? 1 : 0);
    w.U32(uint32_t(b.src));
    w.U32(uint32_t(b.dest));
    w.U32(uint32_t(b.op));
    w.U32(uint32_t(b.srcAlpha));
    w.U32(uint32_t(b.destAlpha));
    w.U32(uint32_t(b.opAlpha));
    w.U32(b.writeMask);
  }
  w.U32(uint32_t(d.depthStates.size()));
  for (const DepthStencilState& s : d.depthStates) {
    w.Str(s.name);
    w.U32(s.depthEnable ? 1 : 0);
    w.U32(s.depthWrite ? 1 : 0);
    w.U32(uint32_t(s.func));
  }
  w.U32(uint32_t(d.rasterStates.size()));
  for (const RasterizerState& r : d.rasterStates) {
    w.Str(r.name);
    w.U32(uint32_t(r.cull));
    w.U32(uint32_t(r.fill));
    w.U32(r.frontCounterClockwise ? 1 : 0);
  }
  w.U32(uint32_t(d.techniques.size()));
  for (const Technique& t : d.techniques) {
    w.Str(t.name);
    w.U32(uint32_t(t.passes.size()));
    for (const Pass& p : t.passes) {
      w.Str(p.name);
      w.I32(p.vertex);
      w.I32(p.geometry);
      w.I32(p.pixel);
      w.I32(p.blend);
      w.I32(p.depth);
      w.I32(p.raster);
    }
  }
  // w.out is a member, not a local variable, so without the move the return would copy the whole
  // buffer.
  return std::move(w.out);
}

bool ReadBytecode(const uint8_t* data, size_t size, EffectDesc& out, std::string& error) {
  // Cleared first and filled by the last step, so `out` is an empty description whenever this
  // returns false.
  out = EffectDesc{};
  if (!data || size < 8 || std::memcmp(data, kMagic, 4) != 0) {
    error = "not effect bytecode";
    return false;
  }
  Reader r(data + 4, size - 4);
  uint32_t version = 0;
  // The size test above guarantees these four bytes, so the result needs no check.
  r.U32(version);
  if (version != kBytecodeVersion) {
    error = "effect bytecode version " + std::to_string(version) + " is not " + std::to_string(kBytecodeVersion);
    return false;
  }
  EffectDesc d;
  uint32_t n = 0;
  if (r.Count(n, 36)) {
    d.parameters.resize(n);
    for (Parameter& p : d.parameters) {
      uint32_t count = 0;
      if (!(r.Str(p.name) && r.Str(p.semantic) && r.Enum(p.type, 6) && r.Str(p.typeName) && r.U32(p.rows) &&
            r.U32(p.columns) && r.U32(p.elements) && r.Count(count, 4)))
        break;
      // The default count must agree with the shape: a float4x4 array of 2 needs 4 * 4 * 2 = 32, a
      // plain float3 needs 1 * 3 * 1 = 3, and a texture with 0 rows needs none.
      if (p.rows > 4 || p.columns > 4 || p.elements > 4096 ||
          count != size_t(p.rows) * p.columns * std::max<uint32_t>(1, p.elements)) {
        r.failed = true;
        break;
      }
      p.defaults.resize(count);
      for (float& f : p.defaults) r.F32(f);
    }
  }
  // 24 is the shortest possible program: six four-byte fields, with its strings and lists empty.
  if (!r.failed && r.Count(n, 24)) {
    d.programs.resize(n);
    for (Program& p : d.programs) {
      uint32_t inputs = 0, captured = 0;
      if (!(r.Str(p.name) && r.Enum(p.stage, 3) && r.Count(inputs, 24))) break;
      p.inputs.resize(inputs);
      for (InputElement& e : p.inputs) {
        if (!(r.Str(e.semantic) && r.U32(e.index) && r.Str(e.name) && r.Str(e.glslType) && r.U32(e.components) &&
              r.Bool(e.integer)))
          break;
      }
      // The break above leaves only the inner loop, so the flag is tested before the program's
      // remaining fields are read.
      if (r.failed || !r.Count(captured, 4)) break;
      p.streamOut.resize(captured);
      for (std::string& s : p.streamOut) r.Str(s);
      r.Str(p.body);
      r.U32(p.line);
      if (r.failed) break;
    }
  }
  if (!r.failed && r.Count(n, 36)) {
    d.blendStates.resize(n);
    for (BlendState& b : d.blendStates) {
      if (!(r.Str(b.name) && r.Bool(b.enable) && r.Enum(b.src, 10) && r.Enum(b.dest, 10) && r.Enum(b.op, 5) &&
            r.Enum(b.srcAlpha, 10) && r.Enum(b.destAlpha, 10) && r.Enum(b.opAlpha, 5) && r.U32(b.writeMask)))
        break;
    }
  }
  if (!r.failed && r.Count(n, 16)) {
    d.depthStates.resize(n);
    for (DepthStencilState& s : d.depthStates)
      if (!(r.Str(s.name) && r.Bool(s.depthEnable) && r.Bool(s.depthWrite) && r.Enum(s.func, 8))) break;
  }
  if (!r.failed && r.Count(n, 16)) {
    d.rasterStates.resize(n);
    for (RasterizerState& s : d.rasterStates)
      if (!(r.Str(s.name) && r.Enum(s.cull, 3) && r.Enum(s.fill, 2) && r.Bool(s.frontCounterClockwise))) break;
  }
  if (!r.failed && r.Count(n, 8)) {
    d.techniques.resize(n);
    for (Technique& t : d.techniques) {
      uint32_t passes = 0;
      if (!(r.Str(t.name) && r.Count(passes, 28))) break;
      t.passes.resize(passes);
      for (Pass& p : t.passes) {
        if (!(r.Str(p.name) && r.Index(p.vertex, d.programs.size()) && r.Index(p.geometry, d.programs.size()) &&
              r.Index(p.pixel, d.programs.size()) && r.Index(p.blend, d.blendStates.size()) &&
              r.Index(p.depth, d.depthStates.size()) && r.Index(p.raster, d.rasterStates.size())))
          break;
        // Runs after Index has bounded the value, so the lookup stays inside the list; kNone is
        // let through before it.
        auto stageIs = [&](int32_t index, Stage stage) {
          return index == kNone || d.programs[size_t(index)].stage == stage;
        };
        if (p.vertex == kNone || !stageIs(p.vertex, Stage::Vertex) || !stageIs(p.geometry, Stage::Geometry) ||
            !stageIs(p.pixel, Stage::Pixel))
          r.failed = true;
      }
      if (r.failed) break;
    }
  }
  // Bytes left over count as damage too, since a correct stream ends exactly after the last pass.
  if (r.failed || !r.AtEnd()) {
    error = "effect bytecode is damaged";
    return false;
  }
  out = std::move(d);
  return true;
}

}  // namespace fx
