// The projected-grid ocean: each grid point (u, v) becomes a ray through
// g_mProjector, meets the water plane at OceanParam.x and is raised by the noise up
// to OceanParam.y; OceanParam.w is the noise patch size. The water fades in where it
// is shallow against the scene depth and reflects the sky.

float4x4 View : View;
float4x4 Proj : Proj;
float4x4 SceneView : SceneView;
float4x4 g_mProjector;
float4 OceanParam = float4(0, 2, 1, 1);
float3 CameraPos : CameraPos = {0, 0, 0};
float WorldTime : WorldTime = 0;
float4 ViewportSize : ViewportSize = {1, 1, 0, 0};
Texture2D NoiseMap;
Texture2D DepthVertexNormalTexture;
TextureCube SkyboxTexture;

BlendState Alpha { BlendEnable = true; SrcBlend = Src_Alpha; DestBlend = Inv_Src_Alpha; }
DepthStencilState Depth { DepthEnable = true; DepthWriteMask = All; DepthFunc = Less_Equal; }
RasterizerState Raster { CullMode = None;
#ifdef _WIREFRAME
  FillMode = Wireframe;
#else
  FillMode = Solid;
#endif
}

VertexShader VS(float2 Position : POSITION) {
  out vec3 vWorld;
  out vec2 vNoiseUV;
  out float vViewDepth;
  void main() {
    vec4 a = g_mProjector * vec4(Position, 0.0, 1.0);
    vec4 b = g_mProjector * vec4(Position, 1.0, 1.0);
    vec3 p0 = a.xyz / a.w;
    vec3 p1 = b.xyz / b.w;
    float dy = p1.y - p0.y;
    float t = abs(dy) > 0.00001 ? (OceanParam.x - p0.y) / dy : 0.0;
    vec3 world = mix(p0, p1, t);
    vNoiseUV = world.xz / max(OceanParam.w * 64.0, 0.001) + vec2(WorldTime * 0.01, WorldTime * 0.007);
    float wave = textureLod(NoiseMap, vNoiseUV, 0.0).r;
    world.y = OceanParam.x + wave * (OceanParam.y - OceanParam.x);
    vWorld = world;
    vec4 view = View * vec4(world, 1.0);
    vViewDepth = view.z;
    gl_Position = Proj * view;
  }
}

PixelShader PS {
  in vec3 vWorld;
  in vec2 vNoiseUV;
  in float vViewDepth;
  layout(location = 0) out vec4 Target0;
  layout(location = 1) out vec4 Target1;
  void main() {
    float e = 1.0 / 256.0;
    float h0 = texture(NoiseMap, vNoiseUV).r;
    float hx = texture(NoiseMap, vNoiseUV + vec2(e, 0.0)).r;
    float hz = texture(NoiseMap, vNoiseUV + vec2(0.0, e)).r;
    float height = OceanParam.y - OceanParam.x;
    vec3 normal = normalize(vec3((h0 - hx) * height * 8.0, 1.0, (h0 - hz) * height * 8.0));
    vec3 toEye = normalize(CameraPos - vWorld + 0.00001);
    vec3 r = reflect(-toEye, normal);
    float fresnel = pow(1.0 - max(dot(toEye, normal), 0.0), 4.0);
    vec3 deep = vec3(0.02, 0.12, 0.2);
    vec3 colour = mix(deep, texture(SkyboxTexture, r).rgb, 0.2 + 0.6 * fresnel);
    vec2 screen = gl_FragCoord.xy / max(ViewportSize.xy, vec2(1.0));
    float scene = texture(DepthVertexNormalTexture, screen).x;
    float shore = scene > 0.0 ? clamp((scene - vViewDepth) * 0.5, 0.0, 1.0) : 1.0;
    Target0 = vec4(colour, 0.85 * shore);
    Target1 = vec4(0.0);
  }
}

technique11 Ocean {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    BlendState = Alpha;
    DepthStencilState = Depth;
    RasterizerState = Raster;
  }
}
