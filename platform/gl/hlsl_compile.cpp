/*
 * Turns the HLSL source of one shader stage into GLSL 4.50 or GLSL ES 3.00, together with the
 * registers, texture pairs and inputs it uses. compileStage has glslang parse and link the text
 * into SPIR-V, corrects the remainder opcodes, runs the optimizer and hands the words to toGlsl,
 * where SPIRV-Cross renumbers and renames the resources and writes the GLSL. The two stages are
 * compiled separately and meet only through varyingLocation, which must give both the same answer
 * for one semantic. Diagnostics from every step collect in one log.
 */
#include "platform/gl/hlsl_compile.h"

#ifndef ENABLE_OPT
// Has to come before the glslang headers: SpvTools.h declares SpirvToolsTransform, which
// compileStage calls, only when this is on.
#define ENABLE_OPT 1  // the packaged glslang is built with the optimizer
#endif

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/Include/Types.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <glslang/SPIRV/SpvTools.h>
#include <spirv_cross/spirv_cross_c.h>

#include <cctype>
#include <mutex>

namespace hlsl {

namespace {

// glslang needs its process-wide setup before the first TShader. call_once makes threads that
// arrive together wait until it is done.
void initGlslang() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// "TEXCOORD1" -> ("TEXCOORD", 1); a name without digits has index 0.
void splitSemantic(const char* text, std::string* name, int* index) {
    std::string s;
    // HLSL semantics ignore case, so upper-casing lets the later comparisons be exact. The cast
    // matters because toupper is undefined for negative char values.
    for (const char* p = text; *p; ++p) s += char(std::toupper((unsigned char)*p));
    // Walks back over the trailing digits: "TEXCOORD10" stops at 8, leaving the name "TEXCOORD"
    // and the index 10. Empty text gives an empty name and 0.
    size_t digits = s.size();
    while (digits > 0 && std::isdigit((unsigned char)s[digits - 1])) --digits;
    *index = digits < s.size() ? std::atoi(s.c_str() + digits) : 0;
    *name = s.substr(0, digits);
}

// user is the string toGlsl registers with the context; it must be non-null and outlive that
// context.
void spvcError(void* user, const char* error) {
    auto* messages = static_cast<std::string*>(user);
    messages->append("SPIRV-Cross: ").append(error).append("\n");
}

// The presentation's vertex inputs are never fed (it binds no vertex
// buffers): their locations only need to be distinct and within the
// attribute limit. Those a vertex layout can feed (POSITION0, TEXCOORD0,
// TEXCOORD1, COLOR0) have fixed ones.
int vertexInputLocation(const std::string& semantic, int index, int order) {
    if (semantic == "POSITION" && index == 0) return 0;
    if (semantic == "TEXCOORD" && (index == 0 || index == 1)) return 1 + index;
    if (semantic == "COLOR" && index == 0) return 3;
    // The fixed locations end at 3, so 4 plus the list position can't meet them: a NORMAL that is
    // third in the list (order 2) gets 6.
    return 4 + order;
}

// HLSL's % and fmod() take the sign of the dividend (truncated division),
// but glslang's HLSL front end emits SPIR-V's OpSMod / OpFMod, which take
// the sign of the divisor. The remainder instructions have the same
// operands, so swap the opcodes.
void useHlslRemainders(std::vector<unsigned>& spirv) {
    constexpr unsigned kOpSRem = 138, kOpSMod = 139, kOpFRem = 140, kOpFMod = 141;
    size_t i = 5;  // after the header
    while (i < spirv.size()) {
        // The first word of an instruction holds its length in the high 16 bits and its opcode in
        // the low 16. OpFMod is five words long, so 0x0005008D becomes 0x0005008C.
        const unsigned words = spirv[i] >> 16, op = spirv[i] & 0xFFFFu;
        // For -5 % 3, OpSMod yields 1 and OpSRem yields -2, which is HLSL's answer.
        if (op == kOpSMod) spirv[i] = (words << 16) | kOpSRem;
        if (op == kOpFMod) spirv[i] = (words << 16) | kOpFRem;
        // A length of 0 would leave i where it is and loop forever.
        if (words == 0) break;
        i += words;
    }
}

// Destroying the context frees the IR, compiler, options and strings made from it, so each early
// return in toGlsl cleans up. Don't copy it: both copies would destroy the same context.
struct SpvcContext {
    spvc_context ctx = nullptr;
    ~SpvcContext() { if (ctx) spvc_context_destroy(ctx); }
};

// Resources must be combined, decorated and named before the final compile, which writes those
// changes into the text. On failure out may be partly filled.
bool toGlsl(gfx::Stage stage, Profile profile, const std::vector<unsigned>& spirv, CompiledStage* out,
            std::string* messages) {
    const bool es = profile != Profile::Glsl450;
    SpvcContext holder;
    if (spvc_context_create(&holder.ctx) != SPVC_SUCCESS) return false;
    spvc_context ctx = holder.ctx;
    spvc_context_set_error_callback(ctx, spvcError, messages);

    spvc_parsed_ir ir = nullptr;
    spvc_compiler comp = nullptr;
    if (spvc_context_parse_spirv(ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS) return false;
    // The compiler takes over ir here, so ir must not be used afterwards.
    if (spvc_context_create_compiler(ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) !=
        SPVC_SUCCESS)
        return false;

    spvc_compiler_options opts = nullptr;
    spvc_compiler_create_compiler_options(comp, &opts);
    spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, es ? 300 : 450);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, es ? SPVC_TRUE : SPVC_FALSE);
    // GLSL for OpenGL has neither separate samplers nor descriptor sets, hence the pairing and the
    // removal of set decorations below.
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
    if (es) {
        // Direct3D computes in 32 bits everywhere.
        spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES_DEFAULT_FLOAT_PRECISION_HIGHP, SPVC_TRUE);
        spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES_DEFAULT_INT_PRECISION_HIGHP, SPVC_TRUE);
    }
    // OpenGL ES 3.0 has no glClipControl, so the shader itself adapts its position: y is negated
    // and z becomes 2z - w. With w = 1, depths 0, 0.5 and 1 turn into -1, 0 and 1.
    if (profile == Profile::Es300FlippedClip && stage == gfx::Stage::Vertex) {
        spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, SPVC_TRUE);
        spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION, SPVC_TRUE);
    }
    spvc_compiler_install_compiler_options(comp, opts);

    // OpenGL's binding points are shared by the whole program, while Direct3D numbers registers
    // per stage; the base is the stage's offset.
    const int base = stageBindingBase(stage);

    // Separate textures and samplers become one combined sampler per pair
    // used; Load() pairs its texture with a dummy sampler.
    spvc_variable_id dummy = 0;
    // Must run before the pairs are built. dummy stays 0 if no texture needs it, and 0 is not a
    // valid SPIR-V id, so the comparison below still works.
    spvc_compiler_build_dummy_sampler_for_combined_images(comp, &dummy);
    if (spvc_compiler_build_combined_image_samplers(comp) != SPVC_SUCCESS) return false;
    const spvc_combined_image_sampler* pairs = nullptr;
    size_t pairCount = 0;
    spvc_compiler_get_combined_image_samplers(comp, &pairs, &pairCount);
    // The limit counts pairs, not textures: one texture read through two samplers takes two slots.
    if (pairCount > size_t(kStageSlots)) {
        messages->append("too many texture and sampler pairs in one stage\n");
        return false;
    }
    out->textures.clear();
    for (size_t i = 0; i < pairCount; ++i) {
        TexturePair p;
        p.textureRegister = int(spvc_compiler_get_decoration(comp, pairs[i].image_id, SpvDecorationBinding));
        if (pairs[i].sampler_id != dummy &&
            spvc_compiler_has_decoration(comp, pairs[i].sampler_id, SpvDecorationBinding))
            p.samplerRegister = int(spvc_compiler_get_decoration(comp, pairs[i].sampler_id, SpvDecorationBinding));
        out->textures.push_back(p);
        // The slot is the pair's position, not its register: if t3 is in the first pair, it is
        // bound at base + 0 and textureRegister records the 3. ES 3.00 has no binding qualifier,
        // so there the name set below identifies the sampler.
        if (es) spvc_compiler_unset_decoration(comp, pairs[i].combined_id, SpvDecorationBinding);
        else spvc_compiler_set_decoration(comp, pairs[i].combined_id, SpvDecorationBinding, unsigned(base + int(i)));
        spvc_compiler_set_name(comp, pairs[i].combined_id, samplerName(stage, int(i)).c_str());
    }

    spvc_resources res = nullptr;
    if (spvc_compiler_create_shader_resources(comp, &res) != SPVC_SUCCESS) return false;
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;

    // Constant buffers: binding by register, and a block name of the stage's
    // own, since the two stages' copies of one cbuffer may differ in layout.
    out->constantRegisters.clear();
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        unsigned reg = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationBinding);
        if (reg >= unsigned(kConstantSlots)) {
            messages->append("constant buffer register b" + std::to_string(reg) + " out of range (b0 to b13)\n");
            return false;
        }
        out->constantRegisters.push_back(int(reg));
        // Unlike textures, blocks are numbered by register: b2 is bound at base + 2 wherever it is
        // in the list.
        if (es) spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationBinding);
        else spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationBinding, base + reg);
        spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationDescriptorSet);
        std::string block = blockName(stage, int(reg));
        // The type's name becomes the block name, by which OpenGL looks blocks up; the variable's
        // name gets an underscore to stay distinct from it.
        spvc_compiler_set_name(comp, list[i].base_type_id, block.c_str());
        spvc_compiler_set_name(comp, list[i].id, (block + "_").c_str());
    }

    // Stage inputs (vertex inputs or pixel varyings) and outputs.
    out->inputs.clear();
    spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        StageVariable v;
        // The semantic is in the SPIR-V because compileStage turns on the HLSL functionality
        // extension; without it each name would be empty.
        const char* sem = spvc_compiler_get_decoration_string(comp, list[i].id, SpvDecorationHlslSemanticGOOGLE);
        splitSemantic(sem ? sem : "", &v.semantic, &v.index);
        v.location = stage == gfx::Stage::Vertex ? vertexInputLocation(v.semantic, v.index, int(i))
                                                 : varyingLocation(v.semantic, v.index);
        spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation, unsigned(v.location));
        // ES 3.00 allows no location on varyings and links them by name, so pixel inputs and
        // vertex outputs both take theirs from varyingName. Vertex inputs can keep a location.
        if (es && stage == gfx::Stage::Pixel) spvc_compiler_set_name(comp, list[i].id, varyingName(v.location).c_str());
        out->inputs.push_back(v);
    }
    if (stage == gfx::Stage::Vertex) {
        spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            std::string name;
            int index = 0;
            const char* sem = spvc_compiler_get_decoration_string(comp, list[i].id, SpvDecorationHlslSemanticGOOGLE);
            splitSemantic(sem ? sem : "", &name, &index);
            const int location = varyingLocation(name, index);
            spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation, unsigned(location));
            if (es) spvc_compiler_set_name(comp, list[i].id, varyingName(location).c_str());
        }
    }

    const char* glsl = nullptr;
    if (spvc_compiler_compile(comp, &glsl) != SPVC_SUCCESS || !glsl) return false;
    // The text belongs to the context, so it is copied before holder destroys it.
    out->glsl = glsl;
    return true;
}

}  // namespace


