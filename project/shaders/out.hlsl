// out: a full-screen copy of texture slot t1.
#define PI 3.141519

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

Texture2D tex0 : register(t1);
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
};

static const float2 corners[6] =
{
    float2(0, 0), float2(1, 0), float2(1, 1),
    float2(0, 0), float2(1, 1), float2(0, 1)
};

PS_INPUT VS(VS_INPUT input)
{
    PS_INPUT o;
    float2 c = corners[input.id % 6u];
    o.Pos = float4((c - 0.5) * 2.0, 0.0, 1.0);
    o.uv = c;
    return o;
}

float4 PS(PS_INPUT input) : SV_Target
{
    // The quad's v grows upwards while texture rows run downwards.
    float4 col = tex0.SampleLevel(samLinear, float2(input.uv.x, 1.0 - input.uv.y), 0);
    col.a = 1.0;
    return col;
}
