
// Link number t at surface parameter uv in [0,2)^2.
float3 torus(float2 uv, float t)
{
    float frame = time.x;
    float cd = 200.0;
    float turn = floor(t / cd);
    float along = frac(t / cd);

    // One oval link; every other link stands at right angles to its
    // neighbours.
    float a = uv.x * PI;
    float b = uv.y * PI;
    float3 p = float3((0.3 + 0.08 * cos(b)) * cos(a) * 1.7, (0.3 + 0.08 * cos(b)) * sin(a), 0.08 * sin(b));
    p = rotY(p, frac(t * 0.5) * PI);

    // Along a loop of cd links, pushed sideways by the scope.
    float ang = along * 2.0 * PI;
    float push = wave[(int)(434.0 - 400.0 * along)].x * 4.0;
    float radius = 16.0;
    p = float3(p.x * -sin(ang) + p.z * cos(ang), p.y, p.x * cos(ang) + p.z * sin(ang));
    p += float3(cos(ang) * radius, push, sin(ang) * radius);

    // Each loop is offset and turned by its number.
    p.y += (turn - 3.0) * 1.5;
    p = rotY(p, turn * 0.45);
    p = rotZ(p, turn * 0.9);

    p *= 1.0 + 4.0 * sin(1111.0 * floor(frac(frame / 120.0) * 2.0));
    p *= 1.0 + 0.32 * sin(frame * 0.02);
    return p;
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

    // Links burn away in sparks where a slow noise runs over the chain.
    float3 q = float3(sub * 0.03, grid * 2.0) + float3(frame * 0.01, 0.0, 0.0);
    float part = saturate((noise(q) - 0.68) * 6.0);
    float3 drift = p + float3(perlin(q * 3.0), perlin(q * 3.0 + 13.7) + 0.3, perlin(q * 3.0 + 29.1)) * 0.4;
    p = lerp(p, drift, part);

    float4 v = mul(float4(p, 1.0), View);
    v.xy += (corner - 0.5) / s * part * 0.3;
    o.Pos = mul(v, Proj);
    o.uv = uv;
    o.n = n;
    o.c = float4(corner * 2.0 - 1.0, frac(sub / 200.0), part);
    return o;
}

float4 PS(PS_INPUT input) : SV_Target
{
    float part = input.c.w;
    float3 n = normalize(input.n);
    // Light and eye both reversed: the chain is lit from behind and seen
    // from the far side.
    float3 L = -normalize(mul(float3(1, 1, 1), (float3x3)View));
    float3 E = -normalize(mul(float3(0, 0, -1), (float3x3)View));
    if (dot(n, E) < 0.0)
        n = -n;

    // Wrapped, so that faces turned from the light keep some shape.
    float diffuse = saturate(dot(n, L) * 0.5 + 0.5);
    float specular = pow(saturate(dot(reflect(-L, n), E)), 24.0);
    // Against +y, measured on whichever side faces the eye.
    float fresnel = pow(1.0 - abs(dot(n, float3(0, 1, 0))), 5.0);

    float3 base = float3(0.75, 0.72, 0.7);
    float3 col = base * (0.2 + 0.8 * diffuse) + specular + 0.3 * fresnel;

    // Sparks: white-hot in the middle, orange towards the rim.
    float soft = saturate(1.0 - dot(input.c.xy, input.c.xy));
    col = lerp(col, float3(11, 3, 0) * soft * soft * soft + 0.3, part);
    float alpha = lerp(1.0, soft, part);
    if (alpha * hash(float3(input.Pos.xy, alpha)) < 0.1)
        discard;
    return float4(col * alpha, alpha);
}
