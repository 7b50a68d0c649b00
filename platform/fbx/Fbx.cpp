/*
 * Reads a model file through Assimp and rebuilds it as a tree of FbxNode objects with meshes,
 * skins and animation tracks. Initialize must succeed first: it loads the file and lists the
 * takes, and Import then converts nodes, tracks and meshes and hands the finished tree to the
 * scene. Axis and unit changes leave the vertices alone; they go into the conversion of the
 * top-level nodes and into the cluster matrices, and evaluating a transform picks them up.
 * Matrices act on row vectors and keep translation in row 3.
 */
#include "platform/fbx/Fbx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>
#include <assimp/version.h>

namespace fbx {

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// For row vectors a acts first and b second. The result is built in a matrix of its own, so it may
// be assigned over either input.
FbxAMatrix Multiply(const double a[4][4], const double b[4][4]) {
  FbxAMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
      r.m[i][j] = sum;
    }
  return r;
}

// Assimp keeps translation in column 3; ours is in row 3.
FbxAMatrix FromAssimp(const aiMatrix4x4& a) {
  FbxAMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a[j][i];
  return r;
}

// Row-vector rotation from a unit quaternion.
FbxAMatrix FromQuaternion(const FbxVector4& q) {
  double x = q[0], y = q[1], z = q[2], w = q[3];
  FbxAMatrix r;
  // A quarter turn about z has z = w = 0.7071, so m[0][0] = 1 - 2 * 0.5 = 0 and m[0][1] = 2 * 0.5
  // = 1: the x axis turns to plus y.
  r.m[0][0] = 1 - 2 * (y * y + z * z); r.m[0][1] = 2 * (x * y + z * w); r.m[0][2] = 2 * (x * z - y * w);
  r.m[1][0] = 2 * (x * y - z * w); r.m[1][1] = 1 - 2 * (x * x + z * z); r.m[1][2] = 2 * (y * z + x * w);
  r.m[2][0] = 2 * (x * z + y * w); r.m[2][1] = 2 * (y * z - x * w); r.m[2][2] = 1 - 2 * (x * x + y * y);
  return r;
}

// Scaling whole rows of the rotation makes scale act before rotation, and translation in row 3
// comes last. The last column keeps its identity values from the constructor.
FbxAMatrix FromTrs(const FbxVector4& t, const FbxAMatrix& rotation, const FbxVector4& s) {
  FbxAMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = rotation.m[i][j] * s[i];
  for (int j = 0; j < 3; ++j) r.m[3][j] = t[j];
  return r;
}

FbxVector4 Lerp(const FbxVector4& a, const FbxVector4& b, double f) {
  FbxVector4 r;
  for (int i = 0; i < 4; ++i) r[i] = a[i] + (b[i] - a[i]) * f;
  return r;
}

// Takes b by value because it may flip its sign.
FbxVector4 Slerp(const FbxVector4& a, FbxVector4 b, double f) {
  double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // A quaternion and its negative are the same rotation; flipping b makes the blend take the
  // shorter arc.
  if (dot < 0.0) {
    dot = -dot;
    for (int i = 0; i < 4; ++i) b[i] = -b[i];
  }
  double wa = 1.0 - f, wb = f;
  // Above this limit the angle is under about 0.8 degrees and its sine nears zero, so the linear
  // weights stand. The test also keeps acos away from a dot product that rounding has pushed above
  // 1.
  if (dot < 0.9999) {
    double angle = std::acos(dot), s = std::sin(angle);
    wa = std::sin((1.0 - f) * angle) / s;
    wb = std::sin(f * angle) / s;
  }
  FbxVector4 r;
  double len = 0.0;
  for (int i = 0; i < 4; ++i) {
    r[i] = a[i] * wa + b[i] * wb;
    len += r[i] * r[i];
  }
  // Linear weights shorten the result slightly, so it is brought back to unit length; a zero
  // result is left as it is.
  len = std::sqrt(len);
  if (len > 0.0)
    for (int i = 0; i < 4; ++i) r[i] /= len;
  return r;
}

