#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// FBX scenes read through Assimp, in the shape the asset importer works with: a
// manager, an importer, a scene of nodes, meshes with per-corner layer elements,
// skin clusters and animation stacks.
//
// Assimp folds a node's geometric transform into its own transform, so the geometric
// translation, rotation and scaling read back as identity.
//
// Assimp keeps no control points of its own; every mesh vertex it gives is one
// control point here, and corners refer to them. Matrices keep the translation in
// row 3, and A * B applies B first.
namespace fbx {

struct FbxVector4 {
  double v[4] = {0.0, 0.0, 0.0, 0.0};
  FbxVector4() = default;
  FbxVector4(double x, double y, double z, double w = 0.0) : v{x, y, z, w} {}
  double operator[](int i) const { return v[i]; }
  double& operator[](int i) { return v[i]; }
};

struct FbxVector2 {
  double v[2] = {0.0, 0.0};
  FbxVector2() = default;
  FbxVector2(double x, double y) : v{x, y} {}
  double operator[](int i) const { return v[i]; }
};

class FbxAMatrix {
 public:
  FbxAMatrix();
  // Scaling, then rotation (Euler degrees, X then Y then Z), then translation.
  FbxAMatrix(const FbxVector4& t, const FbxVector4& r, const FbxVector4& s);
  FbxAMatrix operator*(const FbxAMatrix& other) const;
  FbxAMatrix Inverse() const;
  FbxVector4 GetRow(int i) const { return FbxVector4(m[i][0], m[i][1], m[i][2], m[i][3]); }
  void SetRow(int i, const FbxVector4& row);

  double m[4][4];
};

// Seconds kept in the SDK's tick unit.
class FbxTime {
 public:
  static constexpr int64_t kTicksPerSecond = 46186158000LL;
  FbxTime() = default;
  explicit FbxTime(int64_t ticks) : m_ticks(ticks) {}
  void SetSecondDouble(double seconds) { m_ticks = int64_t(seconds * double(kTicksPerSecond)); }
  double GetSecondDouble() const { return double(m_ticks) / double(kTicksPerSecond); }
  int64_t Get() const { return m_ticks; }
  FbxTime operator-(const FbxTime& o) const { return FbxTime(m_ticks - o.m_ticks); }
  FbxTime operator+(const FbxTime& o) const { return FbxTime(m_ticks + o.m_ticks); }
  FbxTime& operator+=(const FbxTime& o) { m_ticks += o.m_ticks; return *this; }
  bool operator<=(const FbxTime& o) const { return m_ticks <= o.m_ticks; }

 private:
  int64_t m_ticks = 0;
};

struct FbxTimeSpan {
  FbxTime start;
  FbxTime stop;
  FbxTime GetStart() const { return start; }
  FbxTime GetStop() const { return stop; }
};

struct FbxTakeInfo {
  std::string mName;
  std::string mDescription;
  std::string mImportName;
  bool mSelect = true;
  FbxTimeSpan mLocalTimeSpan;
};

class FbxIOSettings {
 public:
  explicit FbxIOSettings(std::string name) : m_name(std::move(name)) {}
  const std::string& GetName() const { return m_name; }
  void SetBoolProp(const std::string& name, bool value);
  // False for a switch never set.
  bool GetBoolProp(const std::string& name) const;

 private:
  std::string m_name;
  std::vector<std::pair<std::string, bool>> m_props;
};

class FbxManager {
 public:
  static FbxManager* Create();
  void Destroy();
  const char* GetVersion() const;
  void SetIOSettings(FbxIOSettings* settings);
  FbxIOSettings* GetIOSettings() const { return m_settings.get(); }
  // Assimp's readers are built in; nothing is loaded.
  bool LoadPluginsDirectory(const std::string& folder);

