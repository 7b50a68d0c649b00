// Screen-space objects and the HTML page over the game image. The page's pixels are
// premultiplied blue, green, red, alpha in memory, which this back end's colour
// buffers hand the shader as red, green, blue, alpha: they are swizzled back here.

float4x4 World : World;
float4x4 View : View;
float4x4 Proj : Proj;
float4 material_diffuse = float4(1, 1, 1, 1);
float4 material_shineness = float4(0, 0, 0, 0);
float4 material_refractive_index = float4(0, 0, 0, 0);
float4 material_specular_intensity = float4(0, 0, 0, 0);
float4 material_emittance = float4(0, 0, 0, 0);
float4 material_emittance_intensity = float4(0, 0, 0, 0);
float4 AmbientColor = float4(0, 0, 0, 0);
Texture2D diffuse_texture;

BlendState Premultiplied { BlendEnable = true; SrcBlend = One; DestBlend = Inv_Src_Alpha; }
DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
RasterizerState Raster { CullMode = None; FillMode = Solid; }

VertexShader VS(float3 Position : POSITION, float2 UV : TEXCOORD0) {
  out vec2 vUV;
  void main() {
    vUV = UV;
    gl_Position = Proj * (View * (World * vec4(Position, 1.0)));
  }
}

PixelShader PS {
  in vec2 vUV;
  layout(location = 0) out vec4 Target;
  void main() {
    vec4 page = texture(diffuse_texture, vUV).bgra;
    // The emittance lets a screen object glow in its own colour.
    vec3 colour = page.rgb * material_diffuse.rgb + material_emittance.rgb * material_emittance_intensity.x * page.a;
    Target = vec4(colour, page.a * material_diffuse.a);
  }
}

technique11 UIObject {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    BlendState = Premultiplied;
    DepthStencilState = NoDepth;
    RasterizerState = Raster;
  }
}
