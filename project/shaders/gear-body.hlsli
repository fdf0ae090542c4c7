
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
