/*
 * Answers which point of an outline element is nearest to a notch within the notch's cone of view,
 * and cuts edges in two. A search passes the same point and best distance to one element after
 * another, and each overwrites them only when it is strictly nearer. The notch's neighbours must
 * be set first, because the cone is derived from them.
 */
#include "engine/world/navigation/NavMeshElement.h"

#include "engine/core/Geometry.h"
#include "engine/core/Log.h"

namespace Tamrin {

namespace {

float Cross(Vec2F u, Vec2F v) { return u.x * v.y - u.y * v.x; }
Vec2F Norm(Vec2F v) {
  Vec2Normalize(v);
  return v;
}
float Distance(Vec2F a, Vec2F b) { return Vec2Length(a - b); }

// A best of -1 means nothing found yet. On a tie the earlier element stays, and on false the point
// and distance are unchanged.
bool Compete(float distance, Vec2F candidate, Vec2F& point, float& best) {
  if (best != -1.0f && !(distance < best)) return false;
  point = candidate;
  best = distance;
  return true;
}

}  // namespace

void NavMeshElementVertex::RemoveEdge(const NavMeshElementEdge* edge) {
  for (size_t i = 0; i < m_Edges.size(); ++i)
    if (m_Edges[i].edge == edge) {
      m_Edges.erase(i);
      return;
    }
}

NavNotchView::NavNotchView(const NavMeshElementNotch& notch)
    : q(notch.Position()), d1(Norm(q - notch.m_pPrev->Position())), d2(Norm(q - notch.m_pNext->Position())) {}

// With d1 = (1,0), d2 = (0,1) and the notch at the origin, (1,1) is seen and (-1,1) is not. The
// directions are unit vectors, so 0.001 is a distance from the cone's sides.
bool NavNotchView::Sees(Vec2F p) const {
  const Vec2F a = p - q;
  return Cross(d1, a) >= -0.001f && Cross(a, d2) >= -0.001f;
}

bool NavClosestOfVertex(const NavNotchView& viewer, Vec2F p, Vec2F& point, float& best) {
  if (!viewer.Sees(p)) return false;
  return Compete(Distance(viewer.q, p), p, point, best);
}

bool NavMeshElementVertex::GetClosestPoint(const NavMeshElementNotch& viewer, Vec2F& point, float& best) const {
  return NavClosestOfVertex(NavNotchView(viewer), Position(), point, best);
}

bool NavMeshElementNotch::Sees(Vec2F p) const { return NavNotchView(*this).Sees(p); }

void NavMeshElementEdge::SetSide(int32_t side, NavMeshElementVertex* vertex) {
  if (!vertex) ReportAssert("pE", "NavigationMesh", __LINE__);
  m_pSide[side] = vertex;
}

// Tries the perpendicular foot first, since no point of the edge is nearer. If that fails, the
// nearest seen point is an end or a place where a side of the cone crosses the edge.
bool NavClosestOfEdge(const NavNotchView& viewer, Vec2F l, Vec2F r, Vec2F& point, float& best) {
  const Vec2F q = viewer.q;
  const Vec2F d = Norm(r - l);
  const Vec2F n(d.y, -d.x);
  const float s = Vec2Dot(q - l, n);
  // For l = (-3,4), r = (3,4) and q at the origin, n is (0,-1), s is 4 and the foot is (0,4). The
  // dot product below is then -9, which puts the foot between the ends.
  const Vec2F foot = q - n * s;
  if (viewer.Sees(foot) && Vec2Dot(l - foot, r - foot) <= 0.0f && Distance(foot, l) >= 0.01f &&
      Distance(foot, r) >= 0.01f)
    return Compete(std::fabs(s), foot, point, best);

  bool found = false;
  Vec2F candidate;
  float distance = 0.0f;
  // The distance check leaves out an end that is the notch itself.
  if (viewer.Sees(l) && Distance(q, l) >= 0.01f) {
    found = true;
    candidate = l;
    distance = Distance(q, l);
  }
  if (viewer.Sees(r) && Distance(q, r) >= 0.01f && (!found || Distance(q, r) < distance)) {
    found = true;
    candidate = r;
    distance = Distance(q, r);
  }
  // The cone's sides, cast outwards.
  for (const Vec2F& ray : {viewer.d1, viewer.d2}) {
    float t = 0.0f;
    if (!IntersectSegments2D(q, q + ray * 1000.0f, l, r, 0.0001f, t)) continue;
    const Vec2F x = l + (r - l) * t;
    const float dx = Distance(q, x);
    if (dx > 0.01f && Distance(x, l) >= 0.01f && Distance(x, r) >= 0.01f && (!found || dx < distance)) {
      found = true;
      candidate = x;
      distance = dx;
    }
  }
  return found && Compete(distance, candidate, point, best);
}

bool NavMeshElementEdge::GetClosestPoint(const NavMeshElementNotch& viewer, Vec2F& point, float& best) const {
  return NavClosestOfEdge(NavNotchView(viewer), m_pSide[Side::Left]->Position(), m_pSide[Side::Right]->Position(),
                          point, best);
}

// The outputs are set only on success. This edge is detached from both ends but not deleted, and
// keeps its own side pointers.
bool NavMeshElementEdge::Split(Vec2F s, NavMeshElementEdge*& first, NavMeshElementEdge*& second,
                               NavMeshElementVertex*& middle) {
  NavMeshElementVertex* left = m_pSide[Side::Left];
  NavMeshElementVertex* right = m_pSide[Side::Right];
  if (Distance(left->Position(), s) < 0.01f || Distance(right->Position(), s) < 0.01f) return false;
  middle = new NavMeshElementVertex(s.x, s.y);
  first = new NavMeshElementEdge;
  second = new NavMeshElementEdge;
  first->SetSide(Side::Left, left);
  first->SetSide(Side::Right, middle);
  second->SetSide(Side::Left, middle);
  second->SetSide(Side::Right, right);
  middle->AddEdge(first, Side::Right);
  middle->AddEdge(second, Side::Left);
  // Removing before adding keeps an end's entry count from rising in between, so a full inline
  // list need not spill.
  left->RemoveEdge(this);
  right->RemoveEdge(this);
  left->AddEdge(first, Side::Left);
  right->AddEdge(second, Side::Right);
  return true;
}

}  // namespace Tamrin
