
// A torus wheel in the yz plane: a chequered tread on the outside and
// twelve ribs drawn in towards the hub, spinning backwards.
float3 wheel(float2 uv)
{
    float frame = time.x;
    float a = uv.x * PI - frame * 0.1;
    float b = uv.y * PI;
    float chk = frac((floor(a * 24.0 / PI) + floor(uv.y * 4.0)) * 0.5) * 2.0;
    float r = 1.5 + 0.25 * chk * saturate(cos(b));
    float ribs = pow(abs(sin(a * 6.0)), 24.0) * saturate(-cos(b) * 2.0);
    float rr = 5.0 + r * cos(b) - ribs * 4.2;
    return float3(r * sin(b) * (1.0 - 0.5 * ribs), rr * cos(a), rr * sin(a));
}

// A tube of radius r along the quadratic curve a, b, c.
float3 tube(float2 uv, float3 a, float3 b, float3 c, float r)
{
    float t = uv.y * 0.5;
    float3 pos = lerp(lerp(a, b, t), lerp(b, c, t), t);
    float3 tang = normalize(lerp(b - a, c - b, t) + 1e-4);
    float3 side = normalize(cross(tang, abs(tang.y) < 0.9 ? float3(0, 1, 0) : float3(1, 0, 0)));
    float3 up = cross(side, tang);
    float ang = uv.x * PI;
    return pos + (side * cos(ang) + up * sin(ang)) * r;
}

// A rounded box of half sizes h: a sphere whose coordinates are bent
// towards the box by the exponent e.
float3 blob(float2 uv, float3 c, float3 h, float e)
{
    float a = uv.x * PI;
    float b = uv.y * 0.5 * PI;
    float3 d = float3(cos(a) * sin(b), cos(b), sin(a) * sin(b));
    return c + sign(d) * pow(abs(d), e) * h;
}

// Part t of the bike at surface parameter uv in [0,2)^2.
float3 torus(float2 uv, float t)
{
    float frame = time.x;
    float3 p;
    if (t < 0.5)
        p = wheel(uv) + float3(0.0, 0.0, -9.25);
    else if (t < 1.5)
        p = wheel(uv) + float3(0.0, 0.0, -9.25 + 18.5);
    else if (t < 2.5)
        p = tube(uv, float3(0, 0.5, -9.25), float3(0, 11.0, -2.0), float3(0, 8.5, 6.5), 0.7);
    else if (t < 3.5)
        p = tube(uv, float3(-4.5, 12.5, 5.0), float3(0, 11.0, 8.5), float3(4.5, 12.5, 5.0), 0.4);
    else if (t < 4.5)
        p = tube(uv, float3(0, 11.5, 6.5), float3(0, 5.5, 8.0), float3(0, 0, 9.25), 0.6) * float3(2.5, 1, 1);
    else if (t < 5.5)
        p = blob(uv, float3(0, 9.3, 2.0), float3(2.4, 1.7, 3.8), 0.8);
    else
        p = blob(uv, float3(0, 3.8, -0.5), float3(2.4, 2.6, 3.4), 0.45);
    p.y -= 3.5;
    p = rotZ(p, frame * 0.01);
    return p * 0.4;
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

    // The bike gathers from particles after frame 4,000, sheds them in a
    // band that runs along it, and falls apart again towards the end.
    float build = saturate((frame - 4000.0) * 0.005);
    float melt = saturate((frame - 4700.0) * 0.01);
    float sweep = saturate(sin(p.z * 12.0 - frame * 0.05) * 5.0 - 4.5);
    float jitter = hash(float3(index * 0.013, sub, 7.0)) - 0.5;
    float part = saturate(1.0 - build + melt + sweep * 0.6 + jitter * 0.3);
    float3 q = float3(grid * 5.0, sub) + float3(0.0, 0.0, frame * 0.004);
    float3 drift = p + float3(perlin(q), perlin(q + 11.3) + 0.25, perlin(q + 27.1)) * 0.5;
    p = lerp(p, drift, part);

    float4 v = mul(float4(p, 1.0), View);
    v.xy += (corner - 0.5) / s * part * 1.5;
    o.Pos = mul(v, Proj);
    o.uv = uv;
    o.n = n;
    o.c = float4(corner * 2.0 - 1.0, sub, part);
    return o;
}

float4 PS(PS_INPUT input) : SV_Target
{
    float frame = time.x;
    float part = input.c.w;
    float sub = input.c.z;
    float3 n = normalize(input.n);
    // Towards the light: (1,1,1) of view space, up, right and behind.
    float3 L = normalize(mul(float3(1, 1, 1), (float3x3)View));
    float3 E = normalize(mul(float3(0, 0, -1), (float3x3)View));
    if (dot(n, E) < 0.0)
        n = -n;

    // Wrapped, so that faces turned from the light keep some shape.
    float diffuse = saturate(dot(n, L) * 0.5 + 0.5);
    float specular = pow(saturate(dot(reflect(-L, n), E)), 40.0);
    // Against +y, measured on whichever side faces the eye.
    float fresnel = pow(1.0 - abs(dot(n, float3(0, 1, 0))), 5.0);

    // Rubber, red paint or bright metal by part.
    float3 base = float3(0.25, 0.25, 0.27);
    if (sub > 1.5)
        base = float3(0.95, 0.15, 0.08);
    if (sub > 2.5 && sub < 4.5)
        base = float3(0.9, 0.9, 0.95);
    if (sub > 5.5)
        base = float3(0.6, 0.6, 0.62);
    float3 col = base * (0.2 + 0.9 * diffuse) + 0.8 * specular + 0.3 * fresnel;
    col = lerp(col, float3(13, 5, 1) * 0.08, part);

    float alpha = lerp(1.0, saturate(1.0 - dot(input.c.xy, input.c.xy)), part);
    alpha -= 1.0 - saturate(frame * 0.01 - 40.0);
    if (alpha * hash(float3(input.Pos.xy, alpha)) < 0.5)
        discard;
    return float4(col, alpha);
}
