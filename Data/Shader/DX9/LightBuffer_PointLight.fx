// One point light into the light buffer, drawn as its volume; pixels beyond the
// radius get nothing.

float4x4 World : World;
float4x4 View : View;
float4x4 Proj : Proj;
float4x4 SceneView : SceneView;
float4x4 SceneProj : SceneProj;
float3 LightPos : LightPos = {0, 0, 0};
float4 LightDiffuse : LightDiffuse = {1, 1, 1, 1};
float LightDimmer : LightDimmer = 1.0;
float PointLightRadius : PointLightRadius = 1.0;
float PointLightFalloff : PointLightFalloff = 1.0;
float4 ViewportSize : ViewportSize = {1, 1, 0, 0};
texture DepthVertexNormalTexture;
texture SpecularPixelNormalTexture;

DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
RasterizerState Raster { CullMode = None; FillMode = Solid; }
BlendState Add { BlendEnable = true; SrcBlend = One; DestBlend = One; }

VertexShader VS(float3 Position : POSITION) {
  void main() { gl_Position = Proj * (View * (World * vec4(Position, 1.0))); }
}

PixelShader PS {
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
    vec2 uv = gl_FragCoord.xy / max(ViewportSize.xy, vec2(1.0));
    vec4 g = texture(DepthVertexNormalTexture, uv);
    vec4 s = texture(SpecularPixelNormalTexture, uv);
    if (g.x <= 0.0) discard;
    vec3 position = ViewPosition(uv, g.x);
    vec3 centre = (SceneView * vec4(LightPos, 1.0)).xyz;
    vec3 toLight = centre - position;
    float distance = length(toLight);
    if (distance >= PointLightRadius) discard;
    toLight /= max(distance, 0.0001);
    vec3 normal = normalize(s.yzw + 0.00001);
    float fade = pow(1.0 - distance / PointLightRadius, max(PointLightFalloff, 0.01));
    float diffuse = max(dot(normal, toLight), 0.0) * fade;
    vec3 halfway = normalize(toLight - normalize(position));
    float specular = s.x * pow(max(dot(normal, halfway), 0.0), 32.0) * fade;
    Target = vec4(LightDiffuse.rgb * LightDimmer * diffuse, specular);
  }
}

technique PointLight {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    BlendState = Add;
    DepthStencilState = NoDepth;
    RasterizerState = Raster;
  }
}
