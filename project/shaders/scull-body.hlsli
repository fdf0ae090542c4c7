
// A smooth bump of radius r around c: 1 at the centre, 0 from r on.
float sph(float3 p, float3 c, float r)
{
    float d = saturate(1.0 - dot(p - c, p - c) / (r * r));
    return d * d * (3.0 - 2.0 * d);
}

// hollow: how far the bumps pushed the surface in (sockets, nose).
float3 torus(float2 uv, float t, out float hollow)
{
    float frame = time.x;
    float a = uv.x * PI;
    float v = uv.y * 0.5;
    float3 dir = float3(cos(a), 0.0, sin(a));
    float3 p = dir * 6.0 * pow(abs(sin(v * PI)), 0.5);
    p.y = (v - 0.5) * 17.0;

    // Left and right are mirror images; the face looks towards -z.
    float3 m = float3(abs(p.x), p.y, p.z);
    float d = 0.0;
    d += 2.2 * sph(m, float3(0.0, 4.0, 1.5), 6.5);    // cranium
    d += 1.2 * sph(m, float3(0.0, 1.5, 5.5), 4.0);    // back of the head
    d += 0.8 * sph(m, float3(2.3, 2.8, -5.2), 2.2);   // brow
    d -= 3.2 * sph(m, float3(2.3, 0.6, -5.6), 2.3);   // eye sockets
    d -= 2.2 * sph(m, float3(0.0, -1.8, -6.0), 1.4);  // nose
    d += 1.3 * sph(m, float3(4.3, -1.0, -3.6), 2.2);  // cheekbones
    d -= 1.4 * sph(m, float3(5.8, 1.4, -0.8), 2.2);   // temples
    d -= 3.0 * sph(m, float3(5.5, -5.0, 1.5), 4.0);   // narrow jaw
    d -= 2.5 * sph(m, float3(0.0, -8.0, 3.0), 4.5);   // under the jaw
    d += 0.5 * sin(a * 44.0) * sph(m, float3(0.0, -4.6, -5.2), 2.6);  // teeth
    p += dir * d;
    hollow = saturate(-d);
    p += dir * perlin(p * 0.4 + 7.0) * 0.7;

    // Sitting on the landscape rather than sunk into it.
    p.y += 2.5;
    p = rotZ(p, frame * 0.005);
    return p * 0.5;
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

    float hollow, unused;
    float3 p = torus(uv, sub, hollow) * 0.1;
    float3 du = torus(uv + float2(1.0 / s, 0.0), sub, unused) * 0.1 - p;
    float3 dv = torus(uv + float2(0.0, 1.0 / s), sub, unused) * 0.1 - p;
    // Where the surface pinches to a point the cross product vanishes;
    // the tiny bias keeps the normal finite there.
    float3 n = normalize(cross(du, dv) + float3(0.0, 1e-12, 0.0));

    // Bands of particles run over the skull; before frame 5,000 all of
    // it is noise, by frame 6,000 only the bands remain.
    float band = saturate(sin(42.0 * length(p) - frame * 0.01 - 141.0) * 3.0 - 2.0);
    float part = lerp(1.0, band, saturate(frame * 0.001 - 5.0));
    float3 q = float3(grid * float2(4.0, 8.0), frame * 0.002);
    float3 drift = p + float3(perlin(q), perlin(q + 17.3), perlin(q + 31.9)) * 0.15;
    p = lerp(p, drift, part);

    float4 v = mul(float4(p, 1.0), View);
    v.xy += (corner - 0.5) / s * part * 2.0;
    o.Pos = mul(v, Proj);
    o.uv = uv;
    o.n = n;
    o.c = float4(corner * 2.0 - 1.0, hollow, part);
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
    float specular = pow(saturate(dot(reflect(-L, n), E)), 16.0);
    // Against +y, measured on whichever side faces the eye.
    float fresnel = pow(1.0 - abs(dot(n, float3(0, 1, 0))), 5.0);

    float3 base = float3(0.85, 0.8, 0.68);
    float3 col = base * (0.2 + 0.8 * diffuse) + 0.4 * specular + 0.2 * fresnel;
    col *= 1.0 - 0.7 * input.c.z;
    col = lerp(col, float3(1.0, 0.85, 0.6), part);

    float alpha = lerp(1.0, saturate(1.0 - dot(input.c.xy, input.c.xy)), part);
    alpha *= saturate(frame * 0.001 - 5.0) * (1.0 - saturate(frame * 0.002 - 14.5));
    if (alpha * hash(float3(input.Pos.xy, alpha)) < 0.45)
        discard;
    // Premultiplied: the fade reaches the colour through alpha.
    return float4(col * alpha, alpha);
}