 private:
  FbxManager() = default;
  std::unique_ptr<FbxIOSettings> m_settings;
};

class FbxNode;
class FbxMesh;

struct FbxAxisSystem {
  enum EPreDefinedAxisSystem { eMayaZUp = 0, eMayaYUp = 1, eMax = 2 };
};

struct FbxSystemUnit {
  double scaleFactor = 1.0;  // centimetres per unit
  double multiplier = 1.0;
  static const FbxSystemUnit m;
};

class FbxGlobalSettings {
 public:
  // The axes as the file gives them: index 0..2 and sign.
  int upAxis = 1, upSign = 1, frontAxis = 2, frontSign = 1, coordAxis = 0, coordSign = 1;
  double unitScaleFactor = 1.0;
};

class FbxLayerElement {
 public:
  enum EMappingMode { eNone, eByControlPoint, eByPolygonVertex, eByPolygon, eByEdge, eAllSame };
  enum EReferenceMode { eDirect, eIndex, eIndexToDirect };
  EMappingMode GetMappingMode() const { return mappingMode; }
  EReferenceMode GetReferenceMode() const { return referenceMode; }
  EMappingMode mappingMode = eByPolygonVertex;
  EReferenceMode referenceMode = eIndexToDirect;
  std::vector<int> indexArray;
};

template <typename T>
class FbxLayerElementTemplate : public FbxLayerElement {
 public:
  const std::vector<T>& GetDirectArray() const { return directArray; }
  const std::vector<int>& GetIndexArray() const { return indexArray; }
  std::vector<T> directArray;
};

using FbxGeometryElementUV = FbxLayerElementTemplate<FbxVector2>;
using FbxGeometryElementNormal = FbxLayerElementTemplate<FbxVector4>;
using FbxGeometryElementBinormal = FbxLayerElementTemplate<FbxVector4>;
using FbxGeometryElementTangent = FbxLayerElementTemplate<FbxVector4>;

class FbxCluster {
 public:
  FbxNode* GetLink() const { return link; }
  int GetControlPointIndicesCount() const { return int(indices.size()); }
  const int* GetControlPointIndices() const { return indices.data(); }
  const double* GetControlPointWeights() const { return weights.data(); }
  void GetTransformMatrix(FbxAMatrix& out) const { out = transform; }
  void GetTransformLinkMatrix(FbxAMatrix& out) const { out = transformLink; }

  FbxNode* link = nullptr;
  std::vector<int> indices;
  std::vector<double> weights;
  FbxAMatrix transform;
  FbxAMatrix transformLink;
};

class FbxSkin {
 public:
  int GetClusterCount() const { return int(clusters.size()); }
  FbxCluster* GetCluster(int i) { return &clusters[size_t(i)]; }
  std::vector<FbxCluster> clusters;
};

class FbxMesh {
 public:
  enum EDeformerType { eSkin };
  enum ETextureType { eTextureDiffuse };

  int GetControlPointsCount() const { return int(controlPoints.size()); }
  const FbxVector4* GetControlPoints() const { return controlPoints.data(); }
  int GetPolygonCount() const { return int(polygonStarts.size()); }
  // -1 for a polygon out of range.
  int GetPolygonSize(int polygon) const;
  // -1 for a polygon or corner out of range.
  int GetPolygonVertex(int polygon, int corner) const;
  int GetTextureUVIndex(int polygon, int corner, ETextureType type = eTextureDiffuse) const;

  int GetElementUVCount() const { return int(uvs.size()); }
  const FbxGeometryElementUV* GetElementUV(int i) const { return &uvs[size_t(i)]; }
  int GetElementNormalCount() const { return int(normals.size()); }
  const FbxGeometryElementNormal* GetElementNormal(int i) const { return &normals[size_t(i)]; }
  int GetElementBinormalCount() const { return int(binormals.size()); }
  const FbxGeometryElementBinormal* GetElementBinormal(int i) const { return &binormals[size_t(i)]; }
  int GetElementTangentCount() const { return int(tangents.size()); }
  const FbxGeometryElementTangent* GetElementTangent(int i) const { return &tangents[size_t(i)]; }

  int GetDeformerCount(EDeformerType) const { return int(skins.size()); }
  FbxSkin* GetSkin(int i) { return &skins[size_t(i)]; }

  FbxNode* GetNode() const { return node; }