// Keys clamp at both ends.
FbxVector4 Sample(const std::vector<std::pair<double, FbxVector4>>& keys, double t, bool rotation) {
  // The list must hold at least one key, in rising time order. AddTracks gives every list a key,
  // even when the file has no curve for it.
  if (t <= keys.front().first) return keys.front().second;
  if (t >= keys.back().first) return keys.back().second;
  // Past the two clamps t lies between the first and last key times, so next is never the first
  // key nor the end, and next - 1 is valid.
  auto next = std::upper_bound(keys.begin(), keys.end(), t,
                               [](double v, const std::pair<double, FbxVector4>& k) { return v < k.first; });
  auto prev = next - 1;
  double span = next->first - prev->first;
  // With keys at 1.0 and 3.0, t = 1.5 gives f = 0.5 / 2.0 = 0.25.
  double f = span > 0.0 ? (t - prev->first) / span : 0.0;
  return rotation ? Slerp(prev->second, next->second, f) : Lerp(prev->second, next->second, f);
}

// Visits a parent before its children. A plain function pointer cannot hold captures, so the
// matrix travels along as c.
void ForEachNode(FbxNode* node, void (*fn)(FbxNode*, const FbxAMatrix&), const FbxAMatrix& c) {
  fn(node, c);
  for (auto& child : node->children) ForEachNode(child.get(), fn, c);
}

// Depth first, parent before children; when names repeat, the first match in that order wins.
FbxNode* FindNode(FbxNode* node, const std::string& name) {
  if (node->name == name) return node;
  for (auto& child : node->children)
    if (FbxNode* found = FindNode(child.get(), name)) return found;
  return nullptr;
}

// Binary files begin with a fixed signature, while text files name their header section near the
// top, so the first 4095 bytes are searched. A file that cannot be opened gives an empty text and
// thus false.
bool LooksLikeFbx(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char head[4096] = {};
  file.read(head, sizeof(head) - 1);
  // Short files end the read early, so gcount gives the true length. Passing it also keeps zero
  // bytes from cutting the text off.
  std::string text(head, size_t(file.gcount()));
  return text.rfind("Kaydara FBX Binary", 0) == 0 || text.find("FBXHeaderExtension") != std::string::npos;
}

}  // namespace

// Starts as the identity; FromTrs and the loops that multiply matrices up depend on this.
FbxAMatrix::FbxAMatrix() {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] = i == j ? 1.0 : 0.0;
}

// Angles are in degrees. A point is scaled, turned about x, then y, then z, and moved last.
FbxAMatrix::FbxAMatrix(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s) : FbxAMatrix() {
  FbxAMatrix rx, ry, rz;
  double ax = r[0] * kDegToRad, ay = r[1] * kDegToRad, az = r[2] * kDegToRad;
  rx.m[1][1] = std::cos(ax); rx.m[1][2] = std::sin(ax); rx.m[2][1] = -std::sin(ax); rx.m[2][2] = std::cos(ax);
  ry.m[0][0] = std::cos(ay); ry.m[0][2] = -std::sin(ay); ry.m[2][0] = std::sin(ay); ry.m[2][2] = std::cos(ay);
  rz.m[0][0] = std::cos(az); rz.m[0][1] = std::sin(az); rz.m[1][0] = -std::sin(az); rz.m[1][1] = std::cos(az);
  FbxAMatrix rot = Multiply(Multiply(rx.m, ry.m).m, rz.m);
  *this = FromTrs(t, rot, s);
}

// The operands are swapped, so the right one acts first, as in parent * local. If T moves by 5 and
// S scales by 2, T * S takes 1 to 2 and then to 7.
FbxAMatrix FbxAMatrix::operator*(const FbxAMatrix& other) const { return Multiply(other.m, m); }

