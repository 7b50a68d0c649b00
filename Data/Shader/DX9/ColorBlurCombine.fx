// Adds the blurred glow over the colour the target already holds.

float4x4 View : View;
float4x4 Proj : Proj;
texture SourceBlurTexture;

DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
RasterizerState Raster { CullMode = None; FillMode = Solid; }
BlendState NoBlend { BlendEnable = false; }
BlendState Add { BlendEnable = true; SrcBlend = One; DestBlend = One; }

// The painter's screen quad spans -0.5..0.5 in x and y and fills the screen.
VertexShader QuadVS(float3 Position : POSITION) {
  out vec2 vUV;
  void main() {
    vUV = vec2(Position.x + 0.5, 0.5 - Position.y);
    gl_Position = Proj * (View * vec4(Position, 1.0));
  }
}

PixelShader PS {
  in vec2 vUV;
  layout(location = 0) out vec4 Target;
  void main() { Target = vec4(texture(SourceBlurTexture, vUV).rgb, 0.0); }
}

technique Combine {
  pass P0 {
    VertexShader = QuadVS;
    PixelShader = PS;
    BlendState = Add;
    DepthStencilState = NoDepth;
    RasterizerState = Raster;
  }
}
