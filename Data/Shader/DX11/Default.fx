// The material of mesh objects that carry none: the object's diffuse colour (times its
// vertex colour, when it has one), lit from a fixed direction when its vertices have
// normals. Vertex colours arrive as four unsigned bytes, red first.

float4x4 World : World;
float4x4 View : View;
float4x4 Proj : Proj;
float4 Diffuse = float4(1, 1, 1, 1);

BlendState NoBlend { BlendEnable = false; }
BlendState _Additive { BlendEnable = true; SrcBlend = One; DestBlend = One; }
BlendState _SourceAlpha { BlendEnable = true; SrcBlend = Src_Alpha; DestBlend = Inv_Src_Alpha; }

DepthStencilState Depth {
#ifdef _DEPTH_TEST
  DepthEnable = true;
  DepthFunc = Less_Equal;
#else
  DepthEnable = false;
#endif
#ifdef _DEPTH_WRITE
  DepthWriteMask = All;
#else
  DepthWriteMask = Zero;
#endif
}

RasterizerState Raster {
  CullMode = None;
#ifdef _WIREFRAME
  FillMode = Wireframe;
#else
  FillMode = Solid;
#endif
}

VertexShader VS(float3 Position : POSITION
#ifdef _HAS_VERTEX_NORMAL
                , float3 Normal : NORMAL
#endif
#ifdef _HAS_VERTEX_COLOR
                , uint4 Color : COLOR0
#endif
                ) {
  out vec3 vNormal;
  out vec4 vColor;
  void main() {
#ifdef _HAS_VERTEX_COLOR
    vColor = vec4(Color) / 255.0;
#else
    vColor = vec4(1.0);
#endif
    vec4 world = World * vec4(Position, 1.0);
#ifdef _HAS_VERTEX_NORMAL
    vNormal = normalize(mat3(World) * Normal);
#else
    vNormal = vec3(0.0, 0.0, -1.0);
#endif
    gl_Position = Proj * (View * world);
  }
}

PixelShader PS {
  in vec3 vNormal;
  in vec4 vColor;
  layout(location = 0) out vec4 Target;
  // Nothing of this material glows: a glow target bound beside the colour stays dark.
  layout(location = 1) out vec4 Glow;
  void main() {
    Glow = vec4(0.0);
    // Light from the viewer's upper left; a quarter stays lit all round.
    float lit = max(dot(normalize(vNormal), normalize(vec3(-0.4, 0.5, -0.8))), 0.0);
    vec4 colour = Diffuse * vColor;
    Target = vec4(colour.rgb * (0.25 + 0.75 * lit), colour.a);
  }
}

technique11 Default {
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
