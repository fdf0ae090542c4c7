// OpenGL 4.5 backend of the graphics seam. It keeps the Direct3D 11 context
// state (bindings per stage and slot, the current states) itself and turns
// it into GL state where GL needs it, so that every picture is the one
// Direct3D would draw:
// - clip control upper-left / zero-to-one, and drawing only into
//   framebuffer objects (the back buffer is one too): texture row 0 is the
//   top of a target, and the presented picture is blitted upside down;
// - the Direct3D default states at creation (depth LESS with writes,
//   blending off, back-face culling with depth clip);
// - a shader view of a texture that is bound for output reads as unbound,
//   as Direct3D unbinds such views; unbound slots read zeros.
#include <GL/glcorearb.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/gl/gl_context.h"
#include "platform/gl/gl_device_internal.h"
#include "platform/gl/gl_formats.h"
#include "platform/gl/compile_ahead.h"
#include "platform/gl/hlsl_compile.h"

namespace gfx {

namespace {

constexpr int kSlots = hlsl::kStageSlots;
constexpr int kNullBufferSize = 65536;  // the largest constant buffer Direct3D allows

// The sizes are those of the top level. The depth flag decides which views can be made:
// createRenderView refuses a depth texture and createDepthView accepts nothing else.
struct GLTexture {
    GLuint name = 0;
    int width = 0, height = 0, levels = 1;
    GLenum internal = GL_RGBA8;
    bool depth = false;
};

// The mip range is kept beside the GL view so that boundForOutput can tell whether the level being
// drawn into is one that this view reads.
struct GLShaderView {
    Texture tex = 0;
    GLuint name = 0;  // a GL texture view
    int firstMip = 0, mipCount = 1;
};

// No GL object stands behind a render view: framebuffer() finds or makes one for the texture and
// mip when it is needed. A tex of 0 means no colour target.
struct GLRenderView {
    Texture tex = 0;
    int mip = 0;
};

// Holds its own copy of the compiled stage, because bindStage needs the register lists at every
// draw and the code handle may be released once the shader exists.
struct GLShader {
    GLuint name = 0;
    hlsl::CompiledStage code;
};

struct GLProgram {
    GLuint name = 0;
};

// The size in bytes bounds what writeBuffer accepts and which index ranges drawIndexed will draw.
struct GLGeometry {
    GLuint name = 0;
    uint32_t size = 0;
};

// The vertex array holds the attribute formats only. The stride is kept apart because GL takes it
// when a buffer is attached, which drawIndexed does at each draw.
struct GLVertexLayout {
    GLuint vao = 0;
    uint32_t stride = 0;
};

using namespace glnames;

// Handles are keys into the maps below. Targets, viewport, scissor and the rasterizer, depth and
// blend states are noted in the members and given to GL at once. Shaders, constant buffers, views,
// samplers and the vertex input are only noted; draw and drawIndexed look them up, fetch the
// linked program and bind what its stages read. The device does not read those states back from
// GL, so other code that changes them on the same context puts the two out of step.
class GLDevice final : public Device {
public:
    GLDevice(int width, int height, void (*swap)(void*), void* user, std::function<void()> onDestroy)
        : width_(width), height_(height), swap_(swap), swapUser_(user), onDestroy_(std::move(onDestroy)) {}

    ~GLDevice() override {
        // Runs after a failed init too, since makeGLDevice deletes the device then; the callback
        // is where the owner of the context lets it go.
        if (onDestroy_) onDestroy_();
    }