  std::vector<FbxVector4> controlPoints;
  std::vector<int> polygonStarts;
  std::vector<int> polygonVertices;  // control-point index per corner
  std::vector<FbxGeometryElementUV> uvs;
  std::vector<FbxGeometryElementNormal> normals;
  std::vector<FbxGeometryElementBinormal> binormals;
  std::vector<FbxGeometryElementTangent> tangents;
  std::vector<FbxSkin> skins;
  FbxNode* node = nullptr;
};

struct FbxNodeAttribute {
  enum EType { eUnknown, eNull, eMesh };
};

// A curve of keys for one node, times in seconds.
struct FbxNodeTrack {
  std::vector<std::pair<double, FbxVector4>> positions;
  std::vector<std::pair<double, FbxVector4>> rotations;  // quaternions x, y, z, w
  std::vector<std::pair<double, FbxVector4>> scalings;
};

class FbxNode {
 public:
  enum EPivotSet { eSourcePivot, eDestinationPivot };

  int GetChildCount() const { return int(children.size()); }
  FbxNode* GetChild(int i) const { return children[size_t(i)].get(); }
  const char* GetName() const { return name.c_str(); }
  // Null when the node holds no mesh.
  FbxMesh* GetMesh() const { return mesh.get(); }
  FbxNodeAttribute::EType GetAttributeType() const {
    return mesh ? FbxNodeAttribute::eMesh : FbxNodeAttribute::eNull;
  }
  FbxVector4 GetGeometricTranslation(EPivotSet) const { return geometricTranslation; }
  FbxVector4 GetGeometricRotation(EPivotSet) const { return geometricRotation; }
  FbxVector4 GetGeometricScaling(EPivotSet) const { return geometricScaling; }
  // The local transform at that time; the bind transform outside the animated keys.
  FbxAMatrix EvaluateLocalTransform(FbxTime time = FbxTime()) const;
  FbxAMatrix EvaluateGlobalTransform(FbxTime time = FbxTime()) const;
  bool GetShow() const { return show; }

  std::string name;
  FbxNode* parent = nullptr;
  std::vector<std::unique_ptr<FbxNode>> children;
  std::unique_ptr<FbxMesh> mesh;
  FbxVector4 geometricTranslation;
  FbxVector4 geometricRotation;
  FbxVector4 geometricScaling = FbxVector4(1.0, 1.0, 1.0);
  FbxAMatrix localTransform;
  // Applied after the local transform: the scene's axis and unit conversion.
  FbxAMatrix conversion;
  std::unique_ptr<FbxNodeTrack> track;
  bool show = true;
};

class FbxScene {
 public:
  static FbxScene* Create(FbxManager* manager, const std::string& name);
  void Destroy();
  FbxNode* GetRootNode() const { return m_root.get(); }
  FbxGlobalSettings& GetGlobalSettings() { return m_settings; }
  const std::string& GetName() const { return m_name; }
  // Turns the root's children so the scene reads in that axis system.
  void ConvertAxisSystem(FbxAxisSystem::EPreDefinedAxisSystem target);
  // Scales the root's children so one unit is the target's unit.
  void ConvertSystemUnit(const FbxSystemUnit& target);

  // Filled by FbxImporter::Import.
  void Reset(std::unique_ptr<FbxNode> root, const FbxGlobalSettings& settings);

 private:
  FbxScene() = default;
  void ApplyConversion(const FbxAMatrix& c);
  std::string m_name;
  std::unique_ptr<FbxNode> m_root;
  FbxGlobalSettings m_settings;
};

class FbxStatus {
 public:
  const char* GetErrorString() const { return error.c_str(); }
  std::string error;
};

class FbxImporter {
 public:
  static FbxImporter* Create(FbxManager* manager, const std::string& name);
  void Destroy();
  // Reads the file; false with the reason in GetStatus when it cannot be read.
  bool Initialize(const std::string& path, int fileFormat = -1, FbxIOSettings* settings = nullptr);
  bool IsFBX() const { return m_isFbx; }
  int GetAnimStackCount() const { return int(m_takes.size()); }
  std::string GetActiveAnimStackName() const { return m_takes.empty() ? "" : m_takes[0].mName; }
  // Null out of range.
  const FbxTakeInfo* GetTakeInfo(int i) const;
  bool Import(FbxScene* scene);
  const FbxStatus& GetStatus() const { return m_status; }

  struct Impl;

 private:
  FbxImporter();
  ~FbxImporter();
  std::unique_ptr<Impl> m_impl;
  FbxStatus m_status;
  bool m_isFbx = false;
  std::vector<FbxTakeInfo> m_takes;
};

}  // namespace fbx
