// Screen-space ambient occlusion from the G-buffer's view depth (x) and vertex
// normal (yzw); RandomTexture turns the sample pattern per pixel. White is open.

float4x4 View : View;
float4x4 Proj : Proj;
texture DepthVertexNormalTexture;
texture RandomTexture;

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
  void main() {
    vec4 g = texture(DepthVertexNormalTexture, vUV);
    float depth = g.x;
    if (depth <= 0.0) {
      Target = vec4(1.0);
      return;
    }
    vec2 texel = 1.0 / vec2(textureSize(DepthVertexNormalTexture, 0));
    vec2 spin = normalize(texture(RandomTexture, vUV * vec2(textureSize(DepthVertexNormalTexture, 0)) / 4.0).xy * 2.0 - 1.0 + 0.0001);
    float occlusion = 0.0;
    for (int i = 0; i < 8; ++i) {
      float a = float(i) * 0.785398;
      vec2 offset = vec2(cos(a), sin(a));
      offset = vec2(offset.x * spin.x - offset.y * spin.y, offset.x * spin.y + offset.y * spin.x);
      float radius = float(4 + 2 * (i % 3)) / max(depth * 0.05, 1.0);
      float d = texture(DepthVertexNormalTexture, vUV + offset * texel * radius).x;
      float closer = depth - d;
      occlusion += (closer > 0.02 && closer < 2.0) ? 1.0 - closer * 0.5 : 0.0;
    }
    float open = 1.0 - occlusion / 8.0;
    Target = vec4(open, open, open, 1.0);
  }
}

technique SSAO {
  pass P0 {
    VertexShader = QuadVS;
    PixelShader = PS;
    BlendState = NoBlend;
    DepthStencilState = NoDepth;
    RasterizerState = Raster;
  }
}