void FbxAMatrix::SetRow(int i, const FbxVector4& row) {
  for (int j = 0; j < 4; ++j) m[i][j] = row[j];
}

// Reduces the left half of a 4 by 8 array to the identity while the same row steps turn the right
// half into the inverse.
FbxAMatrix FbxAMatrix::Inverse() const {
  // Gauss-Jordan with partial pivoting; a singular matrix gives the identity.
  double a[4][8];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m[i][j];
      a[i][j + 4] = i == j ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (a[pivot][c] == 0.0) return FbxAMatrix();
    if (pivot != c)
      for (int j = 0; j < 8; ++j) std::swap(a[c][j], a[pivot][j]);
    double d = a[c][c];
    for (int j = 0; j < 8; ++j) a[c][j] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      // Copied first, because the loop below overwrites a[r][c] at j == c while later columns
      // still need the old value.
      double f = a[r][c];
      for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
    }
  }
  FbxAMatrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a[i][j + 4];
  return r;
}

// Overwrites an existing entry, so each name appears once and GetBoolProp can stop at the first
// match.
void FbxIOSettings::SetBoolProp(const std::string& name, bool value) {
  for (auto& prop : m_props)
    if (prop.first == name) {
      prop.second = value;
      return;
    }
  m_props.emplace_back(name, value);
}

// A name that was never set reads as false, just like one set to false.
bool FbxIOSettings::GetBoolProp(const std::string& name) const {
  for (const auto& prop : m_props)
    if (prop.first == name) return prop.second;
  return false;
}

FbxManager* FbxManager::Create() { return new FbxManager(); }

// Deletes the object itself, so it must come from Create and must not be touched afterwards.
void FbxManager::Destroy() { delete this; }

const char* FbxManager::GetVersion() const {
  // Static, so the text is built once and the returned pointer stays valid after the call.
  static const std::string text = "Assimp " + std::to_string(aiGetVersionMajor()) + "." +
                                  std::to_string(aiGetVersionMinor()) + "." +
                                  std::to_string(aiGetVersionPatch());
  return text.c_str();
}

// Takes ownership of the settings, so the caller must not delete them.
void FbxManager::SetIOSettings(FbxIOSettings* settings) { m_settings.reset(settings); }

// Loads nothing and ignores the path; callers that test the result simply carry on.
bool FbxManager::LoadPluginsDirectory(const std::string&) { return true; }

// ConvertSystemUnit multiplies the two numbers, here to 100, the centimetres in a metre.
const FbxSystemUnit FbxSystemUnit::m{100.0, 1.0};

// Only start offsets are stored, so a polygon ends where the next begins or, for the last, at the
// end of the vertex list. Starts 0, 3, 7 with 10 vertices give sizes 3, 4, 3. A bad index gives
// -1.
int FbxMesh::GetPolygonSize(int polygon) const {
  if (polygon < 0 || polygon >= GetPolygonCount()) return -1;
  size_t end = size_t(polygon) + 1 < polygonStarts.size() ? size_t(polygonStarts[size_t(polygon) + 1])
                                                           : polygonVertices.size();
  return int(end) - polygonStarts[size_t(polygon)];
}

int FbxMesh::GetPolygonVertex(int polygon, int corner) const {
  int size = GetPolygonSize(polygon);
  // A bad polygon index arrives here as size -1, so one test covers both arguments.
  if (size < 0 || corner < 0 || corner >= size) return -1;
  return polygonVertices[size_t(polygonStarts[size_t(polygon)] + corner)];
}

int FbxMesh::GetTextureUVIndex(int polygon, int corner, ETextureType) const {
  // Every UV element is stored per control point.
  return GetPolygonVertex(polygon, corner);
}

// A track replaces the whole local transform rather than adding to it. The conversion is the left
// factor, so it acts last, with or without a track.
FbxAMatrix FbxNode::EvaluateLocalTransform(FbxTime time) const {
  FbxAMatrix local = localTransform;
  if (track) {
    double t = time.GetSecondDouble();
    FbxAMatrix rotation = FromQuaternion(Sample(track->rotations, t, true));
    local = FromTrs(Sample(track->positions, t, false), rotation, Sample(track->scalings, t, false));
  }
  return conversion * local;
}

