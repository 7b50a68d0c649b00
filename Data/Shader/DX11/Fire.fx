// Fire on the graphics card. "StreamOutTech" reads last frame's particles and writes
// this frame's; "DrawTech" draws what it wrote. A particle is 40 bytes: POSITION,
// VELOCITY, SIZE, AGE and TYPE, in that order.
//   TYPE 0  an emitter: AGE is the time since it last spawned (a negative start waits),
//           SIZE.x how long it has lived, VELOCITY what its flames start with;
//   TYPE 1  a flame, which rises, grows and turns into smoke at the end of its life;
//   TYPE 2  smoke, which drifts up for half as long again and fades.

float4x4 gViewProj;
float gGameTime;
float gTimeStep;
float3 gEyePosW;
float3 gEmitPosW;
float3 gEmitDirW = {0, 1, 0};
// Seconds an emitter spawns for; 0 keeps it burning.
float gEmitterDuration = 0;
// Emit delay, particle duration, particle scale (twice).
float4 gEmitDelay_Duration_Scale = {0.005, 1, 1, 1};
Texture2D gRandomTex;
Texture2D gFireTex;
Texture2D gSmokeTex;

BlendState NoColor { BlendEnable = false; RenderTargetWriteMask = 0; }
// Flames write alpha 0 and add; smoke writes its coverage and darkens what is behind.
BlendState FireBlend { BlendEnable = true; SrcBlend = One; DestBlend = Inv_Src_Alpha; }
DepthStencilState NoDepth { DepthEnable = false; DepthWriteMask = Zero; }
DepthStencilState DepthTestOnly { DepthEnable = true; DepthWriteMask = Zero; DepthFunc = Less_Equal; }
RasterizerState NoCull { CullMode = None; }

VertexShader PassVS(float3 Position : POSITION, float3 Velocity : VELOCITY, float2 Size : SIZE,
                    float Age : AGE, uint Type : TYPE) {
  out vec3 vPos;
  out vec3 vVel;
  out vec2 vSize;
  out float vAge;
  flat out uint vType;
  void main() {
    vPos = Position;
    vVel = Velocity;
    vSize = Size;
    vAge = Age;
    vType = Type;
  }
}

GeometryShader AdvanceGS StreamOut(oPos, oVel, oSize, oAge, oType) {
  layout(points) in;
  layout(points, max_vertices = 2) out;
  in vec3 vPos[];
  in vec3 vVel[];
  in vec2 vSize[];
  in float vAge[];
  flat in uint vType[];
  out vec3 oPos;
  out vec3 oVel;
  out vec2 oSize;
  out float oAge;
  flat out uint oType;

  // Three numbers in -1..1 that differ per frame and per particle.
  vec3 Random(float salt) {
    vec2 at = vec2(gGameTime * 0.731 + salt * 0.137, gGameTime * 0.413 + salt * 0.291 + vAge[0]);
    return texture(gRandomTex, at).rgb * 2.0 - 1.0;
  }
  void Put(vec3 p, vec3 v, vec2 s, float a, uint t) {
    oPos = p; oVel = v; oSize = s; oAge = a; oType = t;
    EmitVertex();
  }
  void main() {
    float dt = gTimeStep;
    float life = max(gEmitDelay_Duration_Scale.y, 0.001);
    float scale = gEmitDelay_Duration_Scale.z;
    if (vType[0] == 0u) {
      float age = vAge[0] + dt;
      float lived = vSize[0].x + dt;
      bool burning = gEmitterDuration <= 0.0 || lived <= gEmitterDuration;
      if (!burning) return;  // the emitter has burnt out
      if (age >= gEmitDelay_Duration_Scale.x) {
        vec3 r = Random(float(gl_PrimitiveIDIn));
        vec3 v = vVel[0] + gEmitDirW * (1.0 + 0.4 * r.y) * scale + vec3(r.x, 0.0, r.z) * 0.3 * scale;
        Put(gEmitPosW + vec3(r.z, 0.0, r.x) * 0.1 * scale, v, vec2(scale), 0.0, 1u);
        age = 0.0;
      }
      Put(vPos[0], vVel[0], vec2(lived, 0.0), age, 0u);
      return;
    }
    float age = vAge[0] + dt;
    // Hot air rises faster as it goes; smoke slows down.
    vec3 lift = gEmitDirW * (vType[0] == 1u ? 1.5 : -0.3) * scale;
    vec3 v = vVel[0] + lift * dt;
    vec3 p = vPos[0] + v * dt;
    if (vType[0] == 1u) {
      if (age < life) Put(p, v, vSize[0], age, 1u);
      else Put(p, v * 0.5, vSize[0], 0.0, 2u);
    } else if (age < life * 1.5) {
      Put(p, v, vSize[0], age, 2u);
    }
  }
}

