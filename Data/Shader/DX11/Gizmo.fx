// The editor's gizmo handles: flat in the one colour of DiffuseColor (red, green,
// blue). The move handles are drawn over everything (the draw asks for no depth);
// the rotate rings test depth among themselves after the target's depth was cleared.

float4x4 World : World;
float4x4 View : View;
float4x4 Proj : Proj;
float3 DiffuseColor = float3(1, 1, 1);

BlendState NoBlend { BlendEnable = false; }

DepthStencilState Depth {
#ifdef _DEPTH_TEST
  DepthEnable = true;
  DepthFunc = Less_Equal;
#else
  DepthEnable = false;
#endif
#ifdef _DEPTH_WRITE
  DepthWriteMask = All;
#else
  DepthWriteMask = Zero;
#endif
}

RasterizerState Raster { CullMode = None; FillMode = Solid; }

VertexShader VS(float3 Position : POSITION) {
  void main() { gl_Position = Proj * (View * (World * vec4(Position, 1.0))); }
}

PixelShader PS {
  layout(location = 0) out vec4 Target;
  void main() { Target = vec4(DiffuseColor, 1.0); }
}

technique11 Gizmo {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    BlendState = NoBlend;
    DepthStencilState = Depth;
    RasterizerState = Raster;
  }
}
