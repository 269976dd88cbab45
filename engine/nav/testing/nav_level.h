#pragma once
// Small levels built in code for navigation tests and benchmarks: triangle soups for the baker.
#include <cmath>
#include <vector>

namespace engine::testing {

struct TriangleSoup {
  std::vector<float> vertices;
  std::vector<int> triangles;

  // A horizontal rectangle at height y, facing up.
  void Floor(float x0, float z0, float x1, float z1, float y = 0) {
    Quad({x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0});
  }
  // A closed box standing on y0.
  void Box(float x0, float z0, float x1, float z1, float y0, float y1) {
    Quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0});  // top
    Quad({x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0});
    Quad({x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1});
    Quad({x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0});
    Quad({x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1});
  }

 private:
  struct P {
    float x, y, z;
  };
  void Quad(P a, P b, P c, P d) {
    int base = static_cast<int>(vertices.size() / 3);
    for (P p : {a, b, c, d}) vertices.insert(vertices.end(), {p.x, p.y, p.z});
    triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
};

// A 20 x 20 m floor with a wall across most of it (x 9..11, z 0..15, 3 m high: the way round is
// past z 15) and an island (x 30..35, z 0..5) that no path reaches.
inline TriangleSoup WallAndIsland() {
  TriangleSoup s;
  s.Floor(0, 0, 20, 20);
  s.Box(9, 0, 11, 15, 0, 3);
  s.Floor(30, 0, 35, 5);
  return s;
}

}  // namespace engine::testing
