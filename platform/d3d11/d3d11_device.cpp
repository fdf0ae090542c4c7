/*
 * Implements the gfx device interface on Direct3D 11. Objects are kept in tables under numeric
 * handles, with 0 for failure or nothing, and later calls look them up there. Binding calls are
 * noted in bound_ and go to the context at once, or, during a hold, wait until a draw, copy,
 * present or similar call flushes them. saveState and restoreState put back the context's bindings
 * together with the notes. The functions at the end make a device with a swap chain or one that
 * draws into its own texture. Everything runs on the immediate context, which Direct3D allows only
 * one thread to use at a time.
 */
#include "platform/d3d11/d3d11_device.h"

#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace gfx {

namespace {

// R32Typeless is for a texture read in two ways: the same memory can take a D32F depth view and an
// R32F shader view, which a typed format would not allow.
DXGI_FORMAT dxgiFormat(Format f) {
    switch (f) {
    case Format::RGBA8: return DXGI_FORMAT_R8G8B8A8_UNORM;
    case Format::RGBA16F: return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case Format::RGBA32F: return DXGI_FORMAT_R32G32B32A32_FLOAT;
    case Format::R32Typeless: return DXGI_FORMAT_R32_TYPELESS;
    case Format::D32F: return DXGI_FORMAT_D32_FLOAT;
    case Format::R32F: return DXGI_FORMAT_R32_FLOAT;
    }
    return DXGI_FORMAT_UNKNOWN;
}

// Serves the colour and the alpha factors alike; a value without a case of its own gives One.
D3D11_BLEND blendFactor(Blend b) {
    switch (b) {
    case Blend::Zero: return D3D11_BLEND_ZERO;
    case Blend::One: return D3D11_BLEND_ONE;
    case Blend::SrcAlpha: return D3D11_BLEND_SRC_ALPHA;
    case Blend::InvSrcAlpha: return D3D11_BLEND_INV_SRC_ALPHA;
    }
    return D3D11_BLEND_ONE;
}

// The seam's operations, comparisons and stencil operations carry the
// Direct3D values.
D3D11_BLEND_OP blendOp(BlendOp op) { return D3D11_BLEND_OP(op); }
D3D11_COMPARISON_FUNC comparison(Comparison c) { return D3D11_COMPARISON_FUNC(c); }
D3D11_STENCIL_OP stencilOp(StencilOp s) { return D3D11_STENCIL_OP(s); }

// The braces fill the members by position, so the order must stay that of
// D3D11_DEPTH_STENCILOP_DESC: stencil test fails, stencil passes but depth fails, both pass, then
// the comparison.
D3D11_DEPTH_STENCILOP_DESC stencilFace(const StencilFace& f) {
    return {stencilOp(f.failOp), stencilOp(f.depthFailOp), stencilOp(f.passOp), comparison(f.func)};
}

// Translated bit by bit, so uses can be combined, as makeBackBuffer does with render target and
// shader resource. A bit without a line here is dropped.
UINT bindFlags(uint32_t b) {
    UINT out = 0;
    if (b & BindShaderResource) out |= D3D11_BIND_SHADER_RESOURCE;
    if (b & BindRenderTarget) out |= D3D11_BIND_RENDER_TARGET;
    if (b & BindDepthStencil) out |= D3D11_BIND_DEPTH_STENCIL;
    return out;
}

// E_FAIL from D3D11CreateDevice reads "D3D11CreateDevice failed (0x80004005)". snprintf cuts a
// text longer than 95 characters and still terminates it.
std::string hresultText(const char* what, HRESULT hr) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (0x%08lX)", what, static_cast<unsigned long>(hr));
    return text;
}

// Clears the pointer as well, so a second call on it does nothing. The failure paths and dropSaved
// rely on this: they release pointers without knowing which of them were ever filled.
template <class T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Handles to COM objects; every table owns one reference per entry.
template <class T>
class Table {
public:
    ~Table() {
        for (auto& e : map_) e.second->Release();
    }
    // The pointer is borrowed: no reference is added, so it holds only as long as the entry does.
    // An unknown handle, 0 included, gives nullptr, which the binding calls pass on to leave the
    // slot empty.
    T* get(uint32_t h) const {
        auto it = map_.find(h);
        return it == map_.end() ? nullptr : it->second;
    }
    // Takes over the caller's reference. An entry already there would be overwritten without a
    // Release, so h has to be a new handle from next().
    void put(uint32_t h, T* p) { map_[h] = p; }
    // Gives up the table's reference only: an object the context still has bound lives on until it
    // is unbound there. An unknown handle is passed over.
    void erase(uint32_t h) {
        auto it = map_.find(h);
        if (it == map_.end()) return;
        it->second->Release();
        map_.erase(it);
    }

private:
    std::unordered_map<uint32_t, T*> map_;
};

// Three kinds of state sit side by side: tables that own the objects, bound_ and dirty_ for the
// bindings, and the ia handles for indexed draws. A method that draws, or whose result depends on
// the context's bindings, has to call flushHeld first while holding_ is set; otherwise it works
// with bindings older than the caller's last calls.
class D3D11Device final : public Device {
public:
    // Takes over one reference to each object. swapChain is null for an offscreen device; present
    // then only flushes, and the back buffer is the texture from makeBackBuffer.
    D3D11Device(ID3D11Device* device, ID3D11DeviceContext* context, IDXGISwapChain* swapChain)
        : dev_(device), ctx_(context), swap_(swapChain) {}

    // ClearState unbinds everything first, so that the context no longer keeps bound objects
    // alive. The tables are members and release their objects after this body has run; that works
    // although dev_ is already released, because Direct3D objects hold their own reference to the
    // device.
    ~D3D11Device() override {
        dropSaved();
        release(staging_);
        if (ctx_) ctx_->ClearState();
        release(ctx_);
        release(swap_);
        release(dev_);
    }

    // The offscreen back buffer.
    bool makeBackBuffer(int width, int height) {
        // With the handle in backBuffer_, backBuffer() returns this texture without asking for a
        // swap chain, and releaseTexture leaves it alone. RGBA8 is the one format readBackBuffer
        // accepts.
        TextureDesc d;
        d.width = width;
        d.height = height;
        d.format = Format::RGBA8;
        d.bindFlags = BindRenderTarget | BindShaderResource;
        backBuffer_ = createTexture(d);
        return backBuffer_ != 0;
    }