FbxAMatrix FbxNode::EvaluateGlobalTransform(FbxTime time) const {
  FbxAMatrix global = EvaluateLocalTransform(time);
  // Each parent goes on the left, so the node's own transform acts first and the topmost one last.
  for (const FbxNode* p = parent; p; p = p->parent) global = p->EvaluateLocalTransform(time) * global;
  return global;
}

FbxScene* FbxScene::Create(FbxManager* manager, const std::string& name) {
  if (!manager) return nullptr;
  FbxScene* scene = new FbxScene();
  scene->m_name = name;
  // An empty root exists from the start, so ApplyConversion can follow m_root even before an
  // import.
  scene->m_root = std::make_unique<FbxNode>();
  scene->m_root->name = "RootNode";
  return scene;
}

void FbxScene::Destroy() { delete this; }

// Tree and settings change together because the settings describe the axes and unit of that very
// tree.
void FbxScene::Reset(std::unique_ptr<FbxNode> root, const FbxGlobalSettings& settings) {
  m_root = std::move(root);
  m_settings = settings;
}

void FbxScene::ApplyConversion(const FbxAMatrix& c) {
  // Only top-level nodes get the factor, since deeper nodes inherit it through their parents;
  // giving it to every node would apply it once per level. A later call goes on the left and acts
  // after earlier ones.
  for (auto& child : m_root->children) child->conversion = c * child->conversion;
  // Cluster matrices are global: they turn with the scene.
  ForEachNode(m_root.get(), [](FbxNode* node, const FbxAMatrix& m) {
    if (!node->mesh) return;
    for (FbxSkin& skin : node->mesh->skins)
      for (FbxCluster& cluster : skin.clusters) {
        // Both matrices take the same factor, so for an invertible m it cancels in
        // transformLink.Inverse() * transform.
        cluster.transform = m * cluster.transform;
        cluster.transformLink = m * cluster.transformLink;
      }
  }, c);
}

void FbxScene::ConvertAxisSystem(FbxAxisSystem::EPreDefinedAxisSystem target) {
  FbxGlobalSettings& s = m_settings;
  // The three axes must be different and within 0 to 2, or the matrix below would lose a dimension
  // or be written out of bounds. Otherwise Y up, Z front and X sideways are assumed, with the
  // signs kept.
  bool distinct = s.upAxis != s.frontAxis && s.upAxis != s.coordAxis && s.frontAxis != s.coordAxis &&
                  s.upAxis >= 0 && s.upAxis < 3 && s.frontAxis >= 0 && s.frontAxis < 3 &&
                  s.coordAxis >= 0 && s.coordAxis < 3;
  if (!distinct) {
    s.upAxis = 1, s.frontAxis = 2, s.coordAxis = 0;
  }
  // Target axes (index, sign) for coord, up and front.
  int tc = 0, tu = 2, tf = 1, tfs = -1;
  // Targets other than eMayaYUp end as Z up with front along minus Y, the values set above.
  if (target == FbxAxisSystem::eMayaYUp) tu = 1, tf = 2, tfs = 1;
  if (target == FbxAxisSystem::eMayaZUp) tu = 2, tf = 1, tfs = -1;
  FbxAMatrix c;
  // Clears the identity's diagonal first, since leftover ones would mix with the axis entries.
  for (int i = 0; i < 4; ++i) c.SetRow(i, FbxVector4(0, 0, 0, i == 3 ? 1.0 : 0.0));
  // The row is the source axis and the column the target axis. From Y up, Z front, X sideways, all
  // positive, to Z up, the point (1, 2, 3) becomes (1, -3, 2).
  c.m[s.coordAxis][tc] = double(s.coordSign >= 0 ? 1 : -1);
  c.m[s.upAxis][tu] = double(s.upSign >= 0 ? 1 : -1);
  c.m[s.frontAxis][tf] = double((s.frontSign >= 0 ? 1 : -1) * tfs);
  ApplyConversion(c);
  // Records the new axes only after the matrix is built from the old ones. A second call with the
  // same target then yields the identity.
  s.coordAxis = tc, s.coordSign = 1, s.upAxis = tu, s.upSign = 1, s.frontAxis = tf, s.frontSign = tfs;
}