    bool init(std::string* error) {
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // Version 4.5 gives 45 and passes, 4.6 gives 46, and 3.3 gives 33 and is refused with the
        // version in the message.
        if (major * 10 + minor < 45) {
            if (error) *error = "OpenGL 4.5 is needed, the context has " + std::to_string(major) + "." +
                                std::to_string(minor);
            return false;
        }
        if (width_ <= 0 || height_ <= 0) {
            if (error) *error = "back buffer size must be positive";
            return false;
        }
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glDisable(GL_DITHER);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        // Pixel rows are handed to GL and read back tightly packed, so GL must assume no padding
        // at the end of a row.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // A core profile draws nothing without a vertex array bound, even when the vertex shader
        // reads no attributes. This one has none and serves draw().
        glCreateVertexArrays(1, &emptyVao_);

        // Direct3D's defaults, before any state object is set.
        RasterizerDesc raster;
        // RasterizerDesc's own initial values are not Direct3D's defaults (it starts with culling
        // and depth clip off), so the differing fields are set by hand.
        raster.cullNone = false;  // back faces culled
        raster.frontCounterClockwise = false;
        raster.depthClipEnable = true;
        raster.antialiasedLineEnable = false;
        setRasterizerState(raster);
        applyDepth(DepthDesc{});
        applyBlend(BlendDesc{});

        // What unbound slots read: zeros, and the default sampler.
        std::vector<uint8_t> zeros(kNullBufferSize, 0);
        // As large as a constant buffer can be, so whatever block a shader declares lies wholly
        // inside it. The storage flags are 0: the zeros cannot be changed later through buffer
        // updates.
        glCreateBuffers(1, &nullBuffer_);
        glNamedBufferStorage(nullBuffer_, kNullBufferSize, zeros.data(), 0);
        glCreateTextures(GL_TEXTURE_2D, 1, &nullTexture_);
        glTextureStorage2D(nullTexture_, 1, GL_RGBA8, 1, 1);
        glTextureSubImage2D(nullTexture_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
        // Used when a shader samples through a slot that has no sampler set. It clamps at the
        // edges, unlike those of createSampler, which repeat.
        glCreateSamplers(1, &defaultSampler_);
        glSamplerParameteri(defaultSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(defaultSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glSamplerParameteri(defaultSampler_, w, GL_CLAMP_TO_EDGE);
        glSamplerParameterf(defaultSampler_, GL_TEXTURE_MIN_LOD, -FLT_MAX);
        glSamplerParameterf(defaultSampler_, GL_TEXTURE_MAX_LOD, FLT_MAX);

        // Fragment stage for a draw without a pixel shader: no colour output.
        const char* empty = "#version 450\nvoid main() {}\n";
        // It writes no colour, which leaves the colour output undefined in GL, so the draws that
        // use it also close the colour mask.
        noPixelShader_ = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(noPixelShader_, 1, &empty, nullptr);
        glCompileShader(noPixelShader_);

        TextureDesc bb;
        bb.width = width_;
        bb.height = height_;
        bb.format = Format::RGBA8;
        bb.bindFlags = BindRenderTarget | BindShaderResource;
        // The back buffer is an ordinary texture in the same map, so it can be viewed, copied and
        // read like the others. releaseTexture and releaseRenderView refuse this handle and the
        // view made next.
        backBuffer_ = createTexture(bb);
        backBufferView_ = createRenderView(backBuffer_, Format::RGBA8, 0);
        setRenderTarget(backBufferView_, 0);
        setViewport(0, 0, float(width_), float(height_), 0, 1);
        if (glGetError() != GL_NO_ERROR) {
            if (error) *error = "OpenGL set-up failed";
            return false;
        }
        return true;
    }

    const std::string& shaderLog() const { return shaderLog_; }

    // Checks the handles before calling program(), which indexes shaders_ directly and would
    // insert an empty entry for an unknown one. A ps of 0 is accepted and means a link without a
    // pixel shader.
    bool links(VertexShader vs, PixelShader ps) {
        if (!shaders_.count(vs) || (ps && !shaders_.count(ps))) {
            shaderLog_ = "no such shader\n";
            return false;
        }
        return program(vs, ps) != 0;
    }
    // The pointer leads into codes_ and stays good while other codes are added or removed; it ends
    // with releaseCode of this handle or with the device.
    const hlsl::CompiledStage* code(ShaderCode c) const {
        auto it = codes_.find(c);
        return it == codes_.end() ? nullptr : &it->second;
    }

    // --- resources --------------------------------------------------------
    Texture backBuffer() override { return backBuffer_; }
    // Each call makes a fresh handle on mip 0 of the back buffer, apart from the device's own
    // backBufferView_.
    RenderView createBackBufferView() override { return createRenderView(backBuffer_, Format::RGBA8, 0); }

    // Allocates fixed storage for every level, zeroes it and then fills the top level from
    // initialData when given. Returns 0 for an empty size or when GL refuses the storage. The
    // lower levels stay zero until generateMips, a copy or a draw fills them.
    Texture createTexture(const TextureDesc& d) override {
        if (d.width <= 0 || d.height <= 0) return 0;
        GLTexture t;
        t.width = d.width;
        t.height = d.height;
        int full = 1;
        // Halves the longer side down to 1 and counts the levels: 1280 by 720 takes ten halvings,
        // so full is 11. A request for 0 levels gives all 11, and a request for 20 is cut to 11.
        for (int s = std::max(d.width, d.height); s > 1; s >>= 1) ++full;
        t.levels = d.mipLevels <= 0 ? full : std::min(d.mipLevels, full);
        t.internal = internalFormat(d.format);
        t.depth = t.internal == GL_DEPTH_COMPONENT32F;
        // Takes off an error left by an earlier call, which would otherwise be blamed on this
        // texture and make it fail.
        glGetError();
        glCreateTextures(GL_TEXTURE_2D, 1, &t.name);
        glTextureStorage2D(t.name, t.levels, t.internal, t.width, t.height);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &t.name);
            return 0;
        }
        GLenum format, type;
        pixelTransfer(t.internal, &format, &type);
        // GL leaves new storage undefined; start from zero, as Direct3D's
        // drivers do, so captures never depend on stale memory.
        for (int l = 0; l < t.levels; ++l) glClearTexImage(t.name, l, format, type, nullptr);
        // Initial data for a depth texture is ignored, so it starts at zero.
        if (d.initialData && !t.depth) {
            // Row r of the source starts at r * rowPitch, as Direct3D reads it.
            const size_t row = size_t(t.width) * bytesPerPixel(t.internal);
            // A pitch of 0 means tight rows. With 3 pixels of 4 bytes, row is 12; at a pitch of
            // 256, source row 2 is read from byte 512 and lands at byte 24 of packed.
            const size_t pitch = d.rowPitch ? d.rowPitch : row;
            std::vector<uint8_t> packed(row * t.height);
            for (int r = 0; r < t.height; ++r)
                std::memcpy(&packed[r * row], static_cast<const uint8_t*>(d.initialData) + r * pitch, row);
            glTextureSubImage2D(t.name, 0, 0, 0, t.width, t.height, format, type, packed.data());
        }
        Texture h = next();
        textures_[h] = t;
        return h;
    }

    // Makes a GL texture view on a run of mip levels, sharing the texture's storage. On a texture
    // of 5 levels, mostDetailed 2 with mipLevels -1 gives levels 2 to 4, while asking for 4 levels
    // from there is refused because 2 + 4 is more than 5.
    ShaderView createShaderView(Texture tex, Format format, int mostDetailed, int mipLevels) override {
        auto it = textures_.find(tex);
        if (it == textures_.end()) return 0;
        const GLTexture& t = it->second;
        if (mostDetailed < 0 || mostDetailed >= t.levels) return 0;
        int count = mipLevels < 0 ? t.levels - mostDetailed : mipLevels;
        if (count <= 0 || mostDetailed + count > t.levels) return 0;
        // A depth texture is viewed in its own format; it reads as (d, 0, 0, 1)
        // like Direct3D's R32_FLOAT view.
        GLenum internal = t.depth ? t.internal : internalFormat(format);
        GLShaderView v;
        v.tex = tex;
        v.firstMip = mostDetailed;
        v.mipCount = count;
        glGetError();
        // glTextureView wants a name that has never been given a target, so this must be
        // glGenTextures; glCreateTextures would fix the target at once and make the call fail.
        glGenTextures(1, &v.name);
        glTextureView(v.name, GL_TEXTURE_2D, t.name, internal, GLuint(mostDetailed), GLuint(count), 0, 1);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &v.name);
            return 0;
        }
        ShaderView h = next();
        shaderViews_[h] = v;
        return h;
    }

