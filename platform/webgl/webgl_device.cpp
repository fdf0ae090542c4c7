// WebGL2 backend of the graphics seam (OpenGL ES 3.0 plus WebGL2's
// extensions). Like the OpenGL 4.5 device it keeps the Direct3D 11 context
// state itself and turns it into GL state at draw time, so that every
// picture is the one Direct3D would draw:
// - EXT_clip_control upper-left / zero-to-one (or, on a context without
//   it, vertex stages that negate y and remap depth to -1..1, which comes
//   to the same), and drawing only into framebuffer objects (the back
//   buffer is one too): texture row 0 is the top of a target, and the
//   presented picture is blitted upside down;
// - the Direct3D default states at creation;
// - a shader view of a texture bound for output reads as unbound; unbound
//   slots read zeros.
// What WebGL2 lacks of the OpenGL 4.5 device's calls, and what stands in:
// - direct state access: objects are bound to edit them;
// - texture views: a view is its texture plus a mip range, applied as
//   TEXTURE_BASE_LEVEL / TEXTURE_MAX_LEVEL when it is bound (two views of
//   one texture with different ranges in one draw would share the last
//   range; the renderer never does that);
// - glClearTexImage: new storage is zeroed by uploads of zeros;
// - glCopyImageSubData: copies are framebuffer blits, one per mip level;
// - glGetTextureImage: read-back through a framebuffer and glReadPixels;
// - layout(binding): uniform blocks and samplers get their binding points
//   by name after linking, per program (see Program);
// - float viewports and indexed viewport / depth range: glViewport in whole
//   pixels and glDepthRangef;
// - depth clamp: EXT_depth_clamp when offered;
// - a depth texture (and a 32-bit float one without
//   OES_texture_float_linear) is not filterable in ES, so a LINEAR sampler
//   would make it incomplete and read zeros: such views are sampled through
//   a NEAREST twin of the sampler, which is what Direct3D's linear filter
//   gives on Load-style reads of depth at texel centres anyway;
// - no mapped buffers (WebGL forbids glMapBufferRange): glBufferSubData.
#include "platform/webgl/webgl_device.h"

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <EGL/egl.h>
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/gl/gl_formats.h"
#include "platform/gl/compile_ahead.h"
#include "platform/gl/hlsl_compile.h"
#include "platform/webgl/webgl_device_internal.h"

namespace gfx {

namespace {

constexpr int kSlots = hlsl::kStageSlots;

// The device's record of one GL texture. baseLevel and maxLevel must equal what GL holds for it,
// because setLevels skips the GL call when they already match.
struct ESTexture {
    GLuint name = 0;
    int width = 0, height = 0, levels = 1;
    GLenum internal = GL_RGBA8;
    bool depth = false;
    int baseLevel = 0, maxLevel = 1000;  // GL's defaults; changed as views are bound
};

// Names its texture by device handle and not by GL name, so a view that outlives its texture is
// noticed at lookup and reads as unbound.
struct ESShaderView {
    Texture tex = 0;
    int firstMip = 0, mipCount = 1;
};

// A tex of 0 means no colour target; the default value is passed that way wherever a depth-only
// framebuffer is wanted.
struct ESRenderView {
    Texture tex = 0;
    int mip = 0;
};

// Holds its own copy of the compiled stage, since linking and binding need its registers and
// texture pairs after the ShaderCode may have been released.
struct ESShader {
    GLuint name = 0;
    hlsl::CompiledStage code;
};

// A linked pair and where its blocks and samplers were bound: the vertex
// stage's blocks take binding points 0.., the pixel stage's follow, and
// likewise for texture units (ES 3.0 guarantees only 24 uniform buffer
// bindings, fewer than the OpenGL device's fixed ranges need).
struct ESProgram {
    // Zero marks a pair that failed to link; the entry stays in the cache so that the link is not
    // tried again at each draw.
    GLuint name = 0;
    // `reg` indexes the stage's cbuffers_ row, `binding` is the GL binding point given to it for
    // this program.
    struct Block { int reg; GLuint binding; };
    std::vector<Block> blocks[2];
    std::vector<GLint> units[2];  // per CompiledStage::textures entry; -1: not used
};

struct ESGeometry {
    GLuint name = 0;
    uint32_t size = 0;
    GLenum target = GL_ARRAY_BUFFER;  // fixed at creation: WebGL never rebinds a buffer to another target
};

// A vertex layout: the attribute locations the vertex code reads, each with
// its element. The pointers are set at each indexed draw, on the buffer
// bound then (ES has no separate vertex buffer binding).
struct ESVertexLayout {
    // The arguments of one glVertexAttribPointer call, except for the stride, which the layout
    // shares, and the base vertex, which is known at the draw.
    struct Attribute {
        GLuint location;
        GLint size;
        GLenum type;
        GLboolean normalized;
        uint32_t offset;
    };
    std::vector<Attribute> attributes;
    uint32_t stride = 0;
};

struct ESSampler {
    GLuint name = 0;
    GLuint nearest = 0;  // the same sampler with NEAREST filtering
};

using namespace glnames;

// The context's extensions, without the "GL_" prefix (emscripten lists
// WebGL's names, which have none).
std::set<std::string> extensions() {
    std::set<std::string> out;
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (!e) continue;
        std::string s = e;
        if (s.rfind("GL_", 0) == 0) s = s.substr(3);
        out.insert(s);
    }
    return out;
}

// Upper-left origin, clip depth 0 to 1.
bool clipControlDirect3D() {
#ifdef __EMSCRIPTEN__
    // emscripten's GL layer has no entry for EXT_clip_control: call WebGL's.
    return EM_ASM_INT({
        var gl = GL.currentContext.GLctx;
        var ext = gl.getExtension('EXT_clip_control');
        if (!ext) return 0;
        ext.clipControlEXT(ext.UPPER_LEFT_EXT, ext.ZERO_TO_ONE_EXT);
        return 1;
    }) != 0;
#else
    // eglGetProcAddress may return a pointer even for a function the context does not support, so
    // a non-null result proves little; init() looks for the extension first and checks glGetError
    // afterwards.
    auto clipControl = reinterpret_cast<PFNGLCLIPCONTROLEXTPROC>(eglGetProcAddress("glClipControlEXT"));
    if (!clipControl) return false;
    clipControl(GL_UPPER_LEFT_EXT, GL_ZERO_TO_ONE_EXT);
    return true;
#endif
}

// Setters keep the Direct3D-side state in members. Targets, viewport, scissor, raster, depth and
// blend state go to GL at once, while shaders, constant buffers, views, samplers and vertex input
// are stored as handles and looked up by draw() and drawIndexed(). A handle that is no longer
// found counts as unbound. Code that changes GL state for its own purposes must put it back from
// the members, since the setters are not called again before the next draw.
class WebGLDevice final : public Device {
public:
    // Only stores its arguments. The GL work is in init(), which can report failure and has to
    // succeed before any other call.
    WebGLDevice(int width, int height, void (*swap)(void*), void* user, std::function<void()> onDestroy,
                const WebGLDeviceOptions& options)
        : width_(width), height_(height), swap_(swap), swapUser_(user), onDestroy_(std::move(onDestroy)),
          options_(options) {}

    // The context may be gone once onDestroy_ returns. The members are destroyed after that, so
    // none of their destructors may call GL.
    ~WebGLDevice() override {
        if (onDestroy_) onDestroy_();
    }