void FbxScene::ConvertSystemUnit(const FbxSystemUnit& target) {
  double to = target.scaleFactor * target.multiplier;
  // Written as negated comparisons so that NaN is turned away along with zero and negative units.
  if (!(m_settings.unitScaleFactor > 0.0) || !(to > 0.0)) return;
  // From a unit of 1 to metres this is 1 / 100 = 0.01, so a length of 250 becomes 2.5.
  double f = m_settings.unitScaleFactor / to;
  FbxAMatrix c;
  for (int i = 0; i < 3; ++i) c.m[i][i] = f;
  ApplyConversion(c);
  m_settings.unitScaleFactor = to;
}

// The importer owns the scene it returns, so the scene pointer is good only until the next
// ReadFile or the importer's end.
struct FbxImporter::Impl {
  Assimp::Importer importer;
  const aiScene* scene = nullptr;
};

FbxImporter::FbxImporter() : m_impl(std::make_unique<Impl>()) {}
// Defined after Impl, because a unique_ptr needs the complete type to delete it.
FbxImporter::~FbxImporter() = default;

FbxImporter* FbxImporter::Create(FbxManager* manager, const std::string&) {
  return manager ? new FbxImporter() : nullptr;
}

void FbxImporter::Destroy() { delete this; }

// Out of range gives null. The pointer leads into m_takes, so the next Initialize invalidates it.
const FbxTakeInfo* FbxImporter::GetTakeInfo(int i) const {
  return i >= 0 && i < int(m_takes.size()) ? &m_takes[size_t(i)] : nullptr;
}

bool FbxImporter::Initialize(const std::string& path, int, FbxIOSettings*) {
  m_takes.clear();
  // Only recorded; a file that does not look like FBX still goes to Assimp.
  m_isFbx = LooksLikeFbx(path);
  // Must be set before ReadFile. Assimp then folds pivots into the node transforms instead of
  // adding helper nodes for them.
  m_impl->importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
  // No post-processing flags, so polygons are not triangulated and vertices are not joined.
  m_impl->scene = m_impl->importer.ReadFile(path, 0);
  if (!m_impl->scene || !m_impl->scene->mRootNode) {
    m_status.error = m_impl->importer.GetErrorString();
    if (m_status.error.empty()) m_status.error = "no scene";
    return false;
  }
  const aiScene* scene = m_impl->scene;
  for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
    const aiAnimation* anim = scene->mAnimations[a];
    FbxTakeInfo take;
    take.mName = anim->mName.C_Str();
    // The prefix is 11 characters long.
    if (take.mName.rfind("AnimStack::", 0) == 0) take.mName.erase(0, 11);
    take.mImportName = take.mName;
    // AddTracks falls back to the same rate, so take spans and key times agree.
    double tps = anim->mTicksPerSecond > 0.0 ? anim->mTicksPerSecond : 25.0;
    double lo = 0.0, hi = 0.0;
    bool any = false;
    for (unsigned c = 0; c < anim->mNumChannels; ++c) {
      const aiNodeAnim* ch = anim->mChannels[c];
      auto widen = [&](double t) {
        // The first key sets both ends; otherwise a take that starts at tick 50 would be stretched
        // back to 0.
        lo = any ? std::min(lo, t) : t;
        hi = any ? std::max(hi, t) : t;
        any = true;
      };
      for (unsigned k = 0; k < ch->mNumPositionKeys; ++k) widen(ch->mPositionKeys[k].mTime);
      for (unsigned k = 0; k < ch->mNumRotationKeys; ++k) widen(ch->mRotationKeys[k].mTime);
      for (unsigned k = 0; k < ch->mNumScalingKeys; ++k) widen(ch->mScalingKeys[k].mTime);
    }
    // Ticks 50 to 100 at 25 per second give 2 to 4 seconds; a take without keys spans 0 to 0.
    take.mLocalTimeSpan.start.SetSecondDouble(lo / tps);
    take.mLocalTimeSpan.stop.SetSecondDouble(hi / tps);
    m_takes.push_back(take);
  }
  return true;
}

