// The editor's gizmo handles: flat in the one colour of DiffuseColor (red, green,
// blue), tested against depth (this back end passes no depth choice to effects).

float4x4 World : World;
float4x4 View : View;
float4x4 Proj : Proj;
float3 DiffuseColor;

BlendState NoBlend { BlendEnable = false; }
DepthStencilState Depth { DepthEnable = true; DepthFunc = Less_Equal; DepthWriteMask = All; }
RasterizerState Raster { CullMode = None; FillMode = Solid; }

VertexShader VS(float3 Position : POSITION) {
  void main() { gl_Position = Proj * (View * (World * vec4(Position, 1.0))); }
}

PixelShader PS {
  layout(location = 0) out vec4 Target;
  void main() { Target = vec4(DiffuseColor, 1.0); }
}

technique Gizmo {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    BlendState = NoBlend;
    DepthStencilState = Depth;
    RasterizerState = Raster;
  }
}