    // Checks the context, then builds what the other methods rely on. The order matters:
    // clipControl_ must be settled before the raster state picks a winding, the depth and blend
    // mirrors must be set before anything clears or draws, and the back buffer comes last because
    // it goes through the ordinary createTexture and setRenderTarget.
    bool init(std::string* error) {
        auto fail = [&](const std::string& why) {
            if (error) *error = why;
            return false;
        };
        GLint major = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        if (major < 3) return fail("OpenGL ES 3.0 / WebGL2 is needed");
        if (width_ <= 0 || height_ <= 0) return fail("back buffer size must be positive");
        const std::set<std::string> ext = extensions();
        if (!ext.count("EXT_color_buffer_float")) return fail("the context lacks EXT_color_buffer_float");
        // Fixed for the device's life: it decides both the shader profile and the front-face rule,
        // and the two have to agree.
        clipControl_ = options_.clipControl && ext.count("EXT_clip_control");
        depthClamp_ = ext.count("EXT_depth_clamp") != 0;
        floatLinear_ = ext.count("OES_texture_float_linear") != 0;
        // Takes an error left by earlier calls off the context, so that the test below judges the
        // clip control call.
        glGetError();
        if (clipControl_ && (!clipControlDirect3D() || glGetError() != GL_NO_ERROR))
            return fail("EXT_clip_control failed");

        GLint v = 0;
        glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &v);
        maxBlockBindings_ = v;
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &v);
        maxUnits_ = v;
        glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &v);
        // createConstantBuffer allows at most 65536 bytes, so the zero buffer need not be larger
        // even where the context would take bigger blocks.
        nullBufferSize_ = std::min(v, 65536);

        glDisable(GL_DITHER);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        // Rows are passed to GL without padding. With the default alignment of 4, a row of 3 bytes
        // would be read as 4 and the rows after it would shift.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // emptyVao_ has no attribute enabled and serves draw(); geometryVao_ takes the pointers
        // and the index buffer of indexed draws. Keeping them apart means draw() cannot fetch from
        // a leftover array.
        glGenVertexArrays(1, &emptyVao_);
        glGenVertexArrays(1, &geometryVao_);

        // Direct3D's defaults, before any state object is set.
        RasterizerDesc raster;
        raster.cullNone = false;
        raster.frontCounterClockwise = false;
        raster.depthClipEnable = true;
        raster.antialiasedLineEnable = false;
        // Called through the setter so that raster_, which saveState copies, starts out equal to
        // GL's state.
        setRasterizerState(raster);
        applyDepth(DepthDesc{});
        applyBlend(BlendDesc{});

        // What unbound slots read: zeros, and the default sampler.
        std::vector<uint8_t> zeros(size_t(nullBufferSize_), 0);
        glGenBuffers(1, &nullBuffer_);
        glBindBuffer(GL_UNIFORM_BUFFER, nullBuffer_);
        glBufferData(GL_UNIFORM_BUFFER, nullBufferSize_, zeros.data(), GL_STATIC_DRAW);
        glGenTextures(1, &nullTexture_);
        glBindTexture(GL_TEXTURE_2D, nullTexture_);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
        defaultSampler_ = makeSampler(true, -FLT_MAX, FLT_MAX, GL_CLAMP_TO_EDGE);

        // An ES 3.0 program needs a fragment stage to link. This empty one is attached when no
        // pixel shader is set, and the draws turn colour writes off for such pairs.
        const char* empty = "#version 300 es\nvoid main() {}\n";
        noPixelShader_ = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(noPixelShader_, 1, &empty, nullptr);
        glCompileShader(noPixelShader_);

        TextureDesc bb;
        bb.width = width_;
        bb.height = height_;
        bb.format = Format::RGBA8;
        bb.bindFlags = BindRenderTarget | BindShaderResource;
        backBuffer_ = createTexture(bb);
        backBufferView_ = createRenderView(backBuffer_, Format::RGBA8, 0);
        setRenderTarget(backBufferView_, 0);
        setViewport(0, 0, float(width_), float(height_), 0, 1);
        // The creation calls above return 0 on failure and the following ones accept a 0, so one
        // test at the end covers the whole chain.
        if (!backBuffer_ || glGetError() != GL_NO_ERROR) return fail("OpenGL ES set-up failed");
        return true;
    }

    const std::string& shaderLog() const { return shaderLog_; }

    // The handles are checked first because program() looks shaders up with operator[], which
    // would insert an empty entry for an unknown one.
    bool links(VertexShader vs, PixelShader ps) {
        if (!shaders_.count(vs) || (ps && !shaders_.count(ps))) {
            shaderLog_ = "no such shader\n";
            return false;
        }
        return program(vs, ps) != nullptr;
    }
    // The pointer leads into codes_ and holds until that code is released; adding other codes does
    // not move it.
    const hlsl::CompiledStage* code(ShaderCode c) const {
        auto it = codes_.find(c);
        return it == codes_.end() ? nullptr : &it->second;
    }

    // --- resources --------------------------------------------------------
    Texture backBuffer() override { return backBuffer_; }
    RenderView createBackBufferView() override { return createRenderView(backBuffer_, Format::RGBA8, 0); }

    // Returns 0 for a size that is not positive or when GL reports an error. A handle is issued
    // only once the storage and its contents are in place, so textures_ has no half-made entries.
    Texture createTexture(const TextureDesc& d) override {
        if (d.width <= 0 || d.height <= 0) return 0;
        ESTexture t;
        t.width = d.width;
        t.height = d.height;
        int full = 1;
        // Counts the halvings down to 1: 1280 x 720 goes 1280, 640, 320, 160, 80, 40, 20, 10, 5,
        // 2, 1 and gives 11 levels.
        for (int s = std::max(d.width, d.height); s > 1; s >>= 1) ++full;
        // Zero or less asks for the full chain, and a larger request is cut to it: for 1280 x 720
        // both 0 and 20 give 11.
        t.levels = d.mipLevels <= 0 ? full : std::min(d.mipLevels, full);
        t.internal = internalFormat(d.format);
        t.depth = t.internal == GL_DEPTH_COMPONENT32F;
        // Clears an older error, so the test after glTexStorage2D speaks for this allocation, for
        // instance when memory has run out.
        glGetError();
        glGenTextures(1, &t.name);
        glBindTexture(GL_TEXTURE_2D, t.name);
        glTexStorage2D(GL_TEXTURE_2D, t.levels, t.internal, t.width, t.height);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &t.name);
            return 0;
        }
        // Reads without a sampler (Load) use the texture's own filter, which
        // must keep even unfilterable formats complete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        GLenum format, type;
        pixelTransfer(t.internal, &format, &type);
#ifndef __EMSCRIPTEN__
        // New storage is undefined in native ES (WebGL zeroes it); start
        // from zero, as Direct3D's drivers do: colour levels by uploads,
        // depth through a framebuffer clear (WebGL refuses depth uploads,
        // so the clear is the one way both take).
        if (t.depth) {
            clearDepthOn(framebufferOf(0, 0, t.name), 0.0f);
        } else {
            // Sized for level 0, which is enough for the smaller levels as well: rows are
            // unpadded, so each upload reads just the front part.
            std::vector<uint8_t> zeros(size_t(t.width) * t.height * bytesPerPixel(t.internal), 0);
            for (int l = 0; l < t.levels; ++l)
                glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, std::max(1, t.width >> l), std::max(1, t.height >> l),
                                format, type, zeros.data());
        }
