// gear: thirteen flattened rings tumbling on wide orbits, their cells
// dissolving into drifting noise.
#define PI 3.141519
#define DIV 13.0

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

// Ring number t at surface parameter uv in [0,2)^2.
float3 torus(float2 uv, float t)
{
    float frame = time.x;
    float a = uv.x * PI;
    float b = uv.y * PI;
    float R = 3.0 + t * 0.6;
    float r = 0.5 + 0.08 * t;
    float3 p = float3((R + r * cos(b)) * cos(a), r * sin(b) * 0.35, (R + r * cos(b)) * sin(a));
    float spin = (frame * (sin(44.0 * t) + 1.1) + 22.0 * t) * 0.01;
    p = rotY(p, spin);
    p = rotX(p, spin * 0.7 + t);
    p += float3(39.0 * sin(frame * 0.0031 + t * 1.7),
                9.0 * sin(frame * 0.0047 + t * 2.3),
                39.0 * sin(frame * 0.0023 + t * 0.9));
    return p;
}

PS_INPUT VS(VS_INPUT input)
{
    PS_INPUT o;
    float frame = time.x;
    // The cell and its corner, exactly, from the vertex number.
    float cell = (float)(input.id / 6u);
    float2 corner = corners[input.id % 6u];

    float count = 512.0 * 512.0 / DIV;
    float sub = floor(cell / count);
    float index = frac(cell / (512.0 * 512.0) * DIV) * count;
    float s = sqrt(count);
    float2 grid = float2(frac(index / s), floor(index / s) / s);
    float2 uv = (grid + corner / s) * 2.0;

    float3 p = torus(uv, sub) * 0.1;
    float3 du = torus(uv + float2(1.0 / s, 0.0), sub) * 0.1 - p;
    float3 dv = torus(uv + float2(0.0, 1.0 / s), sub) * 0.1 - p;
    // Where the surface pinches to a point the cross product vanishes;
    // the tiny bias keeps the normal finite there.
    float3 n = normalize(cross(du, dv) + float3(0.0, 1e-12, 0.0));

    // Per cell: patches of the rings come loose and drift off.
    float3 q = float3(grid * 6.0, sub * 3.7) + frame * 0.004;
    float part = saturate((noise(q * 1.3 + sub) - 0.6) * 5.0);
    float3 drift = p + float3(perlin(q), perlin(q + 19.1), perlin(q + 47.3)) * 0.8;
    p = lerp(p, drift, part);

    float4 v = mul(float4(p, 1.0), View);
    v.xy += (corner - 0.5) / s * part * 6.0;
    o.Pos = mul(v, Proj);
    o.uv = uv;
    o.n = n;
    o.c = float4(corner * 2.0 - 1.0, sub / DIV, part);
    return o;
}

float4 PS(PS_INPUT input) : SV_Target
{
    float part = input.c.w;
    float3 n = normalize(input.n);
    // Towards the light: (1,1,1) of view space, up, right and behind.
    float3 L = normalize(mul(float3(1, 1, 1), (float3x3)View));
    float3 E = normalize(mul(float3(0, 0, -1), (float3x3)View));
    if (dot(n, E) < 0.0)
        n = -n;

    // Wrapped, so that faces turned from the light keep some shape.
    float diffuse = saturate(dot(n, L) * 0.5 + 0.5);
    float specular = pow(saturate(dot(reflect(-L, n), E)), 2.0);
    // Against +y, measured on whichever side faces the eye.
    float fresnel = pow(1.0 - abs(dot(n, float3(0, 1, 0))), 5.0);

    float3 base = lerp(float3(0.55, 0.6, 0.7), float3(0.9, 0.7, 0.4), input.c.z);
    float3 col = base * (0.2 + 0.08 * diffuse) + 0.5 * specular * base + 0.3 * fresnel;
    col = lerp(col, float3(0.6, 0.8, 1.0), part);

    float alpha = lerp(1.0, saturate(1.0 - dot(input.c.xy, input.c.xy)), part);
    if (alpha * hash(float3(input.Pos.xy, alpha)) < 0.5)
        discard;
    return float4(col, alpha);
}
