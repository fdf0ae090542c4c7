
// The scope value at this distance from the centre; indices below the
// oldest entry read as silence.
float scope(float3 p)
{
    int k = (int)(633.0 - 2.0 * length(p.xz * float2(1.0, 0.5)) * 730.0);
    float w = wave[clamp(k, 0, 734)].x;
    return k >= 0 ? w : 0.0;
}

float3 torus(float2 uv, float t)
{
    float frame = time.x;
    float r = uv.x * 0.5;
    float a = uv.y * PI;
    float3 p = float3(r * cos(a), 0.0, r * sin(a));

    float h = scope(p) * HEIGHT;
    h *= 0.6 + perlin(p * 5.0 + 11.0);
    h += perlin(p * 3.0 + float3(0.0, frame * 0.002, 0.0)) * 0.4;
    h /= 0.5 + length(p.xz) * 2.0;
    p.y = h * 0.3;
    p.y -= 0.21;
    p.xz *= 2.0;
    p = rotZ(p, frame * 0.01);
    return p * 5.0;
}

PS_INPUT VS(VS_INPUT input)
{
    PS_INPUT o;
    float frame = time.x;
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

    // The rim frays into particles that drift over the landscape.
    float3 q = float3(grid * float2(3.0, 9.0), 0.0) + frame * 0.003;
    float part = saturate((grid.x - 0.7) * 3.0 + perlin(q) * 2.0);
    float3 drift = p + float3(perlin(q + 5.2), perlin(q + 23.9) + 0.2, perlin(q + 41.7)) * 0.5;
    p = lerp(p, drift, part);

    float4 v = mul(float4(p, 1.0), View);
    v.xy += (corner - 0.5) / s * part * 3.0 * sin(4.0 * length(p));
    o.Pos = mul(v, Proj);
    o.uv = uv;
    o.n = n;
    o.c = float4(corner * 2.0 - 1.0, 0.0, part);
    return o;
}

float4 PS(PS_INPUT input) : SV_Target
{
    float frame = time.x;
    float part = input.c.w;
    float3 n = normalize(input.n);
    // Towards the light: (1,1,1) of view space, up, right and behind.
    float3 L = normalize(mul(float3(1, 1, 1), (float3x3)View));
    float3 E = normalize(mul(float3(0, 0, -1), (float3x3)View));
    if (dot(n, E) < 0.0)
        n = -n;

    // Wrapped, so that faces turned from the light keep some shape.
    float diffuse = saturate(dot(n, L) * 0.5 + 0.5);
    float specular = pow(saturate(dot(reflect(-L, n), E)), 82.0);
    // Against +y, measured on whichever side faces the eye.
    float fresnel = pow(1.0 - abs(dot(n, float3(0, 1, 0))), 5.0);

    float3 base = lerp(float3(0.16, 0.2, 0.26), float3(0.35, 0.3, 0.22), saturate(input.uv.x * 0.5));
    float3 col = base * (0.2 + 0.8 * diffuse) + specular + 0.4 * fresnel;
    col = lerp(col, float3(0.5, 0.55, 0.6), part);
    col *= 2.0;

    float alpha = lerp(1.0, saturate(1.0 - dot(input.c.xy, input.c.xy)), part);
    alpha *= saturate(frame * 0.001) * (1.0 - saturate(frame * 0.002 - 14.5));
    // Faded-out fragments go too, so they leave no depth behind.
    if (alpha <= 0.0 || hash(col * alpha + float3(input.Pos.xy, 0.0)) < 0.65)
        discard;
    return float4(col, alpha);
}