namespace {

// Keeps the children in Assimp's order, because AddMeshes later pairs both trees by child index.
std::unique_ptr<FbxNode> ConvertNode(const aiNode* source, FbxNode* parent) {
  auto node = std::make_unique<FbxNode>();
  node->name = source->mName.C_Str();
  node->parent = parent;
  node->localTransform = FromAssimp(source->mTransformation);
  bool show = true;
  // When the key is missing or not a bool, node->show keeps its default.
  if (source->mMetaData && source->mMetaData->Get("Show", show)) node->show = show;
  for (unsigned i = 0; i < source->mNumChildren; ++i)
    node->children.push_back(ConvertNode(source->mChildren[i], node.get()));
  return node;
}

// The global transform without animation.
FbxAMatrix BindGlobal(const FbxNode* node) {
  FbxAMatrix global;
  // Reads localTransform and not the track, so the result holds although AddTracks has already
  // run.
  for (const FbxNode* n = node; n; n = n->parent) global = n->conversion * n->localTransform * global;
  return global;
}

// Joins all Assimp meshes of a node into one FbxMesh, then does the same for the children.
void AddMeshes(const aiScene* scene, const aiNode* source, FbxNode* node, FbxNode* root) {
  if (source->mNumMeshes > 0) {
    auto mesh = std::make_unique<FbxMesh>();
    mesh->node = node;
    // A first pass finds the layers that at least one piece has, since a layer needs an entry for
    // every control point of the joined mesh.
    bool hasNormals = false, hasTangents = false, hasBones = false;
    unsigned uvSets = 0;
    for (unsigned i = 0; i < source->mNumMeshes; ++i) {
      if (source->mMeshes[i] >= scene->mNumMeshes) continue;
      const aiMesh* m = scene->mMeshes[source->mMeshes[i]];
      hasNormals |= m->HasNormals();
      hasTangents |= m->HasTangentsAndBitangents();
      hasBones |= m->HasBones();
      for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c)
        if (m->HasTextureCoords(c)) uvSets = std::max(uvSets, c + 1);
    }
    if (hasNormals) mesh->normals.resize(1);
    if (hasTangents) mesh->tangents.resize(1), mesh->binormals.resize(1);
    mesh->uvs.resize(uvSets);
    FbxSkin skin;
    std::map<std::string, size_t> clusterOf;
    for (unsigned i = 0; i < source->mNumMeshes; ++i) {
      if (source->mMeshes[i] >= scene->mNumMeshes) continue;
      const aiMesh* m = scene->mMeshes[source->mMeshes[i]];
      // Shifts this piece's vertex numbers past earlier pieces: after one with 4 vertices, vertex
      // 0 becomes control point 4.
      int base = int(mesh->controlPoints.size());
      for (unsigned v = 0; v < m->mNumVertices; ++v) {
        const aiVector3D& p = m->mVertices[v];
        mesh->controlPoints.emplace_back(p.x, p.y, p.z, 1.0);
        auto put3 = [&](FbxGeometryElementNormal& e, const aiVector3D* src) {
          // A piece without this layer adds a default vector, which keeps the array in step with
          // the control points.
          e.directArray.push_back(src ? FbxVector4(src[v].x, src[v].y, src[v].z) : FbxVector4());
        };
        if (hasNormals) put3(mesh->normals[0], m->mNormals);
        if (hasTangents) {
          put3(mesh->tangents[0], m->mTangents);
          put3(mesh->binormals[0], m->mBitangents);
        }
        for (unsigned c = 0; c < uvSets; ++c) {
          const aiVector3D* uv = m->mTextureCoords[c];
          mesh->uvs[c].directArray.push_back(uv ? FbxVector2(uv[v].x, uv[v].y) : FbxVector2());
        }
      }
      for (unsigned f = 0; f < m->mNumFaces; ++f) {
        const aiFace& face = m->mFaces[f];
        mesh->polygonStarts.push_back(int(mesh->polygonVertices.size()));
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
          int cp = base + int(face.mIndices[k]);
          mesh->polygonVertices.push_back(cp);
          // These layers get an index per polygon corner that leads to the control point's entry;
          // UV sets are read directly by control point and need none.
          for (auto* e : {&mesh->normals, &mesh->tangents, &mesh->binormals})
            for (auto& element : *e) element.indexArray.push_back(cp);
        }
      }
      for (unsigned b = 0; b < m->mNumBones; ++b) {
        const aiBone* bone = m->mBones[b];
        std::string name = bone->mName.C_Str();
        // Pieces that share a bone by name add their weights to one cluster.
        auto found = clusterOf.find(name);
        if (found == clusterOf.end()) {
          // The size before push_back is the index the new cluster will get.
          found = clusterOf.emplace(name, skin.clusters.size()).first;
          FbxCluster cluster;
          cluster.link = FindNode(root, name);
          // Assimp hands on the cluster's transform matrix as the bone offset and drops
          // the transform-link matrix: the link node's own bind stands in for it.
          cluster.transform = FromAssimp(bone->mOffsetMatrix);
          if (cluster.link) cluster.transformLink = BindGlobal(cluster.link);
          skin.clusters.push_back(std::move(cluster));
        }
        // Looked up by index after the insertion, because push_back may move the clusters.
        FbxCluster& cluster = skin.clusters[found->second];
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
          if (bone->mWeights[w].mVertexId >= m->mNumVertices) continue;
          cluster.indices.push_back(base + int(bone->mWeights[w].mVertexId));
          cluster.weights.push_back(bone->mWeights[w].mWeight);
        }
      }
    }
    for (auto& uv : mesh->uvs) {
      uv.mappingMode = FbxLayerElement::eByControlPoint;
      uv.referenceMode = FbxLayerElement::eDirect;
    }
    if (hasBones) mesh->skins.push_back(std::move(skin));
    node->mesh = std::move(mesh);
  }
  // Both trees are walked in step, which works because ConvertNode kept the child order.
  for (unsigned i = 0; i < source->mNumChildren && i < node->children.size(); ++i)
    AddMeshes(scene, source->mChildren[i], node->children[i].get(), root);
}

