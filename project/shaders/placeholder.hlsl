// Placeholder scene: a full-screen quad with a moving colour gradient.
cbuffer ConstantBuffer : register(b0)
{
    float4x4 Model;
    float4x4 View;
    float4x4 Proj;
    float4 time;
    float4 AR;
    float4 params[32];
};

struct VS_OUTPUT
{
    float4 pos : SV_POSITION;
    float2 uv : TEXCOORD0;
};

VS_OUTPUT VS(uint id : SV_VertexID)
{
    // Corners of the two triangles: (0,0) (1,0) (1,1) (0,0) (1,1) (0,1).
    uint k = id % 6;
    float2 uv = float2((k == 1 || k == 2 || k == 4) ? 1.0 : 0.0,
                       (k == 2 || k == 4 || k == 5) ? 1.0 : 0.0);
    VS_OUTPUT o;
    o.pos = float4((uv - 0.5) * 2.0, 0.0, 1.0);
    o.uv = uv;
    return o;
}

float4 PS(VS_OUTPUT i) : SV_TARGET
{
    float t = time.x / 60.0;
    float2 p = i.uv - 0.5;
    float swirl = length(p) * 6.0 - t * 1.5 + atan2(p.y, p.x);
    float3 c = 0.5 + 0.5 * cos(float3(0.0, 2.094, 4.188) + swirl + float3(i.uv.x, i.uv.y, 0.0) * 3.0);
    // Never fully dark: keep a floor under every channel.
    return float4(0.15 + 0.85 * c, 1.0);
}
