cbuffer ConstantBuffer : register(b0)
{
    float4x4 Model;
    float4x4 View;
    float4x4 Proj;
    float4 time;
    float4 AR;
    float4 params[32];
};

cbuffer ConstantBuffer2 : register(b2)
{
    float4 wave[735];
};

Texture2D tex0 : register(t0);
SamplerState samLinear : register(s0);

struct VS_INPUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    float2 Tex1 : TEXCOORD1;
    uint id : SV_VertexID;
};

struct PS_INPUT
{
    float4 Pos : SV_POSITION;
    float2 uv : TEXCOORD0;
    float3 n : TEXCOORD1;
    float4 c : TEXCOORD2;
};

static const float2 corners[6] =
{
    float2(0, 0), float2(1, 0), float2(1, 1),
    float2(0, 0), float2(1, 1), float2(0, 1)
};

// rotX turns in the xy plane (about z), rotY about x, rotZ about y.
float3 rotX(float3 p, float a)
{
    float c = cos(a), s = sin(a);
    return float3(c * p.x - s * p.y, s * p.x + c * p.y, p.z);
}

float3 rotY(float3 p, float a)
{
    float c = cos(a), s = sin(a);
    return float3(p.x, c * p.y - s * p.z, s * p.y + c * p.z);
}

float3 rotZ(float3 p, float a)
{
    float c = cos(a), s = sin(a);
    return float3(c * p.x + s * p.z, p.y, c * p.z - s * p.x);
}

float hash(float3 p)
{
    p = frac(p * float3(0.1031, 0.1030, 0.0973));
    p += dot(p, p.yzx + 33.33);
    return frac((p.x + p.y) * p.z);
}

float noise(float3 x)
{
    float3 i = floor(x);
    float3 f = frac(x);
    f = f * f * (3.0 - 2.0 * f);
    return lerp(lerp(lerp(hash(i), hash(i + float3(1, 0, 0)), f.x),
                     lerp(hash(i + float3(0, 1, 0)), hash(i + float3(1, 1, 0)), f.x), f.y),
                lerp(lerp(hash(i + float3(0, 0, 1)), hash(i + float3(1, 0, 1)), f.x),
                     lerp(hash(i + float3(0, 1, 1)), hash(i + float3(1, 1, 1)), f.x), f.y), f.z);
}

float perlin(float3 p)
{
    return (64.0 * noise(p) + 32.0 * noise(p * 2.0) + 16.0 * noise(p * 4.0) + 8.0 * noise(p * 8.0)) / 127.0 - 0.5;
}
