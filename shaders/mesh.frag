#version 450
#extension GL_GOOGLE_include_directive : require
#include "frame.glsl"

struct Light {
  vec4 pos_range;    // position, range
  vec4 color_int;    // colour, intensity
  vec4 dir_inner;    // unit direction, cos(inner)
  vec4 outer_type;   // cos(outer), type (0 point, 1 spot), 0, 0
};
layout(set = 0, binding = 1) uniform sampler2DArrayShadow shadow_map;
layout(set = 0, binding = 3, std430) readonly buffer Lights { Light lights[]; };

layout(set = 1, binding = 0) uniform sampler2D tex_base;
layout(set = 1, binding = 1) uniform sampler2D tex_metal_rough;
layout(set = 1, binding = 2) uniform sampler2D tex_normal;
layout(set = 1, binding = 3) uniform sampler2D tex_emissive;

layout(location = 0) in vec3 v_world;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec2 v_uv;
layout(location = 3) in vec3 v_color;
layout(location = 4) in vec2 v_rough_emit;
layout(location = 5) flat in uint v_flags;
layout(location = 6) in vec4 v_params;

layout(location = 0) out vec4 out_color;

const float kPi = 3.14159265;

// Tangent frame from screen-space derivatives: meshes carry no tangents.
vec3 perturb_normal(vec3 n, vec3 p, vec2 uv, vec3 sample_n) {
  vec3 dp1 = dFdx(p);
  vec3 dp2 = dFdy(p);
  vec2 duv1 = dFdx(uv);
  vec2 duv2 = dFdy(uv);
  vec3 dp2perp = cross(dp2, n);
  vec3 dp1perp = cross(n, dp1);
  vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
  vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
  float m = max(dot(t, t), dot(b, b));
  if (m < 1e-20) return n;
  float inv = inversesqrt(m);
  return normalize(mat3(t * inv, b * inv, n) * sample_n);
}

int pick_cascade(float depth) {
  for (int k = 0; k < 3; ++k) {
    if (depth < u.splits[k]) return k;
  }
  return -1;
}

float shadow_factor(vec3 world, vec3 n, int k) {
  if (k < 0) return 1.0;
  // Push the lookup point along the normal by about a texel of this cascade.
  // The cascade's scale is the length of its first row, whatever way the
  // light faces: 1 / radius, so a texel spans 2 r / size world units.
  float scale = length(vec3(u.cascade[k][0][0], u.cascade[k][1][0], u.cascade[k][2][0]));
  float texel = u.sun_color.w * 2.0 / max(scale, 1e-6);
  vec3 offset_pos = world + n * texel * 1.5;
  vec4 c = u.cascade[k] * vec4(offset_pos, 1.0);
  vec3 ndc = c.xyz / c.w;
  vec2 uv = ndc.xy * 0.5 + 0.5;
  if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0 || ndc.z > 1.0) return 1.0;
  float ref = ndc.z - 0.0015;
  float sum = 0.0;
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      vec2 o = vec2(x, y) * u.sun_color.w;
      sum += texture(shadow_map, vec4(uv + o, float(k), ref));
    }
  }
  return sum / 9.0;
}

vec3 brdf(vec3 n, vec3 v, vec3 l, vec3 albedo, float metallic, float rough) {
  vec3 h = normalize(v + l);
  float ndl = max(dot(n, l), 0.0);
  float ndv = max(dot(n, v), 1e-4);
  float ndh = max(dot(n, h), 0.0);
  float vdh = max(dot(v, h), 0.0);
  float a = max(rough * rough, 0.02);
  float a2 = a * a;
  float d = ndh * ndh * (a2 - 1.0) + 1.0;
  float D = a2 / (kPi * d * d);
  float k = (rough + 1.0) * (rough + 1.0) / 8.0;
  float G = (ndv / (ndv * (1.0 - k) + k)) * (ndl / (ndl * (1.0 - k) + k));
  vec3 f0 = mix(vec3(0.04), albedo, metallic);
  vec3 F = f0 + (1.0 - f0) * pow(1.0 - vdh, 5.0);
  vec3 spec = D * G * F / max(4.0 * ndv * ndl, 1e-4);
  vec3 diffuse = (1.0 - F) * (1.0 - metallic) * albedo / kPi;
  return (diffuse + spec) * ndl;
}