VertexShader DrawVS(float3 Position : POSITION, float3 Velocity : VELOCITY, float2 Size : SIZE,
                    float Age : AGE, uint Type : TYPE) {
  out vec3 vPos;
  out vec2 vSize;
  out float vAge;
  flat out uint vType;
  void main() {
    vPos = Position;
    vSize = Size;
    vAge = Age;
    vType = Type;
  }
}

GeometryShader BillboardGS {
  layout(points) in;
  layout(triangle_strip, max_vertices = 4) out;
  in vec3 vPos[];
  in vec2 vSize[];
  in float vAge[];
  flat in uint vType[];
  out vec2 gUV;
  out float gFade;
  flat out uint gType;
  void main() {
    if (vType[0] == 0u) return;  // emitters are not seen
    float life = max(gEmitDelay_Duration_Scale.y, 0.001);
    float t = vType[0] == 1u ? vAge[0] / life : vAge[0] / (life * 1.5);
    // Flames narrow as they rise; smoke spreads.
    float grow = vType[0] == 1u ? mix(1.0, 0.3, t) : mix(0.4, 1.2, t);
    vec2 half_ = vSize[0] * 0.5 * grow;
    vec3 look = gEyePosW - vPos[0];
    look = length(look) > 1e-4 ? normalize(look) : vec3(0, 0, -1);
    vec3 right = cross(vec3(0, 1, 0), look);
    right = length(right) > 1e-4 ? normalize(right) : vec3(1, 0, 0);
    vec3 up = cross(look, right);
    const vec2 corners[4] = vec2[4](vec2(-1, -1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));
    for (int i = 0; i < 4; ++i) {
      vec3 p = vPos[0] + right * corners[i].x * half_.x + up * corners[i].y * half_.y;
      gl_Position = gViewProj * vec4(p, 1.0);
      gUV = vec2(corners[i].x * 0.5 + 0.5, 0.5 - corners[i].y * 0.5);
      gFade = clamp(1.0 - t, 0.0, 1.0);
      gType = vType[0];
      EmitVertex();
    }
    EndPrimitive();
  }
}

PixelShader FirePS {
  in vec2 gUV;
  in float gFade;
  flat in uint gType;
  layout(location = 0) out vec4 Target;
  // The scene's glow target when glow is on. Left unwritten it takes whatever the
  // driver has, which the glow passes blur over the whole view: flames leave it as
  // it is, smoke hides the glow behind it as it hides the colour.
  layout(location = 1) out vec4 Glow;
  void main() {
    if (gType == 1u) {
      vec4 flame = texture(gFireTex, gUV);
      Target = vec4(flame.rgb * flame.a * gFade * 0.45, 0.0);
      Glow = vec4(0.0);
    } else {
      vec4 smoke = texture(gSmokeTex, gUV);
      float a = smoke.a * gFade * 0.5;
      Target = vec4(smoke.rgb * a, a);
      Glow = vec4(0.0, 0.0, 0.0, a);
    }
  }
}

technique11 StreamOutTech {
  pass P0 {
    VertexShader = PassVS;
    GeometryShader = AdvanceGS;
    PixelShader = NULL;
    BlendState = NoColor;
    DepthStencilState = NoDepth;
  }
}

technique11 DrawTech {
  pass P0 {
    VertexShader = DrawVS;
    GeometryShader = BillboardGS;
    PixelShader = FirePS;
    BlendState = FireBlend;
    DepthStencilState = DepthTestOnly;
    RasterizerState = NoCull;
  }
}