// Depends only on the name and index, so both stages reach the same location without seeing each
// other. The name must be in upper case, as splitSemantic leaves it. COLOR1 gives 16 + 1 = 17;
// TEXCOORD16 is past its range and falls through to the hash.
int varyingLocation(const std::string& semantic, int index) {
    struct Range { const char* name; int base, count; };
    static const Range ranges[] = {
        {"TEXCOORD", 0, 16}, {"COLOR", 16, 4}, {"NORMAL", 20, 2},
        {"TANGENT", 22, 1},  {"BINORMAL", 23, 1}, {"POSITION", 24, 2},
    };
    for (const Range& r : ranges)
        if (semantic == r.name && index >= 0 && index < r.count) return r.base + index;
    // Any other name: a stable spot in the remaining locations.
    uint32_t h = 2166136261u;
    for (char c : semantic) h = (h ^ uint8_t(c)) * 16777619u;
    // The remainder is 0 to 5, so results run from 26 to 31, just above the table's last location,
    // 25.
    return 26 + int((h + uint32_t(index)) % 6u);
}

// The entry point must be called VS or PS to suit the stage. messages may be null; otherwise it
// receives the log on success too, so warnings aren't lost. out is untouched unless SPIR-V was
// produced.
bool compileStage(gfx::Stage stage, const char* source, size_t length, CompiledStage* out,
                  std::string* messages, Profile profile) {
    initGlslang();
    std::string log;
    const EShLanguage lang = stage == gfx::Stage::Vertex ? EShLangVertex : EShLangFragment;
    const char* entry = stage == gfx::Stage::Vertex ? "VS" : "PS";

    glslang::TShader shader(lang);
    const char* strings[] = {source};
    const int lengths[] = {int(length)};
    shader.setStringsWithLengths(strings, lengths, 1);
    // Direct3D compiles the vertex stage with row-major packing; the pixel
    // stage keeps the default (column-major).
    if (stage == gfx::Stage::Vertex) shader.setPreamble("#pragma pack_matrix(row_major)\n");
    // The first call names the entry point in the SPIR-V, the second the function to look for in
    // the HLSL.
    shader.setEntryPoint(entry);
    shader.setSourceEntryPoint(entry);
    shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setHlslIoMapping(true);
    // Gives bindings and locations to declarations that have none; the assignment happens in
    // mapIO, after linking.
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    // In a pixel shader Direct3D's SV_Position.w is w, while Vulkan supplies 1/w. With this on, a
    // w of 4 arrives as 0.25 and is read as 4.
    shader.setDxPositionW(true);
    const EShMessages msgs =
        EShMessages(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslOffsets);

    bool ok = shader.parse(GetDefaultResources(), 100, false, msgs);
    log += shader.getInfoLog();
    log += shader.getInfoDebugLog();
    // Declared after shader so that it is destroyed first, since the program keeps a pointer to
    // it.
    glslang::TProgram program;
    if (ok) {
        program.addShader(&shader);
        ok = program.link(msgs) && program.mapIO();
        log += program.getInfoLog();
        log += program.getInfoDebugLog();
    }
    // The input signature comes from the declared entry-point inputs: the
    // optimizer drops unused ones, Direct3D keeps them in the signature.
    std::vector<StageVariable> declaredInputs;
    if (ok && stage == gfx::Stage::Vertex) {
        program.buildReflection(EShReflectionAllIOVariables);
        for (int i = 0; i < program.getNumPipeInputs(); ++i) {
            const glslang::TType* type = program.getPipeInput(i).getType();
            // Built-ins such as SV_VertexID come from the pipeline, not from a vertex buffer, so
            // they are neither listed nor counted in the order.
            if (!type || type->getQualifier().builtIn != glslang::EbvNone) continue;
            StageVariable v;
            const char* sem = type->getQualifier().semanticName;
            splitSemantic(sem ? sem : "", &v.semantic, &v.index);
            v.location = vertexInputLocation(v.semantic, v.index, int(declaredInputs.size()));
            declaredInputs.push_back(v);
        }
    }
    std::vector<unsigned> spirv;
    if (ok) {
        glslang::SpvOptions options;
        // Without this, GlslangToSpv could fold constant remainders before useHlslRemainders has
        // changed their opcodes.
        options.disableOptimizer = true;
        spv::SpvBuildLogger logger;
        const glslang::TIntermediate& intermediate = *program.getIntermediate(lang);
        glslang::GlslangToSpv(intermediate, spirv, &logger, &options);
        ok = !spirv.empty();
        if (ok) {
            useHlslRemainders(spirv);
            // The optimizer does the HLSL legalisation; it runs after the fix
            // above so that it folds constants with HLSL's remainder rule.
            options.disableOptimizer = false;
            glslang::SpirvToolsTransform(intermediate, spirv, &logger, &options);
            ok = !spirv.empty();
        }
        log += logger.getAllMessages();
    }
    if (ok) {
        out->stage = stage;
        out->profile = profile;
        ok = toGlsl(stage, profile, spirv, out, &log);
        // Replaces the list toGlsl made from the optimized code, where unused inputs are gone.
        if (stage == gfx::Stage::Vertex) out->inputs = declaredInputs;
    }
    if (messages) *messages = log;
    return ok;
}

// Takes both stages through the whole path, so the one-time setup in initGlslang is done before a
// real shader is compiled. Results and errors are dropped.
void warmUp() {
    // A vertex and a pixel stage that use what the presentation's texts
    // use: constant blocks, textures and samplers.
    static const char kText[] =
        "cbuffer C : register(b0) { float4x4 m; float4 k; };\n"
        "Texture2D t : register(t0); SamplerState s : register(s0);\n"
        "struct V { float4 p : SV_POSITION; float2 uv : TEXCOORD0; };\n"
        "V VS(float3 p : POSITION, float2 uv : TEXCOORD0) { V o; o.p = mul(float4(p, 1), m); o.uv = uv; return o; }\n"
        "float4 PS(V i) : SV_TARGET { return t.Sample(s, i.uv) * k; }\n";
    for (gfx::Stage stage : {gfx::Stage::Vertex, gfx::Stage::Pixel}) {
        CompiledStage out;
        std::string log;
        // The - 1 leaves out the terminating null, which is not part of the source.
        compileStage(stage, kText, sizeof kText - 1, &out, &log);
    }
}

}  // namespace hlsl
