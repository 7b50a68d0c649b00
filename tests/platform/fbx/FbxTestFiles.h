/*
 * Builds the text of an ASCII FBX file from a few settings and writes it to disk, so tests need no
 * binary assets. A test fills in CubeFile, passes it to Text and hands the string to Write. Text
 * emits header, global settings, objects and then connections. Objects carry fixed ids (geometry
 * 100, model 200, skin 300, clusters from 310, bones from 400, animation from 500), and the
 * connections at the end tie them together by those ids, so an id changed in one place must change
 * in both.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Small ASCII FBX 7.4 files: a cube of six quads, optionally skinned to bones that
// hang under the root, optionally with one animation stack moving the cube along x.
namespace fbxtest {

// One bone and the control points it moves. indices and weights run in parallel: weights[i]
// belongs to indices[i], so both need the same length.
struct Cluster {
  std::string bone;
  std::vector<int> indices;
  std::vector<double> weights;
  double boneX = 0.0;  // the bone's translation, also its bind
};

struct CubeFile {
  std::string meshName = "Cube";
  double translation[3] = {0.0, 0.0, 0.0};
  double unitScaleFactor = 100.0;  // metres
  int upAxis = 2, upSign = 1, frontAxis = 1, frontSign = -1;  // Z up, right-handed
  // Left empty, the file gets no skin, clusters or bones.
  std::vector<Cluster> clusters;
  bool animated = false;
  double animStopSeconds = 0.05;
  // The cube's x at the last key; the first key takes translation[0].
  double animEndX = 10.0;
  bool show = true;
  bool bonesUnderMesh = false;  // the bones hang under the cube's node instead of the root
  int polygonCorners = 0;  // when set, one polygon of that many corners in place of the cube
};

// Puts a comma before every value but the first, so {1, 0.5} gives "1,0.5" and an empty list gives
// an empty string. The stream's default precision keeps six significant digits, so readers of the
// file should compare with a tolerance.
inline std::string Join(const std::vector<double>& v) {
  std::ostringstream s;
  for (size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  return s.str();
}

inline std::string Join(const std::vector<int>& v) {
  std::ostringstream s;
  for (size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  return s.str();
}

inline std::string Text(const CubeFile& f) {
  // FBX time units per second, used below to turn seconds into key times.
  const int64_t ticks = 46186158000LL;
  std::ostringstream o;
  o << "; FBX 7.4.0 project file\n"
       "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
       "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
    << "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\"," << f.upAxis << "\n"
    << "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\"," << f.upSign << "\n"
    << "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\"," << f.frontAxis << "\n"
    << "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\"," << f.frontSign << "\n"
    << "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n"
    << "\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
    << "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," << f.unitScaleFactor << "\n"
    << "\t}\n}\n";
  // Points 0 to 3 go round the square at z = -1, and 4 to 7 go round the one at z = 1 in the same
  // order.
  std::vector<double> points = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                                -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
  // Last corner of each polygon stored as -(index + 1).
  std::vector<int> quads = {0, 3, 2, -2, 4, 5, 6, -8, 0, 1, 5, -5,
                            1, 2, 6, -6, 2, 3, 7, -7, 3, 0, 4, -8};
  // One outward normal per quad, in the order of the quads above. Quad 0 uses points 0 to 3 at z =
  // -1, so its normal is (0, 0, -1). Reordering one list means reordering the other.
  const double faceNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  std::vector<double> normals;
  // Normals are stored per polygon corner without an index, so each face normal is repeated four
  // times: 24 normals, 72 numbers.
  for (int q = 0; q < 6; ++q)
    for (int c = 0; c < 4; ++c) normals.insert(normals.end(), faceNormals[q], faceNormals[q] + 3);
  // All quads share these four UVs, and corner c of a quad uses entry c. Corner 2 therefore gets
  // (1, 1).
  std::vector<double> uvs = {0, 0, 1, 0, 1, 1, 0, 1};
  std::vector<int> uvIndex;
  for (int q = 0; q < 6; ++q)
    for (int c = 0; c < 4; ++c) uvIndex.push_back(c);
  if (f.polygonCorners > 0) {
    // The polygon replaces the cube's geometry. uvs stays, since each corner below points at its
    // entry 0.
    points.clear(), quads.clear(), normals.clear(), uvIndex.clear();
    for (int c = 0; c < f.polygonCorners; ++c) {
      // Spaces the corners evenly on the unit circle, counterclockwise seen from +z, which agrees
      // with the normal (0, 0, 1). With 4 corners, c = 1 lands on (0, 1, 0).
      double a = 6.283185307179586 * c / f.polygonCorners;
      points.insert(points.end(), {std::cos(a), std::sin(a), 0.0});
      // The last corner carries the end mark: with 4 corners, c = 3 is stored as -4, and -(-4) - 1
      // gives 3 again.
      quads.push_back(c + 1 < f.polygonCorners ? c : -c - 1);
      normals.insert(normals.end(), {0.0, 0.0, 1.0});
      uvIndex.push_back(0);
    }
  }
  // Each array states its length after the star, taken from size() so that it matches the data.
  // The length counts numbers, not points: the cube's 8 points give 24.
  o << "Objects:  {\n"
    << "\tGeometry: 100, \"Geometry::" << f.meshName << "\", \"Mesh\" {\n"
    << "\t\tVertices: *" << points.size() << " {\n\t\t\ta: " << Join(points) << "\n\t\t}\n"
    << "\t\tPolygonVertexIndex: *" << quads.size() << " {\n\t\t\ta: " << Join(quads) << "\n\t\t}\n"
    << "\t\tGeometryVersion: 124\n"
    << "\t\tLayerElementNormal: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
       "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
       "\t\t\tReferenceInformationType: \"Direct\"\n"
    << "\t\t\tNormals: *" << normals.size() << " {\n\t\t\t\ta: " << Join(normals) << "\n\t\t\t}\n\t\t}\n"
    << "\t\tLayerElementUV: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"map1\"\n"
       "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
       "\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
    << "\t\t\tUV: *" << uvs.size() << " {\n\t\t\t\ta: " << Join(uvs) << "\n\t\t\t}\n"
    << "\t\t\tUVIndex: *" << uvIndex.size() << " {\n\t\t\t\ta: " << Join(uvIndex) << "\n\t\t\t}\n\t\t}\n"
    << "\t\tLayer: 0 {\n\t\t\tVersion: 100\n"
       "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
       "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
       "\t\t}\n\t}\n"
    << "\tModel: 200, \"Model::" << f.meshName << "\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n"
    << "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," << f.translation[0] << ","
    << f.translation[1] << "," << f.translation[2] << "\n"
    << (f.show ? "" : "\t\t\tP: \"Show\", \"bool\", \"\", \"\",0\n") << "\t\t}\n\t}\n";
  // A single skin holds all clusters.
  if (!f.clusters.empty()) o << "\tDeformer: 300, \"Deformer::Skin\", \"Skin\" {\n\t\tVersion: 101\n\t}\n";
  for (size_t c = 0; c < f.clusters.size(); ++c) {
    const Cluster& cl = f.clusters[c];
    // Matrices are written row by row with the translation in the last row, so the bone's x is
    // element 12.
    std::vector<double> link = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, cl.boneX, 0, 0, 1};
    std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Cluster ids count up from 310 and bone ids from 400, so more than 90 clusters would make
    // them collide. The bone's local translation repeats the x of TransformLink, so a bone under
    // the root rests in its bind pose.
    o << "\tDeformer: " << 310 + c << ", \"SubDeformer::Cluster" << c << "\", \"Cluster\" {\n"
      << "\t\tVersion: 100\n"
      << "\t\tIndexes: *" << cl.indices.size() << " {\n\t\t\ta: " << Join(cl.indices) << "\n\t\t}\n"
      << "\t\tWeights: *" << cl.weights.size() << " {\n\t\t\ta: " << Join(cl.weights) << "\n\t\t}\n"
      << "\t\tTransform: *16 {\n\t\t\ta: " << Join(identity) << "\n\t\t}\n"
      << "\t\tTransformLink: *16 {\n\t\t\ta: " << Join(link) << "\n\t\t}\n\t}\n"
      << "\tModel: " << 400 + c << ", \"Model::" << cl.bone << "\", \"LimbNode\" {\n\t\tVersion: 232\n"
      << "\t\tProperties70:  {\n\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\"," << cl.boneX
      << ",0,0\n\t\t}\n\t}\n";
  }
  if (f.animated) {
    // Converts seconds to file time: 0.05 s becomes 2309307900. The same value ends the stack and
    // places the second key.
    int64_t stop = int64_t(f.animStopSeconds * double(ticks));
    o << "\tAnimationStack: 500, \"AnimStack::Take 001\", \"\" {\n\t\tProperties70:  {\n"
      << "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\"," << stop << "\n"
      << "\t\t\tP: \"ReferenceStop\", \"KTime\", \"Time\", \"\"," << stop << "\n\t\t}\n\t}\n"
      << "\tAnimationLayer: 501, \"AnimLayer::BaseLayer\", \"\" {\n\t}\n"
      << "\tAnimationCurveNode: 502, \"AnimCurveNode::T\", \"\" {\n\t\tProperties70:  {\n"
      << "\t\t\tP: \"d|X\", \"Number\", \"\", \"A\"," << f.translation[0] << "\n"
      << "\t\t\tP: \"d|Y\", \"Number\", \"\", \"A\"," << f.translation[1] << "\n"
      << "\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\"," << f.translation[2] << "\n\t\t}\n\t}\n"
      << "\tAnimationCurve: 503, \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n\t\tKeyVer: 4008\n"
      << "\t\tKeyTime: *2 {\n\t\t\ta: 0," << stop << "\n\t\t}\n"
      << "\t\tKeyValueFloat: *2 {\n\t\t\ta: " << f.translation[0] << "," << f.animEndX << "\n\t\t}\n"
      << "\t\tKeyAttrFlags: *1 {\n\t\t\ta: 264\n\t\t}\n"
      << "\t\tKeyAttrDataFloat: *4 {\n\t\t\ta: 0,0,0,0\n\t\t}\n"
      << "\t\tKeyAttrRefCount: *1 {\n\t\t\ta: 2\n\t\t}\n\t}\n";
  }
  // A connection names the child first and the parent second, and id 0 is the scene root. This
  // line hangs the model under the root and the geometry on the model.
  o << "}\nConnections:  {\n\tC: \"OO\",200,0\n\tC: \"OO\",100,200\n";
  if (!f.clusters.empty()) o << "\tC: \"OO\",300,100\n";
  // Each cluster joins the skin, and its bone is connected twice: to its parent node for the
  // hierarchy, and to the cluster as the bone that drives it.
  for (size_t c = 0; c < f.clusters.size(); ++c)
    o << "\tC: \"OO\"," << 310 + c << ",300\n\tC: \"OO\"," << 400 + c << "," << (f.bonesUnderMesh ? 200 : 0)
      << "\n\tC: \"OO\"," << 400 + c << "," << 310 + c << "\n";
  // Layer goes to stack and curve node to layer, then the curve node drives the model's
  // translation. Only d|X has a curve, so y and z stay at the curve node's own values.
  if (f.animated)
    o << "\tC: \"OO\",501,500\n\tC: \"OO\",502,501\n\tC: \"OP\",502,200, \"Lcl Translation\"\n"
      << "\tC: \"OP\",503,502, \"d|X\"\n";
  o << "}\n";
  return o.str();
}

inline void Write(const std::string& path, const std::string& text) {
  // Binary mode keeps line ends as written on every platform. An existing file of that name is
  // replaced.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace fbxtest