    // The format argument is not used: drawing goes to the texture in the format it was created
    // with. Depth textures and levels outside the chain give 0.
    RenderView createRenderView(Texture tex, Format, int mipSlice) override {
        auto it = textures_.find(tex);
        if (it == textures_.end() || it->second.depth) return 0;
        if (mipSlice < 0 || mipSlice >= it->second.levels) return 0;
        RenderView h = next();
        renderViews_[h] = {tex, mipSlice};
        return h;
    }

    // Maps straight to the texture handle, and framebuffer() attaches level 0 of it. Colour
    // textures are refused, as they cannot be a depth attachment.
    DepthView createDepthView(Texture tex, Format) override {
        auto it = textures_.find(tex);
        if (it == textures_.end() || !it->second.depth) return 0;
        DepthView h = next();
        depthViews_[h] = tex;
        return h;
    }

    // State objects are just kept descriptions, with no GL object behind them; applyBlend and
    // applyDepth turn them into GL calls when they are set.
    BlendState createBlendState(const BlendDesc& d) override {
        BlendState h = next();
        blendStates_[h] = d;
        return h;
    }

    DepthState createDepthState(const DepthDesc& d) override {
        DepthState h = next();
        depthStates_[h] = d;
        return h;
    }

    Sampler createSampler(const SamplerDesc& d) override {
        GLuint s = 0;
        glCreateSamplers(1, &s);
        const bool linear = d.filter == Filter::Linear;
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glSamplerParameteri(s, w, GL_REPEAT);
        // A minimum of 0 keeps sampling from going above the view's first level, and maxLod counts
        // from that same level, since GL numbers a view's levels from 0.
        glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
        glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, d.maxLod);
        glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, 0.0f);
        Sampler h = next();
        samplers_[h] = s;
        return h;
    }

    Buffer createConstantBuffer(uint32_t byteWidth) override {
        // Constant buffers come in whole 16-byte registers: 80 bytes are accepted, 72 are refused,
        // and so is anything above 65536. The contents start as zeros.
        if (byteWidth == 0 || byteWidth > uint32_t(kNullBufferSize) || byteWidth % 16) return 0;
        std::vector<uint8_t> zeros(byteWidth, 0);
        GLuint b = 0;
        glCreateBuffers(1, &b);
        glNamedBufferStorage(b, byteWidth, zeros.data(), GL_DYNAMIC_STORAGE_BIT);
        Buffer h = next();
        buffers_[h] = {b, byteWidth};
        return h;
    }

    // The description is stored whole for saveState, and every GL switch it maps to is set each
    // time, so the result does not depend on the state before.
    void setRasterizerState(const RasterizerDesc& d) override {
        raster_ = d;
        if (d.cullNone) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        }
        // The upper-left origin mirrors GL's winding: what Direct3D's screen
        // shows clockwise, GL counts as counter-clockwise.
        glFrontFace(d.frontCounterClockwise ? GL_CW : GL_CCW);
        // Without depth clip Direct3D clamps depth to the viewport's range.
        if (d.depthClipEnable) glDisable(GL_DEPTH_CLAMP);
        else glEnable(GL_DEPTH_CLAMP);
        if (d.scissorEnable) glEnable(GL_SCISSOR_TEST);
        else glDisable(GL_SCISSOR_TEST);
    }

    void releaseTexture(Texture h) override {
        auto it = textures_.find(h);
        // The back buffer outlives every release, since present and readBackBuffer use it for as
        // long as the device exists.
        if (it == textures_.end() || h == backBuffer_) return;
        // Framebuffers are cached by GL texture name, and GL may give a deleted name to the next
        // texture. They must go first, or that texture could be drawn through a framebuffer made
        // for this one.
        forgetFramebuffers(it->second.name);
        glDeleteTextures(1, &it->second.name);
        textures_.erase(it);
        // Direct3D would go on drawing into the orphaned texture, which
        // nothing can show any more: draw into nothing instead of letting
        // GL fall back to the window.
        if (color_.tex == h || depthTex_ == h) {
            // The bound framebuffer was just deleted, so one is bound again from what is left:
            // with a colour target released and a depth texture kept, the depth attachment alone
            // stays.
            if (color_.tex == h) color_ = {};
            if (depthTex_ == h) depthTex_ = 0;
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer(color_, depthTex_));
        }
    }

    void releaseShaderView(ShaderView h) override {
        auto it = shaderViews_.find(h);
        if (it == shaderViews_.end()) return;
        // Every slot holding the view is emptied, so the next draw reads the zero texture there.
        for (auto& stage : views_)
            for (ShaderView& v : stage)
                if (v == h) v = 0;
        glDeleteTextures(1, &it->second.name);
        shaderViews_.erase(it);
    }

    void releaseRenderView(RenderView h) override {
        // The current target is not affected by a release, because setRenderTarget copied the
        // texture and mip into color_ instead of keeping the view's handle.
        if (h == backBufferView_) return;
        renderViews_.erase(h);
    }
    void releaseDepthView(DepthView h) override { depthViews_.erase(h); }

    // --- shaders ----------------------------------------------------------
    ShaderCode compile(Stage stage, const char* source, size_t length, std::string* messages) override {
        hlsl::CompiledStage out;
        std::string log;
        bool ok = false;
        // A result made ahead is used first and can be taken only once; a second compile of the
        // same text goes to the compiler. A null source fails in either case, with an empty log.
        if (!ahead_.take(stage, source, length, hlsl::Profile::Glsl450, &ok, &out, &log))
            ok = source && hlsl::compileStage(stage, source, length, &out, &log);
        if (messages) *messages = log;
        // The log is replaced on success as well, so the messages of an earlier failure do not
        // linger.
        shaderLog_ = log;
        if (!ok) return 0;
        ShaderCode h = next();
        codes_[h] = std::move(out);
        return h;
    }

    void compileAhead(const std::vector<std::string>& sources, int threads) override {
        ahead_.compile(sources, hlsl::Profile::Glsl450, threads);
    }

    void releaseCode(ShaderCode h) override { codes_.erase(h); }

    VertexShader createVertexShader(ShaderCode c) override { return createShader(c, Stage::Vertex); }
    PixelShader createPixelShader(ShaderCode c) override { return createShader(c, Stage::Pixel); }

    // Checks only that the shader's inputs are among the three the layout offers, and makes no GL
    // object. The handle is merely recorded, as draw() runs with the empty vertex array.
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

    // Walks the inputs of the shader and looks for an element for each, not the other way round.
    // Elements the shader does not read are therefore ignored, and one input without an element
    // fails the whole layout.
    InputLayout createVertexLayout(ShaderCode c, const VertexElement* elements, int count,
                                   uint32_t stride) override {
        const hlsl::CompiledStage* code = this->code(c);
        if (!code || code->stage != Stage::Vertex || !elements || count <= 0 || stride == 0) return 0;
        GLuint vao = 0;
        glCreateVertexArrays(1, &vao);
        for (const hlsl::StageVariable& v : code->inputs) {
            const VertexElement* e = nullptr;
            // The first element with the same semantic and index wins; later duplicates are not
            // looked at.
            for (int i = 0; i < count && !e; ++i)
                if (elements[i].semantic && v.semantic == elements[i].semantic && v.index == elements[i].index)
                    e = &elements[i];
            if (!e) {
                shaderLog_ = "input layout: the vertex shader reads " + v.semantic + std::to_string(v.index) +
                             ", which the layout does not provide\n";
                // The array may already hold attributes of earlier inputs; it is deleted so that a
                // refused layout leaves nothing behind.
                glDeleteVertexArrays(1, &vao);
                return 0;
            }
            const GLuint loc = GLuint(v.location);
            glEnableVertexArrayAttrib(vao, loc);
            switch (e->format) {
            case VertexFormat::Float2: glVertexArrayAttribFormat(vao, loc, 2, GL_FLOAT, GL_FALSE, e->offset); break;
            case VertexFormat::Float3: glVertexArrayAttribFormat(vao, loc, 3, GL_FLOAT, GL_FALSE, e->offset); break;
            case VertexFormat::RGBA8:
                // GL_TRUE makes the bytes fractions of 255: a byte of 51 reads as 0.2 and 255 as
                // 1.
                glVertexArrayAttribFormat(vao, loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, e->offset);
                break;
            }
            // All attributes read from binding point 0, where drawIndexed attaches the single
            // vertex buffer.
            glVertexArrayAttribBinding(vao, loc, 0);
        }
        InputLayout h = next();
        vertexLayouts_[h] = {vao, stride};
        return h;
    }

    void releaseVertexShader(VertexShader h) override { releaseShader(h); }
    void releasePixelShader(PixelShader h) override { releaseShader(h); }
    // Accepts handles of both kinds of layout. One from createInputLayout is only in the list, so
    // the call ends at the lookup below; one from createVertexLayout also has a vertex array to
    // delete.
    void releaseInputLayout(InputLayout h) override {
        inputLayouts_.erase(std::remove(inputLayouts_.begin(), inputLayouts_.end(), h), inputLayouts_.end());
        auto it = vertexLayouts_.find(h);
        if (it == vertexLayouts_.end()) return;
        glDeleteVertexArrays(1, &it->second.vao);
        vertexLayouts_.erase(it);
        if (iaLayout_ == h) iaLayout_ = 0;
    }

    // --- vertex and index buffers -----------------------------------------
    GeometryBuffer createVertexBuffer(uint32_t byteWidth) override { return createGeometry(byteWidth); }
    GeometryBuffer createIndexBuffer(uint32_t byteWidth) override { return createGeometry(byteWidth); }

    void writeBuffer(GeometryBuffer buffer, const void* data, uint32_t bytes) override {
        auto it = geometry_.find(buffer);
        // A write larger than the buffer is dropped whole and not cut short, so the old contents
        // stay as they were.
        if (it == geometry_.end() || !data || bytes == 0 || bytes > it->second.size) return;
        glNamedBufferSubData(it->second.name, 0, bytes, data);
    }

    void releaseBuffer(GeometryBuffer buffer) override {
        auto it = geometry_.find(buffer);
        if (it == geometry_.end()) return;
        glDeleteBuffers(1, &it->second.name);
        geometry_.erase(it);
        // Clearing the handle makes drawIndexed skip its draw until setVertexInput names a buffer
        // that exists.
        if (iaVertices_ == buffer) iaVertices_ = 0;
        if (iaIndices_ == buffer) iaIndices_ = 0;
    }

    // --- context state ----------------------------------------------------
    void setViewport(float x, float y, float w, float h, float minDepth, float maxDepth) override {
        // Kept as well as given to GL, because saveState copies these members and asks GL nothing.
        viewport_[0] = x, viewport_[1] = y, viewport_[2] = w, viewport_[3] = h;
        viewport_[4] = minDepth, viewport_[5] = maxDepth;
        glViewportIndexedf(0, x, y, w, h);
        glDepthRangeIndexed(0, minDepth, maxDepth);
    }

    // An unknown or zero handle counts as none, so passing 0 for color gives a depth-only target
    // and 0 for both gives a target that takes nothing.
    void setRenderTarget(RenderView color, DepthView depth) override {
        auto rv = renderViews_.find(color);
        auto dv = depthViews_.find(depth);
        // These two must be set before the slots are checked below, since boundForOutput compares
        // each view with them.
        color_ = rv == renderViews_.end() ? GLRenderView{} : rv->second;
        depthTex_ = dv == depthViews_.end() ? 0 : dv->second;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer(color_, depthTex_));
        // Direct3D unbinds every shader view of a resource bound for output.
        for (auto& stage : views_)
            for (ShaderView& v : stage)
                if (v && boundForOutput(v)) v = 0;
    }

    void clearDepth(DepthView view, float depth) override {
        auto it = depthViews_.find(view);
        if (it == depthViews_.end()) return;
        // A framebuffer with only this depth texture is cleared by name, so the target bound for
        // drawing stays bound.
        GLuint fbo = framebuffer(GLRenderView{}, it->second);
        // The clear ignores the depth state, so writes are on for it.
        glDepthMask(GL_TRUE);
        glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
        // Puts back the mask of the current depth state. Left on, it would let later draws write
        // depth under a state that forbids it.
        glDepthMask(depth_.depthEnable && depth_.depthWrite ? GL_TRUE : GL_FALSE);
    }

    void setDepthState(DepthState state, uint32_t) override {
        // State 0, or a handle that is not known, gives the defaults: test LESS with writes on.
        auto it = depthStates_.find(state);
        applyDepth(it == depthStates_.end() ? DepthDesc{} : it->second);
    }

    void setBlendState(BlendState state, const float factor[4], uint32_t) override {
        // State 0 gives blending off with all channels written, and a null factor stands for four
        // ones, as in Direct3D.
        auto it = blendStates_.find(state);
        applyBlend(it == blendStates_.end() ? BlendDesc{} : it->second);
        static const float kOnes[4] = {1, 1, 1, 1};
        applyBlendFactor(factor ? factor : kOnes);
    }

    void updateBuffer(Buffer buffer, const void* data) override {
        auto it = buffers_.find(buffer);
        if (it == buffers_.end() || !data) return;
        // The whole buffer is written, so data must hold at least the byte width given at
        // creation.
        glNamedBufferSubData(it->second.first, 0, it->second.second, data);
    }

    void setConstantBuffer(Stage stage, int slot, Buffer buffer) override {
        // Only the handle is noted. A slot out of range is ignored, and an unknown buffer is
        // settled in bindStage, where it reads as zeros.
        if (slot >= 0 && slot < hlsl::kConstantSlots) cbuffers_[stageIndex(stage)][slot] = buffer;
    }

    void setShaderView(Stage stage, int slot, ShaderView view) override {
        if (slot < 0 || slot >= kSlots) return;
        // A view of what is being drawn into is turned into an empty slot here. It does not come
        // back by itself when the target changes, so the caller has to set it again after the
        // switch.
        if (view && (!shaderViews_.count(view) || boundForOutput(view))) view = 0;
        views_[stageIndex(stage)][slot] = view;
    }

    void setSampler(Stage stage, int slot, Sampler sampler) override {
        if (slot >= 0 && slot < kSlots) samplerSlots_[stageIndex(stage)][slot] = sampler;
    }

    void setShaders(VertexShader vs, PixelShader ps) override {
        // Neither handle is checked until a draw. An unknown vertex shader then makes the draw do
        // nothing, while an unknown pixel shader counts as none and leaves a depth-only draw.
        vs_ = vs;
        ps_ = ps;
    }

    // Draws without vertex buffers, so the vertex shader gets only what it derives from the vertex
    // number and its bound resources. It gives up quietly when the vertex shader, a target or a
    // linkable program is lacking.
    void draw(uint32_t vertexCount, uint32_t startVertex) override {
        auto vs = shaders_.find(vs_);
        if (vs == shaders_.end() || vertexCount == 0) return;
        if (!color_.tex && !depthTex_) return;  // nothing bound for output
        auto ps = shaders_.find(ps_);
        const GLShader* pixel = ps == shaders_.end() ? nullptr : &ps->second;
        GLuint program = this->program(vs_, pixel ? ps_ : 0);
        if (!program) return;
        // The program has to be known before the stages are bound, but the order of those bindings
        // does not matter: both stages use separate ranges of binding points.
        glUseProgram(program);
        bindStage(Stage::Vertex, vs->second.code);
        if (pixel) bindStage(Stage::Pixel, pixel->code);
        glBindVertexArray(emptyVao_);
        // Without a pixel shader only depth may change. The mask of the current blend state is put
        // back after the draw.
        if (!pixel) glColorMaski(0, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // GL counts in GLsizei: split huge draws on triangle boundaries.
        const uint32_t chunk = 0x7FFFFFFEu;  // a multiple of 3
        // 64-bit counts keep first + n from wrapping while the loop walks through the vertices. An
        // ordinary draw of 6 vertices runs the loop once.
        uint64_t first = startVertex, left = vertexCount;
        while (left > 0) {
            uint32_t n = uint32_t(std::min<uint64_t>(left, chunk));
            glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(n));
            first += n;
            left -= n;
        }
        if (!pixel) applyColorMask(blend_.writeMask);
    }

    void setScissor(int left, int top, int right, int bottom) override {
        // The corners are kept as they were given, and the size is worked out for GL only: left 10
        // and right 50 make a width of 40, and a right edge before the left one makes 0, an empty
        // rectangle.
        scissor_[0] = left, scissor_[1] = top, scissor_[2] = right, scissor_[3] = bottom;
        // Window row 0 is the top of the target here, as in Direct3D.
        glScissorIndexed(0, left, top, std::max(0, right - left), std::max(0, bottom - top));
    }

    void setVertexInput(InputLayout layout, GeometryBuffer vertices, GeometryBuffer indices) override {
        // The three handles are kept separately and joined only in drawIndexed, so a layout can be
        // used with different buffers.
        iaLayout_ = layout;
        iaVertices_ = vertices;
        iaIndices_ = indices;
    }

    // Follows the same path as draw(), with a layout and two buffers in addition. All three must
    // exist, or nothing is drawn.
    void drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override {
        auto vs = shaders_.find(vs_);
        if (vs == shaders_.end() || indexCount == 0 || indexCount > 0x7FFFFFFFu) return;
        if (!color_.tex && !depthTex_) return;
        auto layout = vertexLayouts_.find(iaLayout_);
        auto vb = geometry_.find(iaVertices_);
        auto ib = geometry_.find(iaIndices_);
        if (layout == vertexLayouts_.end() || vb == geometry_.end() || ib == geometry_.end()) return;
        // Indices past the end of the buffer draw nothing, as Direct3D reads them as 0.
        if ((uint64_t(startIndex) + indexCount) * 2 > ib->second.size) return;
        auto ps = shaders_.find(ps_);
        const GLShader* pixel = ps == shaders_.end() ? nullptr : &ps->second;
        GLuint program = this->program(vs_, pixel ? ps_ : 0);
        if (!program) return;
        glUseProgram(program);
        bindStage(Stage::Vertex, vs->second.code);
        if (pixel) bindStage(Stage::Pixel, pixel->code);
        const GLVertexLayout& l = layout->second;
        // The vertex array belongs to the layout, not to the buffers, so both buffers are attached
        // again each time; an earlier draw may have left others in it.
        glVertexArrayVertexBuffer(l.vao, 0, vb->second.name, 0, GLsizei(l.stride));
        glVertexArrayElementBuffer(l.vao, ib->second.name);
        glBindVertexArray(l.vao);
        if (!pixel) glColorMaski(0, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // With an index buffer attached, GL takes the pointer argument as a byte offset into it,
        // hence startIndex times 2.
        glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(startIndex) * 2), baseVertex);
        if (!pixel) applyColorMask(blend_.writeMask);
        glBindVertexArray(emptyVao_);
    }

    // Copies the mirrored state, not GL's, so it costs no GL call. Only handles are kept for
    // shaders, buffers and views: what a buffer contains is not saved, and an object released
    // before restoreState does not return.
    void saveState() override {
        Saved& k = saved_;
        k.color = color_;
        k.depthTex = depthTex_;
        k.depth = depth_;
        k.blend = blend_;
        std::memcpy(k.blendFactor, blendFactor_, sizeof blendFactor_);
        k.raster = raster_;
        std::memcpy(k.viewport, viewport_, sizeof viewport_);
        std::memcpy(k.scissor, scissor_, sizeof scissor_);
        std::memcpy(k.cbuffers, cbuffers_, sizeof cbuffers_);
        std::memcpy(k.views, views_, sizeof views_);
        std::memcpy(k.samplers, samplerSlots_, sizeof samplerSlots_);
        k.vs = vs_;
        k.ps = ps_;
        k.layout = iaLayout_;
        k.vertices = iaVertices_;
        k.indices = iaIndices_;
    }

    void restoreState() override {
        const Saved& k = saved_;
        color_ = k.color;
        depthTex_ = k.depthTex;
        // The framebuffer is looked up anew, since the cached one may have been deleted with a
        // texture in the meantime.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer(color_, depthTex_));
        // These go through the ordinary setters, which bring both the members and GL back to the
        // saved values.
        applyDepth(k.depth);
        applyBlend(k.blend);
        applyBlendFactor(k.blendFactor);
        setRasterizerState(k.raster);
        setViewport(k.viewport[0], k.viewport[1], k.viewport[2], k.viewport[3], k.viewport[4], k.viewport[5]);
        setScissor(k.scissor[0], k.scissor[1], k.scissor[2], k.scissor[3]);
        // Slots need no GL calls here, because bindStage binds them afresh at the next draw.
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

    // Copies each level that both textures have, clipped to the smaller of the two sizes. A depth
    // texture and a colour texture do not mix, and a copy onto itself does nothing.
    void copyResource(Texture dst, Texture src) override {
        auto d = textures_.find(dst), s = textures_.find(src);
        if (d == textures_.end() || s == textures_.end() || dst == src) return;
        const GLTexture& a = d->second;
        const GLTexture& b = s->second;
        if (a.depth != b.depth) return;
        for (int l = 0; l < std::min(a.levels, b.levels); ++l) {
            // A side never shrinks below 1: at level 3, a texture of 16 by 4 measures 2 by 1,
            // though 4 >> 3 is 0.
            int w = std::min(std::max(1, a.width >> l), std::max(1, b.width >> l));
            int h = std::min(std::max(1, a.height >> l), std::max(1, b.height >> l));
            glCopyImageSubData(b.name, GL_TEXTURE_2D, l, 0, 0, 0, a.name, GL_TEXTURE_2D, l, 0, 0, 0, w, h, 1);
        }
    }

    void generateMips(ShaderView view) override {
        auto it = shaderViews_.find(view);
        // A view of a single level has nothing below it to fill. With more, GL builds the others
        // from the view's first level, so levels of the texture outside the view keep their
        // contents.
        if (it == shaderViews_.end() || it->second.mipCount < 2) return;
        auto tex = textures_.find(it->second.tex);
        if (tex != textures_.end() && tex->second.depth) return;
        glGenerateTextureMipmap(it->second.name);
    }

    void present(int) override {
        // Without a swap callback there is no window to show anything in, so the commands are only
        // sent on their way.
        if (!swap_) {
            glFlush();
            return;
        }
        // Row 0 of the back buffer is the top of the picture; the window's
        // row 0 is its bottom.
        GLuint src = framebuffer(GLRenderView{backBuffer_, 0}, 0);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The destination's corners are given bottom up to turn the picture over: at a height of
        // 720, source row 0 ends in window row 719, the top one. Framebuffer 0 is the window's.
        glBlitNamedFramebuffer(src, 0, 0, 0, width_, height_, 0, height_, width_, 0, GL_COLOR_BUFFER_BIT,
                               GL_NEAREST);
        applyColorMask(blend_.writeMask);
        swap_(swapUser_);
    }

    bool readBackBuffer(uint8_t* rgba, int width, int height) override {
        // Only the exact size of the back buffer is accepted, and rgba must have room for width *
        // height * 4 bytes.
        if (!rgba || width != width_ || height != height_) return false;
        const GLTexture& t = textures_[backBuffer_];
        // Texture row 0 is the top of the picture, so the rows come out top first without being
        // turned.
        glGetTextureImage(t.name, 0, GL_RGBA, GL_UNSIGNED_BYTE, width * height * 4, rgba);
        return glGetError() == GL_NO_ERROR;
    }

private:
    // One counter serves every kind of object, and no number is given out again. A stale handle is
    // therefore simply not found in its map, and 0 stays free to mean none.
    uint32_t next() { return ++lastHandle_; }

    // Vertex and index buffers are made alike, as GL gives a buffer its role only when it is
    // attached. The contents are undefined until writeBuffer; a size of 0 or above 0x7FFFFFFF
    // gives 0.
    GeometryBuffer createGeometry(uint32_t byteWidth) {
        if (byteWidth == 0 || byteWidth > 0x7FFFFFFFu) return 0;
        GLuint b = 0;
        glGetError();
        glCreateBuffers(1, &b);
        glNamedBufferStorage(b, byteWidth, nullptr, GL_DYNAMIC_STORAGE_BIT);
        if (glGetError() != GL_NO_ERROR) {
            glDeleteBuffers(1, &b);
            return 0;
        }
        GeometryBuffer h = next();
        geometry_[h] = {b, byteWidth};
        return h;
    }

    void applyBlendFactor(const float f[4]) {
        std::memcpy(blendFactor_, f, sizeof blendFactor_);
        glBlendColor(f[0], f[1], f[2], f[3]);
    }

    uint32_t createShader(ShaderCode c, Stage stage) {
        const hlsl::CompiledStage* code = this->code(c);
        // The code must be of the stage asked for, so a pixel shader cannot be made from vertex
        // code.
        if (!code || code->stage != stage) return 0;
        GLuint s = glCreateShader(stage == Stage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* text = code->glsl.c_str();
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            // The log has to be read before the shader object is deleted, since it goes with it.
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
        // Programs linked from this shader can never be asked for again, because its handle is not
        // reused, so they are dropped with it.
        for (auto p = programs_.begin(); p != programs_.end();) {
            if (p->first.first == h || p->first.second == h) {
                // A pair that failed to link is kept as 0 and has no program to delete.
                if (p->second) glDeleteProgram(p->second);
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
        // GL's length counts the closing zero and is 0 when there is no log. At least one byte is
        // made so that the text is closed in both cases, and the resize below cuts it at the zero.
        std::string log(size_t(std::max(len, 1)), '\0');
        if (program) glGetProgramInfoLog(obj, len, nullptr, log.data());
        else glGetShaderInfoLog(obj, len, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        return log;
    }

    // Programs are linked on first use of a (vertex, pixel) pair.
    GLuint program(VertexShader vs, PixelShader ps) {
        auto key = std::make_pair(vs, ps);
        auto it = programs_.find(key);
        if (it != programs_.end()) return it->second;
        GLuint p = glCreateProgram();
        // The vertex shader must exist here, as operator[] would make an empty entry otherwise;
        // draw, drawIndexed and links all look it up first.
        glAttachShader(p, shaders_[vs].name);
        glAttachShader(p, ps ? shaders_[ps].name : noPixelShader_);
        glLinkProgram(p);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            shaderLog_ = infoLog(p, true);
            glDeleteProgram(p);
            p = 0;
        }
        // Failures are remembered too, as 0, so a pair that GL refuses is linked once and not
        // again at every draw.
        programs_[key] = p;
        return p;
    }

    // Binds what the stage's code says it reads, and no more. Each stage has its own base, so
    // register 0 of the vertex stage and register 0 of the pixel stage fall on different binding
    // points.
    void bindStage(Stage stage, const hlsl::CompiledStage& code) {
        const int si = stageIndex(stage);
        const int base = hlsl::stageBindingBase(stage);
        for (int reg : code.constantRegisters) {
            auto b = buffers_.find(cbuffers_[si][reg]);
            glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(base + reg), b == buffers_.end() ? nullBuffer_ : b->second.first);
        }
        // GL joins a texture and a sampler in one unit, so units follow the position of the pair
        // and not its register: a texture read through two samplers takes two units.
        for (size_t i = 0; i < code.textures.size(); ++i) {
            const hlsl::TexturePair& pair = code.textures[i];
            const GLuint unit = GLuint(base + int(i));
            auto v = shaderViews_.find(pair.textureRegister < kSlots ? views_[si][pair.textureRegister] : 0);
            glBindTextureUnit(unit, v == shaderViews_.end() ? nullTexture_ : v->second.name);
            // With no sampler register the unit gets sampler 0, and GL then uses the texture's own
            // parameters. This also takes off a sampler that an earlier draw left on the unit.
            GLuint sampler = 0;
            if (pair.samplerRegister >= 0 && pair.samplerRegister < kSlots) {
                auto s = samplers_.find(samplerSlots_[si][pair.samplerRegister]);
                sampler = s == samplers_.end() ? defaultSampler_ : s->second;
            }
            glBindSampler(unit, sampler);
        }
    }

    bool boundForOutput(ShaderView h) const {
        auto it = shaderViews_.find(h);
        if (it == shaderViews_.end()) return false;
        const GLShaderView& v = it->second;
        // For depth, a view of the texture counts whatever its levels are.
        if (depthTex_ && v.tex == depthTex_) return true;
        // Only the level drawn into matters for colour. A view of levels 1 to 3 clashes with mip
        // 3, as 3 < 1 + 3, but not with mip 0, so one level can be drawn while another is read.
        return color_.tex && v.tex == color_.tex && color_.mip >= v.firstMip &&
               color_.mip < v.firstMip + v.mipCount;
    }

    // Finds or makes the framebuffer for a colour level and a depth texture, either of which may
    // be absent. Handles whose texture is gone count as absent.
    GLuint framebuffer(const GLRenderView& color, Texture depth) {
        GLuint colorName = 0, depthName = 0;
        auto c = textures_.find(color.tex);
        if (c != textures_.end()) colorName = c->second.name;
        auto d = textures_.find(depth);
        if (d != textures_.end()) depthName = d->second.name;
        // Without a colour texture the mip is taken as 0, so that all depth-only uses of one
        // texture share a single framebuffer.
        auto key = std::make_tuple(colorName, colorName ? color.mip : 0, depthName);
        auto it = framebuffers_.find(key);
        if (it != framebuffers_.end()) return it->second;
        GLuint fbo = 0;
        glCreateFramebuffers(1, &fbo);
        if (colorName) {
            glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, colorName, color.mip);
            glNamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
            glNamedFramebufferReadBuffer(fbo, GL_COLOR_ATTACHMENT0);
        } else {
            // With no colour attachment, drawing and reading of colour are switched off
            // explicitly.
            glNamedFramebufferDrawBuffer(fbo, GL_NONE);
            glNamedFramebufferReadBuffer(fbo, GL_NONE);
        }
        if (depthName) glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, depthName, 0);
        framebuffers_[key] = fbo;
        return fbo;
    }

    void forgetFramebuffers(GLuint texName) {
        for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
            // Both places in the key are compared, as a texture can be the colour or the depth
            // part. Each framebuffer that had it goes, whatever the other part was.
            if (std::get<0>(it->first) == texName || std::get<2>(it->first) == texName) {
                glDeleteFramebuffers(1, &it->second);
                it = framebuffers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void applyDepth(const DepthDesc& d) {
        // The description is noted first, because clearDepth needs it later to put the write mask
        // back.
        depth_ = d;
        // A disabled test in GL also writes no depth, as in Direct3D.
        if (d.depthEnable) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        glDepthFunc(comparison(d.depthFunc));
        glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
    }

    void applyColorMask(uint8_t m) {
        // Bit 0 is red, then green, blue and alpha: 15 writes all four, 7 leaves alpha untouched
        // and 0 writes no colour.
        glColorMaski(0, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }

    void applyBlend(const BlendDesc& d) {
        blend_ = d;
        // Without blendEnable the factors and operations have no effect.
        if (d.blendEnable) glEnablei(GL_BLEND, 0);
        else glDisablei(GL_BLEND, 0);
        glBlendFuncSeparatei(0, blendFactor(d.srcBlend), blendFactor(d.destBlend), blendFactor(d.srcBlendAlpha),
                             blendFactor(d.destBlendAlpha));
        glBlendEquationSeparatei(0, blendEquation(d.blendOp), blendEquation(d.blendOpAlpha));
        // The mask counts even with blending off, so it is set in every case.
        applyColorMask(d.writeMask);
    }

    int width_, height_;
    void (*swap_)(void*);
    void* swapUser_;
    std::function<void()> onDestroy_;
    uint32_t lastHandle_ = 0;

    GLuint emptyVao_ = 0, nullBuffer_ = 0, nullTexture_ = 0, defaultSampler_ = 0, noPixelShader_ = 0;
    Texture backBuffer_ = 0;
    RenderView backBufferView_ = 0;

    std::unordered_map<uint32_t, GLTexture> textures_;
    std::unordered_map<uint32_t, GLShaderView> shaderViews_;
    std::unordered_map<uint32_t, GLRenderView> renderViews_;
    std::unordered_map<uint32_t, Texture> depthViews_;
    std::unordered_map<uint32_t, BlendDesc> blendStates_;
    std::unordered_map<uint32_t, DepthDesc> depthStates_;
    std::unordered_map<uint32_t, GLuint> samplers_;
    // Each entry is the GL buffer with its width in bytes, the amount that updateBuffer copies.
    std::unordered_map<uint32_t, std::pair<GLuint, uint32_t>> buffers_;
    std::unordered_map<uint32_t, hlsl::CompiledStage> codes_;
    hlsl::CompileAhead ahead_;  // compiles done ahead of their calls
    std::unordered_map<uint32_t, GLShader> shaders_;
    std::vector<InputLayout> inputLayouts_;
    std::unordered_map<uint32_t, GLVertexLayout> vertexLayouts_;
    std::unordered_map<uint32_t, GLGeometry> geometry_;
    std::map<std::pair<uint32_t, uint32_t>, GLuint> programs_;
    // The key is colour name, mip and depth name, in GL's names and not the seam's handles; hence
    // forgetFramebuffers takes a GL name.
    std::map<std::tuple<GLuint, int, GLuint>, GLuint> framebuffers_;

    // Direct3D context state.
    GLRenderView color_;
    Texture depthTex_ = 0;
    DepthDesc depth_;
    BlendDesc blend_;
    // The first index is the stage and the second the register. A 0 is an empty slot.
    Buffer cbuffers_[2][kSlots] = {};
    ShaderView views_[2][kSlots] = {};
    Sampler samplerSlots_[2][kSlots] = {};
    VertexShader vs_ = 0;
    PixelShader ps_ = 0;
    float blendFactor_[4] = {0, 0, 0, 0};  // GL's own start; no blend of the seam reads it
    RasterizerDesc raster_;
    float viewport_[6] = {};
    int scissor_[4] = {};  // Direct3D starts with an empty rectangle
    InputLayout iaLayout_ = 0;
    GeometryBuffer iaVertices_ = 0, iaIndices_ = 0;

    // Has to match the context state above field for field: a state added there also needs a copy
    // here and a line in both saveState and restoreState.
    struct Saved {
        GLRenderView color;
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

Device* makeGLDevice(int width, int height, void (*swap)(void*), void* user, std::function<void()> onDestroy,
                     std::string* error) {
    // onDestroy belongs to the device from here on. If init fails, the delete below runs it, so
    // the caller must not release the context a second time.
    auto* dev = new GLDevice(width, height, swap, user, std::move(onDestroy));
    if (!dev->init(error)) {
        delete dev;
        return nullptr;
    }
    return dev;
}

Device* createGLDevice(int width, int height, void (*swap)(void* user), void* user, std::string* error) {
    // No onDestroy is given: the context belongs to the caller and has to outlive the device.
    return makeGLDevice(width, height, swap, user, nullptr, error);
}

std::string glShaderLog(Device* dev) {
    // The cast gives null for a null device or one of another backend, and the answer is then an
    // empty log.
    auto* gl = dynamic_cast<GLDevice*>(dev);
    return gl ? gl->shaderLog() : std::string();
}

bool glProgramLinks(Device* dev, VertexShader vs, PixelShader ps) {
    auto* gl = dynamic_cast<GLDevice*>(dev);
    return gl && gl->links(vs, ps);
}

const hlsl::CompiledStage* glShaderCode(Device* dev, ShaderCode code) {
    auto* gl = dynamic_cast<GLDevice*>(dev);
    return gl ? gl->code(code) : nullptr;
}

}  // namespace gfx