void AddTracks(const aiAnimation* anim, FbxNode* root) {
  double tps = anim->mTicksPerSecond > 0.0 ? anim->mTicksPerSecond : 25.0;
  for (unsigned c = 0; c < anim->mNumChannels; ++c) {
    const aiNodeAnim* ch = anim->mChannels[c];
    FbxNode* node = FindNode(root, ch->mNodeName.C_Str());
    // The root is left out because Import has reset its transform and moved it into the children's
    // conversion.
    if (!node || node == root) continue;
    auto track = std::make_unique<FbxNodeTrack>();
    for (unsigned k = 0; k < ch->mNumPositionKeys; ++k) {
      const aiVector3D& v = ch->mPositionKeys[k].mValue;
      track->positions.emplace_back(ch->mPositionKeys[k].mTime / tps, FbxVector4(v.x, v.y, v.z));
    }
    for (unsigned k = 0; k < ch->mNumRotationKeys; ++k) {
      const aiQuaternion& q = ch->mRotationKeys[k].mValue;
      track->rotations.emplace_back(ch->mRotationKeys[k].mTime / tps, FbxVector4(q.x, q.y, q.z, q.w));
    }
    for (unsigned k = 0; k < ch->mNumScalingKeys; ++k) {
      const aiVector3D& v = ch->mScalingKeys[k].mValue;
      track->scalings.emplace_back(ch->mScalingKeys[k].mTime / tps, FbxVector4(v.x, v.y, v.z));
    }
    // A missing curve holds the bind value.
    aiMatrix4x4 bind;
    // Transposed back to Assimp's layout, since Decompose expects translation in column 3.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) bind[i][j] = ai_real(node->localTransform.m[j][i]);
    aiVector3D s, p;
    aiQuaternion q;
    bind.Decompose(s, q, p);
    // A single key at time 0 is enough, as Sample clamps to it at any time.
    if (track->positions.empty()) track->positions.emplace_back(0.0, FbxVector4(p.x, p.y, p.z));
    if (track->rotations.empty()) track->rotations.emplace_back(0.0, FbxVector4(q.x, q.y, q.z, q.w));
    if (track->scalings.empty()) track->scalings.emplace_back(0.0, FbxVector4(s.x, s.y, s.z));
    node->track = std::move(track);
  }
}