void main() {
  bool textured = pc.occ_flags.y > 0.5;
  vec4 base_tex = textured ? texture(tex_base, v_uv) : vec4(1.0);
  vec3 albedo = pc.base_cutoff.rgb * v_color * base_tex.rgb;
  float alpha = base_tex.a;
  if (pc.base_cutoff.a > 0.0 && alpha < pc.base_cutoff.a) discard;

  float metallic = clamp(pc.mr.x, 0.0, 1.0);
  float rough = pc.mr.y * v_rough_emit.x;
  float occlusion = 1.0;
  if (textured) {
    vec4 mr = texture(tex_metal_rough, v_uv);
    rough *= mr.g;
    metallic *= mr.b;
    occlusion = mix(1.0, mr.r, clamp(pc.occ_flags.x, 0.0, 1.0));
  }
  rough = clamp(rough, 0.04, 1.0);

  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  if (pc.occ_flags.z > 0.5) {
    vec3 tn = texture(tex_normal, v_uv).xyz * 2.0 - 1.0;
    tn.xy *= pc.mr.z;
    n = perturb_normal(n, v_world, v_uv, normalize(tn));
  }
  vec3 to_eye = u.eye.xyz - v_world;
  float dist = length(to_eye);
  vec3 v = dist > 1e-6 ? to_eye / dist : vec3(0.0, 1.0, 0.0);

  // Sun with its shadow.
  vec3 sun = u.sun_dir.xyz;
  float sun_len = length(sun);
  vec3 l = sun_len > 1e-8 ? sun / sun_len : vec3(0.0, 1.0, 0.0);
  vec3 forward = cross(u.cam_up.xyz, u.cam_right.xyz);
  int cascade = pick_cascade(dot(v_world - u.eye.xyz, forward));
  float shadow = u.eye.w > 0.5 ? shadow_factor(v_world, n, cascade) : 1.0;
  vec3 color = brdf(n, v, l, albedo, metallic, rough) * u.sun_color.rgb * u.sun_dir.w * shadow * kPi;

  // Point and spot lights.
  int count = int(u.splits.w + 0.5);
  for (int i = 0; i < count && i < 256; ++i) {
    Light li = lights[i];
    vec3 d = li.pos_range.xyz - v_world;
    float dd = length(d);
    float range = li.pos_range.w;
    if (dd >= range || dd < 1e-6) continue;
    vec3 ld = d / dd;
    float fall = clamp(1.0 - (dd / range) * (dd / range), 0.0, 1.0);
    fall = fall * fall / (1.0 + dd * dd);
    if (li.outer_type.y > 0.5) {
      float c = dot(-ld, li.dir_inner.xyz);
      float cin = li.dir_inner.w;
      float cout = li.outer_type.x;
      fall *= clamp((c - cout) / max(cin - cout, 1e-4), 0.0, 1.0);
    }
    color += brdf(n, v, ld, albedo, metallic, rough) * li.color_int.rgb * li.color_int.w * fall * kPi;
  }

  // Hemispheric ambient.
  float up = n.y * 0.5 + 0.5;
  vec3 ambient = mix(u.ambient_ground.rgb, u.ambient_sky.rgb, up) * u.ambient_sky.w;
  color += ambient * albedo * occlusion;

  // Emission: the instance's strength lights the base colour, the material's
  // emissive colour adds its own (modulated by its texture).
  vec3 emissive = pc.emissive_param.rgb;
  if (textured) emissive *= texture(tex_emissive, v_uv).rgb;
  color += emissive + albedo * v_rough_emit.y;

  // Fog, exposure, tone curve and the display's gamma (the target is UNORM).
  float fog_amount = 1.0 - exp(-u.ambient_ground.w * dist);
  color = mix(color, u.fog.rgb, clamp(fog_amount, 0.0, 1.0));
  color *= u.fog.w * 1.8;
  color = color / (1.0 + color);
  color = pow(max(color, vec3(0.0)), vec3(1.0 / 2.2));

  if (u.eye.w > 1.5) {
    const vec3 tint[4] = vec3[4](vec3(1.0, 0.3, 0.3), vec3(0.3, 1.0, 0.3), vec3(0.3, 0.3, 1.0), vec3(1.0));
    color = mix(color, tint[cascade < 0 ? 3 : cascade] * shadow, 0.6);
  }
  out_color = vec4(color, 1.0);
}
