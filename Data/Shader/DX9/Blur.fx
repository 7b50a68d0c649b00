// A nine-tap Gaussian along BlurDirection (in texels); taps across a depth edge
// count less, so occlusion and glow do not bleed over silhouettes.

float4x4 View : View;
float4x4 Proj : Proj;
float4 BlurDirection = float4(1, 0, 0, 0);
texture SourceTexture;
texture DepthVertexNormalTexture;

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
    const float weights[5] = float[5](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
    vec2 texel = BlurDirection.xy / vec2(textureSize(SourceTexture, 0));
    float centreDepth = texture(DepthVertexNormalTexture, vUV).x;
    vec4 sum = texture(SourceTexture, vUV) * weights[0];
    float total = weights[0];
    for (int i = 1; i < 5; ++i) {
      for (int side = -1; side <= 1; side += 2) {
        vec2 uv = vUV + texel * float(i * side);
        float d = texture(DepthVertexNormalTexture, uv).x;
        float w = weights[i] / (1.0 + abs(d - centreDepth));
        sum += texture(SourceTexture, uv) * w;
        total += w;
      }
    }
    Target = sum / total;
  }
}

technique Blur {
  pass P0 {
    VertexShader = QuadVS;
    PixelShader = PS;
    BlendState = NoBlend;
    DepthStencilState = NoDepth;
    RasterizerState = Raster;
  }
}