// Converts a stored number to the type of out. When the key is missing or of another type, out
// stays untouched and the caller's default stands.
template <typename T>
bool ReadMeta(const aiMetadata* meta, const char* key, T& out) {
  if (!meta) return false;
  for (unsigned i = 0; i < meta->mNumProperties; ++i) {
    if (std::strcmp(meta->mKeys[i].C_Str(), key) != 0) continue;
    const aiMetadataEntry& e = meta->mValues[i];
    if (!e.mData) return false;
    switch (e.mType) {
      case AI_INT32: out = T(*static_cast<const int32_t*>(e.mData)); return true;
      case AI_UINT64: out = T(*static_cast<const uint64_t*>(e.mData)); return true;
      case AI_FLOAT: out = T(*static_cast<const float*>(e.mData)); return true;
      case AI_DOUBLE: out = T(*static_cast<const double*>(e.mData)); return true;
      default: return false;
    }
  }
  return false;
}

}  // namespace

// Builds a fresh tree on each call and leaves Assimp's scene alone, so it can be called again for
// another scene.
bool FbxImporter::Import(FbxScene* scene) {
  if (!scene || !m_impl->scene) {
    m_status.error = "nothing to import";
    return false;
  }
  const aiScene* source = m_impl->scene;
  // Nodes come first because tracks and bones find theirs by name in this tree.
  std::unique_ptr<FbxNode> root = ConvertNode(source->mRootNode, nullptr);
  // The root stands for the file's root, which carries no transform of its own.
  for (auto& child : root->children) child->conversion = root->localTransform;
  // Cleared only after the children have taken it over, so their global transforms stay the same.
  root->localTransform = FbxAMatrix();
  // Only the first animation becomes tracks, though Initialize lists every take.
  if (source->mNumAnimations > 0) AddTracks(source->mAnimations[0], root.get());
  AddMeshes(source, source->mRootNode, root.get(), root.get());
  FbxGlobalSettings settings;
  ReadMeta(source->mMetaData, "UpAxis", settings.upAxis);
  ReadMeta(source->mMetaData, "UpAxisSign", settings.upSign);
  ReadMeta(source->mMetaData, "FrontAxis", settings.frontAxis);
  ReadMeta(source->mMetaData, "FrontAxisSign", settings.frontSign);
  ReadMeta(source->mMetaData, "CoordAxis", settings.coordAxis);
  ReadMeta(source->mMetaData, "CoordAxisSign", settings.coordSign);
  ReadMeta(source->mMetaData, "UnitScaleFactor", settings.unitScaleFactor);
  // The scene is changed only here, once the whole tree is built.
  scene->Reset(std::move(root), settings);
  return true;
}

}  // namespace fbx
