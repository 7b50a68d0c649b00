// Screen text: glyph quads laid out in glyph pixels, moved to their place on the
// screen and scaled by PositionScale (x offset, y offset, scale), tinted by Diffuse.
// The glyph texture is a plain texture: typed ones are never bound on this back end.

float4x4 View : View;
float4x4 Proj : Proj;
float4 PositionScale = float4(0, 0, 1, 0);
float4 Diffuse = float4(1, 1, 1, 1);
texture SourceTexture;

BlendState Alpha { BlendEnable = true; SrcBlend = Src_Alpha; DestBlend = Inv_Src_Alpha; }
DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
RasterizerState Raster { CullMode = None; FillMode = Solid; }

VertexShader VS(float2 Position : POSITION, float2 UV : TEXCOORD0) {
  out vec2 vUV;
  void main() {
    vec2 placed = Position * PositionScale.z + PositionScale.xy;
    vUV = UV;
    gl_Position = Proj * (View * vec4(placed, 0.0, 1.0));
  }
}

PixelShader PS {
  in vec2 vUV;
  layout(location = 0) out vec4 Target;
  void main() { Target = texture(SourceTexture, vUV) * Diffuse; }
}

technique Text {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    BlendState = Alpha;
    DepthStencilState = NoDepth;
    RasterizerState = Raster;
  }
}
