// The material of mesh objects drawn through an effect without one of their own: the
// object's diffuse colour (times its vertex colour, when it has one, and times the
// instance's "diffuse_texture" at the first texture coordinates, when it has one). In the
// painter's G-buffer pass it writes view depth and normals; with the light buffer it
// is lit by the scene's lights; alone, a material that enables lighting is lit from a
// fixed direction and any other shows its colour as it is. Skinned vertices follow the
// bone palette, which already holds world matrices.

float4x4 World : World;
float4x4 View : View;
float4x4 Proj : Proj;
float4x4 BoneMatrix[64] : BoneMatrix;
float3 AmbientColor : AmbientColor;
float4 ViewportSize : ViewportSize = {1, 1, 0, 0};
texture LightTexture : LightTexture;
float4 Diffuse = float4(1, 1, 1, 1);

#if defined(_DIFFUSE_TEXTURE) && _NUM_UV_CHANNELS > 0
#define TEXTURED 1
texture diffuse_texture;
#endif

BlendState NoBlend { BlendEnable = false; }
BlendState _Additive { BlendEnable = true; SrcBlend = One; DestBlend = One; }
BlendState _SourceAlpha { BlendEnable = true; SrcBlend = Src_Alpha; DestBlend = Inv_Src_Alpha; }

// This back end's keys carry no depth bits: every draw tests and writes depth.
DepthStencilState Depth { DepthEnable = true; DepthFunc = Less_Equal; DepthWriteMask = All; }

RasterizerState Raster {
  CullMode = None;
#ifdef _WIREFRAME
  FillMode = Wireframe;
#else
  FillMode = Solid;
#endif
}

#if defined(_HAS_BONE_INDEX) && defined(_HAS_BONE_WEIGHT)
#define SKINNED 1
#endif

VertexShader VS(float3 Position : POSITION
#ifdef _HAS_VERTEX_NORMAL
                , float3 Normal : NORMAL
#endif
#ifdef SKINNED
                , float4 Bones : BONE_INDEX
                , float4 Weights : BONE_WEIGHT
#endif
#ifdef _HAS_VERTEX_COLOR
                , float4 Color : COLOR0
#endif
#ifdef TEXTURED
                , float2 UV : TEXCOORD0
#endif
                ) {
  out vec3 vNormal;
  out float vDepth;
  out vec4 vColor;
  out vec2 vUV;
  void main() {
#ifdef TEXTURED
    vUV = UV;
#else
    vUV = vec2(0.0);
#endif
#ifdef _HAS_VERTEX_COLOR
    vColor = Color;
#else
    vColor = vec4(1.0);
#endif
#ifdef _HAS_VERTEX_NORMAL
    vec3 normal = Normal;
#else
    vec3 normal = vec3(0.0, 0.0, -1.0);
#endif
#ifdef SKINNED
    // Bone indices arrive as a normalised colour, blue first.
    ivec4 b = ivec4(Bones.zyxw * 255.0 + 0.5);
    mat4 skin = BoneMatrix[b.x] * Weights.x + BoneMatrix[b.y] * Weights.y +
                BoneMatrix[b.z] * Weights.z + BoneMatrix[b.w] * Weights.w;
    vec4 world = skin * vec4(Position, 1.0);
    normal = mat3(skin) * normal;
#else
    vec4 world = World * vec4(Position, 1.0);
    normal = mat3(World) * normal;
#endif
    vNormal = normalize(normal + 0.00001);
    vec4 view = View * world;
    vDepth = view.z;
    gl_Position = Proj * view;
  }
}

PixelShader PS {
  in vec3 vNormal;
  in float vDepth;
  in vec4 vColor;
  in vec2 vUV;
  layout(location = 0) out vec4 Target;
  // The G-buffer's second target, or the scene's glow target: this effect adds no glow.
  layout(location = 1) out vec4 Target1;
  void main() {
    // This back end reads no defaults, so a material that never set Diffuse holds
    // zero: that reads as white, as the declared default does on Direct3D 11.
    vec4 colour = (Diffuse == vec4(0.0) ? vec4(1.0) : Diffuse) * vColor;
#ifdef TEXTURED
    colour *= texture(diffuse_texture, vUV);
#endif
#ifdef _GBUFFER
    vec3 viewNormal = normalize(mat3(View) * vNormal);
    Target = vec4(vDepth, viewNormal);
    Target1 = vec4(0.0, viewNormal);
#elif defined(_LIGHT_TEXTURE)
    Target1 = vec4(0.0);
    vec4 light = texture(LightTexture, gl_FragCoord.xy / max(ViewportSize.xy, vec2(1.0)));
    Target = vec4(colour.rgb * (AmbientColor + light.rgb), colour.a);
#elif defined(TEXTURED) || !defined(_LIGHT_ENABLE)
    // Drawn alone with a picture of its own (a texture preview), or unlit as objects
    // without a material of their own are (the editor's lines): shown as it is.
    Target1 = vec4(0.0);
    Target = colour;
#else
    Target1 = vec4(0.0);
    // Light from the viewer's upper left; a quarter stays lit all round.
    float lit = max(dot(normalize(vNormal), normalize(vec3(-0.4, 0.5, -0.8))), 0.0);
    Target = vec4(colour.rgb * (0.25 + 0.75 * lit), colour.a);
#endif
  }
}

technique Default {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
#ifdef _ALPHA_BLENDING
    BlendState = BLENDING_MODE;
#else
    BlendState = NoBlend;
#endif
    DepthStencilState = Depth;
    RasterizerState = Raster;
  }
}
