// Light-space depth of the shadow casters, into a one-channel float map.

float4x4 World : World;
float4x4 View : View;
float4x4 Proj : Proj;

BlendState NoBlend { BlendEnable = false; }
DepthStencilState Depth { DepthEnable = true; DepthWriteMask = All; DepthFunc = Less_Equal; }
RasterizerState Raster { CullMode = None; FillMode = Solid; }

VertexShader VS(float3 Position : POSITION) {
  out float vDepth;
  void main() {
    vec4 p = Proj * (View * (World * vec4(Position, 1.0)));
    vDepth = p.z / p.w;
    gl_Position = p;
  }
}

PixelShader PS {
  in float vDepth;
  layout(location = 0) out vec4 Target;
  void main() { Target = vec4(vDepth, 0.0, 0.0, 1.0); }
}

technique11 ShadowDepth {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    BlendState = NoBlend;
    DepthStencilState = Depth;
    RasterizerState = Raster;
  }
}