#endif
        if (d.initialData && !t.depth) {
            const size_t row = size_t(t.width) * bytesPerPixel(t.internal);
            // A pitch of 0 means tightly packed rows. For 3 RGBA8 pixels a row is 12 bytes; with a
            // pitch of 256 the loop copies 12 bytes from offsets 0, 256, 512 and so on into
            // adjoining rows.
            const size_t pitch = d.rowPitch ? d.rowPitch : row;
            std::vector<uint8_t> packed(row * t.height);
            for (int r = 0; r < t.height; ++r)
                std::memcpy(&packed[r * row], static_cast<const uint8_t*>(d.initialData) + r * pitch, row);
            // Initial data fills level 0 alone. The lower levels keep their zeros until
            // generateMips or a render pass writes them.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, format, type, packed.data());
        }
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &t.name);
            return 0;
        }
        Texture h = next();
        textures_[h] = t;
        return h;
    }

    ShaderView createShaderView(Texture tex, Format, int mostDetailed, int mipLevels) override {
        auto it = textures_.find(tex);
        if (it == textures_.end()) return 0;
        const ESTexture& t = it->second;
        if (mostDetailed < 0 || mostDetailed >= t.levels) return 0;
        // A negative count means the rest of the chain: with 11 levels and mostDetailed 3 the view
        // covers 8 levels, 3 to 10. A range running past the last level is refused.
        int count = mipLevels < 0 ? t.levels - mostDetailed : mipLevels;
        if (count <= 0 || mostDetailed + count > t.levels) return 0;
        // The view's format is its texture's: the engine views textures in
        // their own format, and a depth texture reads as (d, 0, 0, 1) like
        // Direct3D's R32_FLOAT view.
        ShaderView h = next();
        shaderViews_[h] = {tex, mostDetailed, count};
        return h;
    }

    RenderView createRenderView(Texture tex, Format, int mipSlice) override {
        auto it = textures_.find(tex);
        // Depth textures are refused here and colour textures in createDepthView, so a view's kind
        // settles which attachment it goes to.
        if (it == textures_.end() || it->second.depth) return 0;
        if (mipSlice < 0 || mipSlice >= it->second.levels) return 0;
        RenderView h = next();
        renderViews_[h] = {tex, mipSlice};
        return h;
    }

    DepthView createDepthView(Texture tex, Format) override {
        auto it = textures_.find(tex);
        if (it == textures_.end() || !it->second.depth) return 0;
        DepthView h = next();
        depthViews_[h] = tex;
        return h;
    }

    BlendState createBlendState(const BlendDesc& d) override {
        BlendState h = next();
        // Nothing reaches GL yet; the description is applied when the state is set.
        blendStates_[h] = d;
        return h;
    }

    DepthState createDepthState(const DepthDesc& d) override {
        DepthState h = next();
        depthStates_[h] = d;
        return h;
    }

    Sampler createSampler(const SamplerDesc& d) override {
        Sampler h = next();
        // Filter and maxLod come from the description, while the lowest LOD is fixed at 0 and the
        // wrap mode at repeat.
        samplers_[h] = makeSampler(d.filter == Filter::Linear, 0.0f, d.maxLod, GL_REPEAT);
        return h;
    }

    Buffer createConstantBuffer(uint32_t byteWidth) override {
        // Direct3D 11's rules for constant buffers: whole 16-byte registers and at most 4096 of
        // them, which is 65536 bytes.
        if (byteWidth == 0 || byteWidth > 65536u || byteWidth % 16) return 0;
        std::vector<uint8_t> zeros(byteWidth, 0);
        GLuint b = 0;
        glGenBuffers(1, &b);
        glBindBuffer(GL_UNIFORM_BUFFER, b);
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(byteWidth), zeros.data(), GL_DYNAMIC_DRAW);
        Buffer h = next();
        buffers_[h] = {b, byteWidth};
        return h;
    }

    // Records the description and applies it. The culled side is the back one throughout; which
    // winding counts as front is what changes.
    void setRasterizerState(const RasterizerDesc& d) override {
        raster_ = d;
        if (d.cullNone) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        }
        // Direct3D's clockwise on screen is counter-clockwise in clip space,
        // which is what GL sees with the upper-left origin (clip control
        // inverts the winding along with the origin; as in the GL device).
        // Vertex stages that negate y themselves mirror the winding GL sees.
        const bool ccw = d.frontCounterClockwise != !clipControl_;
        glFrontFace(ccw ? GL_CW : GL_CCW);
        // Direct3D's disabled depth clip corresponds to GL's depth clamp. Where the extension is
        // not offered, geometry outside the depth range goes on being clipped.
        if (depthClamp_) {
            if (d.depthClipEnable) glDisable(GL_DEPTH_CLAMP_EXT);
            else glEnable(GL_DEPTH_CLAMP_EXT);
        }
        // Mirrors GL's scissor enable, because clears and blits switch the test off for themselves
        // and must know whether to switch it back on.
        scissor_ = d.scissorEnable;
        if (d.scissorEnable) glEnable(GL_SCISSOR_TEST);
        else glDisable(GL_SCISSOR_TEST);
    }

    void releaseTexture(Texture h) override {
        auto it = textures_.find(h);
        if (it == textures_.end() || h == backBuffer_) return;
        // The cached framebuffers go first: GL may give the freed name to the next texture, and an
        // old cache entry would then be returned for it.
        forgetFramebuffers(it->second.name);
        glDeleteTextures(1, &it->second.name);
        textures_.erase(it);
        // The views stay valid handles but lose their texture, so a slot that holds one samples
        // zeros.
        for (auto v = shaderViews_.begin(); v != shaderViews_.end(); ++v)
            if (v->second.tex == h) v->second.tex = 0;
        // forgetFramebuffers may have deleted the framebuffer being drawn into. The target is
        // rebuilt from whichever attachment is left, so that GL's draw binding and drawFbo_ agree
        // again.
        if (color_.tex == h || depthTex_ == h) {
            if (color_.tex == h) color_ = {};
            if (depthTex_ == h) depthTex_ = 0;
            bindDrawFramebuffer(framebuffer(color_, depthTex_));
        }
    }

    void releaseShaderView(ShaderView h) override {
        // The slots are cleared at once for an existing view; copies held in saved_ are checked by
        // restoreState instead.
        if (!shaderViews_.erase(h)) return;
        for (auto& stage : views_)
            for (ShaderView& v : stage)
                if (v == h) v = 0;
    }

    void releaseRenderView(RenderView h) override {
        if (h == backBufferView_) return;
        // A bound target is not affected, since color_ holds a copy of the view and not its
        // handle.
        renderViews_.erase(h);
    }
    void releaseDepthView(DepthView h) override { depthViews_.erase(h); }

    // --- shaders ----------------------------------------------------------
    ShaderCode compile(Stage stage, const char* source, size_t length, std::string* messages) override {
        hlsl::CompiledStage out;
        std::string log;
        bool ok = false;
        // When take() has no result for this source and profile, the code is compiled here. A null
        // source then fails without reaching the compiler.
        if (!ahead_.take(stage, source, length, profile(), &ok, &out, &log))
            ok = source && hlsl::compileStage(stage, source, length, &out, &log, profile());
        if (messages) *messages = log;
        // Kept on success too, so webglShaderLog returns the messages of the latest compile until
        // a later step replaces them.
        shaderLog_ = log;
        if (!ok) return 0;
        ShaderCode h = next();
        codes_[h] = std::move(out);
        return h;
    }

    void compileAhead(const std::vector<std::string>& sources, int threads) override {
        // The profile follows clipControl_, so this has to come after init(); results made for the
        // other profile would not fit the later compile calls.
        ahead_.compile(sources, profile(), threads);
    }
    hlsl::Profile profile() const { return clipControl_ ? hlsl::Profile::Es300 : hlsl::Profile::Es300FlippedClip; }

    // Shaders made from this code go on working, as each of them holds a copy.
    void releaseCode(ShaderCode h) override { codes_.erase(h); }

    VertexShader createVertexShader(ShaderCode c) override { return createShader(c, Stage::Vertex); }
    PixelShader createPixelShader(ShaderCode c) override { return createShader(c, Stage::Pixel); }

    // The layout for draw(), which sets no attribute pointers. There is nothing to build, so this
    // checks that the vertex code reads no more than POSITION0, TEXCOORD0 and TEXCOORD1 and issues
    // a handle.
    InputLayout createInputLayout(ShaderCode c) override {
        const hlsl::CompiledStage* code = this->code(c);
        if (!code || code->stage != Stage::Vertex) return 0;
        for (const hlsl::StageVariable& v : code->inputs) {
            bool known = (v.semantic == "POSITION" && v.index == 0) ||
                         (v.semantic == "TEXCOORD" && (v.index == 0 || v.index == 1));
            if (!known) {
                shaderLog_ = "input layout: the vertex shader reads " + v.semantic + std::to_string(v.index) +
                             ", which the layout does not provide\n";
                return 0;
            }
        }
        InputLayout h = next();
        inputLayouts_.push_back(h);
        return h;
    }

    // Pairs each input of the vertex code with the element of the same semantic and index. An
    // input without an element fails the layout and is named in the log, while elements the code
    // does not read are ignored.
    InputLayout createVertexLayout(ShaderCode c, const VertexElement* elements, int count,
                                   uint32_t stride) override {
        const hlsl::CompiledStage* code = this->code(c);
        if (!code || code->stage != Stage::Vertex || !elements || count <= 0 || stride == 0) return 0;
        ESVertexLayout layout;
        layout.stride = stride;
        for (const hlsl::StageVariable& v : code->inputs) {
            const VertexElement* e = nullptr;
            for (int i = 0; i < count && !e; ++i)
                if (elements[i].semantic && v.semantic == elements[i].semantic && v.index == elements[i].index)
                    e = &elements[i];
            if (!e) {
                shaderLog_ = "input layout: the vertex shader reads " + v.semantic + std::to_string(v.index) +
                             ", which the layout does not provide\n";
                return 0;
            }
            // Two floats are the default. RGBA8 becomes four normalized bytes, so a stored 255
            // reaches the shader as 1.0.
            ESVertexLayout::Attribute a{GLuint(v.location), 2, GL_FLOAT, GL_FALSE, e->offset};
            if (e->format == VertexFormat::Float3) a.size = 3;
            if (e->format == VertexFormat::RGBA8) a = {GLuint(v.location), 4, GL_UNSIGNED_BYTE, GL_TRUE, e->offset};
            layout.attributes.push_back(a);
        }
        InputLayout h = next();
        vertexLayouts_[h] = std::move(layout);
        return h;
    }

    void releaseVertexShader(VertexShader h) override { releaseShader(h); }
    void releasePixelShader(PixelShader h) override { releaseShader(h); }
    void releaseInputLayout(InputLayout h) override {
        inputLayouts_.erase(std::remove(inputLayouts_.begin(), inputLayouts_.end(), h), inputLayouts_.end());
        // Both kinds of layout draw their handles from one counter, so a handle is in one of the
        // two containers at most. Unsetting iaLayout_ makes later indexed draws return early.
        if (vertexLayouts_.erase(h) && iaLayout_ == h) iaLayout_ = 0;
    }

    // --- vertex and index buffers -----------------------------------------
    GeometryBuffer createVertexBuffer(uint32_t byteWidth) override {
        return createGeometry(byteWidth, GL_ARRAY_BUFFER);
    }
    GeometryBuffer createIndexBuffer(uint32_t byteWidth) override {
        return createGeometry(byteWidth, GL_ELEMENT_ARRAY_BUFFER);
    }

    void writeBuffer(GeometryBuffer buffer, const void* data, uint32_t bytes) override {
        auto it = geometry_.find(buffer);
        // Writes start at offset 0, and data larger than the buffer is refused as a whole, not cut
        // short.
        if (it == geometry_.end() || !data || bytes == 0 || bytes > it->second.size) return;
        // An index buffer binds into the current vertex array: the one of
        // indexed draws, never the presentation's.
        glBindVertexArray(geometryVao_);
        glBindBuffer(it->second.target, it->second.name);
        glBufferSubData(it->second.target, 0, GLsizeiptr(bytes), data);
        glBindVertexArray(emptyVao_);
    }

    void releaseBuffer(GeometryBuffer buffer) override {
        auto it = geometry_.find(buffer);
        if (it == geometry_.end()) return;
        // The slots that hold the buffer are emptied below, so an indexed draw finds no buffer and
        // returns instead of using a deleted name.
        glDeleteBuffers(1, &it->second.name);
        geometry_.erase(it);
        if (iaVertices_ == buffer) iaVertices_ = 0;
        if (iaIndices_ == buffer) iaIndices_ = 0;
    }

    // --- context state ----------------------------------------------------
    void setViewport(float x, float y, float w, float h, float minDepth, float maxDepth) override {
        // ES viewports are whole pixels; the renderer's are too.
        viewport_[0] = x, viewport_[1] = y, viewport_[2] = w, viewport_[3] = h;
        // The values are kept as given, before rounding, so a save and restore passes the same
        // floats through here again.
        viewport_[4] = minDepth, viewport_[5] = maxDepth;
        glViewport(GLint(std::lround(x)), GLint(std::lround(y)), GLsizei(std::lround(w)), GLsizei(std::lround(h)));
        glDepthRangef(minDepth, maxDepth);
    }

    // An unknown or zero handle leaves that attachment empty. The target is recorded before the
    // slots are checked, because boundForOutput compares against color_ and depthTex_.
    void setRenderTarget(RenderView color, DepthView depth) override {
        auto rv = renderViews_.find(color);
        auto dv = depthViews_.find(depth);
        color_ = rv == renderViews_.end() ? ESRenderView{} : rv->second;
        depthTex_ = dv == depthViews_.end() ? 0 : dv->second;
        bindDrawFramebuffer(framebuffer(color_, depthTex_));
        // Direct3D unbinds a shader view when its texture becomes an output. The slot stays empty
        // afterwards, even when the target changes again, until setShaderView fills it.
        for (auto& stage : views_)
            for (ShaderView& v : stage)
                if (v && boundForOutput(v)) v = 0;
    }

    void clearDepth(DepthView view, float depth) override {
        auto it = depthViews_.find(view);
        if (it == depthViews_.end()) return;
        // Goes through a framebuffer with just this depth texture, so the view need not be the
        // current target and the current target stays bound.
        clearDepthOn(framebuffer(ESRenderView{}, it->second), depth);
    }

    void setDepthState(DepthState state, uint32_t) override {
        auto it = depthStates_.find(state);
        // A handle of 0 or an unknown one selects the default state, as a null state does in
        // Direct3D. The stencil reference is not used.
        applyDepth(it == depthStates_.end() ? DepthDesc{} : it->second);
    }

    void setBlendState(BlendState state, const float factor[4], uint32_t) override {
        auto it = blendStates_.find(state);
        applyBlend(it == blendStates_.end() ? BlendDesc{} : it->second);
        static const float kOnes[4] = {1, 1, 1, 1};
        applyBlendFactor(factor ? factor : kOnes);
    }

    void updateBuffer(Buffer buffer, const void* data) override {
        auto it = buffers_.find(buffer);
        if (it == buffers_.end() || !data) return;
        glBindBuffer(GL_UNIFORM_BUFFER, it->second.first);
        // The whole buffer is replaced, so `data` must hold as many bytes as the buffer was
        // created with.
        glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(it->second.second), data);
    }

    void setConstantBuffer(Stage stage, int slot, Buffer buffer) override {
        // Only the handle is stored. bindStage looks it up at the draw, and a buffer released by
        // then reads as zeros.
        if (slot >= 0 && slot < hlsl::kConstantSlots) cbuffers_[stageIndex(stage)][slot] = buffer;
    }

    void setShaderView(Stage stage, int slot, ShaderView view) override {
        if (slot < 0 || slot >= kSlots) return;
        // The output wins over the input: a view of the current target is stored as unbound, so a
        // pass cannot sample what it is writing.
        if (view && (!shaderViews_.count(view) || boundForOutput(view))) view = 0;
        views_[stageIndex(stage)][slot] = view;
    }

    void setSampler(Stage stage, int slot, Sampler sampler) override {
        if (slot >= 0 && slot < kSlots) samplerSlots_[stageIndex(stage)][slot] = sampler;
    }

    void setShaders(VertexShader vs, PixelShader ps) override {
        vs_ = vs;
        ps_ = ps;
    }

    // Looks up the stored handles, links or fetches the program, binds both stages and draws a
    // triangle list. It returns without drawing when there is no vertex shader, no vertex count,
    // no target or no program that links. An unknown pixel shader handle counts as none.
    void draw(uint32_t vertexCount, uint32_t startVertex) override {
        auto vs = shaders_.find(vs_);
        if (vs == shaders_.end() || vertexCount == 0) return;
        if (!color_.tex && !depthTex_) return;
        auto ps = shaders_.find(ps_);
        const ESShader* pixel = ps == shaders_.end() ? nullptr : &ps->second;
        const ESProgram* program = this->program(vs_, pixel ? ps_ : 0);
        if (!program) return;
        glUseProgram(program->name);
        bindStage(*program, Stage::Vertex, vs->second.code);
        if (pixel) bindStage(*program, Stage::Pixel, pixel->code);
        glBindVertexArray(emptyVao_);
        if (!pixel) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // GL takes a signed count, so larger draws are split: 3000000000 vertices become
        // 2147483646 and 852516354. Splitting at a multiple of 3 keeps each triangle in one piece.
        const uint32_t chunk = 0x7FFFFFFEu;  // a multiple of 3
        uint64_t first = startVertex, left = vertexCount;
        while (left > 0) {
            uint32_t n = uint32_t(std::min<uint64_t>(left, chunk));
            glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(n));
            first += n;
            left -= n;
        }
        if (!pixel) applyColorMask(blend_.writeMask);
    }

    // Without glCopyImageSubData: one blit per mip level between
    // framebuffers on the two textures' levels (depth textures blit depth).
    void setScissor(int left, int top, int right, int bottom) override {
        // Stored whether or not the test is enabled. An inverted rectangle, such as left 100 and
        // right 40, gets width 0 and passes no pixels; a negative width would be a GL error.
        scissorRect_[0] = left, scissorRect_[1] = top, scissorRect_[2] = right, scissorRect_[3] = bottom;
        // Framebuffer row 0 is the top of the picture here, as in Direct3D.
        glScissor(left, top, std::max(0, right - left), std::max(0, bottom - top));
    }

    void setVertexInput(InputLayout layout, GeometryBuffer vertices, GeometryBuffer indices) override {
        // The handles are not checked here; drawIndexed looks them up and draws nothing if one is
        // unknown or has the wrong target.
        iaLayout_ = layout;
        iaVertices_ = vertices;
        iaIndices_ = indices;
    }

    void drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override {
        auto vs = shaders_.find(vs_);
        // A negative base vertex is refused because it is turned into a byte offset below, which
        // cannot lie before the start of the buffer.
        if (vs == shaders_.end() || indexCount == 0 || indexCount > 0x7FFFFFFFu || baseVertex < 0) return;
        if (!color_.tex && !depthTex_) return;
        auto layout = vertexLayouts_.find(iaLayout_);
        auto vb = geometry_.find(iaVertices_);
        auto ib = geometry_.find(iaIndices_);
        if (layout == vertexLayouts_.end() || vb == geometry_.end() || ib == geometry_.end()) return;
        if (vb->second.target != GL_ARRAY_BUFFER || ib->second.target != GL_ELEMENT_ARRAY_BUFFER) return;
        // Indices past the end of the buffer draw nothing, as Direct3D reads them as 0.
        if ((uint64_t(startIndex) + indexCount) * 2 > ib->second.size) return;
        auto ps = shaders_.find(ps_);
        const ESShader* pixel = ps == shaders_.end() ? nullptr : &ps->second;
        const ESProgram* program = this->program(vs_, pixel ? ps_ : 0);
        if (!program) return;
        glUseProgram(program->name);
        bindStage(*program, Stage::Vertex, vs->second.code);
        if (pixel) bindStage(*program, Stage::Pixel, pixel->code);
        const ESVertexLayout& l = layout->second;
        // The vertex array comes first, as the index buffer binding is part of it. The vertex
        // buffer must be bound before the pointers are set, because each pointer captures the
        // buffer bound at that moment.
        glBindVertexArray(geometryVao_);
        glBindBuffer(GL_ARRAY_BUFFER, vb->second.name);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->second.name);
        // Neither ES 3.0 nor WebGL2 has a base vertex: the pointers start
        // baseVertex vertices further instead.
        uint32_t enabled = 0;
        for (const ESVertexLayout::Attribute& a : l.attributes) {
            // With an offset of 12, a stride of 20 and a base vertex of 100 the attribute starts
            // at byte 2012, so index 0 reads vertex 100.
            const uintptr_t offset = uintptr_t(a.offset) + uintptr_t(baseVertex) * l.stride;
            glVertexAttribPointer(a.location, a.size, a.type, a.normalized, GLsizei(l.stride),
                                  reinterpret_cast<const void*>(offset));
            if (a.location < 32) enabled |= 1u << a.location;
        }
        // Enables persist in geometryVao_, so only the differences are sent: going from locations
        // 0, 1, 2 to 0, 1 disables 2. An array left enabled would still point into an earlier
        // draw's buffer.
        for (GLuint i = 0; i < 32; ++i) {
            const uint32_t bit = 1u << i;
            if ((enabled & bit) && !(enabledAttributes_ & bit)) glEnableVertexAttribArray(i);
            if (!(enabled & bit) && (enabledAttributes_ & bit)) glDisableVertexAttribArray(i);
        }
        enabledAttributes_ = enabled;
        if (!pixel) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDrawElements(GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(uintptr_t(startIndex) * 2));
        if (!pixel) applyColorMask(blend_.writeMask);
        // Leaves emptyVao_ current between calls, so that index buffers bound elsewhere do not end
        // up in geometryVao_ by accident.
        glBindVertexArray(emptyVao_);
    }

    // There is a single saved copy, so a second save replaces the first and the calls cannot be
    // nested. Depth, blend and raster state are copied as descriptions, so releasing their handles
    // in between does no harm.
    void saveState() override {
        Saved& k = saved_;
        k.color = color_;
        k.depthTex = depthTex_;
        k.depth = depth_;
        k.blend = blend_;
        std::memcpy(k.blendFactor, blendFactor_, sizeof blendFactor_);
        k.raster = raster_;
        std::memcpy(k.viewport, viewport_, sizeof viewport_);
        std::memcpy(k.scissor, scissorRect_, sizeof scissorRect_);
        std::memcpy(k.cbuffers, cbuffers_, sizeof cbuffers_);
        std::memcpy(k.views, views_, sizeof views_);
        std::memcpy(k.samplers, samplerSlots_, sizeof samplerSlots_);
        k.vs = vs_;
        k.ps = ps_;
        k.layout = iaLayout_;
        k.vertices = iaVertices_;
        k.indices = iaIndices_;
    }

    // Target, depth, blend, raster, viewport and scissor go back through the functions that also
    // set GL. The slot tables and shader handles are plain copies, since the next draw reads them
    // anyway.
    void restoreState() override {
        const Saved& k = saved_;
        color_ = k.color;
        depthTex_ = k.depthTex;
        bindDrawFramebuffer(framebuffer(color_, depthTex_));
        applyDepth(k.depth);
        applyBlend(k.blend);
        applyBlendFactor(k.blendFactor);
        setRasterizerState(k.raster);
        setViewport(k.viewport[0], k.viewport[1], k.viewport[2], k.viewport[3], k.viewport[4], k.viewport[5]);
        setScissor(k.scissor[0], k.scissor[1], k.scissor[2], k.scissor[3]);
        std::memcpy(cbuffers_, k.cbuffers, sizeof cbuffers_);
        std::memcpy(views_, k.views, sizeof views_);
        std::memcpy(samplerSlots_, k.samplers, sizeof samplerSlots_);
        // A view released in between reads as unbound, as it would have.
        for (auto& stage : views_)
            for (ShaderView& v : stage)
                if (v && !shaderViews_.count(v)) v = 0;
        vs_ = k.vs;
        ps_ = k.ps;
        iaLayout_ = k.layout;
        iaVertices_ = k.vertices;
        iaIndices_ = k.indices;
    }

    void copyResource(Texture dst, Texture src) override {
        auto d = textures_.find(dst), s = textures_.find(src);
        if (d == textures_.end() || s == textures_.end() || dst == src) return;
        const ESTexture& a = d->second;
        const ESTexture& b = s->second;
        // A blit could convert between formats, but Direct3D's copy does not, so textures of
        // different formats are left alone.
        if (a.depth != b.depth || a.internal != b.internal) return;
        const GLuint current = drawFbo_;
        // Blits obey the scissor test, and an active rectangle would cut the copy.
        if (scissor_) glDisable(GL_SCISSOR_TEST);
        for (int l = 0; l < std::min(a.levels, b.levels); ++l) {
            // The shared area of the two levels, taken from the corner and not scaled. For two
            // 1280 x 720 textures level 2 copies 320 x 180; the max keeps narrow levels at one
            // pixel.
            int w = std::min(std::max(1, a.width >> l), std::max(1, b.width >> l));
            int h = std::min(std::max(1, a.height >> l), std::max(1, b.height >> l));
            GLuint from = a.depth ? framebuffer(ESRenderView{}, src) : framebuffer(ESRenderView{src, l}, 0);
            GLuint to = a.depth ? framebuffer(ESRenderView{}, dst) : framebuffer(ESRenderView{dst, l}, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
            bindDrawFramebuffer(to);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, a.depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
            if (a.depth) break;  // depth targets have one level
        }
        if (scissor_) glEnable(GL_SCISSOR_TEST);
        // `current` was read before the loop, since bindDrawFramebuffer overwrites drawFbo_ with
        // each copy target.
        bindDrawFramebuffer(current);
    }

    void generateMips(ShaderView view) override {
        auto it = shaderViews_.find(view);
        if (it == shaderViews_.end() || it->second.mipCount < 2) return;
        auto tex = textures_.find(it->second.tex);
        if (tex == textures_.end() || tex->second.depth) return;
        glBindTexture(GL_TEXTURE_2D, tex->second.name);
        // GL reads the base level and writes the ones after it up to the maximum, so a view of
        // levels 0 to 10 keeps 0 and fills 1 to 10. Levels outside the view are not touched.
        setLevels(tex->second, it->second.firstMip, it->second.firstMip + it->second.mipCount - 1);
        glGenerateMipmap(GL_TEXTURE_2D);
    }

    void present(int) override {
        // Without a swap function there is no window to show the picture in; it stays in the back
        // buffer for readBackBuffer.
        if (!swap_) {
            glFlush();
            return;
        }
        // Row 0 of the back buffer is the top of the picture; the default
        // framebuffer's row 0 is its bottom. (A multisampled default
        // framebuffer cannot be blitted into: the page asks for none.)
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer(ESRenderView{backBuffer_, 0}, 0));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if (scissor_) glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The destination's y runs from height_ down to 0, which mirrors the picture: of 720 rows,
        // source row 0 lands on row 719, the top of the default framebuffer.
        glBlitFramebuffer(0, 0, width_, height_, 0, height_, width_, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        applyColorMask(blend_.writeMask);
        if (scissor_) glEnable(GL_SCISSOR_TEST);
        // The default framebuffer was bound without changing drawFbo_, so that member still names
        // the target to return to.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
        swap_(swapUser_);
    }

    // Without glGetTextureImage: the back buffer's framebuffer, read.
    bool readBackBuffer(uint8_t* rgba, int width, int height) override {
        // `rgba` needs room for width * height * 4 bytes. Rows arrive top first, because row 0 of
        // the back buffer is the top of the picture.
        if (!rgba || width != width_ || height != height_) return false;
        glGetError();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer(ESRenderView{backBuffer_, 0}, 0));
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return glGetError() == GL_NO_ERROR;
    }

