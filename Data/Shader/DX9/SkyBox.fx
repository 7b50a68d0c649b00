// The sky: a sphere around the eye, its cube map looked up by direction, drawn at the
// far plane so everything else lies in front of it.

float4x4 World : World;
float4x4 View : View;
float4x4 Proj : Proj;
textureCUBE SkyboxTexture;

BlendState NoBlend { BlendEnable = false; }
DepthStencilState Depth { DepthEnable = true; DepthWriteMask = Zero; DepthFunc = Less_Equal; }
RasterizerState Raster { CullMode = None; FillMode = Solid; }

VertexShader VS(float3 Position : POSITION) {
  out vec3 vDirection;
  void main() {
    vDirection = Position;
    vec4 p = Proj * (View * vec4(Position, 1.0));
    gl_Position = p.xyww;
  }
}

PixelShader PS {
  in vec3 vDirection;
  layout(location = 0) out vec4 Target0;
  layout(location = 1) out vec4 Target1;
  void main() {
    Target0 = texture(SkyboxTexture, normalize(vDirection + 0.00001));
    Target1 = vec4(0.0);
  }
}

technique SkyBox {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    BlendState = NoBlend;
    DepthStencilState = Depth;
    RasterizerState = Raster;
  }
}