    // --- resources --------------------------------------------------------
    Texture backBuffer() override {
        // With a swap chain the first call fetches its buffer and later ones return the noted
        // handle. Without one there is only the handle from makeBackBuffer, or 0.
        if (backBuffer_ || !swap_) return backBuffer_;
        ID3D11Texture2D* buffer = nullptr;
        if (FAILED(swap_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer))) || !buffer)
            return 0;
        // GetBuffer has added a reference, which the table now owns. Since releaseTexture passes
        // over this handle, the buffer is held until the device is destroyed.
        backBuffer_ = next();
        textures_.put(backBuffer_, buffer);
        return backBuffer_;
    }

    RenderView createBackBufferView() override {
        ID3D11Texture2D* buffer = textures_.get(backBuffer());
        if (!buffer) return 0;
        ID3D11RenderTargetView* view = nullptr;
        // A null description means a view in the buffer's own format at its top level. The entry
        // in outputs_ says the same, so the hazard rule in boundForOutput covers the back buffer
        // too.
        if (FAILED(dev_->CreateRenderTargetView(buffer, nullptr, &view)) || !view) return 0;
        RenderView h = keep(renderViews_, view);
        outputs_[h] = {backBuffer(), 0, 1};
        return h;
    }

    Texture createTexture(const TextureDesc& d) override {
        if (d.width <= 0 || d.height <= 0) return 0;
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = UINT(d.width);
        desc.Height = UINT(d.height);
        // Direct3D reads 0 as the full chain down to 1 by 1, so a negative count asks for that: a
        // 256 by 256 texture gets 9 levels.
        desc.MipLevels = UINT(d.mipLevels < 0 ? 0 : d.mipLevels);
        desc.ArraySize = 1;
        desc.Format = dxgiFormat(d.format);
        desc.SampleDesc.Count = 1;
        desc.SampleDesc.Quality = 0;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = bindFlags(d.bindFlags);
        desc.CPUAccessFlags = 0;
        desc.MiscFlags = d.generateMips ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0;
        D3D11_SUBRESOURCE_DATA data{};
        const bool single = desc.MipLevels == 1;
        if (d.initialData && single) {
            data.pSysMem = d.initialData;
            data.SysMemPitch = d.rowPitch;
            data.SysMemSlicePitch = d.rowPitch * UINT(d.height);
        }
        ID3D11Texture2D* tex = nullptr;
        if (FAILED(dev_->CreateTexture2D(&desc, d.initialData && single ? &data : nullptr, &tex)) || !tex) return 0;
        // A chain cannot take the top level alone as initial data: it is
        // written after creation instead.
        if (d.initialData && !single) ctx_->UpdateSubresource(tex, 0, nullptr, d.initialData, d.rowPitch, 0);
        // The finished texture is asked, because a requested count of 0 has been replaced by the
        // real one. createShaderView needs that number to work out how many levels an open-ended
        // view covers.
        D3D11_TEXTURE2D_DESC made;
        tex->GetDesc(&made);
        Texture h = keep(textures_, tex);
        mipCounts_[h] = int(made.MipLevels);
        return h;
    }

    ShaderView createShaderView(Texture tex, Format format, int mostDetailed, int mipLevels) override {
        ID3D11Texture2D* t = textures_.get(tex);
        if (!t) return 0;
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.Format = dxgiFormat(format);
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MostDetailedMip = UINT(mostDetailed);
        // UINT(-1) is Direct3D's request for all levels from mostDetailed down.
        desc.Texture2D.MipLevels = mipLevels < 0 ? UINT(-1) : UINT(mipLevels);
        ID3D11ShaderResourceView* view = nullptr;
        if (FAILED(dev_->CreateShaderResourceView(t, &desc, &view)) || !view) return 0;
        ShaderView h = keep(shaderViews_, view);
        // The hazard rule needs a real count where the caller gave a negative one. With 9 levels
        // and mostDetailed 2 the view covers 9 - 2 = 7, levels 2 to 8. A swap chain's buffer has
        // no entry in mipCounts_ and counts as one level.
        auto levels = mipCounts_.find(tex);
        int all = levels == mipCounts_.end() ? 1 : levels->second;
        inputs_[h] = {tex, mostDetailed, mipLevels < 0 ? all - mostDetailed : mipLevels};
        return h;
    }

    RenderView createRenderView(Texture tex, Format format, int mipSlice) override {
        ID3D11Texture2D* t = textures_.get(tex);
        if (!t) return 0;
        D3D11_RENDER_TARGET_VIEW_DESC desc{};
        desc.Format = dxgiFormat(format);
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipSlice = UINT(mipSlice);
        ID3D11RenderTargetView* view = nullptr;
        if (FAILED(dev_->CreateRenderTargetView(t, &desc, &view)) || !view) return 0;
        RenderView h = keep(renderViews_, view);
        // A render view writes exactly one level, hence the count of 1.
        outputs_[h] = {tex, mipSlice, 1};
        return h;
    }

    DepthView createDepthView(Texture tex, Format format) override {
        ID3D11Texture2D* t = textures_.get(tex);
        if (!t) return 0;
        D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
        desc.Format = dxgiFormat(format);
        desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        desc.Flags = 0;
        // Depth views are made of the top level only, which is why depthOutputs_ notes just the
        // texture and no level.
        desc.Texture2D.MipSlice = 0;
        ID3D11DepthStencilView* view = nullptr;
        if (FAILED(dev_->CreateDepthStencilView(t, &desc, &view)) || !view) return 0;
        DepthView h = keep(depthViews_, view);
        depthOutputs_[h] = tex;
        return h;
    }

    BlendState createBlendState(const BlendDesc& d) override {
        D3D11_BLEND_DESC desc{};
        desc.AlphaToCoverageEnable = FALSE;
        // With independent blending off, Direct3D applies the RenderTarget[0] entry to every
        // target, so filling that one is enough.
        desc.IndependentBlendEnable = FALSE;
        D3D11_RENDER_TARGET_BLEND_DESC& rt = desc.RenderTarget[0];
        rt.BlendEnable = d.blendEnable ? TRUE : FALSE;
        rt.SrcBlend = blendFactor(d.srcBlend);
        rt.DestBlend = blendFactor(d.destBlend);
        rt.BlendOp = blendOp(d.blendOp);
        rt.SrcBlendAlpha = blendFactor(d.srcBlendAlpha);
        rt.DestBlendAlpha = blendFactor(d.destBlendAlpha);
        rt.BlendOpAlpha = blendOp(d.blendOpAlpha);
        rt.RenderTargetWriteMask = d.writeMask;
        ID3D11BlendState* state = nullptr;
        if (FAILED(dev_->CreateBlendState(&desc, &state)) || !state) return 0;
        return keep(blendStates_, state);
    }

    DepthState createDepthState(const DepthDesc& d) override {
        D3D11_DEPTH_STENCIL_DESC desc{};
        desc.DepthEnable = d.depthEnable ? TRUE : FALSE;
        // This mask matters only with the depth test on: when DepthEnable is off, Direct3D writes
        // no depth either.
        desc.DepthWriteMask = d.depthWrite ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
        desc.DepthFunc = comparison(d.depthFunc);
        desc.StencilEnable = d.stencilEnable ? TRUE : FALSE;
        desc.StencilReadMask = d.stencilReadMask;
        desc.StencilWriteMask = d.stencilWriteMask;
        desc.FrontFace = stencilFace(d.front);
        desc.BackFace = stencilFace(d.back);
        ID3D11DepthStencilState* state = nullptr;
        if (FAILED(dev_->CreateDepthStencilState(&desc, &state)) || !state) return 0;
        return keep(depthStates_, state);
    }

    Sampler createSampler(const SamplerDesc& d) override {
        D3D11_SAMPLER_DESC desc{};
        desc.Filter = d.filter == Filter::Linear ? D3D11_FILTER_MIN_MAG_MIP_LINEAR : D3D11_FILTER_MIN_MAG_MIP_POINT;
        // Wrapping on all three axes means the border colour below is never sampled; the
        // comparison function likewise has no part in these two filters.
        desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
        desc.MipLODBias = 0.0f;
        desc.MaxAnisotropy = 0;
        desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
        desc.BorderColor[0] = desc.BorderColor[1] = desc.BorderColor[2] = desc.BorderColor[3] = 0.0f;
        desc.MinLOD = 0.0f;
        desc.MaxLOD = d.maxLod;
        ID3D11SamplerState* state = nullptr;
        if (FAILED(dev_->CreateSamplerState(&desc, &state)) || !state) return 0;
        return keep(samplers_, state);
    }

    Buffer createConstantBuffer(uint32_t byteWidth) override {
        // Direct3D wants the size of a constant buffer to be a multiple of 16; creation fails for
        // others and the caller gets 0. With default usage the contents are replaced through
        // updateBuffer, not by mapping.
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = byteWidth;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        desc.CPUAccessFlags = 0;
        desc.MiscFlags = 0;
        desc.StructureByteStride = 16;
        ID3D11Buffer* buffer = nullptr;
        if (FAILED(dev_->CreateBuffer(&desc, nullptr, &buffer)) || !buffer) return 0;
        return keep(buffers_, buffer);
    }

    // Takes effect at once, even during a hold, and is not noted in bound_. Draws still come out
    // right: they flush the held bindings first, and none of those touches the rasterizer state.
    void setRasterizerState(const RasterizerDesc& d) override {
        D3D11_RASTERIZER_DESC desc{};
        desc.FillMode = D3D11_FILL_SOLID;
        desc.CullMode = d.cullNone ? D3D11_CULL_NONE : D3D11_CULL_BACK;
        desc.FrontCounterClockwise = d.frontCounterClockwise ? TRUE : FALSE;
        desc.DepthBias = 0;
        desc.DepthBiasClamp = 0.0f;
        desc.SlopeScaledDepthBias = 0.0f;
        desc.DepthClipEnable = d.depthClipEnable ? TRUE : FALSE;
        desc.ScissorEnable = d.scissorEnable ? TRUE : FALSE;
        desc.MultisampleEnable = d.multisampleEnable ? TRUE : FALSE;
        desc.AntialiasedLineEnable = d.antialiasedLineEnable ? TRUE : FALSE;
        ID3D11RasterizerState* state = nullptr;
        // On failure the context keeps the rasterizer state it had.
        if (FAILED(dev_->CreateRasterizerState(&desc, &state)) || !state) return;
        ctx_->RSSetState(state);
        state->Release();  // the context keeps its own reference
    }

    // A held binding of what is released reaches the context first, which
    // keeps its own reference as it would have.
    void releaseTexture(Texture h) override {
        if (holding_) flushHeld();
        // The back buffer has one handle for every caller of backBuffer(), so a release by one of
        // them must not take it from the others.
        if (h != backBuffer_) textures_.erase(h);
    }
    void releaseShaderView(ShaderView h) override {
        // flushHeld looks handles up when it runs. If the entry were erased first, a held binding
        // of this view would reach the context as an empty slot.
        if (holding_) flushHeld();
        shaderViews_.erase(h);
    }
    void releaseRenderView(RenderView h) override {
        if (holding_) flushHeld();
        renderViews_.erase(h);
    }
    void releaseDepthView(DepthView h) override {
        if (holding_) flushHeld();
        depthViews_.erase(h);
    }

    // --- shaders ----------------------------------------------------------
    ShaderCode compile(Stage stage, const char* source, size_t length, std::string* messages) override {
        // The stage picks the entry point, VS or PS, and the profile. Shader model 4.0 is what
        // feature level 10_0, the lowest in kFeatureLevels, can still run. Only vertex code is
        // compiled with row-major matrices, so a matrix in a pixel shader's constants is laid out
        // by the compiler's default.
        const bool vertex = stage == Stage::Vertex;
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        HRESULT hr = D3DCompile(source, length, nullptr, nullptr, nullptr, vertex ? "VS" : "PS",
                                vertex ? "vs_4_0" : "ps_4_0", vertex ? D3DCOMPILE_PACK_MATRIX_ROW_MAJOR : 0, 0,
                                &code, &errors);
        // Filled on success too, since the compiler returns warnings the same way, and emptied
        // when there are none. strnlen keeps the blob's closing null out of the string.
        if (messages) {
            messages->clear();
            if (errors && errors->GetBufferPointer())
                messages->assign(static_cast<const char*>(errors->GetBufferPointer()),
                                 strnlen(static_cast<const char*>(errors->GetBufferPointer()),
                                         errors->GetBufferSize()));
        }
        release(errors);
        // Stricter than FAILED: a success code other than S_OK is turned down as well.
        if (hr != S_OK || !code) {
            release(code);
            return 0;
        }
        ShaderCode h = keep(codes_, code);
        // Noted so that codeOf can refuse the code to a shader of the other stage.
        codeStage_[h] = stage;
        return h;
    }

    // Shaders and layouts already made from the code are objects of their own and stay valid. No
    // flush is needed, as code is never bound.
    void releaseCode(ShaderCode h) override {
        codes_.erase(h);
        codeStage_.erase(h);
    }

    VertexShader createVertexShader(ShaderCode c) override {
        ID3DBlob* code = codeOf(c, Stage::Vertex);
        if (!code) return 0;
        ID3D11VertexShader* shader = nullptr;
        if (FAILED(dev_->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader)) ||
            !shader)
            return 0;
        return keep(vertexShaders_, shader);
    }

    PixelShader createPixelShader(ShaderCode c) override {
        ID3DBlob* code = codeOf(c, Stage::Pixel);
        if (!code) return 0;
        ID3D11PixelShader* shader = nullptr;
        if (FAILED(dev_->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader)) ||
            !shader)
            return 0;
        return keep(pixelShaders_, shader);
    }

    InputLayout createInputLayout(ShaderCode c) override {
        ID3DBlob* code = codeOf(c, Stage::Vertex);
        if (!code) return 0;
        // The offsets follow from the sizes: three floats of position take 12 bytes, so the first
        // texture coordinate starts at 12 and the second at 12 + 8 = 20. The vertex shader's
        // inputs must match these semantics, or creation fails.
        static const D3D11_INPUT_ELEMENT_DESC elements[3] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 20, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        ID3D11InputLayout* layout = nullptr;
        if (FAILED(dev_->CreateInputLayout(elements, 3, code->GetBufferPointer(), code->GetBufferSize(), &layout)) ||
            !layout)
            return 0;
        return keep(inputLayouts_, layout);
    }

    InputLayout createVertexLayout(ShaderCode c, const VertexElement* elements, int count,
                                   uint32_t stride) override {
        ID3DBlob* code = codeOf(c, Stage::Vertex);
        // The limit of 16 is the size of descs below; a higher count would write past its end.
        if (!code || !elements || count <= 0 || count > 16 || stride == 0) return 0;
        D3D11_INPUT_ELEMENT_DESC descs[16] = {};
        for (int i = 0; i < count; ++i) {
            const VertexElement& e = elements[i];
            // Formats other than Float2 and Float3 are read as four bytes scaled to 0..1, the
            // usual form of a packed colour.
            DXGI_FORMAT f = e.format == VertexFormat::Float2   ? DXGI_FORMAT_R32G32_FLOAT
                            : e.format == VertexFormat::Float3 ? DXGI_FORMAT_R32G32B32_FLOAT
                                                               : DXGI_FORMAT_R8G8B8A8_UNORM;
            descs[i] = {e.semantic, UINT(e.index), f, 0, e.offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
        }
        ID3D11InputLayout* layout = nullptr;
        if (FAILED(dev_->CreateInputLayout(descs, UINT(count), code->GetBufferPointer(), code->GetBufferSize(),
                                           &layout)) ||
            !layout)
            return 0;
        InputLayout h = keep(inputLayouts_, layout);
        // Direct3D takes the stride when the vertex buffer is bound, not with the layout, so it is
        // kept here for drawIndexed.
        layoutStrides_[h] = stride;
        return h;
    }

    void releaseVertexShader(VertexShader h) override {
        if (holding_) flushHeld();
        vertexShaders_.erase(h);
    }
    void releasePixelShader(PixelShader h) override {
        if (holding_) flushHeld();
        pixelShaders_.erase(h);
    }
    // No flush, unlike the releases above: layouts are not among the held bindings, and
    // drawIndexed looks the handle up at each draw.
    void releaseInputLayout(InputLayout h) override {
        inputLayouts_.erase(h);
        layoutStrides_.erase(h);
    }

    // --- vertex and index buffers -----------------------------------------
    GeometryBuffer createVertexBuffer(uint32_t byteWidth) override {
        return createGeometry(byteWidth, D3D11_BIND_VERTEX_BUFFER);
    }
    GeometryBuffer createIndexBuffer(uint32_t byteWidth) override {
        return createGeometry(byteWidth, D3D11_BIND_INDEX_BUFFER);
    }

    // Writes from the start of the buffer. Too many bytes are refused outright rather than cut,
    // and nothing is written. The discard gives the buffer fresh memory, so draws already issued
    // keep the old contents without a wait; bytes past the written part are undefined afterwards,
    // so a caller must write all that its next draws read.
    void writeBuffer(GeometryBuffer buffer, const void* data, uint32_t bytes) override {
        ID3D11Buffer* b = geometry_.get(buffer);
        auto size = geometrySizes_.find(buffer);
        if (!b || !data || bytes == 0 || size == geometrySizes_.end() || bytes > size->second) return;
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (FAILED(ctx_->Map(b, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return;
        std::memcpy(mapped.pData, data, bytes);
        ctx_->Unmap(b, 0);
    }

    void releaseBuffer(GeometryBuffer buffer) override {
        geometry_.erase(buffer);
        geometrySizes_.erase(buffer);
    }

    // --- context state ----------------------------------------------------
    // Every binding is noted as Direct3D leaves it (a shader view of a
    // resource bound for output is unbound, and is not bound while it is),
    // so that a hold can give the context the state the calls would have
    // left. Without a hold each call goes to the context at once.
    void holdBindings(bool hold) override {
        // Holds do not nest: a second request to hold changes nothing, and a single release ends
        // it.
        if (hold == holding_) return;
        if (!hold) flushHeld();
        holding_ = hold;
    }

    void setViewport(float x, float y, float width, float height, float minDepth, float maxDepth) override {
        // The note is taken with or without a hold, here and in the calls below, because saveState
        // copies the notes and the hazard rule reads them. While held, only the last value before
        // a flush reaches the context: three viewports in a row cost one call.
        bound_.viewport = D3D11_VIEWPORT{x, y, width, height, minDepth, maxDepth};
        if (holding_) {
            dirty_.viewport = true;
            return;
        }
        ctx_->RSSetViewports(1, &bound_.viewport);
    }

    void setRenderTarget(RenderView color, DepthView depth) override {
        // Noted before the loop, because boundForOutput compares each view with the new target,
        // not the previous one.
        bound_.color = color;
        bound_.depth = depth;
        // Direct3D unbinds every shader view of a resource now bound for output.
        for (int stage = 0; stage < 2; ++stage)
            for (int slot = 0; slot < kViewSlots; ++slot)
                if (bound_.views[stage][slot] && boundForOutput(bound_.views[stage][slot])) {
                    bound_.views[stage][slot] = 0;
                    // The flag is needed when targets change twice within a hold. If A and then B
                    // is set, only B reaches the context, so Direct3D never unbinds the view of A
                    // by itself; the flush does it by sending an empty slot.
                    if (holding_) dirty_.views[stage][slot] = true;
                }
        if (holding_) {
            dirty_.target = true;
            return;
        }
        ID3D11RenderTargetView* rtv = renderViews_.get(color);
        ctx_->OMSetRenderTargets(1, &rtv, depthViews_.get(depth));
    }

    void clearDepth(DepthView view, float depth) override {
        if (holding_) flushHeld();
        // Only the depth is cleared: without the stencil flag, the 0 passed for stencil is
        // ignored.
        if (ID3D11DepthStencilView* dsv = depthViews_.get(view))
            ctx_->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, depth, 0);
    }

    void setDepthState(DepthState state, uint32_t stencilRef) override {
        bound_.depthState = state;
        bound_.stencilRef = stencilRef;
        if (holding_) {
            dirty_.depthState = true;
            return;
        }
        ctx_->OMSetDepthStencilState(depthStates_.get(state), stencilRef);
    }

    void setBlendState(BlendState state, const float factor[4], uint32_t sampleMask) override {
        bound_.blend = state;
        // A null factor means 1 for all four channels to Direct3D, and the flag lets the flush
        // pass null again. The values are copied because the caller's array may be gone by the
        // time a held binding is flushed.
        bound_.hasFactor = factor != nullptr;
        for (int i = 0; i < 4; ++i) bound_.blendFactor[i] = factor ? factor[i] : 1.0f;
        bound_.sampleMask = sampleMask;
        if (holding_) {
            dirty_.blend = true;
            return;
        }
        ctx_->OMSetBlendState(blendStates_.get(state), factor, sampleMask);
    }

    // Needs no flush, even during a hold: this changes the contents of a buffer, not a binding,
    // and a later draw sees both. With no box given the whole buffer is written, so data must hold
    // as many bytes as the buffer was created with.
    void updateBuffer(Buffer buffer, const void* data) override {
        ID3D11Buffer* b = buffers_.get(buffer);
        if (b && data) ctx_->UpdateSubresource(b, 0, nullptr, data, 0, 0);
    }

    void setConstantBuffer(Stage stage, int slot, Buffer buffer) override {
        if (slot < 0 || slot >= D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT) return;
        // The stage is the row of the table, and flushHeld sends row 0 to the vertex stage and row
        // 1 to the pixel stage. Stage::Vertex therefore has to stay 0 and the pixel stage 1.
        bound_.buffers[int(stage)][slot] = buffer;
        if (holding_) {
            dirty_.buffers[int(stage)][slot] = true;
            return;
        }
        ID3D11Buffer* b = buffers_.get(buffer);
        if (stage == Stage::Vertex) ctx_->VSSetConstantBuffers(UINT(slot), 1, &b);
        else ctx_->PSSetConstantBuffers(UINT(slot), 1, &b);
    }

    void setShaderView(Stage stage, int slot, ShaderView view) override {
        if (slot < 0 || slot >= D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT) return;
        if (slot < kViewSlots) {
            // Direct3D binds no view of a resource bound for output.
            bound_.views[int(stage)][slot] = view && !boundForOutput(view) ? view : 0;
            if (holding_) {
                dirty_.views[int(stage)][slot] = true;
                return;
            }
        } else if (holding_) {
            flushHeld();  // a slot beyond the notes: everything before it first
        }
        // The view is passed on as given, even where the note above says 0: Direct3D applies the
        // same rule itself and leaves the slot empty, so note and context agree.
        ID3D11ShaderResourceView* v = shaderViews_.get(view);
        if (stage == Stage::Vertex) ctx_->VSSetShaderResources(UINT(slot), 1, &v);
        else ctx_->PSSetShaderResources(UINT(slot), 1, &v);
    }

    void setSampler(Stage stage, int slot, Sampler sampler) override {
        if (slot < 0 || slot >= D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT) return;
        bound_.samplers[int(stage)][slot] = sampler;
        if (holding_) {
            dirty_.samplers[int(stage)][slot] = true;
            return;
        }
        ID3D11SamplerState* s = samplers_.get(sampler);
        if (stage == Stage::Vertex) ctx_->VSSetSamplers(UINT(slot), 1, &s);
        else ctx_->PSSetSamplers(UINT(slot), 1, &s);
    }

    void setShaders(VertexShader vs, PixelShader ps) override {
        bound_.vs = vs;
        bound_.ps = ps;
        if (holding_) {
            dirty_.shaders = true;
            return;
        }
        ctx_->VSSetShader(vertexShaders_.get(vs), nullptr, 0);
        ctx_->PSSetShader(pixelShaders_.get(ps), nullptr, 0);
    }

    void draw(uint32_t vertexCount, uint32_t startVertex) override {
        if (holding_) flushHeld();
        ctx_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // With no layout the vertex shader gets no vertex data and has to make its positions from
        // the vertex number. The layout from setVertexInput is not lost, since drawIndexed binds
        // its input afresh.
        ctx_->IASetInputLayout(nullptr);
        ctx_->Draw(vertexCount, startVertex);
    }

    void setScissor(int left, int top, int right, int bottom) override {
        // Scissor rectangles are not among the notes, so the call goes straight to the context,
        // after whatever was held. They cut only while the rasterizer state has scissorEnable set.
        if (holding_) flushHeld();
        D3D11_RECT r = {left, top, right, bottom};
        ctx_->RSSetScissorRects(1, &r);
    }

    void setVertexInput(InputLayout layout, GeometryBuffer vertices, GeometryBuffer indices) override {
        // Only noted; nothing is looked up or checked until drawIndexed.
        iaLayout_ = layout;
        iaVertices_ = vertices;
        iaIndices_ = indices;
    }

    // The presentation's draw sets no layout: the input is bound here, at
    // each indexed draw.
    void drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override {
        if (holding_) flushHeld();
        ID3D11InputLayout* layout = inputLayouts_.get(iaLayout_);
        ID3D11Buffer* vb = geometry_.get(iaVertices_);
        ID3D11Buffer* ib = geometry_.get(iaIndices_);
        auto stride = layoutStrides_.find(iaLayout_);
        // A handle released since setVertexInput is no longer found, and the draw is left out. The
        // held bindings have been flushed by then all the same.
        if (!layout || !vb || !ib || stride == layoutStrides_.end() || indexCount == 0) return;
        UINT strides = stride->second, offsets = 0;
        ctx_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        ctx_->IASetInputLayout(layout);
        ctx_->IASetVertexBuffers(0, 1, &vb, &strides, &offsets);
        // Indices are 16 bits wide, so one reaches vertex 65535 at most; baseVertex is added to
        // each and lets a draw address vertices further on.
        ctx_->IASetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 0);
        ctx_->DrawIndexed(indexCount, startIndex, baseVertex);
    }

    void saveState() override {
        // The Get calls below read the context, so it must first have what the caller has set.
        // dropSaved then gives back the references of an earlier save that was never restored;
        // there is one saved state, not a stack.
        if (holding_) flushHeld();
        dropSaved();
        Saved& k = saved_;
        ctx_->OMGetRenderTargets(1, &k.rtv, &k.dsv);
        // The count goes in as the room in the array and comes back as the number of viewports
        // bound, which is what restoreState passes on. The scissor count works the same way.
        k.viewports = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
        ctx_->RSGetViewports(&k.viewports, k.viewport);
        k.scissors = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
        ctx_->RSGetScissorRects(&k.scissors, k.scissor);
        ctx_->RSGetState(&k.raster);
        ctx_->OMGetBlendState(&k.blend, k.blendFactor, &k.sampleMask);
        ctx_->OMGetDepthStencilState(&k.depth, &k.stencilRef);
        ctx_->VSGetShader(&k.vs, nullptr, nullptr);
        ctx_->PSGetShader(&k.ps, nullptr, nullptr);
        ctx_->VSGetConstantBuffers(0, kSavedBuffers, k.vsBuffers);
        ctx_->PSGetConstantBuffers(0, kSavedBuffers, k.psBuffers);
        ctx_->VSGetShaderResources(0, kSavedSlots, k.vsViews);
        ctx_->PSGetShaderResources(0, kSavedSlots, k.psViews);
        ctx_->VSGetSamplers(0, kSavedSlots, k.vsSamplers);
        ctx_->PSGetSamplers(0, kSavedSlots, k.psSamplers);
        ctx_->IAGetInputLayout(&k.layout);
        ctx_->IAGetVertexBuffers(0, 1, &k.vertexBuffer, &k.stride, &k.offset);
        ctx_->IAGetIndexBuffer(&k.indexBuffer, &k.indexFormat, &k.indexOffset);
        ctx_->IAGetPrimitiveTopology(&k.topology);
        k.iaLayout = iaLayout_;
        k.iaVertices = iaVertices_;
        k.iaIndices = iaIndices_;
        // The notes are saved with the context. Otherwise the hazard rule would judge later calls
        // by bindings made between save and restore.
        k.bound = bound_;
        k.held = true;
    }

    void restoreState() override {
        // This also empties dirty_, so nothing set before the restore is sent after it.
        if (holding_) flushHeld();
        Saved& k = saved_;
        if (!k.held) return;
        // The outputs go first. Direct3D leaves a slot empty when its view reads a resource still
        // bound for output, so a saved view of the texture drawn into until now would be lost if
        // it were set before the target changed.
        ctx_->OMSetRenderTargets(1, &k.rtv, k.dsv);
        ctx_->RSSetViewports(k.viewports, k.viewport);
        ctx_->RSSetScissorRects(k.scissors, k.scissor);
        ctx_->RSSetState(k.raster);
        ctx_->OMSetBlendState(k.blend, k.blendFactor, k.sampleMask);
        ctx_->OMSetDepthStencilState(k.depth, k.stencilRef);
        ctx_->VSSetShader(k.vs, nullptr, 0);
        ctx_->PSSetShader(k.ps, nullptr, 0);
        ctx_->VSSetConstantBuffers(0, kSavedBuffers, k.vsBuffers);
        ctx_->PSSetConstantBuffers(0, kSavedBuffers, k.psBuffers);
        ctx_->VSSetShaderResources(0, kSavedSlots, k.vsViews);
        ctx_->PSSetShaderResources(0, kSavedSlots, k.psViews);
        ctx_->VSSetSamplers(0, kSavedSlots, k.vsSamplers);
        ctx_->PSSetSamplers(0, kSavedSlots, k.psSamplers);
        ctx_->IASetInputLayout(k.layout);
        ctx_->IASetVertexBuffers(0, 1, &k.vertexBuffer, &k.stride, &k.offset);
        ctx_->IASetIndexBuffer(k.indexBuffer, k.indexFormat, k.indexOffset);
        ctx_->IASetPrimitiveTopology(k.topology);
        iaLayout_ = k.iaLayout;
        iaVertices_ = k.iaVertices;
        iaIndices_ = k.iaIndices;
        // The noted bindings are the context's again (a hold starts from them).
        bound_ = k.bound;
        // The context has its own references by now, so those of the save are given back. held is
        // cleared too, and a second restore without a new save does nothing.
        dropSaved();
    }

    void copyResource(Texture dst, Texture src) override {
        if (holding_) flushHeld();
        ID3D11Texture2D* d = textures_.get(dst);
        ID3D11Texture2D* s = textures_.get(src);
        // Direct3D cannot copy a resource onto itself. The two must also agree in size, level
        // count and format family, which is left to the caller.
        if (d && s && d != s) ctx_->CopyResource(d, s);
    }

    void generateMips(ShaderView view) override {
        if (holding_) flushHeld();
        // Fills the levels below the view's top one. Direct3D does this only for a texture created
        // with generateMips and with both the render target and the shader resource use.
        if (ID3D11ShaderResourceView* v = shaderViews_.get(view)) ctx_->GenerateMips(v);
    }

    void present(int syncInterval) override {
        if (holding_) flushHeld();
        // An offscreen device has nothing to show; the flush hands the recorded commands to the
        // GPU so that they do not sit in the context's buffer. With a swap chain, an interval of 0
        // does not wait for the vertical blank.
        if (swap_) swap_->Present(UINT(syncInterval), 0);
        else ctx_->Flush();
    }

    bool readBackBuffer(uint8_t* rgba, int width, int height) override {
        if (holding_) flushHeld();
        ID3D11Texture2D* back = textures_.get(backBuffer());
        if (!rgba || !back) return false;
        D3D11_TEXTURE2D_DESC desc{};
        back->GetDesc(&desc);
        // The size must match exactly, since nothing is scaled or cropped; rgba has to hold width
        // * height * 4 bytes.
        if (desc.Width != UINT(width) || desc.Height != UINT(height) || desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM)
            return false;
        // The GPU's texture cannot be mapped directly, so a CPU-readable copy is made from its
        // description, altered where staging use demands it. It is made once and reused, which
        // works because the back buffer never changes size here.
        if (!staging_) {
            desc.MipLevels = 1;
            desc.ArraySize = 1;
            desc.SampleDesc = {1, 0};
            desc.Usage = D3D11_USAGE_STAGING;
            desc.BindFlags = 0;
            desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            desc.MiscFlags = 0;
            if (FAILED(dev_->CreateTexture2D(&desc, nullptr, &staging_)) || !staging_) return false;
        }
        ctx_->CopyResource(staging_, back);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Waits until the GPU has carried out the copy and all drawing before it.
        if (FAILED(ctx_->Map(staging_, 0, D3D11_MAP_READ, 0, &mapped))) return false;
        // Rows are copied singly because the driver may pad them. With a width of 100 a row has
        // 400 bytes; if RowPitch is 512, row 2 is read at 1024 and written at 800, so the result
        // has no gaps.
        const size_t row = size_t(width) * 4;
        for (int y = 0; y < height; ++y)
            std::memcpy(rgba + size_t(y) * row, static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                        row);
        ctx_->Unmap(staging_, 0);
        return true;
    }

    bool finish(unsigned timeoutMs) {
        // An event query is done once the GPU has finished everything issued before its End. The
        // flush is needed, or the query could wait in the context's buffer until the deadline.
        D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
        ID3D11Query* query = nullptr;
        if (FAILED(dev_->CreateQuery(&desc, &query)) || !query) return false;
        ctx_->End(query);
        ctx_->Flush();
        // With a timeout of 0 the query is asked just once. A lost device ends the loop early,
        // because its error code is not S_FALSE; that and a timeout both give false.
        ULONGLONG deadline = GetTickCount64() + timeoutMs;
        BOOL done = FALSE;
        HRESULT hr;
        while ((hr = ctx_->GetData(query, &done, sizeof done, 0)) == S_FALSE && GetTickCount64() < deadline) Sleep(1);
        query->Release();
        return hr == S_OK && done;
    }

private:
    // Counts up from 1, so 0 stays free to mean nothing. All tables share the counter, so a handle
    // passed as the wrong kind is not found there instead of naming some other object.
    uint32_t next() { return ++lastHandle_; }

    // Takes over the reference that the create call returned.
    template <class T>
    uint32_t keep(Table<T>& table, T* object) {
        uint32_t h = next();
        table.put(h, object);
        return h;
    }

    // Dynamic usage with CPU write access is what the discarding Map in writeBuffer requires. The
    // size is noted so that writeBuffer can refuse data that does not fit.
    GeometryBuffer createGeometry(uint32_t byteWidth, UINT bind) {
        if (byteWidth == 0) return 0;
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = byteWidth;
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.BindFlags = bind;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        ID3D11Buffer* buffer = nullptr;
        if (FAILED(dev_->CreateBuffer(&desc, nullptr, &buffer)) || !buffer) return 0;
        GeometryBuffer h = keep(geometry_, buffer);
        geometrySizes_[h] = byteWidth;
        return h;
    }

    // The references the Get calls of saveState took.
    void dropSaved() {
        // One loop serves all six arrays, as they have the same length. Only 14 constant buffer
        // slots are ever filled; the last two entries stay null and release passes over them.
        Saved& k = saved_;
        release(k.rtv);
        release(k.dsv);
        release(k.raster);
        release(k.blend);
        release(k.depth);
        release(k.vs);
        release(k.ps);
        for (int i = 0; i < kSavedSlots; ++i) {
            release(k.vsBuffers[i]);
            release(k.psBuffers[i]);
            release(k.vsViews[i]);
            release(k.psViews[i]);
            release(k.vsSamplers[i]);
            release(k.psSamplers[i]);
        }
        release(k.layout);
        release(k.vertexBuffer);
        release(k.indexBuffer);
        k.held = false;
    }

    // Nullptr when the code is unknown or was compiled for the other stage, so that pixel shader
    // code never reaches CreateVertexShader; the callers turn this into a handle of 0.
    ID3DBlob* codeOf(ShaderCode c, Stage stage) const {
        auto it = codeStage_.find(c);
        if (it == codeStage_.end() || it->second != stage) return nullptr;
        return codes_.get(c);
    }

    ID3D11Device* dev_;
    ID3D11DeviceContext* ctx_;

    // What each view reads or writes, noted when it is made: the hazard
    // rule below asks it without calls into the runtime.
    struct Subresources {
        Texture texture = 0;
        int first = 0, count = 0;  // mip levels
    };
    // Entries outlive the release of their view. The context may still have the view bound then,
    // and the hazard rule can go on judging it; as handles are not used twice, an old entry is
    // never taken for a new view.
    std::unordered_map<uint32_t, Subresources> inputs_, outputs_;  // shader views; render views
    std::unordered_map<uint32_t, Texture> depthOutputs_;           // depth views
    std::unordered_map<uint32_t, int> mipCounts_;                  // textures

    // The bindings as the calls have left them, and (while held) which of
    // them the context has not been given yet.
    static constexpr int kViewSlots = 32;
    static constexpr int kBufferSlots = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
    static constexpr int kSamplerSlots = D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT;
    // Handles, not pointers, so the notes own no references. The starting values are those of a
    // fresh context: nothing bound, blend factor 1, all samples on.
    struct Bindings {
        RenderView color = 0;
        DepthView depth = 0;
        D3D11_VIEWPORT viewport{};
        DepthState depthState = 0;
        uint32_t stencilRef = 0;
        BlendState blend = 0;
        bool hasFactor = false;
        float blendFactor[4] = {1, 1, 1, 1};
        uint32_t sampleMask = 0xFFFFFFFF;
        Buffer buffers[2][kBufferSlots] = {};
        ShaderView views[2][kViewSlots] = {};
        Sampler samplers[2][kSamplerSlots] = {};
        VertexShader vs = 0;
        PixelShader ps = 0;
    };
    // One flag per slot, so that a flush sends only what has been set since the last one.
    struct Dirty {
        bool target = false, viewport = false, depthState = false, blend = false, shaders = false;
        bool buffers[2][kBufferSlots] = {};
        bool views[2][kViewSlots] = {};
        bool samplers[2][kSamplerSlots] = {};
    };
    Bindings bound_;
    Dirty dirty_;
    bool holding_ = false;

    // Whether a shader view reads what the bound render target or depth
    // view writes: the same texture, and for the render target a mip level
    // within the view's.
    bool boundForOutput(ShaderView view) const {
        auto in = inputs_.find(view);
        if (in == inputs_.end()) return false;
        const Subresources& v = in->second;
        auto depth = depthOutputs_.find(bound_.depth);
        if (depth != depthOutputs_.end() && depth->second == v.texture) return true;
        // A view of levels 0 to 2 has first 0 and count 3. A target on level 2 clashes with it, as
        // 2 < 3; a target on level 3 does not. So a pass can read one level of a texture while it
        // writes the next.
        auto out = outputs_.find(bound_.color);
        return out != outputs_.end() && out->second.texture == v.texture && out->second.first >= v.first &&
               out->second.first < v.first + v.count;
    }

    // The held bindings to the context: the render target first (it unbinds
    // the views it writes, which the notes have unbound already), then the
    // rest.
    void flushHeld() {
        // Only the flags are cleared: bound_ stays, as it describes what the context has from here
        // on. holding_ stays set too, so the calls after a draw are held again.
        Dirty d = dirty_;
        dirty_ = Dirty{};
        // The order matters for incoming views as well. If A was the target and a hold sets target
        // B and then a view of A, Direct3D takes the view only once A is no longer bound for
        // output.
        if (d.target) {
            ID3D11RenderTargetView* rtv = renderViews_.get(bound_.color);
            ctx_->OMSetRenderTargets(1, &rtv, depthViews_.get(bound_.depth));
        }
        if (d.viewport) ctx_->RSSetViewports(1, &bound_.viewport);
        if (d.depthState) ctx_->OMSetDepthStencilState(depthStates_.get(bound_.depthState), bound_.stencilRef);
        if (d.blend)
            ctx_->OMSetBlendState(blendStates_.get(bound_.blend), bound_.hasFactor ? bound_.blendFactor : nullptr,
                                  bound_.sampleMask);
        if (d.shaders) {
            ctx_->VSSetShader(vertexShaders_.get(bound_.vs), nullptr, 0);
            ctx_->PSSetShader(pixelShaders_.get(bound_.ps), nullptr, 0);
        }
        for (int stage = 0; stage < 2; ++stage) {
            // Handles become pointers only now, and a note of 0 gives null, which empties the
            // slot. The same goes for samplers and shader views.
            for (int slot = 0; slot < kBufferSlots; ++slot) {
                if (!d.buffers[stage][slot]) continue;
                ID3D11Buffer* b = buffers_.get(bound_.buffers[stage][slot]);
                if (stage == 0) ctx_->VSSetConstantBuffers(UINT(slot), 1, &b);
                else ctx_->PSSetConstantBuffers(UINT(slot), 1, &b);
            }
            for (int slot = 0; slot < kSamplerSlots; ++slot) {
                if (!d.samplers[stage][slot]) continue;
                ID3D11SamplerState* s = samplers_.get(bound_.samplers[stage][slot]);
                if (stage == 0) ctx_->VSSetSamplers(UINT(slot), 1, &s);
                else ctx_->PSSetSamplers(UINT(slot), 1, &s);
            }
            for (int slot = 0; slot < kViewSlots; ++slot) {
                if (!d.views[stage][slot]) continue;
                ID3D11ShaderResourceView* v = shaderViews_.get(bound_.views[stage][slot]);
                if (stage == 0) ctx_->VSSetShaderResources(UINT(slot), 1, &v);
                else ctx_->PSSetShaderResources(UINT(slot), 1, &v);
            }
        }
    }
    IDXGISwapChain* swap_;
    // Made by the first readBackBuffer and kept for the next ones.
    ID3D11Texture2D* staging_ = nullptr;
    uint32_t lastHandle_ = 0;
    Texture backBuffer_ = 0;

    Table<ID3D11Texture2D> textures_;
    Table<ID3D11ShaderResourceView> shaderViews_;
    Table<ID3D11RenderTargetView> renderViews_;
    Table<ID3D11DepthStencilView> depthViews_;
    Table<ID3D11BlendState> blendStates_;
    Table<ID3D11DepthStencilState> depthStates_;
    Table<ID3D11SamplerState> samplers_;
    Table<ID3D11Buffer> buffers_;
    Table<ID3DBlob> codes_;
    std::unordered_map<uint32_t, Stage> codeStage_;
    Table<ID3D11VertexShader> vertexShaders_;
    Table<ID3D11PixelShader> pixelShaders_;
    Table<ID3D11InputLayout> inputLayouts_;
    // Filled by createVertexLayout alone; drawIndexed draws only with a layout that has an entry
    // here.
    std::unordered_map<uint32_t, uint32_t> layoutStrides_;
    Table<ID3D11Buffer> geometry_;
    // The size in bytes that each vertex or index buffer was created with, the upper limit for
    // writeBuffer.
    std::unordered_map<uint32_t, uint32_t> geometrySizes_;
    InputLayout iaLayout_ = 0;
    GeometryBuffer iaVertices_ = 0, iaIndices_ = 0;

    // The first 16 view and sampler slots of each stage are saved.
    static constexpr int kSavedSlots = 16;
    static constexpr int kSavedBuffers = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
    struct Saved {
        bool held = false;
        Bindings bound;
        // Each pointer from here on holds a reference taken by saveState and given back by
        // dropSaved. A new one has to be added to both and to restoreState.
        ID3D11RenderTargetView* rtv = nullptr;
        ID3D11DepthStencilView* dsv = nullptr;
        UINT viewports = 0, scissors = 0;
        D3D11_VIEWPORT viewport[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
        D3D11_RECT scissor[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
        ID3D11RasterizerState* raster = nullptr;
        ID3D11BlendState* blend = nullptr;
        FLOAT blendFactor[4] = {};
        UINT sampleMask = 0;
        ID3D11DepthStencilState* depth = nullptr;
        UINT stencilRef = 0;
        ID3D11VertexShader* vs = nullptr;
        ID3D11PixelShader* ps = nullptr;
        // Sized like the view arrays, though fewer slots are saved, so that dropSaved can go
        // through all of them in one loop.
        ID3D11Buffer* vsBuffers[kSavedSlots] = {};
        ID3D11Buffer* psBuffers[kSavedSlots] = {};
        ID3D11ShaderResourceView* vsViews[kSavedSlots] = {};
        ID3D11ShaderResourceView* psViews[kSavedSlots] = {};
        ID3D11SamplerState* vsSamplers[kSavedSlots] = {};
        ID3D11SamplerState* psSamplers[kSavedSlots] = {};
        ID3D11InputLayout* layout = nullptr;
        ID3D11Buffer* vertexBuffer = nullptr;
        UINT stride = 0, offset = 0;
        ID3D11Buffer* indexBuffer = nullptr;
        DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
        UINT indexOffset = 0;
        D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
        InputLayout iaLayout = 0;
        GeometryBuffer iaVertices = 0, iaIndices = 0;
    } saved_;
};

// In order of preference: Direct3D takes the first level the adapter supports. The last one is the
// floor, and the 4_0 profiles in compile depend on it.
const D3D_FEATURE_LEVEL kFeatureLevels[4] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                             D3D_FEATURE_LEVEL_10_0};

}  // namespace

// The caller owns the returned device. On failure the result is nullptr and error, if given, holds
// the text. The swap chain has one RGBA8 buffer without multisampling, so readBackBuffer can copy
// it as it is.
Device* createD3D11Device(HWND window, int width, int height, std::string* error, bool windowed) {
    DXGI_SWAP_CHAIN_DESC sc{};
    sc.BufferDesc.Width = UINT(width);
    sc.BufferDesc.Height = UINT(height);
    sc.BufferDesc.RefreshRate = {60, 1};
    sc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    sc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    sc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    sc.SampleDesc = {1, 0};
    sc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    sc.BufferCount = 1;
    sc.OutputWindow = window;
    sc.Windowed = windowed ? TRUE : FALSE;
    sc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    sc.Flags = 0;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, kFeatureLevels, 4,
                                               D3D11_SDK_VERSION, &sc, &swapChain, &device, nullptr, &context);
    // Checks the pointers as well as the code, and releases whichever objects were made before
    // giving up.
    if (FAILED(hr) || !device || !context || !swapChain) {
        release(swapChain);
        release(context);
        release(device);
        if (error) *error = hresultText("D3D11CreateDeviceAndSwapChain", hr);
        return nullptr;
    }
    return new D3D11Device(device, context, swapChain);
}

