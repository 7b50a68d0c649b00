#pragma once

// The Effects 11 shape over our effect bytecode (platform/fx): techniques and passes,
// variables by index and name with typed views. Lookups never return null: a missing
// technique, pass or variable, or a typed view of the wrong kind, is an object whose
// IsValid is false and whose setters return E_FAIL.

#include "platform/d3d11/D3D11.h"

typedef UINT D3D_SHADER_VARIABLE_CLASS;
enum : D3D_SHADER_VARIABLE_CLASS {
  D3D_SVC_SCALAR = 0,
  D3D_SVC_VECTOR = 1,
  D3D_SVC_MATRIX_ROWS = 2,
  D3D_SVC_MATRIX_COLUMNS = 3,
  D3D_SVC_OBJECT = 4,
  D3D_SVC_STRUCT = 5,
};

typedef UINT D3D_SHADER_VARIABLE_TYPE;
enum : D3D_SHADER_VARIABLE_TYPE {
  D3D_SVT_VOID = 0,
  D3D_SVT_BOOL = 1,
  D3D_SVT_INT = 2,
  D3D_SVT_FLOAT = 3,
  D3D_SVT_STRING = 4,
  D3D_SVT_TEXTURE = 5,
  D3D_SVT_TEXTURE1D = 6,
  D3D_SVT_TEXTURE2D = 7,
  D3D_SVT_TEXTURE3D = 8,
  D3D_SVT_TEXTURECUBE = 9,
};

struct D3DX11_EFFECT_DESC {
  UINT ConstantBuffers;
  UINT GlobalVariables;
  UINT InterfaceVariables;
  UINT Techniques;
  UINT Groups;
};

struct D3DX11_TECHNIQUE_DESC {
  LPCSTR Name;
  UINT Passes;
  UINT Annotations;
};

struct D3DX11_PASS_DESC {
  LPCSTR Name;
  UINT Annotations;
  BYTE* pIAInputSignature;
  SIZE_T IAInputSignatureSize;
  UINT StencilRef;
  UINT SampleMask;
  FLOAT BlendFactor[4];
};

struct D3DX11_EFFECT_VARIABLE_DESC {
  LPCSTR Name;
  LPCSTR Semantic;  // null when the variable has none
  UINT Flags;
  UINT Annotations;
  UINT BufferOffset;
  UINT ExplicitBindPoint;
};

struct D3DX11_EFFECT_TYPE_DESC {
  LPCSTR TypeName;
  D3D_SHADER_VARIABLE_CLASS Class;
  D3D_SHADER_VARIABLE_TYPE Type;
  UINT Elements;
  UINT Members;
  UINT Rows;
  UINT Columns;
  UINT PackedSize;
  UINT UnpackedSize;
  UINT Stride;
};

class ID3DX11EffectType {
 public:
  virtual BOOL IsValid() = 0;
  virtual HRESULT GetDesc(D3DX11_EFFECT_TYPE_DESC* desc) = 0;

 protected:
  virtual ~ID3DX11EffectType() = default;
};

class ID3DX11EffectScalarVariable;
class ID3DX11EffectVectorVariable;
class ID3DX11EffectMatrixVariable;
class ID3DX11EffectShaderResourceVariable;

class ID3DX11EffectVariable {
 public:
  virtual BOOL IsValid() = 0;
  virtual ID3DX11EffectType* GetType() = 0;
  virtual HRESULT GetDesc(D3DX11_EFFECT_VARIABLE_DESC* desc) = 0;
  virtual ID3DX11EffectScalarVariable* AsScalar() = 0;
  virtual ID3DX11EffectVectorVariable* AsVector() = 0;
  virtual ID3DX11EffectMatrixVariable* AsMatrix() = 0;
  virtual ID3DX11EffectShaderResourceVariable* AsShaderResource() = 0;

 protected:
  virtual ~ID3DX11EffectVariable() = default;
};

class ID3DX11EffectScalarVariable : public ID3DX11EffectVariable {
 public:
  virtual HRESULT SetFloat(float value) = 0;
  virtual HRESULT GetFloat(float* value) = 0;
};

class ID3DX11EffectVectorVariable : public ID3DX11EffectVariable {
 public:
  // As many floats as the vector has components.
  virtual HRESULT SetFloatVector(const float* data) = 0;
  virtual HRESULT GetFloatVector(float* data) = 0;
};

class ID3DX11EffectMatrixVariable : public ID3DX11EffectVariable {
 public:
  // 16 floats, row after row, as the engine's matrices are stored.
  virtual HRESULT SetMatrix(const float* data) = 0;
  virtual HRESULT SetMatrixArray(const float* data, UINT offset, UINT count) = 0;
};

class ID3DX11EffectShaderResourceVariable : public ID3DX11EffectVariable {
 public:
  virtual HRESULT SetResource(ID3D11ShaderResourceView* view) = 0;
};

class ID3DX11EffectPass {
 public:
  virtual BOOL IsValid() = 0;
  virtual HRESULT GetDesc(D3DX11_PASS_DESC* desc) = 0;
  virtual HRESULT Apply(UINT flags, ID3D11DeviceContext* context) = 0;

 protected:
  virtual ~ID3DX11EffectPass() = default;
};

class ID3DX11EffectTechnique {
 public:
  virtual BOOL IsValid() = 0;
  virtual HRESULT GetDesc(D3DX11_TECHNIQUE_DESC* desc) = 0;
  virtual ID3DX11EffectPass* GetPassByIndex(UINT index) = 0;

 protected:
  virtual ~ID3DX11EffectTechnique() = default;
};

class ID3DX11Effect : public IUnknown {
 public:
  virtual BOOL IsValid() = 0;
  virtual HRESULT GetDesc(D3DX11_EFFECT_DESC* desc) = 0;
  virtual ID3DX11EffectVariable* GetVariableByIndex(UINT index) = 0;
  virtual ID3DX11EffectVariable* GetVariableByName(LPCSTR name) = 0;
  virtual ID3DX11EffectTechnique* GetTechniqueByIndex(UINT index) = 0;
  virtual ID3DX11EffectTechnique* GetTechniqueByName(LPCSTR name) = 0;
};

// Creates the effect from D3DX11CompileFromMemory bytecode and links its programs.
HRESULT D3DX11CreateEffectFromMemory(const void* data, SIZE_T size, UINT flags, ID3D11Device* device,
                                     ID3DX11Effect** effect);
