// The look of a teleport's clone: the mesh as a translucent, shimmering cyan
// silhouette, brightest at its rims, added over what is behind it.

float4x4 World : World;
float4x4 View : View;
float4x4 Proj : Proj;
float WorldTime : WorldTime;
float4 CloneColor = float4(0.35, 0.8, 1.0, 0.6);

BlendState Additive { BlendEnable = true; SrcBlend = Src_Alpha; DestBlend = One; }
DepthStencilState DepthTestOnly { DepthEnable = true; DepthFunc = Less_Equal; DepthWriteMask = Zero; }
RasterizerState Raster { CullMode = None; FillMode = Solid; }

VertexShader VS(float3 Position : POSITION
#ifdef _HAS_VERTEX_NORMAL
                , float3 Normal : NORMAL
#endif
                ) {
  out vec3 vNormal;
  out vec3 vView;
  out float vBand;
  void main() {
    vec4 world = World * vec4(Position, 1.0);
    vec4 view = View * world;
#ifdef _HAS_VERTEX_NORMAL
    vNormal = mat3(View) * (mat3(World) * Normal);
#else
    vNormal = vec3(0.0, 0.0, -1.0);
#endif
    vView = view.xyz;
    // Bands that climb the clone over time.
    vBand = world.y * 0.25 - WorldTime * 2.0;
    gl_Position = Proj * view;
  }
}

PixelShader PS {
  in vec3 vNormal;
  in vec3 vView;
  in float vBand;
  layout(location = 0) out vec4 Target;
  // The scene's glow target when glow is on. Left unwritten it takes whatever the
  // driver has, which the glow passes blur over the whole view: the clone adds none.
  layout(location = 1) out vec4 Glow;
  void main() {
    // This back end reads no defaults: a colour never set holds zero and reads as the
    // declared one.
    vec4 tint = CloneColor == vec4(0.0) ? vec4(0.35, 0.8, 1.0, 0.6) : CloneColor;
    float facing = abs(dot(normalize(vNormal), normalize(-vView)));
    float rim = pow(1.0 - facing, 2.0);
    float shimmer = 0.6 + 0.4 * sin(vBand * 6.2831853);
    Target = vec4(tint.rgb * (0.4 + rim), tint.a * shimmer * (0.3 + 0.7 * rim));
    Glow = vec4(0.0);
  }
}

technique Clone {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    BlendState = Additive;
    DepthStencilState = DepthTestOnly;
    RasterizerState = Raster;
  }
}