private:
    // One counter serves all kinds of object and starts at 1, so 0 can mean none and a handle of
    // one kind is not mistaken for another.
    uint32_t next() { return ++lastHandle_; }

    // Makes a vertex or index buffer of fixed size; its contents are undefined until writeBuffer
    // fills them. Returns 0 when GL cannot provide the storage.
    GeometryBuffer createGeometry(uint32_t byteWidth, GLenum target) {
        if (byteWidth == 0 || byteWidth > 0x7FFFFFFFu) return 0;
        GLuint b = 0;
        glGetError();
        glGenBuffers(1, &b);
        // Binding an index buffer changes the current vertex array, so this is done on the one
        // that indexed draws set up anew each time.
        glBindVertexArray(geometryVao_);
        glBindBuffer(target, b);
        glBufferData(target, GLsizeiptr(byteWidth), nullptr, GL_DYNAMIC_DRAW);
        glBindVertexArray(emptyVao_);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteBuffers(1, &b);
            return 0;
        }
        GeometryBuffer h = next();
        geometry_[h] = {b, byteWidth, target};
        return h;
    }

    void applyBlendFactor(const float f[4]) {
        std::memcpy(blendFactor_, f, sizeof blendFactor_);
        glBlendColor(f[0], f[1], f[2], f[3]);
    }

    // Makes the requested sampler and its NEAREST twin with equal wrap modes and LOD limits. When
    // linear is not asked for, the two behave alike.
    ESSampler makeSampler(bool linear, float minLod, float maxLod, GLenum wrap) {
        ESSampler s;
        GLuint names[2];
        glGenSamplers(2, names);
        s.name = names[0];
        s.nearest = names[1];
        for (int k = 0; k < 2; ++k) {
            const bool lin = linear && k == 0;
            glSamplerParameteri(names[k], GL_TEXTURE_MIN_FILTER, lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
            glSamplerParameteri(names[k], GL_TEXTURE_MAG_FILTER, lin ? GL_LINEAR : GL_NEAREST);
            for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                glSamplerParameteri(names[k], w, GLint(wrap));
            glSamplerParameterf(names[k], GL_TEXTURE_MIN_LOD, minLod);
            glSamplerParameterf(names[k], GL_TEXTURE_MAX_LOD, maxLod);
        }
        return s;
    }

    uint32_t createShader(ShaderCode c, Stage stage) {
        const hlsl::CompiledStage* code = this->code(c);
        // Code compiled for the other stage is refused, so a pixel shader cannot be made from
        // vertex code.
        if (!code || code->stage != stage) return 0;
        GLuint s = glCreateShader(stage == Stage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* text = code->glsl.c_str();
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            shaderLog_ = infoLog(s, false);
            glDeleteShader(s);
            return 0;
        }
        uint32_t h = next();
        shaders_[h] = {s, *code};
        return h;
    }

    void releaseShader(uint32_t h) {
        auto it = shaders_.find(h);
        if (it == shaders_.end()) return;
        // Each linked pair that contains the shader goes too. Handles are unique across both
        // stages, so comparing against both halves of the key cannot hit an unrelated pair.
        for (auto p = programs_.begin(); p != programs_.end();) {
            if (p->first.first == h || p->first.second == h) {
                if (p->second.name) glDeleteProgram(p->second.name);
                p = programs_.erase(p);
            } else {
                ++p;
            }
        }
        glDeleteShader(it->second.name);
        shaders_.erase(it);
    }

    static std::string infoLog(GLuint obj, bool program) {
        GLint len = 0;
        if (program) glGetProgramiv(obj, GL_INFO_LOG_LENGTH, &len);
        else glGetShaderiv(obj, GL_INFO_LOG_LENGTH, &len);
        // GL's length includes the closing zero and may be 0 when there is no log. One byte at the
        // least keeps the buffer valid, and the resize below trims it to the text.
        std::string log(size_t(std::max(len, 1)), '\0');
        if (program) glGetProgramInfoLog(obj, len, nullptr, log.data());
        else glGetShaderInfoLog(obj, len, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        return log;
    }

    // Programs are linked on first use of a (vertex, pixel) pair; their
    // blocks and samplers are then bound by name (ES 3.00 texts have no
    // binding qualifiers).
    const ESProgram* program(VertexShader vs, PixelShader ps) {
        auto key = std::make_pair(vs, ps);
        auto it = programs_.find(key);
        // A pair that failed before returns null at once and does not write its log again.
        if (it != programs_.end()) return it->second.name ? &it->second : nullptr;
        ESProgram p;
        p.name = glCreateProgram();
        // Both handles must be in shaders_ by now; links() and the draws check that before
        // calling.
        glAttachShader(p.name, shaders_[vs].name);
        glAttachShader(p.name, ps ? shaders_[ps].name : noPixelShader_);
        glLinkProgram(p.name);
        GLint ok = 0;
        glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
        if (!ok) shaderLog_ = infoLog(p.name, true);
        if (ok) {
            // glUniform1i acts on the program in use, so it must be current while its samplers get
            // their units. The draws select their program themselves afterwards.
            glUseProgram(p.name);
            GLuint binding = 0;
            GLint unit = 0;
            for (Stage stage : {Stage::Vertex, Stage::Pixel}) {
                if (stage == Stage::Pixel && !ps) break;
                const int si = stageIndex(stage);
                const hlsl::CompiledStage& code = shaders_[stage == Stage::Vertex ? vs : ps].code;
                for (int reg : code.constantRegisters) {
                    GLuint index = glGetUniformBlockIndex(p.name, hlsl::blockName(stage, reg).c_str());
                    if (index == GL_INVALID_INDEX) continue;  // dropped by the linker
                    glUniformBlockBinding(p.name, index, binding);
                    // Numbers run on across the stages: a vertex stage with registers 0 and 3
                    // takes bindings 0 and 1, and a pixel stage with register 0 then takes 2.
                    p.blocks[si].push_back({reg, binding++});
                }
                for (size_t i = 0; i < code.textures.size(); ++i) {
                    GLint location = glGetUniformLocation(p.name, hlsl::samplerName(stage, int(i)).c_str());
                    if (location >= 0) glUniform1i(location, unit);
                    // An entry is added for unused samplers too, so that index i means the same
                    // pair here and in code.textures.
                    p.units[si].push_back(location >= 0 ? unit++ : -1);
                }
            }
            // Counted over both stages. A pair that needs more than the context can bind is
            // treated like a failed link, with the reason in the log.
            if (int(binding) > maxBlockBindings_ || unit > maxUnits_) {
                shaderLog_ = "the pair uses " + std::to_string(binding) + " uniform blocks and " +
                             std::to_string(unit) + " textures; the context binds " +
                             std::to_string(maxBlockBindings_) + " and " + std::to_string(maxUnits_) + "\n";
                ok = 0;
            }
        }
        if (!ok) {
            glDeleteProgram(p.name);
            p.name = 0;
        }
        // A failed pair is stored as well, with name 0. Map entries do not move, so the returned
        // pointer holds until one of the two shaders is released.
        auto& stored = programs_[key] = std::move(p);
        return stored.name ? &stored : nullptr;
    }

    // The texture must be bound on the active unit, since the parameters go to whatever is bound
    // there. Values GL already has are not sent again.
    void setLevels(ESTexture& t, int base, int max) {
        if (t.baseLevel != base) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, t.baseLevel = base);
        if (t.maxLevel != max) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, t.maxLevel = max);
    }

    // Binds what one stage reads, in the numbering its program was given at link time. It runs at
    // each draw, so a changed slot or a released object takes effect without the setters touching
    // GL.
    void bindStage(const ESProgram& program, Stage stage, const hlsl::CompiledStage& code) {
        const int si = stageIndex(stage);
        for (const ESProgram::Block& b : program.blocks[si]) {
            // An unset or released buffer gives way to the zero buffer, so the shader reads zeros.
            auto buf = buffers_.find(cbuffers_[si][b.reg]);
            glBindBufferBase(GL_UNIFORM_BUFFER, b.binding, buf == buffers_.end() ? nullBuffer_ : buf->second.first);
        }
        for (size_t i = 0; i < code.textures.size() && i < program.units[si].size(); ++i) {
            const GLint unit = program.units[si][i];
            if (unit < 0) continue;
            const hlsl::TexturePair& pair = code.textures[i];
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            // A register outside the slot table is looked up as handle 0, which is never issued
            // and therefore counts as unbound.
            auto v = shaderViews_.find(pair.textureRegister < kSlots ? views_[si][pair.textureRegister] : 0);
            ESTexture* tex = nullptr;
            if (v != shaderViews_.end()) {
                auto t = textures_.find(v->second.tex);
                if (t != textures_.end()) tex = &t->second;
            }
            if (tex) {
                glBindTexture(GL_TEXTURE_2D, tex->name);
                // GL's last level is inclusive: a view from level 2 with 3 levels covers 2 to 4.
                setLevels(*tex, v->second.firstMip, v->second.firstMip + v->second.mipCount - 1);
            } else {
                glBindTexture(GL_TEXTURE_2D, nullTexture_);
            }
            // A pair without a sampler register keeps 0, which makes GL use the texture's own
            // NEAREST parameters. A register whose slot is empty gets the default sampler.
            GLuint sampler = 0;
            if (pair.samplerRegister >= 0 && pair.samplerRegister < kSlots) {
                auto s = samplers_.find(samplerSlots_[si][pair.samplerRegister]);
                const ESSampler& chosen = s == samplers_.end() ? defaultSampler_ : s->second;
                const bool unfilterable = tex && (tex->depth || (tex->internal == GL_RGBA32F && !floatLinear_));
                sampler = unfilterable ? chosen.nearest : chosen.name;
            }
            glBindSampler(GLuint(unit), sampler);
        }
        // Back to unit 0, where the functions that bind a texture to edit it work. What they leave
        // bound there does no harm, as the next draw binds its units again.
        glActiveTexture(GL_TEXTURE0);
    }

    // Colour is compared by mip level: with level 2 as the target, a view of levels 0 to 1 stays
    // usable while one of levels 0 to 2 conflicts. This lets a pass read one level and write the
    // next.
    bool boundForOutput(ShaderView h) const {
        auto it = shaderViews_.find(h);
        if (it == shaderViews_.end()) return false;
        const ESShaderView& v = it->second;
        if (depthTex_ && v.tex == depthTex_) return true;
        return color_.tex && v.tex == color_.tex && color_.mip >= v.firstMip &&
               color_.mip < v.firstMip + v.mipCount;
    }

    // drawFbo_ must follow GL's draw binding, because helpers that bind another framebuffer for a
    // moment use it to return.
    void bindDrawFramebuffer(GLuint fbo) {
        drawFbo_ = fbo;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    }

    // The clear ignores the depth state and the scissor, as Direct3D's.
    void clearDepthOn(GLuint fbo, float depth) {
        const GLuint current = drawFbo_;
        bindDrawFramebuffer(fbo);
        // glClearBufferfv obeys the depth mask and the scissor, so both are opened for the clear
        // and then set back from depth_ and scissor_.
        glDepthMask(GL_TRUE);
        if (scissor_) glDisable(GL_SCISSOR_TEST);
        glClearBufferfv(GL_DEPTH, 0, &depth);
        if (scissor_) glEnable(GL_SCISSOR_TEST);
        glDepthMask(depth_.depthEnable && depth_.depthWrite ? GL_TRUE : GL_FALSE);
        bindDrawFramebuffer(current);
    }

    GLuint framebuffer(const ESRenderView& color, Texture depth) {
        auto c = textures_.find(color.tex);
        auto d = textures_.find(depth);
        // Handles that are not found become name 0, meaning no attachment. With neither found the
        // result is an empty framebuffer object and not the default framebuffer, so drawing cannot
        // reach the canvas.
        return framebufferOf(c == textures_.end() ? 0 : c->second.name, color.mip,
                             d == textures_.end() ? 0 : d->second.name);
    }

    // A framebuffer on a colour level and / or a depth texture (GL names),
    // made once. It is made on the read binding so that the draw binding
    // stays.
    GLuint framebufferOf(GLuint colorName, int mip, GLuint depthName) {
        // The level is dropped from the key when there is no colour, so one depth texture has a
        // single depth-only framebuffer.
        auto key = std::make_tuple(colorName, colorName ? mip : 0, depthName);
        auto it = framebuffers_.find(key);
        if (it != framebuffers_.end()) return it->second;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        if (colorName) {
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorName, mip);
            glReadBuffer(GL_COLOR_ATTACHMENT0);
        } else {
            // A framebuffer without colour must not name a colour buffer to read; the draw buffer
            // is set to none below for the same reason.
            glReadBuffer(GL_NONE);
        }
        if (depthName) glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthName, 0);
        // Draw buffers belong to the framebuffer but are set through the
        // draw binding.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        const GLenum buffer = colorName ? GL_COLOR_ATTACHMENT0 : GL_NONE;
        glDrawBuffers(1, &buffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
        framebuffers_[key] = fbo;
        return fbo;
    }

    void forgetFramebuffers(GLuint texName) {
        for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
            if (std::get<0>(it->first) == texName || std::get<2>(it->first) == texName) {
                // Deleting a bound framebuffer makes GL fall back to binding 0, and the member is
                // changed to match.
                if (drawFbo_ == it->second) drawFbo_ = 0;
                glDeleteFramebuffers(1, &it->second);
                it = framebuffers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void applyDepth(const DepthDesc& d) {
        // Kept because saveState copies it and clearDepthOn needs it to set the depth mask back.
        depth_ = d;
        if (d.depthEnable) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        glDepthFunc(comparison(d.depthFunc));
        glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
    }

    // Direct3D's write-mask bits are 1 red, 2 green, 4 blue and 8 alpha, so 15 writes everything
    // and 7 leaves alpha alone.
    void applyColorMask(uint8_t m) { glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0); }

    void applyBlend(const BlendDesc& d) {
        blend_ = d;
        if (d.blendEnable) glEnable(GL_BLEND);
        else glDisable(GL_BLEND);
        glBlendFuncSeparate(blendFactor(d.srcBlend), blendFactor(d.destBlend), blendFactor(d.srcBlendAlpha),
                            blendFactor(d.destBlendAlpha));
        glBlendEquationSeparate(blendEquation(d.blendOp), blendEquation(d.blendOpAlpha));
        // The write mask belongs to the blend state but applies with blending disabled too, so it
        // is set in either case.
        applyColorMask(d.writeMask);
    }

    int width_, height_;
    void (*swap_)(void*);
    void* swapUser_;
    std::function<void()> onDestroy_;
    uint32_t lastHandle_ = 0;

    WebGLDeviceOptions options_;
    bool clipControl_ = false, depthClamp_ = false, floatLinear_ = false, scissor_ = false;
    // Placeholders until init() asks the context for its real limits.
    int maxBlockBindings_ = 24, maxUnits_ = 32, nullBufferSize_ = 16384;
    GLuint geometryVao_ = 0;  // the vertex array of indexed draws
    // One bit per attribute location, 0 to 31. It has to match the arrays enabled in geometryVao_,
    // as drawIndexed sends only the differences.
    uint32_t enabledAttributes_ = 0;  // of geometryVao_
    GLuint emptyVao_ = 0, nullBuffer_ = 0, nullTexture_ = 0, noPixelShader_ = 0, drawFbo_ = 0;
    ESSampler defaultSampler_;
    Texture backBuffer_ = 0;
    RenderView backBufferView_ = 0;

    std::unordered_map<uint32_t, ESTexture> textures_;
    std::unordered_map<uint32_t, ESShaderView> shaderViews_;
    std::unordered_map<uint32_t, ESRenderView> renderViews_;
    std::unordered_map<uint32_t, Texture> depthViews_;
    std::unordered_map<uint32_t, BlendDesc> blendStates_;
    std::unordered_map<uint32_t, DepthDesc> depthStates_;
    std::unordered_map<uint32_t, ESSampler> samplers_;
    std::unordered_map<uint32_t, std::pair<GLuint, uint32_t>> buffers_;
    std::unordered_map<uint32_t, hlsl::CompiledStage> codes_;
    hlsl::CompileAhead ahead_;  // compiles done ahead of their calls
    std::unordered_map<uint32_t, ESShader> shaders_;
    // Layouts made by createInputLayout have no data behind them, so a list of their handles is
    // enough.
    std::vector<InputLayout> inputLayouts_;
    // Keyed by vertex and pixel shader handle, with 0 for no pixel shader.
    std::map<std::pair<uint32_t, uint32_t>, ESProgram> programs_;
    // Keyed by the colour texture's GL name, its mip level and the depth texture's GL name. An
    // entry must go before either name is deleted.
    std::map<std::tuple<GLuint, int, GLuint>, GLuint> framebuffers_;

    // Direct3D context state.
    ESRenderView color_;
    Texture depthTex_ = 0;
    DepthDesc depth_;
    BlendDesc blend_;
    // The first index of these three tables is stageIndex(stage), the second the Direct3D
    // register.
    Buffer cbuffers_[2][kSlots] = {};
    ShaderView views_[2][kSlots] = {};
    Sampler samplerSlots_[2][kSlots] = {};
    VertexShader vs_ = 0;
    PixelShader ps_ = 0;
    float blendFactor_[4] = {0, 0, 0, 0};  // GL's own start; no blend of the seam reads it
    RasterizerDesc raster_;
    float viewport_[6] = {};
    int scissorRect_[4] = {};  // Direct3D starts with an empty rectangle
    InputLayout iaLayout_ = 0;
    GeometryBuffer iaVertices_ = 0, iaIndices_ = 0;
    std::unordered_map<uint32_t, ESVertexLayout> vertexLayouts_;
    std::unordered_map<uint32_t, ESGeometry> geometry_;

    // Filled by saveState and read by restoreState. Its arrays must have the same sizes as the
    // live ones, since they are copied whole with memcpy.
    struct Saved {
        ESRenderView color;
        Texture depthTex = 0;
        DepthDesc depth;
        BlendDesc blend;
        float blendFactor[4] = {1, 1, 1, 1};
        RasterizerDesc raster;
        float viewport[6] = {};
        int scissor[4] = {};
        Buffer cbuffers[2][kSlots] = {};
        ShaderView views[2][kSlots] = {};
        Sampler samplers[2][kSlots] = {};
        VertexShader vs = 0;
        PixelShader ps = 0;
        InputLayout layout = 0;
        GeometryBuffer vertices = 0, indices = 0;
    } saved_;

    std::string shaderLog_;
};

}  // namespace

