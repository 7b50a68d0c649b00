// One directional light into the light buffer: diffuse in rgb, specular in a,
// shadowed through the light's shadow map and optionally banded by ToonTexture.

float4x4 View : View;
float4x4 Proj : Proj;
float4x4 SceneView : SceneView;
float4x4 SceneProj : SceneProj;
float4x4 InvSceneView : InvSceneView;
float3 LightDirection : LightDirection = {0, -1, 0};
float4 LightDiffuse : LightDiffuse = {1, 1, 1, 1};
float LightDimmer : LightDimmer = 1.0;
float4x4 ShadowMapView : ShadowMapView;
float4x4 ShadowMapProj : ShadowMapProj;
Texture2D ShadowMapTexture : ShadowMapTexture;
Texture2D SSAOTexture : SSAOTexture;
Texture2D DepthVertexNormalTexture;
Texture2D SpecularPixelNormalTexture;
Texture2D ToonTexture;

DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
RasterizerState Raster { CullMode = None; FillMode = Solid; }
BlendState Add { BlendEnable = true; SrcBlend = One; DestBlend = One; }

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
  // The G-buffer holds view depth and vertex normal in the first target, specular
// strength and pixel normal in the second; the view position comes back from depth.
vec3 ViewPosition(vec2 uv, float depth) {
  vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
  // A perspective projection widens with depth; an orthographic one (m33 = 1) does not.
  float scale = mix(depth, 1.0, SceneProj[3][3]);
  return vec3(ndc.x * scale / SceneProj[0][0], ndc.y * scale / SceneProj[1][1], depth);
}
  void main() {
    vec4 g = texture(DepthVertexNormalTexture, vUV);
    vec4 s = texture(SpecularPixelNormalTexture, vUV);
    if (g.x <= 0.0) {
      Target = vec4(0.0);
      return;
    }
    vec3 normal = normalize(s.yzw + 0.00001);
    vec3 toLight = normalize(mat3(SceneView) * -LightDirection);
    float diffuse = max(dot(normal, toLight), 0.0);
#ifdef _TOON_SHADER
    diffuse = texture(ToonTexture, vec2(diffuse, 0.5)).r;
#endif
    vec3 position = ViewPosition(vUV, g.x);
    vec3 halfway = normalize(toLight - normalize(position));
    float specular = s.x * pow(max(dot(normal, halfway), 0.0), 32.0);
    float lit = 1.0;
#ifdef _SHADOWMAP
    vec4 world = InvSceneView * vec4(position, 1.0);
    vec4 light = ShadowMapProj * (ShadowMapView * world);
    vec2 mapUV = vec2(light.x * 0.5 + 0.5, 0.5 - light.y * 0.5);
    float stored = texture(ShadowMapTexture, mapUV).r;
    lit = (light.z / light.w - 0.002 > stored) ? 0.3 : 1.0;
#endif
#ifdef _SSAO_TEXTURE
    lit *= texture(SSAOTexture, vUV).r;
#endif
    vec3 colour = LightDiffuse.rgb * LightDimmer * diffuse * lit;
    Target = vec4(colour, specular * lit);
  }
}

technique11 DirLight {
  pass P0 {
    VertexShader = QuadVS;
    PixelShader = PS;
    BlendState = Add;
    DepthStencilState = NoDepth;
    RasterizerState = Raster;
  }
}
