// Light-space depth of the shadow casters, into a one-channel float map. Skinned
// casters follow their bone palette (world matrices already).

float4x4 World : World;
float4x4 View : View;
float4x4 Proj : Proj;
float4x4 BoneMatrix[64] : BoneMatrix;

#if defined(_HAS_BONE_INDEX) && defined(_HAS_BONE_WEIGHT)
#define SKINNED 1
#endif

BlendState NoBlend { BlendEnable = false; }
DepthStencilState Depth { DepthEnable = true; DepthWriteMask = All; DepthFunc = Less_Equal; }
RasterizerState Raster { CullMode = None; FillMode = Solid; }

VertexShader VS(float3 Position : POSITION
#ifdef SKINNED
                , uint4 Bones : BONE_INDEX
                , float4 Weights : BONE_WEIGHT
#endif
                ) {
  out float vDepth;
  void main() {
#ifdef SKINNED
    mat4 place = BoneMatrix[Bones.x] * Weights.x + BoneMatrix[Bones.y] * Weights.y +
                 BoneMatrix[Bones.z] * Weights.z + BoneMatrix[Bones.w] * Weights.w;
#else
    mat4 place = World;
#endif
    vec4 p = Proj * (View * (place * vec4(Position, 1.0)));
    vDepth = p.z / p.w;
    gl_Position = p;
  }
}

PixelShader PS {
  in float vDepth;
  layout(location = 0) out vec4 Target;
  void main() { Target = vec4(vDepth, 0.0, 0.0, 1.0); }
}

technique11 ShadowDepth {
  pass P0 {
    VertexShader = VS;
    PixelShader = PS;
    BlendState = NoBlend;
    DepthStencilState = Depth;
    RasterizerState = Raster;
  }
}