// The GL context must be current on the calling thread, as init() starts with GL calls. On failure
// the result is null with the reason in `error`; a device that is returned belongs to the caller.
Device* makeWebGLDevice(int width, int height, void (*swap)(void*), void* user, std::function<void()> onDestroy,
                        std::string* error, const WebGLDeviceOptions& options) {
    auto* dev = new WebGLDevice(width, height, swap, user, std::move(onDestroy), options);
    if (!dev->init(error)) {
        delete dev;
        return nullptr;
    }
    return dev;
}

Device* createWebGLDevice(int width, int height, void (*swap)(void* user), void* user, std::string* error,
                          const WebGLDeviceOptions& options) {
    // No onDestroy is passed: the context belongs to whoever made it and outlives the device.
    return makeWebGLDevice(width, height, swap, user, nullptr, error, options);
}

std::string webglShaderLog(Device* dev) {
    // The cast gives null for a null pointer and for another kind of device, so those callers get
    // an empty log.
    auto* es = dynamic_cast<WebGLDevice*>(dev);
    return es ? es->shaderLog() : std::string();
}

bool webglProgramLinks(Device* dev, VertexShader vs, PixelShader ps) {
    auto* es = dynamic_cast<WebGLDevice*>(dev);
    // Links the pair on its first use and caches it, so asking here in advance also spares the
    // first draw that work.
    return es && es->links(vs, ps);
}

const hlsl::CompiledStage* webglShaderCode(Device* dev, ShaderCode code) {
    auto* es = dynamic_cast<WebGLDevice*>(dev);
    // The pointer leads into the device and holds until that code or the device is released.
    return es ? es->code(code) : nullptr;
}

}  // namespace gfx