Device* createOffscreenD3D11Device(int width, int height, std::string* error) {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    HRESULT hr = E_FAIL;
    // A capture is worth making without a GPU too: WARP draws in software.
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
        hr = D3D11CreateDevice(nullptr, type, nullptr, 0, kFeatureLevels, 4, D3D11_SDK_VERSION, &device, nullptr,
                               &context);
        if (SUCCEEDED(hr) && device && context) break;
        // Clears both pointers for the next attempt; after the last one, the null device tells the
        // check below that neither driver worked. hr then holds the result of the WARP attempt.
        release(context);
        release(device);
    }
    if (!device) {
        if (error) *error = hresultText("D3D11CreateDevice", hr);
        return nullptr;
    }
    // From here the new object owns the device and the context, so deleting it is all the cleanup
    // the failure below needs.
    auto* d = new D3D11Device(device, context, nullptr);
    if (!d->makeBackBuffer(width, height)) {
        delete d;
        if (error) *error = "the offscreen back buffer could not be created";
        return nullptr;
    }
    return d;
}

// Waits until the GPU has done all work issued so far. Gives false on a timeout or an error, and
// also for a null device or one of another class, which the cast turns into nullptr.
bool finishD3D11Device(Device* device, unsigned timeoutMs) {
    auto* d = dynamic_cast<D3D11Device*>(device);
    return d && d->finish(timeoutMs);
}

}  // namespace gfx
